// The 16-bit OMF records External.obj is made of. Every record is framed alike: its type, the
// length of what follows (content and checksum) low byte first, the content, the checksum.
// Content of a fixed layout is declared as a struct of bytes and little-endian fields, sizes
// asserted, as the procedure tables are, so that each byte is written by field name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/little_endian.h"

namespace tess {

enum class RecordType : std::uint8_t {
    Theadr = 0x80,  // translator header: the module's name
    Coment = 0x88,  // comment
    Modend = 0x8A,  // module end
    Extdef = 0x8C,  // external names
    Lnames = 0x96,  // list of names, which the later records refer to by 1-based index
    Segdef = 0x98,  // segment definition
    Grpdef = 0x9A,  // group definition
};

struct RecordHead {
    std::uint8_t Type;
    LeU16 Length;  // content + 1, for the checksum
};
static_assert(sizeof(RecordHead) == 3);

// Name indexes here are below 128, which OMF keeps in one byte.
struct SegdefContent {
    std::uint8_t Acbp;  // alignment in bits 7-5, combination 4-2, big 1, 32-bit 0
    LeU16 SegmentLength;
    std::uint8_t SegmentName;
    std::uint8_t ClassName;
    std::uint8_t OverlayName;
};
static_assert(sizeof(SegdefContent) == 6);

inline constexpr std::uint8_t kWordAligned = 2;
inline constexpr std::uint8_t kPublicCombination = 2;
// The attribute byte of a relocatable 16-bit segment under 64 KB.
constexpr std::uint8_t Acbp(std::uint8_t alignment, std::uint8_t combination) {
    return static_cast<std::uint8_t>(alignment << 5 | combination << 2);
}

// A group of one segment.
struct GrpdefContent {
    std::uint8_t GroupName;
    std::uint8_t ComponentType;  // kSegmentIndexFollows
    std::uint8_t Segment;        // 1-based among the SEGDEFs
};
static_assert(sizeof(GrpdefContent) == 3);
inline constexpr std::uint8_t kSegmentIndexFollows = 0xFF;

// A comment of one byte.
struct ComentContent {
    std::uint8_t CommentType;  // attribute bits
    std::uint8_t CommentClass;
    std::uint8_t Byte;
};
static_assert(sizeof(ComentContent) == 3);
// Class A2, byte 1: what follows belongs to the linker's second pass.
inline constexpr std::uint8_t kLinkPassSeparator = 0xA2;

struct ModendContent {
    std::uint8_t ModuleType;  // 0: not a main module, no start address
};
static_assert(sizeof(ModendContent) == 1);

// The bytes of a fixed content, as they stand.
template <typename Content>
std::string_view BytesOf(const Content& content) {
    static_assert(std::is_trivially_copyable_v<Content> && alignof(Content) == 1);
    return {reinterpret_cast<const char*>(&content), sizeof content};
}

// The negated 8-bit sum of the bytes: the checksum of a record whose bytes they are.
inline std::int16_t CheckSum(std::string_view bytes) {
    std::uint8_t sum = 0;
    for (char byte : bytes) sum = static_cast<std::uint8_t>(sum - static_cast<std::uint8_t>(byte));
    return sum;
}

// A whole record around content (at most 65534 bytes), its length and checksum worked out.
inline std::string OmfRecord(RecordType type, std::string_view content) {
    RecordHead head{static_cast<std::uint8_t>(type), {}};
    head.Length.Set(static_cast<std::uint16_t>(content.size() + 1));
    std::string record;
    record.reserve(sizeof head + content.size() + 1);
    record += BytesOf(head);
    record += content;
    record += static_cast<char>(CheckSum(record));
    return record;
}

// A name as the records hold one: its length in one byte, then its bytes (at most 255).
inline std::string CountedName(std::string_view name) {
    std::string counted(1, static_cast<char>(name.size()));
    counted += name;
    return counted;
}

// One EXTDEF entry: the counted name, then type index 0 (none); name.size() + 2 bytes.
inline std::string ExtdefEntry(std::string_view name) {
    std::string entry = CountedName(name);
    entry += '\0';
    return entry;
}

}  // namespace tess
