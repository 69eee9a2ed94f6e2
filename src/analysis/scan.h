// The module set and the reading of modules and include files.
#pragma once

#include <string>

#include "analysis/tables.h"

namespace tess {

// Analyses one BASIC word (a module, or the modules of its .MAK list); rows go into table,
// whose ProcCount rises accordingly.
void ScanModules(const std::string& moduleName, ProcTable& table);

}  // namespace tess
