/*
 * Judges DOS file names by their spelling alone, asks the host whether a file is there, and takes
 * names apart. The search along a directory list puts every candidate through the existence check,
 * so the limit of 64 characters there covers directory and name together. No state is kept between
 * calls.
 */
#include "support/filecheck.h"

#include "platform/platform.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {

std::int16_t IsValidFileName(std::string_view fileName) {
    if (fileName.empty() || fileName.size() > 64) return kFalse;
    bool dotSeen = false;
    bool afterBackslash = false;
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        // Unsigned, so that bytes from 128 up pass the next test instead of counting as negative.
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
            case '.':
                // One dot, in the last element only, never starting an element.
                if (dotSeen || i == 0 || afterBackslash || fileName[i - 1] == ':') return kFalse;
                dotSeen = true;
                break;
            case '\\':
                // A backslash after a dot would put the dot in a directory element: "A.B\C" fails
                // here, "A\B.C" passes.
                if (dotSeen || afterBackslash) return kFalse;
                break;
            case ':': {
                const unsigned char drive = static_cast<unsigned char>(fileName[0]);
                const bool letter =
                    (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
                if (i != 1 || !letter) return kFalse;
                break;
            }
            default: break;
        }
        // Set after the switch, so the cases above still see the previous character.
        afterBackslash = c == '\\';
    }
    const char last = fileName.back();
    return (last == ':' || last == '\\') ? kFalse : kTrue;
}

// Wildcards are not refused here; they reach the host as they stand.
std::int16_t FileExists(std::string_view fileName) {
    if (fileName.empty() || fileName.size() > 64) return kFalse;
    return Host().FindFirst(fileName) ? kTrue : kFalse;
}

// The name is tried as given first, then behind each directory; it changes only on success.
void FindOnPath(std::string& name, std::string_view directoryList, std::int16_t& notFound) {
    notFound = kTrue;
    std::string directory;
    std::size_t position = 0;  // 0-based here
    for (;;) {
        if (FileExists(directory + name) == kTrue) {
            name = directory + name;
            notFound = kFalse;
            return;
        }
        if (position >= directoryList.size()) return;
        std::size_t end = directoryList.find(';', position);
        if (end == std::string_view::npos) end = directoryList.size();
        directory = TrimBlanks(directoryList.substr(position, end - position));
        // An empty entry becomes "\", the root; "C:" becomes "C:\".
        if (directory.empty() || directory.back() != '\\') directory += '\\';
        // Past the end after the last entry, which stops the loop; a trailing ";" adds no empty
        // entry.
        position = end + 1;
    }
}


std::string BaseName(std::string_view name) {
    const std::size_t cut = name.find_last_of(":\\");
    if (cut == std::string_view::npos) return std::string(name);
    return std::string(name.substr(cut + 1));
}

// Cuts at the first dot or blank, whichever comes first: "X.BAS" gives "X", "AB CD.E" gives "AB".
std::string StripExtension(std::string_view name) {
    const std::size_t dot = name.find('.');
    std::size_t blank = name.find(' ');
    if (blank == std::string_view::npos) blank = name.size();
    if (dot != std::string_view::npos && blank > dot) return std::string(name.substr(0, dot));
    return std::string(name.substr(0, blank));
}

}  // namespace tess
