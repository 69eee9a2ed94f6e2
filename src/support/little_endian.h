// 16-bit fields stored low byte first, the field type of the records whose bytes are the
// format (the procedure tables, the object module's records). A byte array has no alignment,
// so a record of them has no padding, and it reads the same on any host.
#pragma once

#include <cstdint>
#include <type_traits>

namespace tess {

template <typename Int>
struct LittleEndian16 {
    static_assert(sizeof(Int) == 2 && std::is_integral_v<Int>);
    std::uint8_t Bytes[2];

    constexpr Int Get() const {
        return static_cast<Int>(static_cast<std::uint16_t>(Bytes[0] | (Bytes[1] << 8)));
    }
    constexpr void Set(Int value) {
        const auto bits = static_cast<std::uint16_t>(value);
        Bytes[0] = static_cast<std::uint8_t>(bits & 0xFF);
        Bytes[1] = static_cast<std::uint8_t>(bits >> 8);
    }
};

using Le16 = LittleEndian16<std::int16_t>;
using LeU16 = LittleEndian16<std::uint16_t>;

static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1 && std::is_trivially_copyable_v<Le16>);

}  // namespace tess
