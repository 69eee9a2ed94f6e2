/*
 * Hands a status text to the host at the cursor, and gives a text's leading blanks or its size as
 * 16-bit counts.
 */
#include "support/status.h"

#include "platform/platform.h"

namespace tess {

void StatusPrint(std::string_view text, std::int16_t colour) {
    // An empty text never reaches the host.
    if (text.empty()) return;
    Host().WriteAtCursor(text, colour);
}

std::int16_t LeadingBlanks(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && (text[n] == ' ' || text[n] == '\0')) ++n;
    return static_cast<std::int16_t>(n);
}

std::int16_t StringLength(std::string_view text) { return static_cast<std::int16_t>(text.size()); }

}  // namespace tess
