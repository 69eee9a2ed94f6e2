// Placeholder until this piece is written; it fails loudly rather than pretending.

#include "platform/platform.h"

namespace tess {
Platform& Host() { throw HostFailure("Illegal function call"); }
void SetHost(Platform*) {}
Platform& PosixHost() { throw HostFailure("Illegal function call"); }
void InitHost(int, char**) {}
}  // namespace tess
