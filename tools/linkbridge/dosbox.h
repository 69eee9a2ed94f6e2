// LINK bridge: running LINK.EXE in a headless DOSBox and getting back what
// DOSBox itself does not hand over (the program's output and exit code).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "names.h"

namespace linkbridge {

// The bridge's own files on the scratch drive. No name a user gives reaches
// that drive (response files are copied there as BRIDGEn.RSP), so LINK cannot
// be told to write over them.
inline constexpr const char* kOutputName = "BRIDGE$.OUT";
inline constexpr const char* kCodeName = "BRIDGE$.RC";
inline constexpr const char* kArgsName = "BRIDGE$.RSP";
inline constexpr const char* kKeyName = "BRIDGE$.KEY";

// DOS cuts a command tail (its leading blank included) at 126 bytes.
inline constexpr size_t kMaxTail = 126;

// The ERRORLEVEL set before LINK.EXE runs. DOSBox leaves ERRORLEVEL alone when
// it cannot load a program, so finding this value with no output means LINK
// never started.
inline constexpr int kNotStartedCode = 26;

// DOSBox 0.74 aborts on an [autoexec] section of about 4 KB or more.
inline constexpr size_t kMaxAutoexec = 3800;

// LINK's output (a few KB even for a large library) is passed on as it comes;
// past this many bytes DOSBox is stopped.
inline constexpr std::uintmax_t kMaxOutputBytes = 1 << 20;

// The words as one command tail, or, when DOS could not carry them on a
// command line, the text of a response file holding them.
struct Tail {
    std::string text;           // what follows the program name
    std::string response_text;  // non-empty: write it as kArgsName, text is "@X:\..."
};
Tail MakeTail(const std::vector<std::string>& words, char scratch_letter);

struct RunPlan {
    std::vector<Drive> drives;
    std::string lib;  // DOS directory list, empty for none
    char cwd_letter;
    char scratch_letter;
    std::string program;  // DOS path of LINK.EXE
    std::string tail;
};
// The DOSBox config. Every command is in its [autoexec] section, which DOSBox
// keeps in memory: nothing on a drive LINK can write to is ever run. Host
// paths in it are relative to the scratch directory, where DOSBox starts, so
// whatever that directory is called cannot reach the config's syntax.
std::string MakeConfig(const RunPlan& plan);
// What the key file for the ERRORLEVEL preset holds.
std::string KeyFileText();

// Why a program file DOSBox is to start as LINK.EXE cannot run there, or empty
// when it looks like a DOS program. HEAD is the file's first bytes (up to
// 64 KB), SIZE its length.
std::string DosProgramProblem(std::string_view head, std::uintmax_t size);

// What the bridge says when DOSBox got through its commands (it wrote the code
// file) but LINK.EXE did not run to its end, or ended with nothing to show;
// empty when LINK's own output and code stand. OUTPUT is LINK's whole output,
// or its first bytes when there is more than DOSBox's "Illegal command" line.
std::string EndingProblem(std::string_view program, std::string_view output, int code);

enum class Ending { Exited, TimedOut, Interrupted, Stopped };

// Runs DOSBOX with dosbox.conf in SCRATCH (its working directory), in its own
// session, off the screen and the sound card, with SCRATCH/home as HOME and
// its own chatter sent to LOG. PUMP is called every few milliseconds and once
// after the end; when it returns false DOSBox is stopped (Ending::Stopped).
// DOSBox is killed with its whole process group at the deadline or when the
// bridge is told to stop, and dies with the bridge in any case.
Ending RunDosBox(const std::filesystem::path& dosbox, const std::filesystem::path& scratch,
                 const std::filesystem::path& log, const Deadline& deadline,
                 const std::function<bool()>& pump);

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE so that RunDosBox can
// stop DOSBox and the scratch directory still goes.
void CatchStopSignals();
int StopSignal();  // the signal caught, 0 for none

// A process of its own that removes SCRATCH if the bridge dies without doing
// so (SIGKILL, say). Returns a handle for ReleaseScratchGuard, which ends it
// without removing anything.
int StartScratchGuard(const std::filesystem::path& scratch);
void ReleaseScratchGuard(int handle);

// Writes all of DATA to standard output, waiting no later than DEADLINE;
// false when it could not (a closed pipe, a reader that stopped reading).
bool WriteOut(std::string_view data, const Deadline& deadline);

}  // namespace linkbridge
