#include "driver/run.h"

#include <memory>
#include <new>

#include "analysis/scan.h"
#include "driver/devices.h"
#include "driver/libcheck.h"
#include "driver/linker.h"
#include "driver/names.h"
#include "driver/qlb_listing.h"
#include "driver/results.h"
#include "objout/extobj.h"
#include "objout/sort.h"
#include "support/fatal.h"
#include "support/filecheck.h"
#include "support/ledger.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {

std::string TempPrefix(std::string tmp) {
    // A bare C:\TEMP would give C:\TEMPExternal.obj, a file beside the directory, not in it.
    // A Unix-style value (/tmp) gets the separator it is written with.
    if (!tmp.empty()) {
        const char last = tmp.back();
        const bool unix = tmp.find('/') != std::string::npos && tmp.find('\\') == std::string::npos;
        if (last != '\\' && last != '/' && last != ':') tmp += unix ? '/' : '\\';
    }
    return tmp;
}

void SetRunNames(RunState& run) {
    const std::string prefix = TempPrefix(Host().Env("TMP"));
    run.ObjFileName = prefix + "External.obj";
    run.ResponseFileName = prefix + "Kelvorin.rsp";
    run.ObjectList.clear();
}

namespace {

// Runs the action; a report that the file or its directory is not there gets the hint line.
template <typename Action>
auto WithMissingHint(const std::string& hint, Action action) {
    try {
        return action();
    } catch (HostFailure& failure) {
        const bool missing =
            failure.Message == "File not found" || failure.Message == "Path not found";
        if (missing && failure.Hint.empty()) failure.Hint = hint;
        throw;
    }
}

std::string NamesListHint(const std::string& word) {
    return word + " is read as a names list, as the main field's words ending in .LST are (the " +
           "list file of an earlier run): give one that exists, or the module itself (" +
           StripExtension(word) + ".BAS).";
}

// Only External.obj that cannot be created: the list file is named by its own field, and a
// full disk is no matter of the directory's name.
void AddTempHint(HostFailure& failure, const std::string& objFileName) {
    if (!failure.Hint.empty() || failure.Detail != "cannot create " + objFileName) return;
    const std::string tmp = Host().Env("TMP");
    if (tmp.empty()) {
        failure.Hint =
            "External.obj is written to the current directory (TMP is not set), where "
            "this run may not write it: set TMP to a directory of your own.";
    } else if (failure.Message == "Bad file name") {
        failure.Hint = "External.obj is written to the directory TMP names (TMP is " + tmp +
                       "), a name this host cannot take: set TMP to another directory, or unset "
                       "TMP for the current directory.";
    } else if (failure.Message == "Path not found") {
        failure.Hint = "External.obj is written to the directory TMP names (TMP is " + tmp +
                       "), which is not there: create it, set TMP to one that is, or unset TMP "
                       "for the current directory.";
    } else {
        failure.Hint = "External.obj is written to the directory TMP names (TMP is " + tmp +
                       "), where this run may not write it: set TMP to a directory of your own, "
                       "or unset TMP for the current directory.";
    }
}

}  // namespace

void ReadNamesList(RunState& run, const std::string& word) {
    CheckName(word);
    NoteInput(FileRole::NamesList, word);
    // Not tested for existence: a missing list is a host failure like any other open.
    const std::unique_ptr<TextReader> list =
        WithMissingHint(NamesListHint(word), [&] { return Host().OpenText(word); });
    ProcTable& table = run.Procs;
    while (!list->AtEnd()) {
        // The row is taken before the line is read, so even a blank 301st line ends the run.
        ++table.ProcCount;
        if (table.ProcCount > kMaxProcs) Terminate("Too many procedures!");
        const std::string name = FixedField(list->ReadLine(), kProcNameWidth);
        if (IsAllBlanks(name)) {
            // A blank row is given back; leaving it unwritten keeps the rows above ProcCount zero.
            --table.ProcCount;
            continue;
        }
        table.Row(table.ProcCount).SetName(UpperCase(name));
    }
}

void ProcessWords(RunState& run, bool reports) {
    const std::string& field = run.MainModule;
    // Runs of blanks between main modules are skipped, as between libraries: a response file
    // that continues the field with "+" on the next line gives two blanks there. A field
    // without any word is one empty word, which becomes ".BAS" like any other.
    std::size_t start = field.find_first_not_of(' ');
    if (start == std::string::npos) start = field.size();
    for (;;) {
        std::size_t end = field.find(' ', start);
        if (end == std::string::npos) end = field.size();
        std::string word = field.substr(start, end - start);
        if (ExtensionDot(word) == std::string::npos) word += ".BAS";
        const std::string extension = word.substr(ExtensionDot(word) + 1);
        if (extension == "LST") {
            ReadNamesList(run, word);
        } else if (extension == "OBJ") {
            // The word goes into the link command; X>Y.OBJ must not redirect it.
            CheckName(word);
            NoteInput(FileRole::ObjectFile, word);
            run.ObjectList += " " + word;
        } else {
            ScanModules(word, run.Procs, reports,
                        run.Results != nullptr ? &run.Results->Xref : nullptr);
        }
        CheckBreak();
        start = field.find_first_not_of(' ', end);
        if (start == std::string::npos) break;
    }
}

void ReportFailure(const HostFailure& failure) {
    Platform& host = Host();
    const std::string report =
        failure.Message + " in module " + failure.Module + " at address " + failure.Address;
    // The report names no file; the line after it says what was done to which one.
    if (host.OutputIsTerminal()) {
        host.PrintLineEnd();
        host.Print(report);
        host.PrintLineEnd();
        for (const std::string* line : {&failure.Detail, &failure.Hint}) {
            if (line->empty()) continue;
            host.Print(*line);
            host.PrintLineEnd();
        }
    } else {
        // Redirected output would hide the report in a file nobody reads.
        host.PrintError("\n" + report + "\n" +
                        (failure.Detail.empty() ? "" : failure.Detail + "\n") +
                        (failure.Hint.empty() ? "" : failure.Hint + "\n"));
    }
    // No "Hit any key": the terminal keeps the text, and a build must never block on it.
}

namespace {

// The link command is split at blanks and redirected at "<" and ">", and LINK itself splits
// its fields at "," and ";" and joins lines at "+": a name from TMP or from the LIB search
// that holds one of them would come apart on the way to LINK (TMP=t,PROG.BAS, made PROG.BAS
// the output file). A blank in its directory goes as on DOS: the name takes the directory's
// short (8.3) form, where there is one.
constexpr char kUncarried[] = " <>|,;+";

void CheckCarried(std::string& name, const char* setting) {
    if (name.find_first_of(kUncarried) == std::string::npos) return;
    const std::size_t file = name.find_last_of("\\/:") + 1;  // 0 when there is no directory
    ShortName directory;
    if (file > 0) {
        directory = Host().ShortDirectoryName(name.substr(0, file));
        const std::string carried = directory.Name + name.substr(file);
        if (carried.find_first_of(kUncarried) == std::string::npos) {
            name = carried;
            return;
        }
    }
    Terminate(std::string(setting) + " gives `" + name +
                  "', which the link command cannot carry (a blank, <, >, |, a comma, ; or +)!",
              directory.Hint.empty()
                  ? ""
                  : directory.Hint + " Set " + setting + " to a directory without a blank.");
}

// The end of a run that stops before LINK: the status row cleared, then what was done.
void ShowEndWithoutLink(const std::string& outcome) {
    Platform& host = Host();
    host.CursorToColumn(1);
    StatusPrint(std::string(78, ' '), -1);
    host.PrintLineEnd();
    host.Print(outcome);
    host.PrintLineEnd();
}

int EndWithoutWriting() {
    ShowEndWithoutLink(
        "Report shown only: no .UNR file, list file or object module written; LINK "
        "not run (--no-write).");
    return kExitCreated;
}

}  // namespace

namespace {

// The run's steps; returns its exit code when it goes to its end.
int RunSteps(RunState& run, const RunOptions& options) {
    Platform& host = Host();
    SetRunNames(run);
    if (!options.BadOption.empty()) {
        const bool helpWord = options.BadOption == "--help" || options.BadOption == "--version";
        Terminate("`" + options.BadOption + "' is not an option of this tool!",
                  helpWord
                      ? "It is a word of its own: give it alone, as in tessaron " +
                            options.BadOption + "."
                      : std::string(
                            "tessaron --help shows what it takes: the options, then the fields."));
    }
    if (options.Json && options.JsonFile.empty()) {
        Terminate("`--json' needs the name of the file to write!",
                  "Give it after the option, as in tessaron --json results.json PROG;");
    }
    CheckBreak();
    if (options.Inspect) return InspectQuickLibrary(run, options.InspectLibrary);

    host.PrintLineEnd();
    host.Print("Tessaron Utility  Version 1.03");
    host.PrintLineEnd();
    host.PrintLineEnd();
    CheckBreak();

    // --no-write does less than --no-link: neither needs the libraries.
    const bool linking = !options.NoLink && !options.NoWrite;
    if (options.NoWrite) WriteNoOutputs();
    if (!GetNames(run, linking)) return kExitCreated;
    CheckBreak();
    if (!options.NoWrite) CheckOutputDevices(run, linking);
    // What the name search notes for LINK: no output of a run without it takes a library's place.
    if (!linking && (!options.NoWrite || options.Json)) NoteLibraryInputs(run);
    if (linking) {
        CheckCarried(run.ObjFileName, "TMP");
        CheckCarried(run.ResponseFileName, "TMP");
        CheckCarried(run.SupportLibrary, "LIB");
    }

    run.Procs.ProcCount = 0;
    ProcessWords(run);
    if (run.Results != nullptr) run.Results->AnalysisDone = true;
    // Rows of procedures defined in BASIC count too: only a table without any row ends here.
    if (run.Procs.ProcCount == 0) Terminate("No external routines required.");

    SortRecords(run.Procs.First(), run.Procs.ProcCount, 0, kProcEntrySize, 0, kProcNameWidth);
    CheckBreak();
    if (options.NoWrite) return EndWithoutWriting();
    // From here until LINK has ended the run holds External.obj, the response file and
    // LinkErr$.Tmp: another run in the same directories waits for it.
    const std::string shared[] = {run.ObjFileName, run.ResponseFileName, "LinkErr$.Tmp"};
    const std::unique_ptr<RunLock> lock = host.LockDirectories(shared, 3);
    if (!lock->Acquire(0)) {
        const int holder = lock->HolderProcess();
        host.PrintError("Waiting for another run" +
                        (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
                        " to finish with " + run.ObjFileName + " and LinkErr$.Tmp...\n");
        while (!lock->Acquire(200)) CheckBreak();
        CheckBreak();
    }
    const std::string listFile = ListFileToWrite(run);
    try {
        WriteExternalObject(run.Procs.ProcCount, run.Procs, listFile, run.ObjFileName);
    } catch (HostFailure& failure) {
        AddTempHint(failure, run.ObjFileName);
        throw;
    }
    if (run.Results != nullptr) run.Results->ObjectWritten = true;
    CheckBreak();
    run.Libraries = CheckLibraries(run);
    if (run.Results != nullptr) NoteLibraryFindings(*run.Results, run.Libraries);
    CheckBreak();

    if (options.NoLink) {
        ShowEndWithoutLink("Object module " + run.ObjFileName +
                           (listFile.empty() ? " written, no list file (NUL)"
                                             : " and list file " + listFile + " written") +
                           "; LINK not run (--no-link).");
        ShowLibraryReport(run.Libraries);
        return kExitCreated;
    }

    host.CursorToColumn(1);
    StatusPrint(std::string(78, ' '), -1);
    StatusPrint("Creating " + run.OutputLibrary, -1);
    CheckBreak();

    const int exitCode = RunLinker(run);
    // After the verdict, whichever it was; not after a Break, a signal or Terminate.
    ShowLibraryReport(run.Libraries);
    return exitCode;
}

RunEnding EndingOf(const RunState& run, const RunEnd& end) {
    RunEnding ending;
    ending.ExitCode = end.ExitCode;
    if (end.Signal != 0) {
        ending.Kind = "signal";
    } else if (end.Break) {
        ending.Kind = "break";
    } else if (end.Terminated) {
        ending.Kind = "terminated";
        ending.Message = end.Message;
    } else if (run.Results->Inspect) {
        ending.Kind = "inspected";
    } else if (end.ExitCode == kExitLinkFailed) {
        const std::string& verdict = run.Results->Link.Verdict;
        ending.Kind = verdict == "complained"   ? "link-failed"
                      : verdict == "incomplete" ? "incomplete"
                                                : "not-built";
    } else if (run.Results->Link.Verdict == "created") {
        ending.Kind = "created";
    } else if (run.Results->NoLink && run.Results->ObjectWritten) {
        ending.Kind = "no-link";
    } else if (run.Results->NoWrite && run.Results->AnalysisDone) {
        ending.Kind = "no-write";
    } else {
        ending.Kind = "quit";
    }
    return ending;
}

}  // namespace

int Run(const RunOptions& options) {
    // Whichever way the run ends (a return, Terminate, a failure, a signal's ending).
    struct Bracket {
        Platform& Of = Host();
        Bracket() { Of.RunBegins(); }
        ~Bracket() { Of.RunEnds(); }
    } bracket;
    RunState run;
    ResetLedger();
    std::unique_ptr<RunResults> results;
    if (options.Explain || options.Diagnostics || options.Json) {
        results = std::make_unique<RunResults>();
        results->Explain = options.Explain;
        results->Diagnostics = options.Diagnostics;
        results->Json = options.Json && !options.JsonFile.empty();  // none without a name
        results->JsonFile = options.JsonFile;
        results->NoLink = options.NoLink;
        results->NoWrite = options.NoWrite;
        results->Inspect = options.Inspect;
        run.Results = results.get();
    }
    if (run.Results == nullptr) return RunSteps(run, options);
    // Every ending is told: the run's own output has been shown by then, and what the results
    // add comes after it.
    int exitCode = kExitCreated;
    try {
        try {
            exitCode = RunSteps(run, options);
        } catch (const std::bad_alloc&) {
            throw HostFailure("Out of memory");
        }
    } catch (const RunEnd& end) {
        const RunEnding ending = EndingOf(run, end);
        if (end.Signal != 0) {
            // Ending by a signal: the document if it can be had, and nothing else in the way.
            try {
                FinishResults(run, ending);
            } catch (...) {}
            throw;
        }
        FinishResults(run, ending);
        throw;
    } catch (const HostFailure& failure) {
        RunEnding ending;
        ending.Kind = "failure";
        ending.ExitCode = kExitFailure;
        ending.Message = failure.Message;
        ending.Detail = failure.Detail;
        try {
            FinishResults(run, ending);
        } catch (...) {
            // The failure the run ended with is the one to report.
        }
        throw;
    }
    FinishResults(run, EndingOf(run, RunEnd{exitCode}));
    return exitCode;
}

}  // namespace tess
