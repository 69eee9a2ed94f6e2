// The small text routines every part of the tool uses. A blank is the space character (32)
// only, never a tab.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_text.h"

namespace tess {

// The letters a to z upper-cased; no other byte changes.
inline std::string UpperCase(std::string_view text) {
    std::string out(text);
    FoldCaseInPlace(out);
    return out;
}

// Blanks trimmed at both ends.
inline std::string TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Trailing blanks dropped (fixed-width fields are filled with them).
inline std::string_view TrimTrailingBlanks(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// True for an empty text and for one of blanks only.
inline bool IsAllBlanks(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace tess
