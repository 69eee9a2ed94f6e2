// The command interpreter on a POSIX host (see posix_command.cpp).
#pragma once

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

}  // namespace tess
