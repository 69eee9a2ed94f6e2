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

// A redirection as the host carries it out: the host path of its file, "" when the stream is
// not redirected or goes to CON (the console stays).
struct HostRedirection {
    std::string Path;
    bool Append = false;
};

// The redirection on the host: NUL as the host's null device, CON as none, any other name
// through the host's DOS name mapper (which gives a result with Path and Failure, the DOS
// text of a name it cannot map, or nullptr).
template <typename MapDosName>
HostRedirection MapRedirection(const Redirection& redirection, const char* nullDevice,
                               MapDosName mapDosName, SourceLocation where) {
    HostRedirection host;
    host.Append = redirection.Append;
    if (redirection.DosName.empty()) return host;
    const std::string device = DeviceOf(redirection.DosName);
    if (device == "CON") return host;
    if (device == "NUL") {
        host.Path = nullDevice;
        return host;
    }
    const auto mapped = mapDosName(redirection.DosName);
    if (mapped.Failure != nullptr) throw HostFailure(mapped.Failure, where);
    host.Path = mapped.Path;
    return host;
}

}  // namespace tess
