// The OMF reader is what the object-module tests trust to catch a bad length or checksum, so
// it must refuse every framing fault itself.
#include <gtest/gtest.h>

#include <string>

#include "common/omf_reader.h"

namespace tess::test {
namespace {

using namespace std::string_literals;

// THEADR "A", EXTDEF "AB", MODEND: every checksum worked out by hand.
const std::string kSound =
    "\x80\x03\x00\x01\x41\x3B"s          // THEADR
    "\x8C\x05\x00\x02\x41\x42\x00\xEA"s  // EXTDEF AB
    "\x8A\x02\x00\x00\x74"s;             // MODEND

TEST(OmfReader, ReadsRecordsAndExternalNames) {
    OmfModule module = ReadOmf(kSound);
    EXPECT_EQ(module.Error, "");
    ASSERT_EQ(module.Records.size(), 3u);
    EXPECT_EQ(module.Records[0].Type, 0x80);
    EXPECT_EQ(module.Records[0].Content, "\x01\x41"s);
    EXPECT_EQ(module.Records[1].Type, 0x8C);
    EXPECT_EQ(module.Records[1].Content, "\x02\x41\x42\x00"s);
    EXPECT_EQ(module.Records[2].Content, "\x00"s);
    EXPECT_EQ(module.ExternalNames, (std::vector<std::string>{"AB"}));
}

TEST(OmfReader, RefusesEveryFramingFault) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* errorPart;
    };
    std::string badSum = kSound;
    badSum[13] = '\xEB';
    std::string longLength = kSound;
    longLength[7] = '\x06';  // EXTDEF claims one byte more; the checksum no longer fits
    std::string shortLength = kSound;
    shortLength[7] = '\x04';
    std::string nameTooLong = "\x8C\x04\x00\x05\x41\x42"s;
    nameTooLong += static_cast<char>(0x100 - ((0x8C + 0x04 + 0x05 + 0x41 + 0x42) & 0xFF));
    nameTooLong += "\x8A\x02\x00\x00\x74"s;
    std::string noTypeIndex = "\x8C\x03\x00\x01\x41"s;
    noTypeIndex += static_cast<char>(0x100 - ((0x8C + 0x03 + 0x01 + 0x41) & 0xFF));
    noTypeIndex += "\x8A\x02\x00\x00\x74"s;
    const Case cases[] = {
        {"empty file", "", "empty file"},
        {"checksum off by one", badSum, "offset 6 (0x6): checksum byte 0xEB"},
        {"length one too long", longLength, "offset 6 (0x6): checksum"},
        {"length one too short", shortLength, "offset 6 (0x6): checksum"},
        {"length past the end", "\x8C\x10\x00\x00"s, "runs past the end"},
        {"length zero", "\x8C\x00\x00"s, "length field 0"},
        {"header cut off", kSound.substr(0, 14) + "\x8C\x01"s, "header cut off"},
        {"tail after MODEND", kSound + "\x88"s, "bytes after MODEND"},
        {"no MODEND", kSound.substr(0, 14), "no MODEND"},
        {"EXTDEF name past its record", nameTooLong, "running past the record"},
        {"EXTDEF entry without type index", noTypeIndex, "lacks its type index"},
    };
    for (const Case& c : cases) {
        OmfModule module = ReadOmf(c.bytes);
        EXPECT_NE(module.Error.find(c.errorPart), std::string::npos)
            << c.what << ": got error \"" << module.Error << "\"";
    }
}

}  // namespace
}  // namespace tess::test
