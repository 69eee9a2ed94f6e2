#include "driver/run.h"

#include "analysis/scan.h"
#include "driver/inspect.h"
#include "driver/libcheck.h"
#include "driver/linker.h"
#include "driver/names.h"
#include "objout/extobj.h"
#include "objout/sort.h"
#include "support/fatal.h"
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

void ReadNamesList(RunState& run, const std::string& word) {
    CheckName(word);
    NoteInput(FileRole::NamesList, word);
    // Not tested for existence: a missing list is a host failure like any other open.
    const std::unique_ptr<TextReader> list = Host().OpenText(word);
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
        if (word.find('.') == std::string::npos) word += ".BAS";
        const std::string extension = word.substr(word.find('.') + 1);
        if (extension == "LST") {
            ReadNamesList(run, word);
        } else if (extension == "OBJ") {
            // The word goes into the link command; X>Y.OBJ must not redirect it.
            CheckName(word);
            NoteInput(FileRole::ObjectFile, word);
            run.ObjectList += " " + word;
        } else {
            ScanModules(word, run.Procs, reports);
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
        if (!failure.Detail.empty()) {
            host.Print(failure.Detail);
            host.PrintLineEnd();
        }
    } else {
        // Redirected output would hide the report in a file nobody reads.
        host.PrintError("\n" + report + "\n" +
                        (failure.Detail.empty() ? "" : failure.Detail + "\n"));
    }
    // No "Hit any key": the terminal keeps the text, and a build must never block on it.
}

namespace {

// The link command is split at blanks and redirected at "<" and ">": a name from TMP or from
// the LIB search that holds one of them would come apart on the way to LINK. A blank in its
// directory goes as on DOS: the name takes the directory's short (8.3) form, where there is one.
void CheckCarried(std::string& name, const char* setting) {
    if (name.find_first_of(" <>|") == std::string::npos) return;
    const std::size_t file = name.find_last_of("\\/:") + 1;  // 0 when there is no directory
    ShortName directory;
    if (file > 0) {
        directory = Host().ShortDirectoryName(name.substr(0, file));
        const std::string carried = directory.Name + name.substr(file);
        if (carried.find_first_of(" <>|") == std::string::npos) {
            name = carried;
            return;
        }
    }
    Terminate(std::string(setting) + " gives `" + name +
                  "', which the link command cannot carry (a blank, <, > or |)!",
              directory.Hint.empty()
                  ? ""
                  : directory.Hint + " Set " + setting + " to a directory without a blank.");
}

}  // namespace

void Run(const RunOptions& options) {
    Platform& host = Host();
    RunState run;
    ResetLedger();
    SetRunNames(run);
    if (!options.BadOption.empty()) {
        const bool helpWord = options.BadOption == "--help" || options.BadOption == "--version";
        Terminate(
            "`" + options.BadOption + "' is not an option of this tool!",
            helpWord
                ? "It is a word of its own: give it alone, as in tessaron " + options.BadOption +
                      "."
                : std::string("tessaron --help shows what it takes: --no-link, then the fields."));
    }
    CheckBreak();
    if (options.Inspect) InspectQuickLibrary(run, options.InspectLibrary);

    host.PrintLineEnd();
    host.Print("Tessaron Utility  Version 1.03");
    host.PrintLineEnd();
    host.PrintLineEnd();
    CheckBreak();

    GetNames(run, !options.NoLink);
    CheckBreak();
    if (!options.NoLink) {
        CheckCarried(run.ObjFileName, "TMP");
        CheckCarried(run.ResponseFileName, "TMP");
        CheckCarried(run.SupportLibrary, "LIB");
    }

    run.Procs.ProcCount = 0;
    ProcessWords(run);
    // Rows of procedures defined in BASIC count too: only a table without any row ends here.
    if (run.Procs.ProcCount == 0) Terminate("No external routines required.");

    SortRecords(run.Procs.First(), run.Procs.ProcCount, 0, kProcEntrySize, 0, kProcNameWidth);
    CheckBreak();
    // From here until LINK has ended the run holds External.obj, the response file and
    // LinkErr$.Tmp: another run in the same directories waits for it.
    const std::string shared[] = {run.ObjFileName, run.ResponseFileName, "LinkErr$.Tmp"};
    const std::unique_ptr<RunLock> lock = host.LockDirectories(shared, 3);
    if (!lock->Acquire(0)) {
        host.PrintError("Waiting for another run to finish with " + run.ObjFileName +
                        " and LinkErr$.Tmp...\n");
        while (!lock->Acquire(200)) CheckBreak();
        CheckBreak();
    }
    WriteExternalObject(run.Procs.ProcCount, run.Procs, run.ListFile, run.ObjFileName);
    CheckBreak();
    run.Libraries = CheckLibraries(run);
    CheckBreak();

    if (options.NoLink) {
        host.CursorToColumn(1);
        StatusPrint(std::string(78, ' '), -1);
        host.PrintLineEnd();
        host.Print("Object module " + run.ObjFileName + " and list file " + run.ListFile +
                   " written; LINK not run (--no-link).");
        host.PrintLineEnd();
        ShowLibraryReport(run.Libraries);
        throw RunEnd{kExitCreated};
    }

    host.CursorToColumn(1);
    StatusPrint(std::string(78, ' '), -1);
    StatusPrint("Creating " + run.OutputLibrary, -1);
    CheckBreak();

    try {
        RunLinker(run);
    } catch (const RunEnd& end) {
        // After the verdict, whichever it was; not after a Break, a signal or Terminate.
        if (end.Signal == 0 && (end.ExitCode == kExitCreated || end.ExitCode == kExitLinkFailed)) {
            ShowLibraryReport(run.Libraries);
        }
        throw;
    }
}

}  // namespace tess
