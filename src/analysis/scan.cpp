// Placeholder until this piece is written; it fails loudly rather than pretending.
#include "analysis/scan.h"
#include "platform/platform.h"

namespace tess {
void ScanModules(const std::string&, ProcTable&) { throw HostFailure("Illegal function call"); }
}  // namespace tess
