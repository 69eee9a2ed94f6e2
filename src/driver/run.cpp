// Placeholder until this piece is written; it fails loudly rather than pretending.
#include "driver/run.h"
#include "platform/platform.h"

namespace tess {
void Run() { throw HostFailure("Illegal function call"); }
void ReportFailure(const HostFailure&) {}
}  // namespace tess
