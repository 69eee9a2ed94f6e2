// The status line and two small string helpers.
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

// The letters a to z upper-cased; no other byte changes.
std::string UpperCase(std::string_view text);

// Blanks (32 only) trimmed at both ends.
std::string TrimBlanks(std::string_view text);

}  // namespace tess
