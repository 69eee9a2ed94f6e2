/*
 * Judges the form of DOS-style names, takes them apart, and asks the host whether files exist. The
 * functions keep no state between calls. FindOnPath makes each candidate path and tests it through
 * FileExists, and StripExtension cuts where ExtensionDot points. Names over 64 bytes are turned
 * down before the host is asked.
 */
#include "support/filecheck.h"

#include "platform/platform.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {

namespace {

bool IsDirectoryElement(std::string_view element) { return element == "." || element == ".."; }

}  // namespace

std::int16_t IsValidFileName(std::string_view fileName) {
    if (fileName.empty() || fileName.size() > 64) return kFalse;
    bool afterBackslash = false;
    std::size_t element = 0;  // where the current path element starts
    // Runs one step past the end so that the last element gets the same dot check as those closed
    // by a backslash; the break leaves before that index is read.
    for (std::size_t i = 0; i <= fileName.size(); ++i) {
        if (i == fileName.size() || fileName[i] == '\\') {
            // One dot in an element, never first, except in "." and ".." (directories, so
            // never the last element).
            const std::string_view text = fileName.substr(element, i - element);
            const std::size_t dot = text.find('.');
            if (IsDirectoryElement(text)) {
                // "..\PROG" passes here at the backslash, while ".." alone is refused because
                // nothing follows it.
                if (i == fileName.size()) return kFalse;
            } else if (dot != std::string_view::npos &&
                       (dot == 0 || text.find('.', dot + 1) != std::string_view::npos)) {
                return kFalse;
            }
            if (i == fileName.size()) break;
        }
        // Unsigned, so that bytes from 128 up are not taken for controls where char is signed.
        const unsigned char c = static_cast<unsigned char>(fileName[i]);
        if (c <= 32) return kFalse;
        switch (c) {
            case '"':
            case '*':
            case '+':
            case ',':
            case '/':
            case ';':
            case '<':
            case '=':
            case '>':
            case '?':
            case '[':
            case ']':
            case '|': return kFalse;
            case '\\':
                if (afterBackslash) return kFalse;
                element = i + 1;
                break;
            case ':': {
                const unsigned char drive = static_cast<unsigned char>(fileName[0]);
                const bool letter =
                    (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
                if (i != 1 || !letter) return kFalse;
                // The drive is no part of the first element: in "C:PROG.BAS" the dot check sees
                // "PROG.BAS".
                element = i + 1;
                break;
            }
            default: break;
        }
        afterBackslash = c == '\\';
    }
    const char last = fileName.back();
    // The loop accepts an empty last element, so "C:" and "LIB\" are refused here.
    return (last == ':' || last == '\\') ? kFalse : kTrue;
}

std::int16_t FileExists(std::string_view fileName) {
    if (fileName.empty() || fileName.size() > 64) return kFalse;
    return Host().FindFirst(fileName) ? kTrue : kFalse;
}

std::int16_t FileExistsAs(std::string_view fileName, const FileIdentity& identity) {
    if (fileName.empty() || fileName.size() > 64) return kFalse;
    // Comes after the length check, so an overlong name gives 0 even when the identity says it was
    // found.
    if (identity.FoundAsFile) return kTrue;
    return FileExists(fileName);
}

void FindOnPath(std::string& name, std::string_view directoryList, std::int16_t& notFound) {
    notFound = kTrue;
    std::string directory;
    std::size_t position = 0;  // 0-based here
    for (;;) {
        // The first pass has no directory and tries the name as given. For "X" and the list
        // "A;C:\LIB" the tries are "X", "A\X" and "C:\LIB\X"; name is changed only on a hit.
        if (FileExists(directory + name) == kTrue) {
            name = directory + name;
            notFound = kFalse;
            return;
        }
        // Tested after the try, so the last entry is still looked at; a ";" at the very end adds
        // no root entry.
        if (position >= directoryList.size()) return;
        std::size_t end = directoryList.find(';', position);
        if (end == std::string_view::npos) end = directoryList.size();
        directory = TrimBlanks(directoryList.substr(position, end - position));
        // An empty entry becomes "\", the root; "C:" becomes "C:\".
        if (directory.empty() || directory.back() != '\\') directory += '\\';
        position = end + 1;
    }
}

std::string BaseName(std::string_view name) {
    const std::size_t cut = name.find_last_of(":\\");
    if (cut == std::string_view::npos) return std::string(name);
    return std::string(name.substr(cut + 1));
}

std::size_t ExtensionDot(std::string_view name) {
    const std::size_t cut = name.find_last_of(":\\");
    const std::size_t from = cut == std::string_view::npos ? 0 : cut + 1;
    if (IsDirectoryElement(name.substr(from))) return std::string_view::npos;
    // Counted from the start of the whole name: "C:A.B" gives 3, and the dot in "A.B\C" is passed
    // over.
    return name.find('.', from);
}

std::string StripExtension(std::string_view name) {
    const std::string_view word = name.substr(0, name.find(' '));
    // "PROG.BAS X" gives "PROG"; without an extension npos makes substr keep the whole word.
    return std::string(word.substr(0, ExtensionDot(word)));
}

}  // namespace tess
