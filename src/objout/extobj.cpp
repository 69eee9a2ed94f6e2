// Placeholder until this piece is written; it fails loudly rather than pretending.
#include "objout/extobj.h"
#include "platform/platform.h"

namespace tess {
void WriteExternalObject(std::int16_t, ProcTable&, std::string_view, std::string_view) { throw HostFailure("Illegal function call"); }
}  // namespace tess
