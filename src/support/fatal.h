// The run's fatal exit, the stop on a bad file name, the Break check and the exit codes. Every
// subsystem ends a run through these, so they stand on the ground floor with the other
// support routines, below everything that calls them.
#pragma once

#include <string>
#include <string_view>

namespace tess {

// A planned end of the run, carrying its exit code. Only main() catches it; nothing cleans
// up on the way out.
struct RunEnd {
    int ExitCode;
    int Signal = 0;  // a termination signal (SIGTERM, SIGQUIT, ...): the process ends by it
    // How it ended, for the run's results: through Terminate (with its message), or by Break.
    bool Terminated = false;
    std::string Message{};
    bool Break = false;
};

// Exit codes of the run.
inline constexpr int kExitCreated = 0;     // library created, or ".BAS" at the first prompt
inline constexpr int kExitTerminated = 1;  // Terminate, or Break
inline constexpr int kExitLinkFailed = 2;  // LINK complained
inline constexpr int kExitFailure = 255;   // failure report

// Bell, empty line, the message and "  Program terminated." at the cursor (on standard error
// when no status line can be shown), a line end; ends the run with exit code 1.
[[noreturn]] void Terminate(std::string_view message);
// The same, with a line of ours after it that says what to do next (on the same stream).
[[noreturn]] void Terminate(std::string_view message, std::string_view hint);

// Terminate with "`NAME' is not a valid file name!" unless IsValidFileName says -1.
void CheckName(std::string_view fileName);

// Looked for between steps: after a Break, discards waiting keys, prints "*Break*" and ends
// the run with exit code 1; after a termination signal, ends the run quietly by that signal.
void CheckBreak();

}  // namespace tess
