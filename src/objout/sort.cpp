// Placeholder until this piece is written; it fails loudly rather than pretending.
#include "objout/sort.h"
#include "platform/platform.h"

namespace tess {
void SortRecords(std::uint8_t*, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) { throw HostFailure("Illegal function call"); }
}  // namespace tess
