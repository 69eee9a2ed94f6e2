// Declarations, definitions, calls and bare uses in one line of code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tables.h"

namespace tess {

// What one call of ScanModules works on.
struct ScanTables {
    ProcTable& Procs;
    ModuleUsage& Usage;
    std::string LookupKey;  // 40 characters while the call runs
    // Scratch kept from line to line, so that a line costs no allocation: the working copy
    // of the line, and the byte pairs present in it (a bit per pair, then a bit per byte).
    std::string Text = {};
    std::vector<std::uint64_t> Seen = {};
};

// codeText: non-empty, upper case, comments cut, leading spaces removed. column: the module's.
void RecognizeLine(ScanTables& tables, std::string_view codeText, int column);

}  // namespace tess
