// The command interpreter on a POSIX host (see posix_command.cpp).
#pragma once

#include <signal.h>

#include <string_view>

#include "platform/platform.h"

namespace tess {

// Runs the command line as COMMAND.COM would (or through COMSPEC when set) and waits for it.
// A Break or termination signal that reaches the tool while it waits is passed on.
CommandOutcome PosixRunCommand(std::string_view command, SourceLocation where);

// Set by the signal handlers; read while waiting for the command.
bool PosixBreakPending();
int PosixTerminationPending();
// The read end of the pipe the signal handlers write a byte to; -1 when there is none.
int PosixWakeFd();
// In a child between fork and exec: the signals the tool handles get their default action
// back, so that a signal passed on ends the child even before it has become the program.
// Only async-signal-safe calls.
void PosixDefaultSignals();
// Blocks, and afterwards restores, the signals the tool handles: around fork, so that no
// handler of the tool runs in the child before PosixDefaultSignals.
void PosixBlockSignals(sigset_t* saved);
void PosixRestoreSignals(const sigset_t* saved);

}  // namespace tess
