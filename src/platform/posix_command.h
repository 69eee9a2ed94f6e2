// The command interpreter on a POSIX host (see posix_command.cpp).
#pragma once

#include <source_location>
#include <string_view>

namespace tess {

// Runs the command line as COMMAND.COM would (or through COMSPEC when set) and waits for it.
void PosixRunCommand(std::string_view command, std::source_location where);

}  // namespace tess
