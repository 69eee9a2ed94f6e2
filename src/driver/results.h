// What a run tells beyond its screen and files when asked: the cross-reference behind the
// report (--explain), a JSON document of the whole run (--json FILE) and one line per finding
// in the form editors read (--diagnostics). All of it comes after the run's own output and
// changes none of its bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/tables.h"
#include "analysis/xref.h"
#include "libread/omf_resolve.h"

namespace tess {

struct RunState;

// What the library check found for one external routine: the library that provides it, or
// none. The check fills the list when it runs; without it there is none.
struct LibraryFinding {
    std::string Routine;  // as in the list file
    std::string Library;  // as the run names it; "" when no library provides the routine
    std::string Module;   // the library module that holds it, when known
};

struct LinkRecord {
    bool Ran = false;
    std::string Command;                     // as given to the command interpreter
    std::vector<std::string> ResponseLines;  // of the linker response file, when one was used
    bool Started = false;
    bool Signaled = false;
    int Code = 0;
    std::string Program;                 // the host path of what ran
    std::vector<std::string> Complaint;  // LINK's lines from the first complaint on
    std::string Verdict;                 // "created", "complained", or why no library came
};

struct RunResults {
    bool Explain = false;
    bool Diagnostics = false;
    bool Json = false;
    std::string JsonFile;  // a host path, as typed
    bool NoLink = false;
    bool NoWrite = false;
    bool Inspect = false;

    CrossReference Xref;
    bool AnalysisDone = false;
    bool ObjectWritten = false;
    LinkRecord Link;
    std::optional<std::vector<LibraryFinding>> Libraries;
};

// How a run ended, as the results tell it.
struct RunEnding {
    // "created", "incomplete" (LINK built a library that lacks routines), "no-link", "no-write",
    // "link-failed", "not-built", "inspected" (--inspect), "terminated", "break", "signal",
    // "failure" or "quit" (the first prompt answered with .BAS).
    std::string Kind;
    int ExitCode = 0;
    std::string Message;  // Terminate's message, or the failure's DOS text
    std::string Detail;   // the line after a failure report's or a termination's, or ""
};

// The findings of the library check made before LINK runs, when it could read a library.
void NoteLibraryFindings(RunResults& results, const LibraryCheck& check);

// The library check's findings for the program's external routines (each once, as
// External.obj names them) against the Quick library `library`: held there, or in no
// library. Kept only when the file is a Quick library; true when it holds every routine.
bool NoteLibraryFindings(RunResults& results, const ProcTable& table, const std::string& library);
void NoteLibraryFindings(RunResults& results, const std::vector<std::string>& needed,
                         const std::vector<std::string>& missing, const std::string& library);

// Everything a run was asked to tell at its end: the explanation and the diagnostics (when
// the analysis ran to its end and the run ended in one of its planned ways), then the JSON
// document. A failure to write the document is thrown as HostFailure.
void FinishResults(const RunState& run, const RunEnding& ending);

// --- the pieces, for the tests -------------------------------------------------------------

// A DOS name (bytes 128 to 255 read as code page 437) as UTF-8.
std::string Cp437ToUtf8(std::string_view dosText);

// A host path as shown to the user: relative to the current directory where it lies below
// it, else absolute; cwd "" leaves a path as it is.
std::string DisplayPath(std::string_view hostPath, std::string_view cwd);

// The lines of --explain (each without its line end).
std::vector<std::string> ExplainLines(const RunState& run);

// The lines of --diagnostics (each without its line end); cwd as for DisplayPath.
std::vector<std::string> DiagnosticLines(const RunState& run, std::string_view cwd);

// The JSON document, handed to sink piece by piece, or whole as a string.
using ResultsSink = std::function<void(std::string_view)>;
void WriteResultsDocument(const RunState& run, const RunEnding& ending, std::string_view cwd,
                          const ResultsSink& sink);
std::string ResultsDocument(const RunState& run, const RunEnding& ending, std::string_view cwd);

}  // namespace tess
