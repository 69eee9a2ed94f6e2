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

using namespace std::string_view_literals;

// THEADR "tolvexia.ASM", LNAMES, the two SEGDEFs and the GRPDEF DGROUP: 86 bytes.
constexpr std::string_view kObjHeader =
    "\x80\x0E\x00\x0C" "tolvexia.ASM" "\xEB"
    "\x96\x27\x00\x00\x06" "DGROUP" "\x0D" "TOLVEXIA_TEXT" "\x04" "DATA" "\x04" "CODE"
    "\x05" "_DATA" "\x94"
    "\x98\x07\x00\x48\x00\x00\x03\x05\x01\x10"
    "\x98\x07\x00\x48\x00\x00\x06\x04\x01\x0E"
    "\x9A\x04\x00\x02\xFF\x02\x5F"sv;
// COMENT link pass separator and MODEND: 12 bytes.
constexpr std::string_view kObjTrailer = "\x88\x04\x00\x00\xA2\x01\xD1\x8A\x02\x00\x00\x74"sv;
static_assert(kObjHeader.size() == 86 && kObjTrailer.size() == 12);

constexpr char kExtdef = '\x8C';
// Content bytes of one EXTDEF record at most, so that a record stays within 1022 bytes.
constexpr int kMaxExtdefContent = 1018;

}  // namespace

std::int16_t CheckSum(std::string_view bytes) {
    std::uint8_t sum = 0;
    for (char byte : bytes) sum = static_cast<std::uint8_t>(sum - static_cast<std::uint8_t>(byte));
    return sum;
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
    CheckOutput(FileRole::ObjectModule, objFileName);
    NoteOutput(FileRole::ObjectModule, objFileName);
    CheckOutput(FileRole::ListFile, listFileName);
    NoteOutput(FileRole::ListFile, listFileName);
    std::unique_ptr<BinaryWriter> object = host.CreateBinary(objFileName);
    std::unique_ptr<TextWriter> list = host.CreateText(listFileName);
    object->Write(kObjHeader);

    // A record closes at the first name that does not fit and the next one begins with it,
    // so the entries keep the table's order; the first record is written even when empty.
    int start = 1;
    for (;;) {
        std::string record = {kExtdef, '\0', '\0'};
        int used = 0;
        int row = start;
        bool full = false;
        for (; row <= count; ++row) {
            const ProcEntry& entry = table.Row(row);
            if (entry.State.Get() != 0) continue;
            const std::string name = ExternalName(entry);
            const int length = static_cast<int>(name.size());
            if (used + length + 2 > kMaxExtdefContent) {
                full = true;
                break;
            }
            used += length + 2;
            record += static_cast<char>(length);
            record += name;
            record += '\0';
            list->WriteLine(name);
        }
        const int recordLength = used + 1;
        record[1] = static_cast<char>(recordLength & 0xFF);
        record[2] = static_cast<char>(recordLength >> 8);
        record += static_cast<char>(CheckSum(record));
        object->Write(record);
        if (!full) break;
        start = row;
    }

    object->Write(kObjTrailer);
    object->Close();
    list->Close();
    NoteOutput(FileRole::ObjectModule, objFileName);
    NoteOutput(FileRole::ListFile, listFileName);
}

}  // namespace tess
