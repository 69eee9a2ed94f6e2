// The command line as COMMAND.COM takes it apart: words at runs of blanks, the ">", ">>"
// and "<" redirections wherever they stand, and the DOS devices a redirection may name.
// Host-free: each host starts the program and carries out the redirections itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tess {

struct Redirection {
    std::string DosName;  // as written in the command; "" when the stream is not redirected
    bool Append = false;  // ">>"
};

struct ParsedCommand {
    std::vector<std::string> Words;  // the program, then its arguments
    Redirection Input;
    Redirection Output;
};

// Words split at runs of blanks; "<", ">" and ">>" take the next name (blanks between are
// allowed) wherever they stand, the last one of each direction counting. Every other byte,
// ";", ",", "@", "$", "\\" and quotes among them, stays in its word as it is. A "|" or a
// redirection without a name is a failure.
ParsedCommand ParseCommand(std::string_view command, SourceLocation where);

// "NUL" or "CON" when the last element of the name (whatever its extension) is that device;
// "" otherwise.
std::string DeviceOf(std::string_view dosName);

}  // namespace tess
