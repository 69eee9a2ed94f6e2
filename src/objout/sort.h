// In-place sort of fixed-size records on one member.
#pragma once

#include <cstdint>

namespace tess {

// MemberCode: n > 0 a string of n bytes (unsigned compare); -1 int16; -2 int32; -3 IEEE single;
// -4 IEEE double (little-endian). Direction 0 ascending, anything else descending. Any other
// MemberCode leaves the array untouched.
void SortRecords(std::uint8_t* firstRecord, std::int16_t count, std::int16_t direction,
                 std::int16_t recordSize, std::int16_t memberOffset, std::int16_t memberCode);

}  // namespace tess
