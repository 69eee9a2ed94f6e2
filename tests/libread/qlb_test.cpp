// The Quick-library reader: built fixtures (the layout, each malformed form, every cut of a
// sound file) and the real libraries of the corpus against the publics of the .LIB each was
// built from.
#include "libread/qlb.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/qlb_fixture.h"
#include "common/tempdir.h"

#ifndef TESS_SOURCE_DIR
#error "TESS_SOURCE_DIR must name the source tree"
#endif

namespace tess {
namespace {

using test::PutWord;
using test::QlbFixture;

// Reduces a symbol table to its names in table order, so that a whole table can be compared at
// once.
std::vector<std::string> Names(const std::vector<QlbSymbol>& symbols) {
    std::vector<std::string> names;
    for (const QlbSymbol& symbol : symbols) names.push_back(symbol.Name);
    return names;
}

TEST(QlbReader, ReadsTheTablesNamesAndSegmentsOfABuiltLibrary) {
    QlbFixture fixture;
    const std::string bytes = fixture.Build();
    const QuickLibrary library = ReadQuickLibrary(bytes);
    ASSERT_TRUE(library.Valid) << library.Reason;
    EXPECT_EQ(library.Reason, "");
    // The MZ header takes 0x20 bytes and the entry point lies 0x0D into the image, so the
    // Quick-library header is at file offset 0x2D. The reasons expected further down name the same
    // offset.
    EXPECT_EQ(library.HeaderOffset, 0x20u + 0x0D);
    EXPECT_EQ(library.SymbolBlockSize, fixture.BlockSize);
    // Names keep their case; absolute symbols stay in the data table with their flag.
    EXPECT_EQ(Names(library.Code), (std::vector<std::string>{"ALPHA", "Beta_c"}));
    EXPECT_EQ(Names(library.Data), (std::vector<std::string>{"GAMMA", "FIWRQQ"}));
    EXPECT_EQ(library.Code[1].Offset, 0x0010);
    EXPECT_EQ(library.Code[1].Segment, 0x0001);
    EXPECT_EQ(library.Data[0].Flags, kQlbData);
    // An absolute symbol's offset is a plain value and no place in the image: 0xA23D lies far
    // beyond this small library and must be kept as it is.
    EXPECT_EQ(library.Data[1].Flags, kQlbAbsolute);
    EXPECT_EQ(library.Data[1].Offset, 0xA23D);

    // Each segment runs to the next one's start; of two at one address the first is empty;
    // SYMBOL runs to the end of the declared image, which is the symbol block.
    struct Expected {
        const char* Name;
        bool Common;
        std::uint32_t Start;
        std::int64_t Size;
    };
    // The sizes follow from the starts: B_TEXT has 0x24 - 0x00, C_TEXT 0x30 - 0x24 = 0x0C, _DATA
    // 0x38 - 0x30 = 0x08 and NMALLOC 0x50 - 0x38 = 0x18.
    const Expected expected[] = {
        {"A_TEXT", false, 0x00, 0},    {"B_TEXT", false, 0x00, 0x24},
        {"C_TEXT", false, 0x24, 0x0C}, {"_DATA", false, 0x30, 0x08},
        {"NMALLOC", true, 0x38, 0x18}, {"SYMBOL", false, 0x50, fixture.BlockSize}};
    // The loop indexes both lists by the expected count, so a wrong number of segments has to end
    // the test here.
    ASSERT_EQ(library.Segments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(library.Segments[i].Name, expected[i].Name);
        EXPECT_EQ(library.Segments[i].Common, expected[i].Common);
        EXPECT_EQ(library.Segments[i].Start, expected[i].Start);
        EXPECT_EQ(library.Segments[i].Size, expected[i].Size);
    }
    // Code is all that lies before _DATA: 0 + 0x24 + 0x0C = 0x30. DGROUP is _DATA and NMALLOC,
    // 0x08 + 0x18 = 0x20, and the symbol block belongs to neither.
    EXPECT_EQ(library.CodeBytes(), 0x30u);
    EXPECT_EQ(library.DgroupBytes(), 0x20u);
    // SYMBOL has the address 0x50 in memory, but in the file its block begins 0x0D into the image.
    // The difference, 0x43 bytes, is declared without being stored.
    EXPECT_EQ(library.Unstored, 0x50 - 0x0D);
    // A distance of 0x43 belongs to none of the known products, and the name of an unknown product
    // is an empty string, not a null pointer.
    EXPECT_EQ(library.Product, QlbProduct::Unknown);
    EXPECT_STREQ(ProductName(library.Product), "");
}

TEST(QlbReader, SegmentsOutOfMemoryOrderAreSizedByAddress) {
    QlbFixture fixture;
    // The last number of each entry is a paragraph, so LATE starts at 0x30, EARLY at 0x10 and
    // SYMBOL at 0x50. Taking the next entry of the table as the end would give LATE the size 0x10
    // - 0x30, which is negative.
    fixture.Segments = {
        {3, "LATE", 0x0000, 0x0003}, {3, "EARLY", 0x0000, 0x0001}, {3, "SYMBOL", 0x0000, 0x0005}};
    const QuickLibrary library = ReadQuickLibrary(fixture.Build());
    ASSERT_TRUE(library.Valid) << library.Reason;
    // The result stays in table order, with LATE first; the order by address serves just to find
    // where each segment ends.
    EXPECT_EQ(library.Segments[0].Size, 0x20);  // LATE, up to SYMBOL
    EXPECT_EQ(library.Segments[1].Size, 0x20);  // EARLY, up to LATE
}

TEST(QlbReader, TheProductIsToldByHowFarSymbolLiesPastTheHeader) {
    struct Case {
        std::uint16_t SymbolParagraph, EntryOffset;
        std::int64_t Unstored;
        QlbProduct Product;
        const char* Name;
    };
    // The distance is the SYMBOL paragraph times 16 less the entry offset: 0x332 gives 0x3320, and
    // 0x3320 - 0x0D = 0x3313. The last case is one byte off that value and must stay unknown, so
    // the match is exact and not a range.
    const Case cases[] = {
        {0x332, 0x0D, 0x3313, QlbProduct::QuickBasic4, "QuickBASIC 4.x"},
        {0x312, 0x02, 0x311E, QlbProduct::BasicPds7, "BASIC PDS 7.x"},
        {0x42B, 0x04, 0x42AC, QlbProduct::VisualBasicDos, "Visual Basic for MS-DOS"},
        {0x332, 0x0C, 0x3314, QlbProduct::Unknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Unstored);
        QlbFixture fixture;
        // Moving SYMBOL and the entry point is enough to imitate a product; the fixture's tables
        // keep their defaults.
        fixture.SymbolParagraph = c.SymbolParagraph;
        fixture.EntryOffset = c.EntryOffset;
        const QuickLibrary library = ReadQuickLibrary(fixture.Build());
        ASSERT_TRUE(library.Valid) << library.Reason;
        EXPECT_EQ(library.Unstored, c.Unstored);
        EXPECT_EQ(library.Product, c.Product);
        EXPECT_STREQ(ProductName(library.Product), c.Name);
    }
}

// Each malformed form is no Quick library, with its reason.
TEST(QlbReader, MalformedFilesAreNoQuickLibraryWithTheReason) {
    // Each case below starts from a fresh copy of one sound file and spoils one thing, so that the
    // reason found belongs to that change and not to an earlier one.
    QlbFixture fixture;
    const std::string sound = fixture.Build();
    const std::size_t header = fixture.HeaderOffset;
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Reason;
    };
    // The text needs 7 bytes for a size that fits a word: "0x", up to four hex digits and the NUL.
    char blockEnd[8];
    std::snprintf(blockEnd, sizeof blockEnd, "0x%X", fixture.BlockSize);
    std::vector<Case> cases;
    cases.push_back({"empty", "", "the file is shorter than an MZ header (0 bytes)"});
    // An MZ header has 28 bytes, so 27 is the longest file that is still too short.
    cases.push_back(
        {"short", sound.substr(0, 27), "the file is shorter than an MZ header (27 bytes)"});
    cases.push_back(
        {"stand-in text", "QLB stand-in\n", "the file is shorter than an MZ header (13 bytes)"});
    // The two letters are swapped, not replaced: the reader has to insist on their order.
    std::string b = sound;
    b[0] = 'Z';
    b[1] = 'M';
    cases.push_back({"no MZ", b, "the file is no MZ executable"});
    b = sound;
    // The word at 0x08 is the header size in paragraphs of 16 bytes: 0x4000 * 16 = 262144, well
    // past the end of the file.
    PutWord(b, 0x08, 0x4000);
    cases.push_back(
        {"MZ header past the end", b, "the MZ header's size (262144 bytes) does not fit the file"});
    b = sound;
    // One paragraph is 16 bytes, which lies inside the file but is less than the MZ header itself.
    // The size is thus checked from below as well as from above.
    PutWord(b, 0x08, 1);
    cases.push_back(
        {"MZ header too small", b, "the MZ header's size (16 bytes) does not fit the file"});
    b = sound;
    // The word at 0x16 is the entry point's segment. The file offset is 0x20 + 0xF000 * 16 + 0x0D
    // = 0xF002D, which needs more than 16 bits, so it must not be worked out in a word.
    PutWord(b, 0x16, 0xF000);
    cases.push_back({"entry point outside the file", b,
                     "the entry point (file offset 0xF002D) lies outside the file: no "
                     "Quick-library header"});
    b = sound;
    // One wrong byte in the signature is enough for the file to be refused.
    b[header + 7] = 'L';
    cases.push_back({"no signature", b, "no Quick-library signature at the entry point"});
    b = sound;
    // In the fixture the symbol block ends exactly where the file does, so losing a single byte
    // already makes the block too long.
    b.pop_back();
    cases.push_back({"file cut before the block's end", b,
                     "the symbol block (" + std::to_string(fixture.BlockSize) +
                         " bytes from 0x2D) does not fit the file"});
    b = sound;
    // The word at 0x14 of the header is the block's size, header included. A size of 16 would end
    // the block before this very field.
    PutWord(b, header + 0x14, 0x10);
    cases.push_back({"block smaller than its header", b,
                     "the symbol block (16 bytes from 0x2D) does not fit the file"});
    b = sound;
    // The word at 0x0A is the data table's offset, counted from the header. The block size is the
    // first offset outside the block, so this tests the limit itself.
    PutWord(b, header + 0x0A, fixture.BlockSize);
    cases.push_back(
        {"data table past the block", b,
         std::string("the data table's offset ") + blockEnd + " lies outside the symbol block"});
    b = sound;
    // The word at 0x08 is the code table's offset. Offset 4 is inside the block but within its
    // header, where no table can begin.
    PutWord(b, header + 0x08, 0x0004);
    cases.push_back({"code table inside the header", b,
                     "the code table's offset 0x4 lies outside the symbol block"});
    b = sound;
    // A table entry has the offset of its name in its second word. Name offsets count from the
    // header, just as the table offsets do.
    PutWord(b, header + fixture.CodeTable + 2, 0xFFF0);
    cases.push_back({"name offset outside the block", b,
                     "the name of entry 1 of the code table lies outside the symbol block"});
    b = sound;
    // Entries are 8 bytes long, so adding 8 reaches the second one. The reasons number entries
    // from 1, which makes this entry 2.
    PutWord(b, header + fixture.DataTable + 8 + 2, 0x0002);
    cases.push_back({"name offset inside the header", b,
                     "the name of entry 2 of the data table lies outside the symbol block"});
    // The last segment's name is moved to the block's last byte, which is no NUL.
    b = sound;
    // With no NUL left between the name's start and the end of the block, the search for the end
    // of the name has to stop at the block's limit.
    b.back() = 'X';
    // Five entries of 8 bytes come before the sixth. The cast is needed because the subtraction
    // yields an int, while the field is a word.
    PutWord(b, header + fixture.SegmentTable + 5 * 8 + 2,
            static_cast<std::uint16_t>(fixture.BlockSize - 1));
    cases.push_back(
        {"name without an end", b, "the name of entry 6 of the segment table has no end"});
    // Without its zero word: the block ends after the segment table's last entry.
    b = sound.substr(0, sound.size() - 2);
    // The size in the header shrinks together with the file. Otherwise the check that the block
    // fits the file would fail first and the segment table would not be reached.
    PutWord(b, header + 0x14, static_cast<std::uint16_t>(fixture.BlockSize - 2));
    cases.push_back({"segment table without its zero word", b,
                     "the segment table has no zero word at its end"});
    // ... or inside its last entry.
    b = sound.substr(0, sound.size() - 6);
    PutWord(b, header + 0x14, static_cast<std::uint16_t>(fixture.BlockSize - 6));
    cases.push_back(
        {"segment table cut inside an entry", b, "the segment table has no zero word at its end"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QuickLibrary library = ReadQuickLibrary(c.Bytes);
        EXPECT_FALSE(library.Valid);
        EXPECT_EQ(library.Reason, c.Reason);
        // Also holds for the segment table cases, where the code and data tables are sound: a
        // refused file gives back no partial tables.
        EXPECT_TRUE(library.Code.empty() && library.Data.empty() && library.Segments.empty());
    }
}

// Every cut of a sound file, and every byte of it set to each of a few values, is read
// without a fault (the sanitizer build watches); no cut is a Quick library.
TEST(QlbReader, EveryCutAndEveryChangedByteIsReadSafely) {
    const std::string sound = QlbFixture().Build();
    // If the fixture itself were refused, the cuts below would all pass without showing anything.
    ASSERT_TRUE(ReadQuickLibrary(sound).Valid);
    // The loop starts with the empty file and stops one byte short of the full length, since the
    // whole file is valid.
    for (std::size_t length = 0; length < sound.size(); ++length) {
        const QuickLibrary library = ReadQuickLibrary(std::string_view(sound).substr(0, length));
        EXPECT_FALSE(library.Valid) << length;
        EXPECT_NE(library.Reason, "") << length;
    }
    for (std::size_t at = 0; at < sound.size(); ++at) {
        // The values are zero, a small number and the limits of a signed and an unsigned byte. Put
        // into an offset or a size they push it to the header, across the middle and past the end
        // of the block.
        for (const unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            std::string changed = sound;
            changed[at] = static_cast<char>(value);
            const QuickLibrary library = ReadQuickLibrary(changed);
            // A changed byte may well leave the library valid, for instance when it is a letter of
            // a name. What has to hold is that a valid result has no reason and a refused one has
            // some.
            EXPECT_EQ(library.Valid, library.Reason.empty()) << at;
        }
    }
}

// A lookup ignores case but returns the symbol with the spelling stored in the file, so BETA_C
// finds Beta_c.
TEST(QlbReader, FindSymbolComparesWithoutCaseInBothTables) {
    const QuickLibrary library = ReadQuickLibrary(QlbFixture().Build());
    ASSERT_TRUE(library.Valid);
    struct Case {
        const char* Name;
        const char* Found;  // nullptr: not there
    };
    // A_TEXT is a segment, not a symbol, and is not found. ALPH and ALPHAS show that the whole
    // name has to match, neither a shorter nor a longer one.
    const Case cases[] = {{"ALPHA", "ALPHA"}, {"alpha", "ALPHA"},   {"BETA_C", "Beta_c"},
                          {"gamma", "GAMMA"}, {"FIWRQQ", "FIWRQQ"}, {"A_TEXT", nullptr},
                          {"ALPH", nullptr},  {"ALPHAS", nullptr},  {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QlbSymbol* found = FindSymbol(library, c.Name);
        if (c.Found == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            // ASSERT stops the test before the next line would read through a null pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->Name, c.Found);
        }
    }
    // The prefix B$ in either case decides. The last check passes a single letter, so the second
    // character must not be read without looking at the length.
    EXPECT_TRUE(IsUnlistedName("B$SETM"));
    EXPECT_TRUE(IsUnlistedName("b$assn"));
    EXPECT_FALSE(IsUnlistedName("B_ONEXIT"));
    EXPECT_FALSE(IsUnlistedName("C$ENTRY"));
    EXPECT_FALSE(IsUnlistedName("B"));
}

// --- the real libraries -------------------------------------------------------------------

std::string Corpus(const std::string& name) {
    return test::ReadFile(std::string(TESS_SOURCE_DIR) + "/tests/corpus/pdqcomm/" + name);
}

// The publics of COMMQB4.LIB, module by module; COMMBC7.LIB has these and C$FSINFO.
const std::vector<std::string> kCommQb4Publics = {"ADJUSTRECBUFFER",
                                                  "BIOSINKEY",
                                                  "BIOSPRINT",
                                                  "SENDBREAK",
                                                  "OVERRUN",
                                                  "CARRIER",
                                                  "CHECKSUM",
                                                  "CLEARXOFF",
                                                  "C$ENDCOM",
                                                  "CLOSECOM",
                                                  "COMEOF",
                                                  "C$MOVBUF",
                                                  "COMINPUT",
                                                  "COMINSTR",
                                                  "COMLINEINPUT",
                                                  "COMLOC",
                                                  "C$NUMPORTS",
                                                  "C$STRUCTTABLE",
                                                  "C$PORT1",
                                                  "C$PORT2",
                                                  "C$PORT3",
                                                  "C$ACTIVEIRQS",
                                                  "C$ACTIVEPORT",
                                                  "C$PORT4",
                                                  "C$ISRTABLE",
                                                  "COMPEEK",
                                                  "C$PEEKBUF",
                                                  "C$WAITFORHAND",
                                                  "C$PRINTTO",
                                                  "COMPRINT",
                                                  "CRC16",
                                                  "C$CHECKHAND",
                                                  "C$LSRINT",
                                                  "C$IRET",
                                                  "C$ENTRY",
                                                  "C$ISR",
                                                  "C$SETISRVECTOR",
                                                  "C$MSRINT",
                                                  "C$RXISR",
                                                  "C$RXINT",
                                                  "C$TXINT",
                                                  "SETACTIVEPORT",
                                                  "C$INTTABLE",
                                                  "C$ELAPSED",
                                                  "C$START",
                                                  "C$UCASE",
                                                  "DTR",
                                                  "SETFIFO",
                                                  "FLUSHBUFFER",
                                                  "GETPORTCONFIG",
                                                  "GETCOMPORTS",
                                                  "GETLINESTATUS",
                                                  "ISAPORT",
                                                  "SETMCREXIT",
                                                  "P$MONSEG",
                                                  "P$CGAPORT",
                                                  "P$MONSETUP",
                                                  "ONECOLOR",
                                                  "OPENCOM",
                                                  "OPENCOMX",
                                                  "PARSECOMPARAM",
                                                  "PAUSE",
                                                  "PDQEXIST",
                                                  "PDQPARSE",
                                                  "P$DELIMITCHAR",
                                                  "P$NEXTCHAR",
                                                  "PDQPRINT",
                                                  "P$PRINTWIDTH",
                                                  "PDQRESTORE",
                                                  "PDQTIMER",
                                                  "PDQVALL",
                                                  "PDQVALI",
                                                  "RTS",
                                                  "SCANCODES",
                                                  "SETCOM",
                                                  "SETDELIMITCHAR",
                                                  "SETHANDSHAKING",
                                                  "SETCOMPRINTTO",
                                                  "UARTTYPE",
                                                  "WSCROLL",
                                                  "XOFF"};

// The measured values each library is held to. Absolute is a part of Data and Commons a part of
// Segments, not additions to them; the two paragraph fields count units of 16 bytes.
struct RealLibrary {
    const char* File;
    bool WithFsInfo;  // built from COMMBC7.LIB
    std::size_t Code, Data, Absolute, Segments, Commons;
    std::uint32_t HeaderOffset;
    std::uint16_t BlockSize, DgroupParagraph, SymbolParagraph;
    QlbProduct Product;
};

// For COMMQB4.QLB the numbers mean 86 code symbols and 84 data symbols, 14 of the latter absolute.
// Header offset 0x264D plus block size 0x1198 gives a file of 0x37E5 = 14309 bytes, and SYMBOL
// starts at 0x536 * 16 = 0x5360 in memory.
const RealLibrary kRealLibraries[] = {
    {"COMMQB4.QLB", false, 86, 84, 14, 81, 2, 0x264D, 0x1198, 0x1E1, 0x536,
     QlbProduct::QuickBasic4},
    {"COMMBC7.QLB", true, 104, 93, 14, 84, 2, 0x2E12, 0x13B2, 0x23B, 0x573, QlbProduct::BasicPds7},
    {"COMMVBD.QLB", true, 116, 82, 14, 87, 2, 0x2F64, 0x1408, 0x250, 0x6A1,
     QlbProduct::VisualBasicDos},
};

TEST(QlbReaderCorpus, EveryPublicOfTheLibraryIsInItsQuickLibrary) {
    // Guards the list itself: a name dropped from it would otherwise just be checked no longer,
    // without any test failing.
    ASSERT_EQ(kCommQb4Publics.size(), 81u);
    for (const RealLibrary& real : kRealLibraries) {
        SCOPED_TRACE(real.File);
        const std::string bytes = Corpus(real.File);
        const QuickLibrary library = ReadQuickLibrary(bytes);
        ASSERT_TRUE(library.Valid) << library.Reason;
        std::vector<std::string> publics = kCommQb4Publics;
        // The libraries built from COMMBC7.LIB have one public more, which makes 82 names to look
        // for.
        if (real.WithFsInfo) publics.push_back("C$FSINFO");
        for (const std::string& name : publics) {
            // EXPECT lets the loop go on, so one run names all the publics that are missing.
            EXPECT_NE(FindSymbol(library, name), nullptr) << name;
        }
        // A public lands in the table of its segment's class: code, or DATA in DGROUP.
        struct Placed {
            const char* Name;
            std::uint16_t Flags;
        };
        // The sample takes names with and without a $ for both tables where it can: C$ENTRY is
        // code and C$NUMPORTS is data, so the form of a name does not tell its table.
        for (const Placed& placed :
             {Placed{"ADJUSTRECBUFFER", kQlbCode}, Placed{"C$ENTRY", kQlbCode},
              Placed{"XOFF", kQlbCode}, Placed{"C$NUMPORTS", kQlbData},
              Placed{"P$PRINTWIDTH", kQlbData}, Placed{"P$DELIMITCHAR", kQlbData}}) {
            const QlbSymbol* symbol = FindSymbol(library, placed.Name);
            ASSERT_NE(symbol, nullptr) << placed.Name;
            EXPECT_EQ(symbol->Flags, placed.Flags) << placed.Name;
        }
        // The run-time's own names never are in the tables, even where the library uses them.
        for (const std::vector<QlbSymbol>* table : {&library.Code, &library.Data}) {
            for (const QlbSymbol& symbol : *table) EXPECT_FALSE(IsUnlistedName(symbol.Name));
        }
        // Both names are absent for different reasons: B$SETM has the prefix of unlisted names,
        // while INTERRUPT does not and is simply not part of these libraries.
        EXPECT_EQ(FindSymbol(library, "B$SETM"), nullptr);
        EXPECT_EQ(FindSymbol(library, "INTERRUPT"), nullptr);
    }
}

TEST(QlbReaderCorpus, TheLayoutOfEachRealLibraryIsAsMeasured) {
    for (const RealLibrary& real : kRealLibraries) {
        SCOPED_TRACE(real.File);
        const std::string bytes = Corpus(real.File);
        const QuickLibrary library = ReadQuickLibrary(bytes);
        ASSERT_TRUE(library.Valid) << library.Reason;
        EXPECT_EQ(library.HeaderOffset, real.HeaderOffset);
        EXPECT_EQ(library.SymbolBlockSize, real.BlockSize);
        // The file ends exactly where the symbol block does.
        EXPECT_EQ(bytes.size(), std::size_t{library.HeaderOffset} + library.SymbolBlockSize);
        EXPECT_EQ(library.DgroupParagraph, real.DgroupParagraph);
        EXPECT_EQ(library.SymbolParagraph, real.SymbolParagraph);
        EXPECT_EQ(library.Product, real.Product);
        EXPECT_EQ(library.Code.size(), real.Code);
        EXPECT_EQ(library.Data.size(), real.Data);
        std::size_t absolute = 0;
        // The comparison adds 1 for each absolute symbol. These stand in the data table, so the
        // count is a subset of Data.size().
        for (const QlbSymbol& symbol : library.Data) absolute += symbol.Flags == kQlbAbsolute;
        EXPECT_EQ(absolute, real.Absolute);
        // The code table holds one kind of symbol, while the data table mixes data and absolute
        // ones and has to be told apart by the flags.
        for (const QlbSymbol& symbol : library.Code) EXPECT_EQ(symbol.Flags, kQlbCode);
        EXPECT_EQ(library.Segments.size(), real.Segments);
        std::size_t commons = 0;
        std::int64_t total = 0;
        for (const QlbSegment& segment : library.Segments) {
            commons += segment.Common;
            // Size is signed, so a segment wrongly measured can come out negative. Checking each
            // one keeps such an error from cancelling against another in the total.
            ASSERT_GE(segment.Size, 0) << segment.Name;
            total += segment.Size;
        }
        EXPECT_EQ(commons, real.Commons);
        // The segments tile the load image, and SYMBOL, the last, is the symbol block.
        EXPECT_EQ(total, std::int64_t{library.ImageSize} - library.Segments.front().Start);
        EXPECT_EQ(library.Segments.back().Name, "SYMBOL");
        // The braces widen the 16-bit paragraph to an unsigned 32-bit value first, the type Start
        // is compared in.
        EXPECT_EQ(library.Segments.back().Start, std::uint32_t{real.SymbolParagraph} * 16);
        EXPECT_EQ(library.Segments.back().Size, real.BlockSize);
        // Code and DGROUP together reach exactly to SYMBOL, so no byte in front of the symbol
        // block is left out or counted twice. For COMMQB4.QLB the two add up to 0x5360 = 21344
        // bytes.
        EXPECT_EQ(library.CodeBytes() + library.DgroupBytes(), library.Segments.back().Start);
    }
}

}  // namespace
}  // namespace tess
