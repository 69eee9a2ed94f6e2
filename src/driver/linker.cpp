// Placeholder until this piece is written; it fails loudly rather than pretending.
#include "driver/linker.h"
#include "platform/platform.h"

namespace tess {
void RunLinker(const RunState&) { throw HostFailure("Illegal function call"); }
}  // namespace tess
