// Placeholder until this piece is written; it fails loudly rather than pretending.
#include "platform/posix_command.h"
#include "platform/platform.h"

namespace tess {
void PosixRunCommand(std::string_view, std::source_location where) { throw HostFailure("Illegal function call", where); }
}  // namespace tess
