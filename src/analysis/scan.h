// The module set and the reading of modules and include files.
#pragma once

#include <string>

#include "analysis/tables.h"

namespace tess {

// Analyses one BASIC word (a module, or the modules of its .MAK list); rows go into table,
// whose ProcCount rises accordingly. Without report, the unused-procedure report is neither
// shown nor written (a look at the program that writes nothing); its marks are made all the same.
void ScanModules(const std::string& moduleName, ProcTable& table, bool report = true);

}  // namespace tess
