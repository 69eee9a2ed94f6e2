/*
 * Builds the symbol block first, because the MZ header states a size that depends on it, then
 * joins header, filler and block into one string. Build leaves the offsets and sizes it worked out
 * in the fixture's own fields, so they mean nothing until it has run. PutWord serves both the
 * header fields here and tests that alter a built file.
 */
#include "common/qlb_fixture.h"

namespace tess::test {

namespace {

constexpr std::uint16_t kMzParagraphs = 2;  // a 32-byte MZ header

void AppendWord(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

}  // namespace

// Overwrites two bytes in place and never lengthens the string, so at + 1 must already lie inside
// it.
void PutWord(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

std::string QlbFixture::Build() {
    // The symbol block: the 0x22-byte header, the names, the three tables.
    std::string block(0x22, '\0');
    block[0] = static_cast<char>(0xEA);
    block[5] = 2;
    block[6] = 'u';
    block[7] = 'l';
    std::vector<std::uint16_t> nameAt;
    for (const std::vector<QlbEntry>* table : {&Code, &Data, &Segments}) {
        for (const QlbEntry& entry : *table) {
            nameAt.push_back(static_cast<std::uint16_t>(block.size()));
            block += entry.Name;
            block += '\0';
        }
    }
    // Runs on across all three tables, in the order the names were laid down, so each entry finds
    // its own copy even when two names are equal.
    std::size_t name = 0;
    std::uint16_t* offsets[] = {&CodeTable, &DataTable, &SegmentTable};
    int which = 0;
    for (const std::vector<QlbEntry>* table : {&Code, &Data, &Segments}) {
        *offsets[which++] = static_cast<std::uint16_t>(block.size());
        for (const QlbEntry& entry : *table) {
            AppendWord(block, entry.Flags);
            AppendWord(block, nameAt[name++]);
            AppendWord(block, entry.Offset);
            AppendWord(block, entry.Segment);
        }
        AppendWord(block, 0);
    }
    // With the default entries the names take 68 bytes after the 34 of the header, so the tables
    // start at 102, 120 and 138 and the block is 188 bytes long.
    BlockSize = static_cast<std::uint16_t>(block.size());
    PutWord(block, 0x08, CodeTable);
    PutWord(block, 0x0A, DataTable);
    PutWord(block, 0x0C, SegmentTable);
    PutWord(block, 0x10, DgroupParagraph);
    PutWord(block, 0x12, SymbolParagraph);
    PutWord(block, 0x14, BlockSize);

    // The load image ends where SYMBOL does, as LINK declares it.
    HeaderOffset = kMzParagraphs * 16 + EntryOffset;
    const std::uint32_t declared = kMzParagraphs * 16 + SymbolParagraph * 16u + BlockSize;
    std::string bytes(kMzParagraphs * 16, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    PutWord(bytes, 0x02, static_cast<std::uint16_t>(declared % 512));
    // Pages are rounded up: the defaults declare 32 + 80 + 188 = 300 bytes, giving 1 page with 300
    // bytes used in it.
    PutWord(bytes, 0x04, static_cast<std::uint16_t>((declared + 511) / 512));
    PutWord(bytes, 0x08, kMzParagraphs);
    PutWord(bytes, 0x0A, 0xFFFF);
    PutWord(bytes, 0x0C, 0xFFFF);
    PutWord(bytes, 0x0E, SymbolParagraph);
    PutWord(bytes, 0x14, EntryOffset);
    PutWord(bytes, 0x16, 0);
    PutWord(bytes, 0x18, 0x1E);
    bytes.append(EntryOffset, '\x90');
    return bytes + block;
}

}  // namespace tess::test
