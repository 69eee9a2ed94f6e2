// The small text routines every part of the tool uses. A blank is the space character (32)
// only, never a tab.
#pragma once

#include <cstdint>
#include <cstring>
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

// The letters a to z of eight bytes upper-cased at once; no other byte changes. Per byte, the
// sum with 0x80 - 'a' reaches the top bit from 'a' on and the sum with 0x80 - 'z' - 1 from
// past 'z' on, computed on the low 7 bits so that no sum carries into the next byte; bytes
// with the top bit set are left alone.
constexpr std::uint64_t FoldCase8(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const std::uint64_t low = word & ~kHigh;
    const std::uint64_t fromA = low + (0x80 - 'a') * kOnes;
    const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
    const std::uint64_t lower = fromA & ~pastZ & ~word & kHigh;
    return word ^ (lower >> 2);  // 0x20, the case bit
}

// UpperCase in place, eight bytes at a time: the working copies of long lines pass here.
inline void UpperCaseInPlace(std::string& text) {
    char* bytes = text.data();
    const std::size_t size = text.size();
    std::size_t j = 0;
    for (; j + 8 <= size; j += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + j, 8);
        word = FoldCase8(word);
        std::memcpy(bytes + j, &word, 8);
    }
    if (j < size && size >= 8) {
        // The last 8 bytes, overlapping those already done: folding twice changes nothing.
        std::uint64_t word;
        std::memcpy(&word, bytes + size - 8, 8);
        word = FoldCase8(word);
        std::memcpy(bytes + size - 8, &word, 8);
        return;
    }
    for (; j < size; ++j) bytes[j] = FoldCase(bytes[j]);
}

// The first occurrence of word (upper case, not empty) in text of any case; npos when none.
// Found through the places of its first byte, in either case, so that a line is not walked
// byte by byte.
inline std::size_t FindFoldingCase(std::string_view text, std::string_view word) {
    if (word.empty() || word.size() > text.size()) return std::string_view::npos;
    const std::size_t last = text.size() - word.size();  // the last place it can start
    const char upper = word[0];
    const bool letter = upper >= 'A' && upper <= 'Z';
    const char* data = text.data();
    std::size_t best = std::string_view::npos;
    for (const char first : {upper, letter ? static_cast<char>(upper + 32) : upper}) {
        const std::size_t limit = best == std::string_view::npos ? last + 1 : best;
        for (const char* at = data; at < data + limit; ++at) {
            at = static_cast<const char*>(std::memchr(at, first, data + limit - at));
            if (at == nullptr) break;
            if (EqualFoldingCase(std::string_view(at + 1, word.size() - 1), word.substr(1))) {
                best = static_cast<std::size_t>(at - data);
                break;
            }
        }
        if (!letter) break;
    }
    return best;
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
