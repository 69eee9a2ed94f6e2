// The record builder and the fixed records it makes: framing, length and checksum, the content
// structs' bytes, and the header and trailer against the bytes typed in by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/omf_reader.h"
#include "objout/extobj.h"
#include "objout/object_bytes.h"
#include "objout/omf.h"

namespace tess {
namespace {

using namespace std::string_literals;

// The typed-in record pins the exact bytes, and the independent reader then checks the same
// framing. The length counts the content plus the checksum byte, so an EXTDEF with no content has
// length 1 and checksum 0x100 - (0x8C + 0x01) = 0x73.
TEST(OmfRecord, FramesContentWithLengthAndChecksum) {
    struct Case {
        const char* What;
        RecordType Type;
        std::string Content;
        std::string Record;
    };
    const std::string long300(300, 'N');
    // Length 301 = 0x012D; 0x96 + 0x2D + 0x01 + 300 * 0x4E = 0x5C2C, so the checksum is 0xD4.
    const std::vector<Case> cases = {
        {"an EXTDEF without entries", RecordType::Extdef, "", "\x8C\x01\x00\x73"s},
        {"ABC and DE", RecordType::Extdef, ExtdefEntry("ABC") + ExtdefEntry("DE"),
         "\x8C\x0A\x00\x03\x41\x42\x43\x00\x02\x44\x45\x00\x16"s},
        {"MODEND", RecordType::Modend, std::string(1, '\0'), "\x8A\x02\x00\x00\x74"s},
        {"a length past one byte", RecordType::Lnames, long300,
         "\x96\x2D\x01"s + long300 + "\xD4"s},
    };
    for (const Case& c : cases) {
        const std::string record = OmfRecord(c.Type, c.Content);
        EXPECT_EQ(record, c.Record) << c.What;
        // ReadOmf reports an error both for a missing MODEND and for bytes after one, so one is
        // appended except where the record is itself the MODEND.
        const std::string module =
            c.Type == RecordType::Modend ? record : record + OmfRecord(RecordType::Modend, "\0"s);
        EXPECT_EQ(test::ReadOmf(module).Error, "") << c.What;
    }
}

TEST(OmfRecord, ContentStructsAreTheirBytes) {
    SegdefContent segment{.Acbp = Acbp(kWordAligned, kPublicCombination),
                          .SegmentLength = {},
                          .SegmentName = 3,
                          .ClassName = 5,
                          .OverlayName = 1};
    // Two different bytes show the order, low byte first; a zero length would hide a swap.
    // Comparing the whole string also catches padding between the fields.
    segment.SegmentLength.Set(0x1234);
    EXPECT_EQ(BytesOf(segment), "\x48\x34\x12\x03\x05\x01"s);
    const GrpdefContent group{.GroupName = 2, .ComponentType = kSegmentIndexFollows, .Segment = 2};
    EXPECT_EQ(BytesOf(group), "\x02\xFF\x02"s);
    const ComentContent comment{.CommentType = 0, .CommentClass = kLinkPassSeparator, .Byte = 1};
    // The sum 0x88 + 0x04 + 0xA2 + 0x01 is 0x12F, and its low byte 0x2F needs 0xD1 to reach a
    // multiple of 256.
    EXPECT_EQ(OmfRecord(RecordType::Coment, BytesOf(comment)), "\x88\x04\x00\x00\xA2\x01\xD1"s);
    // An empty name still takes its count byte, so it holds a place in LNAMES; index 1 there is
    // this empty name.
    EXPECT_EQ(CountedName(""), "\x00"s);
    EXPECT_EQ(CountedName(std::string(40, 'X')), "\x28"s + std::string(40, 'X'));
}

TEST(ObjectModule, HeaderAndTrailerAreTheFixedBytes) {
    EXPECT_EQ(ObjHeader(), test::kObjHeader);
    // The records take 17 + 42 + 10 + 10 + 7 bytes. The count would expose a NUL cutting both
    // strings short alike.
    EXPECT_EQ(ObjHeader().size(), 86u);
    EXPECT_EQ(ObjTrailer(), test::kObjTrailer);
    EXPECT_EQ(ObjTrailer().size(), 12u);
    // The header has no MODEND of its own, so it reads cleanly only with the trailer behind it.
    const test::OmfModule module = test::ReadOmf(ObjHeader() + ObjTrailer());
    EXPECT_EQ(module.Error, "");
    std::vector<int> types;
    for (const auto& record : module.Records) types.push_back(record.Type);
    EXPECT_EQ(types, (std::vector<int>{0x80, 0x96, 0x98, 0x98, 0x9A, 0x88, 0x8A}));
}

}  // namespace
}  // namespace tess
