// The command interpreter on a POSIX host (see command-posix.cpp).
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tess {

// Runs the command line as COMMAND.COM would (or through COMSPEC when set) and waits for it.
// A Break or termination signal that reaches the tool while it waits is passed on.
CommandOutcome PosixRunCommand(std::string_view command, SourceLocation where);

}  // namespace tess
