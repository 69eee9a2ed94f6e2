// The run-wide values and the run order.
#pragma once

#include <string>

#include "driver/run_state.h"
#include "platform/platform.h"

namespace tess {

// The TMP value as a directory prefix for the temporary files.
std::string TempPrefix(std::string tmp);

// Step 1: the run-wide file names from TMP.
void SetRunNames(RunState& run);

// Reads a names list into the table (300-row limit).
void ReadNamesList(RunState& run, const std::string& word);

// The word loop over MainModule. Without reports, modules are analysed without their
// unused-procedure report.
void ProcessWords(RunState& run, bool reports = true);

// The failure report for a host failure no routine handles (the caller exits 255).
void ReportFailure(const HostFailure& failure);

// What the command line asks of the run beyond its fields.
struct RunOptions {
    bool NoLink = false;  // --no-link: the report, External.obj and the list; no libraries, no LINK
    bool NoWrite = false;   // --no-write: the report on the screen only; no file written, no LINK
    std::string BadOption;  // a leading --word the tool does not know
    // --inspect FILE.QLB: what the Quick library holds, against the program of the first field
    // when one is given; no LINK, no file written.
    bool Inspect = false;
    std::string InspectLibrary;  // as typed; "" when --inspect came without a name
    bool Explain = false;        // --explain: where each routine is needed, after the run's output
    bool Diagnostics = false;    // --diagnostics: one line per finding on standard error
    bool Json = false;           // --json FILE: the run as a JSON document
    std::string JsonFile;        // a host path, as typed
};

// The whole run, banner to verdict. A run that goes to its end returns its exit code (0, or 2
// when LINK complained or the library lacks a routine); a fatal end, a Break or a signal ends
// it by throwing RunEnd, a host failure by throwing HostFailure.
int Run(const RunOptions& options = {});

}  // namespace tess
