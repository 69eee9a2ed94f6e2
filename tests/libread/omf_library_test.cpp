// The OMF reader on small built files: what it takes from each kind of record, how it walks a
// library and its dictionary, and the reason it gives for each kind of malformed file.
#include "libread/omf_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libread/omf_fixtures.h"

namespace tess {
namespace {

using test::Counted;
using test::FixtureModule;
using test::Le16;
using test::Le32;
using test::Record;

// One MODEND record is 5 bytes here: type, two length bytes, one zero body byte and the checksum.
// Tests below use its size to find the spot just before the end of a built module.
const std::string kModend = Record(0x8A, std::string(1, '\0'));

// Builds one module by hand, record by record. The order matters: a SEGDEF or CEXTDEF refers to a
// name by its index in the lists read so far, so the name records have to come before them.
TEST(OmfReader, TakesNamesAndSizesFromEveryRecordKind) {
    std::string bytes = Record(0x80, Counted("E:\\SRC\\MIXED.ASM"));
    // The explicit length 2 keeps the leading NUL in the string; a plain literal would end at it.
    bytes += Record(0x88, std::string("\x00\xA3", 2) + Counted("MIXED"));  // LIBMOD
    bytes += Record(0x88, std::string("\x00\xA2\x01", 3));                 // pass separator
    // Name indexes count from 1 and the empty name takes one too: 1 is empty, 2 MIXED_TEXT, 3
    // CODE, 4 _DATA, 5 DATA, 6 FAR_DATA. The segment records below depend on this numbering.
    bytes += Record(0x96, Counted("") + Counted("MIXED_TEXT") + Counted("CODE") + Counted("_DATA") +
                              Counted("DATA") + Counted("FAR_DATA"));
    bytes += Record(0xCA, Counted("BC_CODE") + Counted("CNAME"));  // LLNAMES: 7, 8
    // The three bytes after the length are the indexes of the segment's name, class and overlay:
    // 2, 3 and 1 give MIXED_TEXT, CODE and the empty name.
    bytes += Record(0x98, "\x48" + Le16(300) + "\x02\x03\x01");    // code, 300
    bytes += Record(0x98, "\x48" + Le16(12) + "\x04\x05\x01");     // data, 12
    // A 16-bit length field cannot hold 0x10000, so the big bit (0x02 within 0x62) with length 0
    // stands for it. Without the bit the same field would mean an empty segment.
    bytes +=
        Record(0x98, std::string("\x62", 1) + Le16(0) + "\x06\x05\x01");  // big: 64 KiB of data
    // Type 0x99 is the 32-bit form of 0x98: its length field has four bytes, which 70000 needs.
    // Read as two bytes, the name indexes after it would be taken from the wrong place.
    bytes += Record(0x99, "\x48" + Le32(70000) + "\x02\x07\x01");         // 32-bit, BC_CODE
    // Alignment 0 marks an absolute segment, which has a frame word (0xB800) and an offset byte
    // between the attributes and the length. A reader that did not step over these three bytes
    // would take 0xB800 for the length instead of 16.
    bytes += Record(0x98, std::string("\x00", 1) + Le16(0xB800) + '\0' + Le16(16) +
                              "\x06\x05\x01");  // absolute
    bytes += Record(0x9A, std::string("\x01\xFF\x02", 3));
    // The two leading bytes are the base group (0) and base segment (1). Each name is then
    // followed by a 16-bit offset and a type index, and the record may hold several names.
    bytes += Record(0x90, std::string("\x00\x01", 2) + Counted("ALPHA") + Le16(0) + '\0' +
                              Counted("beta") + Le16(4) + '\0');
    // With base segment 0 a frame word (0x40) stands before the first name. It must be skipped, or
    // its low byte would be read as the length of a name.
    bytes +=
        Record(0x90, std::string("\x00\x00", 2) + Le16(0x40) + Counted("ABSPUB") + Le16(0) + '\0');
    // The 32-bit form gives each name a four-byte offset, so 0x12345 fits.
    bytes += Record(0x91, std::string("\x00\x01", 2) + Counted("WIDE") + Le32(0x12345) + '\0');
    bytes +=
        Record(0xB6, std::string("\x00\x01", 2) + Counted("LOCAL") + Le16(0) + '\0');  // not public
    bytes += Record(0x8C, Counted("NEEDED") + '\0' + Counted("B$ERRNUM") + '\0');
    // This record holds no text, just the name index 8 and a type index of 0. The external is
    // therefore found through the name lists, where LLNAMES continued the numbering of LNAMES.
    bytes += Record(0xBC, std::string("\x08\x00", 2));  // CEXTDEF: CNAME
    bytes += Record(0xB4, Counted("LOCALEXT") + '\0');  // not needed from outside
    // A near communal (0x62) has one length, a far one (0x61) an element count and an element
    // size. The prefix 0x81 announces two bytes and 0x84 three, while a small number such as 5
    // stands for itself. FARCOMM is thus 5 elements of 0x10000 bytes.
    bytes += Record(0xB0, Counted("NEARCOMM") + std::string("\x00\x62\x81", 3) + Le16(300) +
                              Counted("FARCOMM") + std::string("\x00\x61\x05\x84", 4) + Le16(0) +
                              "\x01");
    // The alias comes first and the name it stands for second; the alias alone is expected in
    // Aliases, and ALPHA gains no second entry in Publics.
    bytes += Record(0xC6, Counted("ALIASNAME") + Counted("ALPHA"));
    // Data and fixup records have to be accepted without adding to any size: the byte counts
    // expected below come from the segment records alone.
    bytes += Record(0xA0, "\x01" + Le16(0) + "\x90\x90");       // LEDATA
    bytes += Record(0x9C, std::string("\xC4\x00\x56\x01", 4));  // FIXUPP
    bytes += kModend;
    const OmfFile file = ReadOmfFile(bytes);
    ASSERT_TRUE(file.Readable) << file.Reason;
    EXPECT_FALSE(file.Library);
    ASSERT_EQ(file.Modules.size(), 1u);
    const OmfModule& module = file.Modules[0];
    EXPECT_EQ(module.Name, "E:\\SRC\\MIXED.ASM");
    EXPECT_EQ(module.LibMod, "MIXED");
    EXPECT_EQ(module.Offset, 0u);
    // Names come in record order with their case kept, from the 16-bit and the 32-bit records
    // alike. LOCAL is absent.
    EXPECT_EQ(module.Publics, (std::vector<std::string>{"ALPHA", "beta", "ABSPUB", "WIDE"}));
    EXPECT_EQ(module.Externals, (std::vector<std::string>{"NEEDED", "B$ERRNUM", "CNAME"}));
    EXPECT_EQ(module.Communals, (std::vector<std::string>{"NEARCOMM", "FARCOMM"}));
    EXPECT_EQ(module.Aliases, (std::vector<std::string>{"ALIASNAME"}));
    ASSERT_EQ(module.Segments.size(), 5u);
    EXPECT_EQ(module.Segments[0].Name, "MIXED_TEXT");
    EXPECT_EQ(module.Segments[0].Class, "CODE");
    EXPECT_TRUE(module.Segments[0].Code);
    EXPECT_EQ(module.Segments[2].Length, 0x10000u);
    EXPECT_TRUE(module.Segments[3].Code);  // class BC_CODE
    EXPECT_EQ(module.Segments[4].Length, 16u);
    EXPECT_EQ(module.CodeBytes, 300u + 70000u);
    // The absolute segment has class DATA and is counted, so the sum is 12 + 65536 + 16 = 65564.
    // The two communals add nothing to it.
    EXPECT_EQ(module.DataBytes, 12u + 0x10000u + 16u);
}

TEST(OmfReader, AnObjectMayHoldSeveralModulesAndPaddingAfterTheLast) {
    const std::string a = test::Module({"A.ASM", {"AONE"}, {"BONE"}, {{"A_TEXT", "CODE", 5}}});
    const std::string b = test::Module({"B.ASM", {"BONE"}, {}, {{"_DATA", "DATA", 7}}});
    // Zero bytes after the last module are taken as padding. Other trailing bytes are an error, as
    // the "junk" case further down shows.
    const OmfFile file = ReadOmfFile(a + b + std::string(9, '\0'));
    ASSERT_TRUE(file.Readable) << file.Reason;
    ASSERT_EQ(file.Modules.size(), 2u);
    EXPECT_EQ(file.Modules[1].Name, "B.ASM");
    // Offsets count from the start of the file, not from the module before.
    EXPECT_EQ(file.Modules[1].Offset, a.size());
    EXPECT_EQ(file.Modules[0].CodeBytes, 5u);
    EXPECT_EQ(file.Modules[1].DataBytes, 7u);
}

TEST(OmfReader, AChecksumOfZeroIsOneNotComputed) {
    std::string bytes = test::Module({"Z.ASM", {"ZED"}, {}, {}});
    std::string record = Record(0x8C, Counted("OTHER") + '\0');
    // A record's bytes normally add up to 0 modulo 256, with the last byte chosen to make it so.
    // Overwriting that byte with 0 breaks the sum, yet the record must still be taken.
    record.back() = '\0';
    // The record goes in front of MODEND so that it belongs to the module; behind it, the reader
    // would expect a new module to start.
    bytes.insert(bytes.size() - kModend.size(), record);
    const OmfFile file = ReadOmfFile(bytes);
    ASSERT_TRUE(file.Readable) << file.Reason;
    EXPECT_EQ(file.Modules[0].Externals, std::vector<std::string>{"OTHER"});
}

// Each entry gives the source name, the publics, the externals and the segments with class and
// length. FIRST.ASM needs C$HELPER from the second module, and B$ERRNUM, which neither defines.
const std::vector<FixtureModule> kTwoModules = {
    {"FIRST.ASM",
     {"OPENPORT", "C$SHARED"},
     {"C$HELPER", "B$ERRNUM"},
     {{"FIRST_TEXT", "CODE", 40}, {"_DATA", "DATA", 2}}},
    {"HELPER.ASM", {"C$HELPER"}, {}, {{"HELPER_TEXT", "CODE", 9}}},
};

TEST(OmfReader, ALibraryGivesItsModulesOnTheirPagesAndItsDictionary) {
    for (const unsigned pageSize : {16u, 32u, 512u}) {
        SCOPED_TRACE(pageSize);
        const test::FixtureLibrary built = test::Library(kTwoModules, pageSize, 2);
        const OmfFile file = ReadOmfFile(built.Bytes);
        ASSERT_TRUE(file.Readable) << file.Reason;
        EXPECT_TRUE(file.Library);
        EXPECT_EQ(file.PageSize, pageSize);
        EXPECT_EQ(file.DictionaryBlocks, 2u);
        // The dictionary starts on a 512-byte boundary whatever the page size, so small pages may
        // leave a gap before it.
        EXPECT_EQ(file.DictionaryOffset % 512, 0u);
        EXPECT_FALSE(file.ExtendedDictionary);
        ASSERT_EQ(file.Modules.size(), 2u);
        EXPECT_EQ(file.Modules[0].Offset, built.Offsets[0]);
        EXPECT_EQ(file.Modules[1].Offset, built.Offsets[1]);
        EXPECT_EQ(file.Modules[0].CodeBytes, 40u);
        EXPECT_EQ(file.Modules[0].DataBytes, 2u);
        EXPECT_EQ(file.Dictionary.size(), 5u);  // three publics, two module names
        // The dictionary stores a module's place as a 16-bit page number, its file offset divided
        // by the page size.
        const std::uint16_t helperPage = static_cast<std::uint16_t>(built.Offsets[1] / pageSize);
        // Found through the hash, in any case, as LINK finds it.
        EXPECT_EQ(LookUpName(file, "c$helper"), helperPage);
        EXPECT_EQ(LookUpName(file, "OpenPort"), built.Offsets[0] / pageSize);
        // A module name is entered without its extension and with an exclamation mark at the end,
        // so HELPER.ASM is found as HELPER!.
        EXPECT_EQ(LookUpName(file, "HELPER!"), helperPage);
        // B$ERRNUM is just an external here, and externals do not go into the dictionary. The next
        // check asks for a prefix of OPENPORT, which must not match either.
        EXPECT_EQ(LookUpName(file, "B$ERRNUM"), std::nullopt);
        EXPECT_EQ(LookUpName(file, "OPENPOR"), std::nullopt);
        // The answer is an index into Modules, and it is given for the page a module starts on,
        // not for the page after it.
        EXPECT_EQ(ModuleAtPage(file, helperPage), 1u);
        EXPECT_EQ(ModuleAtPage(file, static_cast<std::uint16_t>(helperPage + 1)), std::nullopt);
    }
}

TEST(OmfReader, AFullBlockSendsTheLookUpOnToTheNextBlock) {
    // More names than one block takes: the later ones go on in the blocks their hash steps to.
    std::vector<FixtureModule> modules;
    // Each module adds two entries, its public and its module name, hence 120. A long name of 33
    // letters takes 1 + 33 + 2 = 36 bytes, and a block has 512 - 38 = 474 bytes for entries, so
    // about a dozen of them fill it.
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(i);
        modules.push_back(
            {"M" + n + ".ASM", {"ROUTINE_NUMBER_" + n + "_WITH_A_LONG_NAME"}, {}, {}});
    }
    // Seven is prime, so any step from 1 to 6 visits all the blocks before it comes back to the
    // first.
    const test::FixtureLibrary built = test::Library(modules, 16, 7);
    const OmfFile file = ReadOmfFile(built.Bytes);
    ASSERT_TRUE(file.Readable) << file.Reason;
    EXPECT_EQ(file.Dictionary.size(), 120u);
    int full = 0;
    // Bytes 0 to 36 of a block are its buckets and byte 37 tells how full it is. The value 0xFF
    // marks a full block, where an empty bucket does not end the search.
    for (std::size_t block = 0; block < 7; ++block)
        full += file.DictionaryBytes[block * 512 + 37] == '\xFF';
    ASSERT_GT(full, 0) << "no block overflowed: the test shows nothing";
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(LookUpName(file, "routine_number_" + std::to_string(i) + "_with_a_long_name"),
                  built.Offsets[static_cast<std::size_t>(i)] / 16);
    }
}

// Every way a file can be no sound library or object gives "not readable" and the reason.
TEST(OmfReader, MalformedFilesAreNotReadableWithTheReason) {
    // This module is 0x44 bytes long: its EXTDEF lies at 0x36 to 0x3E and its MODEND at 0x3F to
    // 0x43. The offsets in the expected reasons follow from that, so a change to these names or
    // segments moves them.
    const std::string module =
        test::Module({"ONE.ASM", {"ONE"}, {"TWO"}, {{"ONE_TEXT", "CODE", 3}}});
    const std::string library = test::Library(kTwoModules).Bytes;
    const std::size_t dictionary = ReadOmfFile(library).DictionaryOffset;
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Reason;
    };
    std::string badChecksum = module;
    // The EXTDEF's checksum is 0x71 and becomes 0x70. It must not become 0, since a zero checksum
    // would be accepted.
    badChecksum[badChecksum.size() - kModend.size() - 1] ^= 1;  // the EXTDEF's checksum
    std::string badPage = library;
    // The page size is the header record's length plus its three leading bytes, so a length of 17
    // gives 20.
    badPage[1] = 17;  // page size 20
    std::string dictionaryOut = library;
    dictionaryOut[7] = 9;  // nine blocks, past the end of the file
    std::string wrongPage = library;
    {
        // The first entry of the dictionary names page 2, inside the first module.
        const std::size_t entry =
            dictionary +
            static_cast<std::uint8_t>(library[dictionary + HashName("OPENPORT", 1).Bucket]) * 2;
        // An entry is a length byte, the name and a little-endian page word. OPENPORT has 8
        // letters, so the page begins 1 + 8 bytes in.
        wrongPage[entry + 1 + 8] = 2;
        wrongPage[entry + 1 + 8 + 1] = 0;
    }
    std::string lacking = library;
    // Zero means an empty bucket, and in a block that is not full the search ends there. The
    // reader looks up each module's publics, so it notices that this one is gone.
    lacking[dictionary + HashName("OPENPORT", 1).Bucket] = 0;  // the bucket emptied
    // End is where the library end record would start, so the cut removes that record and the
    // dictionary behind it. The missing record is what gets reported.
    const std::string noEnd = library.substr(0, test::Library(kTwoModules).End);
    // Several offsets follow from the one-letter THEADR "T", which takes 3 + 2 + 1 = 6 bytes and
    // puts the next record at 0x0006. In "junk", the letter j is read as type 0x6A and the next
    // two letters as the length 0x6E75, far more than the file holds.
    const Case cases[] = {
        {"0 bytes", "", "the file is empty"},
        {"a text file", "BLINK\r\nPAUSE\r\n",
         "not an OMF library or object module (it starts with the byte 0x42)"},
        {"bad checksum", badChecksum, "bad checksum in record 8C at offset 0x0036"},
        {"a record past the end", module.substr(0, module.size() - 1),
         "short record 8A at offset 0x003F: it runs past the end of the file"},
        {"three bytes short of a header", module.substr(0, 2),
         "short record at offset 0x0000: the file ends inside it"},
        {"fields past the record",
         Record(0x80, Counted("T")) + Record(0x8C,
                                             "\x05"
                                             "AB"),
         "short record 8C at offset 0x0006: its fields run past it"},
        {"no checksum byte", Record(0x80, Counted("T")) + std::string("\x8C\x00\x00", 3),
         "record 8C at offset 0x0006 has no checksum byte"},
        {"no MODEND", module.substr(0, module.size() - kModend.size()),
         "module ONE.ASM at offset 0x0000 has no MODEND: the file ends at offset 0x003F"},
        {"a second THEADR before MODEND", module.substr(0, module.size() - kModend.size()) + module,
         "module ONE.ASM at offset 0x0000 has no MODEND before the next module at offset 0x003F"},
        {"not starting with THEADR", Record(0x8C, Counted("X") + '\0'),
         "not an OMF library or object module (it starts with the byte 0x8C)"},
        {"an unknown record", Record(0x80, Counted("T")) + Record(0x50, "x"),
         "unknown record 50 at offset 0x0006"},
        {"a record after the module that starts none", module + Record(0x8C, Counted("X") + '\0'),
         "record 8C at offset 0x0044 where a module must start (THEADR)"},
        {"bytes after the module", module + "junk",
         "short record 6A at offset 0x0044: it runs past the end of the file"},
        {"a SEGDEF naming no listed name",
         Record(0x80, Counted("T")) + Record(0x98, "\x48" + Le16(1) + "\x05\x01\x01"),
         "SEGDEF at offset 0x0006 names a name its module does not list"},
        {"wrong page size", badPage, "page size 20 is not a power of two from 16 to 32768"},
        {"a header only", library.substr(0, 8), "short library header: the file has 8 bytes"},
        {"no library end record", noEnd, "no library end record: the file ends at offset 0x00E0"},
        {"dictionary past the end", dictionaryOut,
         "the dictionary (9 blocks at offset 0x0200) does not lie after the modules, inside the "
         "file"},
        {"dictionary gives a page where no module starts", wrongPage,
         "the dictionary gives OPENPORT to page 2, where no module starts"},
        {"dictionary lacks a public", lacking,
         "the dictionary does not hold OPENPORT, public in module FIRST.ASM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const OmfFile file = ReadOmfFile(c.Bytes);
        EXPECT_FALSE(file.Readable);
        EXPECT_EQ(file.Reason, c.Reason);
        // Some cases fail after whole modules have been read, such as the dictionary ones. Nothing
        // read up to that point may be left in the result.
        EXPECT_TRUE(file.Modules.empty());
        EXPECT_TRUE(file.Dictionary.empty());
    }
}

}  // namespace
}  // namespace tess
