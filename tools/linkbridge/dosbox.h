// LINK bridge: running one DOS command in a headless DOSBox and getting back
// what DOSBox itself does not hand over (the program's output and exit code).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "names.h"

namespace linkbridge {

// The bridge's own files on the scratch drive. "$" keeps them apart from the
// response files copied there under their own names.
inline constexpr const char* kBatchName = "BRIDGE$.BAT";
inline constexpr const char* kOutputName = "BRIDGE$.OUT";
inline constexpr const char* kCodeName = "BRIDGE$.RC";
inline constexpr const char* kArgsName = "BRIDGE$.RSP";

// DOS cuts a command tail (its leading blank included) at 126 bytes.
inline constexpr size_t kMaxTail = 126;

// The words as one command tail, or, when DOS could not carry them on a
// command line, the text of a response file holding them.
struct Tail {
    std::string text;           // what follows the program name
    std::string response_text;  // non-empty: write it as kArgsName, text is "@X:\..."
};
Tail MakeTail(const std::vector<std::string>& words, char scratch_letter);

struct BatchPlan {
    std::string lib;           // DOS directory list, empty for none
    char cwd_letter;
    char scratch_letter;
    std::string program;       // DOS path of LINK.EXE
    std::string tail;
};
// The batch file DOSBox runs: LINK.EXE with its output and ERRORLEVEL caught
// in files on the scratch drive, since DOSBox neither passes the program's
// output through nor exits with its code.
std::string MakeBatch(const BatchPlan& plan);

std::string MakeConfig(const std::filesystem::path& scratch, const std::vector<Drive>& drives,
                       char cwd_letter, char scratch_letter);

enum class Ending { Exited, TimedOut, Interrupted };

// Runs DOSBOX with CONFIG in its own session, off the screen and the sound
// card, with SCRATCH/home as HOME and its own chatter sent to LOG; kills the
// whole process group after TIMEOUT seconds or when the bridge is told to stop.
Ending RunDosBox(const std::filesystem::path& dosbox, const std::filesystem::path& config,
                 const std::filesystem::path& scratch, const std::filesystem::path& log,
                 double timeout_seconds);

// Catches SIGINT, SIGTERM and SIGHUP so that RunDosBox can stop DOSBox (which
// sits in a session of its own and would not see them) and the scratch
// directory still goes.
void CatchStopSignals();
int StopSignal();  // the signal caught, 0 for none

}  // namespace linkbridge
