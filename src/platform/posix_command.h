// The command interpreter on a POSIX host (see posix_command.cpp).
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tess {

// Runs the command line as COMMAND.COM would (or through COMSPEC when set) and waits for it.
void PosixRunCommand(std::string_view command, SourceLocation where);

}  // namespace tess
