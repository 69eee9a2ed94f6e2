// The status line, and the two counts its callers take of a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tess {

// Writes text at the cursor without moving it; colour -1 keeps the screen's attributes.
void StatusPrint(std::string_view text, std::int16_t colour);

// Number of leading bytes that are a blank (32) or NUL (0).
std::int16_t LeadingBlanks(std::string_view text);

std::int16_t StringLength(std::string_view text);

}  // namespace tess
