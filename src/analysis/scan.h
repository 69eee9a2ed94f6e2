// The module set and the reading of modules and include files.
#pragma once

#include <string>

#include "analysis/tables.h"

namespace tess {

struct CrossReference;

// Analyses one BASIC word (a module, or the modules of its .MAK list); rows go into table,
// whose ProcCount rises accordingly. xref, when given, learns where each name was seen.
void ScanModules(const std::string& moduleName, ProcTable& table, CrossReference* xref = nullptr);

}  // namespace tess
