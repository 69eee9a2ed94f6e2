// External.obj (16-bit OMF, EXTDEF records only) and the names list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/tables.h"

namespace tess {

// Writes objFileName and listFileName from rows 1 to count (State 0 rows only).
void WriteExternalObject(std::int16_t count, const ProcTable& table, std::string_view listFileName,
                         std::string_view objFileName);

// The negated 8-bit sum of the bytes.
std::int16_t CheckSum(std::string_view bytes);

// -1 when empty or all spaces / zero bytes.
std::int16_t IsBlank(std::string_view text);

// The name a row carries into both files: the Alias less trailing spaces when not blank,
// else the Name less trailing spaces.
std::string ExternalName(const ProcEntry& row);

}  // namespace tess
