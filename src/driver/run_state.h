// The run-wide values, which the driver owns for the whole run and hands to each stage.
#pragma once

#include <string>

#include "analysis/tables.h"
#include "driver/names.h"
#include "libread/omf_resolve.h"

namespace tess {

struct RunResults;

struct RunState : NameFields {
    // Temporary files: the TMP value (with a separator put in when it lacks one), then the name.
    std::string ObjFileName;
    std::string ResponseFileName;
    std::string ObjectList;  // a blank and a name for each extra object file
    ProcTable Procs;
    LibraryCheck Libraries;         // what the libraries hold, found before LINK runs
    RunResults* Results = nullptr;  // what --explain, --json and --diagnostics tell; null otherwise
};

}  // namespace tess
