#include "support/status.h"

#include "platform/platform.h"

namespace tess {

void StatusPrint(std::string_view text, std::int16_t colour) {
    if (text.empty()) return;
    Host().WriteAtCursor(text, colour);
}

std::int16_t LeadingBlanks(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && (text[n] == ' ' || text[n] == '\0')) ++n;
    return static_cast<std::int16_t>(n);
}

std::int16_t StringLength(std::string_view text) { return static_cast<std::int16_t>(text.size()); }

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace tess
