// Small Quick libraries built byte by byte for the tests: an MZ header, filler up to the
// entry point, and a symbol block (header, names, then the code, data and segment tables,
// each ended by its zero word). The tables come last so that cutting the block's end takes
// the segment table's zero word with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tess::test {

struct QlbEntry {
    std::uint16_t Flags;
    std::string Name;
    std::uint16_t Offset;
    std::uint16_t Segment;
};

struct QlbFixture {
    std::vector<QlbEntry> Code = {{1, "ALPHA", 0x0000, 0x0000}, {1, "Beta_c", 0x0010, 0x0001}};
    std::vector<QlbEntry> Data = {{2, "GAMMA", 0x0004, 0x0003}, {5, "FIWRQQ", 0xA23D, 0x0000}};
    std::vector<QlbEntry> Segments = {
        {3, "A_TEXT", 0x0000, 0x0000},  {3, "B_TEXT", 0x0000, 0x0000},
        {3, "C_TEXT", 0x0004, 0x0002},  {3, "_DATA", 0x0000, 0x0003},
        {4, "NMALLOC", 0x0008, 0x0003}, {3, "SYMBOL", 0x0000, 0x0005}};
    std::uint16_t DgroupParagraph = 0x0003;
    std::uint16_t SymbolParagraph = 0x0005;  // also the MZ header's SS
    std::uint16_t EntryOffset = 0x000D;      // IP: the header's place after the MZ header

    // Offsets from the header, set by Build.
    std::uint16_t CodeTable = 0, DataTable = 0, SegmentTable = 0, BlockSize = 0;
    std::uint32_t HeaderOffset = 0;  // in the file

    std::string Build();
};

// The little-endian word at a file offset, for tests that change a field.
void PutWord(std::string& bytes, std::size_t at, std::uint16_t value);

}  // namespace tess::test
