// Declarations, definitions, calls and bare uses in one line of code.
#pragma once

#include <string>
#include <string_view>

#include "analysis/tables.h"

namespace tess {

// What one call of ScanModules works on.
struct ScanTables {
    ProcTable& Procs;
    ModuleUsage& Usage;
    std::string LookupKey;  // 40 characters while the call runs
};

// codeText: non-empty, upper case, comments cut, leading spaces removed. column: the module's.
void RecognizeLine(ScanTables& tables, std::string_view codeText, int column);

}  // namespace tess
