// External.obj: a 16-bit OMF module of fixed header records, EXTDEF records naming every
// external routine, and a fixed trailer; plus the names list with the same names in the same
// order. LINK takes exactly the routines named here out of the libraries.
#include "objout/extobj.h"

#include <memory>

#include "platform/platform.h"
#include "support/filecheck.h"
#include "support/ledger.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {
namespace {

// Content bytes of one EXTDEF record at most, so that a record stays within 1022 bytes.
constexpr std::size_t kMaxExtdefContent = 1018;

// Indexes into the header's LNAMES.
enum NameIndex : std::uint8_t {
    kNoName = 1,
    kDgroup,
    kTextSegment,
    kDataClass,
    kCodeClass,
    kDataSegment,
};

std::string BuildObjHeader() {
    std::string names;
    for (std::string_view name : {"", "DGROUP", "TOLVEXIA_TEXT", "DATA", "CODE", "_DATA"}) {
        names += CountedName(name);
    }
    const SegdefContent textSegment{.Acbp = Acbp(kWordAligned, kPublicCombination),
                                    .SegmentLength = {},
                                    .SegmentName = kTextSegment,
                                    .ClassName = kCodeClass,
                                    .OverlayName = kNoName};
    const SegdefContent dataSegment{.Acbp = Acbp(kWordAligned, kPublicCombination),
                                    .SegmentLength = {},
                                    .SegmentName = kDataSegment,
                                    .ClassName = kDataClass,
                                    .OverlayName = kNoName};
    const GrpdefContent group{.GroupName = kDgroup,
                              .ComponentType = kSegmentIndexFollows,
                              .Segment = 2};  // the second SEGDEF, _DATA
    return OmfRecord(RecordType::Theadr, CountedName("tolvexia.ASM")) +
           OmfRecord(RecordType::Lnames, names) +
           OmfRecord(RecordType::Segdef, BytesOf(textSegment)) +
           OmfRecord(RecordType::Segdef, BytesOf(dataSegment)) +
           OmfRecord(RecordType::Grpdef, BytesOf(group));
}

std::string BuildObjTrailer() {
    const ComentContent separator{.CommentType = 0, .CommentClass = kLinkPassSeparator, .Byte = 1};
    const ModendContent end{.ModuleType = 0};
    return OmfRecord(RecordType::Coment, BytesOf(separator)) +
           OmfRecord(RecordType::Modend, BytesOf(end));
}

}  // namespace

const std::string& ObjHeader() {
    static const std::string header = BuildObjHeader();
    return header;
}

const std::string& ObjTrailer() {
    static const std::string trailer = BuildObjTrailer();
    return trailer;
}

std::int16_t IsBlank(std::string_view text) {
    for (char byte : text)
        if (byte != ' ' && byte != '\0') return kFalse;
    return kTrue;
}

std::string ExternalName(const ProcEntry& row) {
    return std::string(IsBlank(row.AliasText()) == kFalse ? TrimTrailingBlanks(row.AliasText())
                                                          : TrimTrailingBlanks(row.NameText()));
}

void WriteExternalObject(std::int16_t count, const ProcTable& table, std::string_view listFileName,
                         std::string_view objFileName) {
    Platform& host = Host();
    host.CursorToColumn(1);
    StatusPrint("Creating temporary file: `External.obj'.", -1);
    // Both files are written aside and put in place whole, so an older, longer module leaves
    // no tail behind, and a failed run leaves the old files as they were.
    ClaimOutput(FileRole::ObjectModule, objFileName);
    const bool listed = !listFileName.empty();  // a list file of NUL is none
    if (listed) ClaimOutput(FileRole::ListFile, listFileName);
    std::unique_ptr<BinaryWriter> object = host.CreateBinary(objFileName);
    std::unique_ptr<TextWriter> list = listed ? host.CreateText(listFileName) : nullptr;
    object->Write(ObjHeader());

    // A record closes at the first name that does not fit and the next one begins with it,
    // so the entries keep the table's order; the first record is written even when empty.
    int start = 1;
    for (;;) {
        std::string content;
        int row = start;
        bool full = false;
        for (; row <= count; ++row) {
            const ProcEntry& entry = table.Row(row);
            if (entry.State.Get() != 0) continue;
            const std::string name = ExternalName(entry);
            if (content.size() + name.size() + 2 > kMaxExtdefContent) {
                full = true;
                break;
            }
            content += ExtdefEntry(name);
            if (listed) list->WriteLine(name);
        }
        object->Write(OmfRecord(RecordType::Extdef, content));
        if (!full) break;
        start = row;
    }

    object->Write(ObjTrailer());
    object->Close();
    if (listed) list->Close();
    NoteOutput(FileRole::ObjectModule, objFileName);
    if (listed) NoteOutput(FileRole::ListFile, listFileName);
}

}  // namespace tess
