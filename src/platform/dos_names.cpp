/*
 * Matches entry names against DOS wildcards and brings path elements and directory lists into DOS
 * form, working on the strings alone. Matching tries the pattern literally first and applies the
 * DOS rules for a trailing ".*" or "." only when that fails.
 */
#include "platform/dos_names.h"

#include "platform/dos_text.h"

namespace tess {

namespace {

// Greedy match that remembers only the latest "*". For "*AB" against "AAB" the star first takes
// nothing, B then fails on the second A, and the retry with the star holding one A succeeds.
bool Glob(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Gives the star one more byte and starts again just after it; resume only grows, so
            // the loop ends.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool IsDotName(std::string_view element) { return element == "." || element == ".."; }

std::string_view WithoutTrailingDot(std::string_view element) {
    if (element.size() > 1 && element.back() == '.' && !IsDotName(element)) {
        element.remove_suffix(1);
    }
    return element;
}

bool DosMatch(std::string_view pattern, std::string_view name) {
    if (Glob(pattern, name)) return true;
    // "*.*" fails on "README" for want of a dot, then matches as "*".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        return Glob(pattern.substr(0, pattern.size() - 2), name);
    }
    // The name must hold no dot; otherwise "*." would become "*" and find "A.TXT" too.
    if (pattern.size() >= 2 && pattern.back() == '.' && name.find('.') == std::string_view::npos) {
        return Glob(pattern.substr(0, pattern.size() - 1), name);
    }
    return false;
}

std::string DirectoryListSetting(std::string value) {
    // A ":" that is not a drive's (the second byte after a letter) separates too, in a value
    // without "\\": ../inc:../lib is two directories, C:\\QB one.
    const auto unixColon = [&] {
        if (value.find('\\') != std::string::npos) return false;
        for (std::size_t at = value.find(':'); at != std::string::npos;
             at = value.find(':', at + 1)) {
            // Only a colon at index 1 after a letter is a drive's, so "C:/QB" stays whole while
            // "../inc:../lib" becomes "../inc;../lib".
            const bool drive = at == 1 && ((value[0] >= 'A' && value[0] <= 'Z') ||
                                           (value[0] >= 'a' && value[0] <= 'z'));
            if (!drive) return true;
        }
        return false;
    };
    if (!value.empty() && value.find(';') == std::string::npos &&
        (value[0] == '/' || unixColon())) {
        for (char& c : value) {
            if (c == ':') c = ';';
        }
    }
    return value;
}

}  // namespace tess
