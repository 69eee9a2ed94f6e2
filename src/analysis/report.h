// The unused-procedure report at the end of a call of ScanModules.
#pragma once

#include <string>
#include <vector>

#include "analysis/recognize.h"

namespace tess {

// The .UNR name: the module name without its extension (ExtensionDot), then ".UNR".
std::string ReportFileName(const std::string& moduleName);

// Marks the procedures DECLAREd but never used and reports them; without show, only marks
// them (no line on the screen, no .UNR file).
void ReportUnused(ScanTables& tables, const std::vector<std::string>& moduleList, bool show = true);

}  // namespace tess
