// The unused-procedure report at the end of a call of ScanModules.
#pragma once

#include <string>
#include <vector>

#include "analysis/recognize.h"

namespace tess {

// The .UNR name: the module name without its extension (ExtensionDot), then ".UNR".
std::string ReportFileName(const std::string& moduleName);

void ReportUnused(ScanTables& tables, const std::vector<std::string>& moduleList);

}  // namespace tess
