// The run-wide values and the run order.
#pragma once

#include <string>

#include "analysis/tables.h"
#include "platform/platform.h"

namespace tess {

struct RunState {
    // The five name fields, upper case after GetNames.
    std::string MainModule;
    std::string OutputLibrary;
    std::string ListFile;
    std::string InputLibraries;
    std::string SupportLibrary;
    // Temporary files: the TMP value (with a separator put in when it lacks one), then the name.
    std::string ObjFileName;
    std::string ResponseFileName;
    std::string ObjectList;  // a blank and a name for each extra object file
    ProcTable Procs;
};

// The TMP value as a directory prefix for the temporary files.
std::string TempPrefix(std::string tmp);

// Step 1: the run-wide file names from TMP.
void SetRunNames(RunState& run);

// Reads a names list into the table (300-row limit).
void ReadNamesList(RunState& run, const std::string& word);

// The word loop over MainModule.
void ProcessWords(RunState& run);

// The failure report for a host failure no routine handles (the caller exits 255).
void ReportFailure(const HostFailure& failure);

// What the command line asks of the run beyond its fields.
struct RunOptions {
    bool NoLink = false;     // --no-link: the report, External.obj and the list; no libraries, no LINK
    std::string BadOption;   // a leading --word the tool does not know
};

// The whole run, banner to verdict. Ends by throwing RunEnd (or HostFailure).
[[noreturn]] void Run(const RunOptions& options = {});

}  // namespace tess
