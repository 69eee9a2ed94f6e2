#include "driver/linker.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/qlb_check.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "platform/platform.h"
#include "support/fatal.h"
#include "support/filecheck.h"
#include "support/ledger.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {

namespace {

// Relative, so it lies in the current directory, whatever TMP says.
constexpr char kLinkOutput[] = "LinkErr$.Tmp";

// The interpreter may take no more than this; longer commands go through a response file.
constexpr std::size_t kDirectLimit = 127;

bool IsComplaint(const std::string& line) {
    return line.find("error") != std::string::npos ||
           UpperCase(line).find("MEMORY") != std::string::npos;
}

// A transient file of the linker stage: whatever way the run ends from here on, it does not
// stay behind.
class Transient {
public:
    explicit Transient(std::string name) : name_(std::move(name)) {}
    ~Transient() {
        if (!name_.empty()) Host().RemoveFile(name_);
    }
    Transient(const Transient&) = delete;
    Transient& operator=(const Transient&) = delete;
    // The planned removal: a failure to delete is the failure report.
    void Delete() {
        const std::string name = std::move(name_);
        name_.clear();
        Host().Delete(name);
    }

private:
    std::string name_;
};

// A file left at a transient file's name by a run that was stopped (or a link planted there)
// would pass for this run's: it goes first, or the run ends. A file this run reads or wrote
// itself is no leftover: the run ends instead of deleting it.
void RemoveLeftover(const std::string& name, FileRole role) {
    Platform& host = Host();
    if (const std::string known = KnownAs(name); !known.empty()) {
        Terminate(name + " is the " + known + " of this run, where LINK needs a file of its own!");
    }
    const FileIdentity old = host.Identify(name);
    if (old.Exists || old.IsLink) {
        if (old.Exists && !old.IsLink && !old.IsRegular) {
            Terminate(name + " is a " + old.Kind + ", where the run needs a file of its own!");
        }
        if (!host.RemoveFile(name)) {
            Terminate("Cannot remove the old " + name + ", which another run or user left!");
        }
    }
    // Known from here on, so that the output library cannot be the same file.
    NoteOutput(role, name);
}

// What the output library's name leads to before LINK runs: LINK must not write through a
// link or into anything but a file, nor over a file the run reads or writes itself.
FileIdentity CheckOutputLibrary(const std::string& library) {
    const FileIdentity before = Host().Identify(library);
    if (before.IsLink) {
        Terminate("Output library " + library +
                  " is a symbolic link; LINK would write through it!");
    }
    if (before.Exists && !before.IsRegular) {
        Terminate("Output library " + library + " is a " + before.Kind + ", not a file!");
    }
    CheckOutput(FileRole::OutputLibrary, library);
    return before;
}

// LINK makes the library at its name: where another user may make files beside it, that
// user could put a link or a file of theirs there while LINK runs, and LINK would write
// through it or into it.
void CheckLibraryDirectory(const std::string& library) {
    if (Host().LookAtDirectory(library).OthersMayWrite) {
        Terminate(
            "Other users may write in the directory of " + library + ", where LINK is to make it!",
            "Build the library in a directory that only you may write (not group- or "
            "world-writable, and yours).");
    }
}

// An old library goes aside before LINK, so that LINK makes a new file at the name (never
// writing through a hard link to it, never into it); it comes back unless the run reports
// the library created.
std::unique_ptr<AsideFile> MoveOldLibraryAside(const std::string& library, FileIdentity& before) {
    std::unique_ptr<AsideFile> old = Host().MoveAside(library);
    if (old != nullptr) before = FileIdentity{};
    return old;
}

// A process's exit code as the user knows it: an NTSTATUS failure (a crash, say) in hex.
std::string ExitCodeText(int code) {
    const auto bits = static_cast<std::uint32_t>(code);
    if (bits < 0xC0000000u) return std::to_string(code);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bits));
    return text;
}

// A Windows program ends with an NTSTATUS error code when it did not run to its end (an
// exception, most often); the Break's own code has been taken for the Break already.
bool EndedByException(const CommandOutcome& outcome) {
    return kWindowsHost && static_cast<std::uint32_t>(outcome.Code) >= 0xC0000000u;
}

// A LINK that ended with an error code may have lost its complaint to a full disk: the one
// that holds LinkErr$.Tmp or the one it wrote the library to.
bool DiskFilledByLink(const CommandOutcome& outcome, const std::string& library) {
    Platform& host = Host();
    return outcome.Code != 0 &&
           (host.LookAtDirectory(library).Full || host.LookAtDirectory(kLinkOutput).Full);
}

// What stands at the library's name after LINK, when it is no file of this run's own: a
// link, a file with other names, another user's file. "" when it is one (or nothing).
std::string StrangeLibrary(const FileIdentity& after) {
    if (after.IsLink) return "a symbolic link stands at its name";
    if (!after.Exists || !after.IsRegular) return "";
    if (after.Links > 1) return "the file at its name has other names (hard links)";
    if (!after.Ours) return "the file at its name is another user's";
    return "";
}

// The object module LINK was told of must be the file this run wrote: a file another user
// made meanwhile under the name exactly as given (beside ours in another case) would have
// been linked instead.
bool ObjectModuleReplaced(const RunState& run) {
    return !IsStillWritten(FileRole::ObjectModule, run.ObjFileName);
}

bool WrittenSince(const FileIdentity& before, const FileIdentity& after) {
    if (!after.Exists || !after.IsRegular) return false;
    if (!before.Exists) return true;
    return before.Device != after.Device || before.Inode != after.Inode ||
           before.Size != after.Size || before.ModifiedNs != after.ModifiedNs ||
           before.ChangedNs != after.ChangedNs;
}

std::string SignalName(int signalNumber) {
    switch (signalNumber) {
        case 1: return "SIGHUP";
        case 2: return "SIGINT";
        case 3: return "SIGQUIT";
        case 4: return "SIGILL";
        case 6: return "SIGABRT";
        case 7: return "SIGBUS";
        case 8: return "SIGFPE";
        case 9: return "SIGKILL";
        case 11: return "SIGSEGV";
        case 13: return "SIGPIPE";
        case 14: return "SIGALRM";
        case 15: return "SIGTERM";
        default: return "signal " + std::to_string(signalNumber);
    }
}

// Why no library came of a LINK that made no complaint, or "" when one did.
std::string NotBuiltReason(const RunState& run, const CommandOutcome& outcome,
                           const FileIdentity& before) {
    const std::string& library = run.OutputLibrary;
    const std::string code = "exit code " + ExitCodeText(outcome.Code);
    if (outcome.Signaled) return "LINK was ended by " + SignalName(outcome.Code);
    if (EndedByException(outcome)) return "LINK did not run to its end (" + code + ")";
    if (outcome.Code == 126 || outcome.Code == 127) {
        return "LINK could not be started (" + code + ")";
    }
    if (DiskFilledByLink(outcome, library)) {
        return "the disk is full after LINK (" + code + "), and LINK's messages may be lost";
    }
    const FileIdentity after = Host().Identify(library);
    if (const std::string strange = StrangeLibrary(after); !strange.empty()) {
        return strange + " after LINK";
    }
    if (!WrittenSince(before, after)) return "LINK ended without writing it (" + code + ")";
    if (ObjectModuleReplaced(run)) {
        return run.ObjFileName + " is no longer the file this run wrote";
    }
    return "";
}

// A line of ours that ends the run: where the user will see it.
void ShowEnding(const std::string& text) {
    Platform& host = Host();
    if (host.OutputIsTerminal()) {
        host.Print(text);
        host.PrintLineEnd();
    } else {
        host.PrintError(text + "\n");
    }
}

// The verdict after LINK's complaint. LINK /Q writes the library all the same when routines
// are unresolved, and the environment loads it: a CALL of a missing routine fails only when
// the program runs. So a library this run wrote is called written, with what it lacks.
void ShowComplaintVerdict(const RunState& run, bool libraryWritten) {
    Platform& host = Host();
    if (!libraryWritten) {
        // With standard output in a log, the terminal still learns how the run ended.
        if (!host.OutputIsTerminal()) {
            host.PrintError(
                run.OutputLibrary +
                " was not built: LINK complained (its lines are on standard output).\n");
        }
        return;
    }
    std::string text = run.OutputLibrary + " was written, but LINK reported errors";
    const std::vector<std::string> missing = RoutinesHeldByNone(run.Libraries);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        text += (i == 0 ? "; in none of the given libraries: " : ", ") + missing[i];
    }
    text += ".";
    host.Print(text);
    host.PrintLineEnd();
    if (!host.OutputIsTerminal()) host.PrintError(text + "\n");
}

}  // namespace

std::string DirectLinkCommand(const RunState& run) {
    return "LINK /q/noe/seg:512 " + run.ObjFileName + run.ObjectList + "," + run.OutputLibrary +
           ",nul," + run.InputLibraries + " " + run.SupportLibrary + "; > " + kLinkOutput;
}

int RunLinker(const RunState& run) {
    Platform& host = Host();
    const std::string direct = DirectLinkCommand(run);
    const bool responseFile = direct.size() >= kDirectLimit;
    RemoveLeftover(kLinkOutput, FileRole::LinkOutput);
    if (responseFile) RemoveLeftover(run.ResponseFileName, FileRole::LinkResponse);
    FileIdentity libraryBefore = CheckOutputLibrary(run.OutputLibrary);
    CheckLibraryDirectory(run.OutputLibrary);
    const std::unique_ptr<AsideFile> oldLibrary =
        MoveOldLibraryAside(run.OutputLibrary, libraryBefore);
    // What LINK makes at the name is the run's output from here on (the results file may not
    // take its place).
    NoteOutput(FileRole::OutputLibrary, run.OutputLibrary);

    Transient linkOutput(kLinkOutput);
    CommandOutcome outcome;
    LinkRecord* record = run.Results != nullptr ? &run.Results->Link : nullptr;
    if (!responseFile) {
        if (record != nullptr) {
            record->Ran = true;
            record->Command = direct;
        }
        outcome = host.RunCommand(direct);
    } else {
        // Lines 3 and 4 name the libraries exactly as the direct command does: the name search
        // has already put a LIB directory where one was needed.
        Transient response(run.ResponseFileName);
        {
            std::unique_ptr<TextWriter> lines = host.CreateTransientText(run.ResponseFileName);
            lines->WriteLine("/q/noe/seg:512 " + run.ObjFileName + run.ObjectList + ",");
            lines->WriteLine(run.OutputLibrary + ",nul,");
            lines->WriteLine(run.InputLibraries + "+");
            lines->WriteLine(run.SupportLibrary + ";");
            lines->Close();
        }
        const std::string command = "LINK @" + run.ResponseFileName + " > " + kLinkOutput;
        if (record != nullptr) {
            record->Ran = true;
            record->Command = command;
            record->ResponseLines = {"/q/noe/seg:512 " + run.ObjFileName + run.ObjectList + ",",
                                     run.OutputLibrary + ",nul,", run.InputLibraries + "+",
                                     run.SupportLibrary + ";"};
        }
        outcome = host.RunCommand(command);
        response.Delete();
    }
    if (record != nullptr) {
        record->Started = outcome.Started;
        record->Signaled = outcome.Signaled;
        record->Code = outcome.Code;
        record->Program = outcome.Program;
    }

    // Ctrl-C at the terminal stops LINK as well; whatever it left in LinkErr$.Tmp is no
    // verdict, and an empty file would pass for a created library.
    CheckBreak();
    if (FileExists(kLinkOutput) != kTrue) {
        const std::string comspec = host.Env("COMSPEC");
        Terminate("Cannot find [LINK.EXE]!",
                  comspec.empty() && kWindowsHost
                      ? "LINK is looked for in the PATH directories only (not in the current "
                        "directory) as LINK.EXE, LINK.COM, LINK.BAT or LINK.CMD. A 16-bit LINK.EXE "
                        "does not run on 64-bit Windows: put the LINK bridge first on PATH "
                        "(bin\\LINK.exe of the zip, tools\\bin\\LINK.exe of the build) and set "
                        "TESSARON_LINK_EXE to your LINK.EXE; or run tessaron --no-link for the "
                        "report without LINK."
                  : comspec.empty()
                      ? "LINK is looked for on PATH under exactly the name LINK. On Linux put the "
                        "LINK bridge first on PATH (tools/bin/LINK of the build, bin/LINK of an "
                        "install) and set TESSARON_LINK_EXE to your LINK.EXE; or run tessaron "
                        "--no-link for the report without LINK."
                      : "The command went through COMSPEC (" + comspec +
                            "), which did not leave LinkErr$.Tmp; unset COMSPEC to run LINK "
                            "from PATH directly.");
    }

    host.CursorToColumn(1);
    bool failed = false;
    const auto blankStatusRow = [&] {
        host.Bell();
        host.CursorToColumn(1);
        host.Print(std::string(79, ' '));
        host.PrintLineEnd();
    };
    {
        std::unique_ptr<TextReader> output = host.OpenText(kLinkOutput);
        while (!output->AtEnd()) {
            const std::string line = output->ReadLine();
            if (!failed && IsComplaint(line)) {
                // Blank out the status row; the complaint and all that follows it are shown.
                failed = true;
                blankStatusRow();
            }
            if (failed) {
                host.Print(line);
                host.PrintLineEnd();
                if (record != nullptr) record->Complaint.push_back(line);
            }
        }
    }
    if (failed) {
        if (record != nullptr) record->Verdict = "complained";
        linkOutput.Delete();
        // A Visual Studio link.exe or another LINK on PATH answers under the same name.
        if (!outcome.Program.empty()) {
            host.Print("(The LINK that ran: " + outcome.Program + ")");
            host.PrintLineEnd();
        }
        // An old library put aside comes back over what LINK wrote: then none was built.
        ShowComplaintVerdict(
            run,
            oldLibrary == nullptr && WrittenSince(libraryBefore, host.Identify(run.OutputLibrary)));
        return kExitLinkFailed;
    }

    // No complaint is no library yet: LINK has to have run to its end and written it.
    const std::string reason = NotBuiltReason(run, outcome, libraryBefore);
    if (!reason.empty()) {
        if (record != nullptr) record->Verdict = reason;
        blankStatusRow();
        const std::unique_ptr<TextReader> output = host.OpenText(kLinkOutput);
        while (!output->AtEnd()) {
            host.Print(output->ReadLine());
            host.PrintLineEnd();
        }
        linkOutput.Delete();
        ShowEnding(run.OutputLibrary + " was not built: " + reason + ".");
        return kExitLinkFailed;
    }
    linkOutput.Delete();
    // LINK's library stands from here on, even one that lacks a routine (the check below says
    // which, and the user decides what to do with it).
    if (oldLibrary != nullptr) oldLibrary->Drop();
    if (record != nullptr) {
        const bool whole = NoteLibraryFindings(*run.Results, run.Procs, run.OutputLibrary);
        record->Verdict = whole ? "created" : "incomplete";
    }
    // LINK writes the library even without every routine: the library itself has the word.
    if (!CheckQuickLibrary(run)) return kExitLinkFailed;

    StatusPrint(std::string(78, ' '), -1);
    host.PrintLineEnd();
    host.Print(run.OutputLibrary + " Created.");
    host.PrintLineEnd();
    return kExitCreated;
}

}  // namespace tess
