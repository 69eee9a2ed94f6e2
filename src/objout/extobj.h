// External.obj (16-bit OMF, EXTDEF records only) and the names list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/tables.h"
#include "objout/omf.h"

namespace tess {

// Writes objFileName and listFileName from rows 1 to count (State 0 rows only); an empty
// listFileName writes no list file.
void WriteExternalObject(std::int16_t count, const ProcTable& table, std::string_view listFileName,
                         std::string_view objFileName);

// The records before the EXTDEFs (THEADR "tolvexia.ASM", LNAMES, two SEGDEFs, GRPDEF DGROUP:
// 86 bytes) and after them (COMENT link pass separator, MODEND: 12 bytes), the same in every
// run.
const std::string& ObjHeader();
const std::string& ObjTrailer();

// -1 when empty or all spaces / zero bytes.
std::int16_t IsBlank(std::string_view text);

// The name a row carries into both files: the Alias less trailing spaces when not blank,
// else the Name less trailing spaces.
std::string ExternalName(const ProcEntry& row);

}  // namespace tess
