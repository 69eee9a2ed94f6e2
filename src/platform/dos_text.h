// The DOS rule for case: only the letters a to z have an upper case; every other byte, the
// code page's letters from 128 on among them, stays as it is. Host-free, shared by every
// host and by the rest of the tool.
#pragma once

#include <string>
#include <string_view>

namespace tess {

constexpr char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void FoldCaseInPlace(std::string& text) {
    for (char& c : text) c = FoldCase(c);
}

inline bool EqualFoldingCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

}  // namespace tess
