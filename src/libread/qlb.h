// The Quick library (.QLB) as LINK /Q writes it: an MZ executable whose load image begins, at
// its entry point, with a header that leads to three tables (code symbols, data symbols,
// segments) and their names. Read from the file's bytes alone; nothing here touches the host.
//
// Layout, offsets from the Quick-library header:
//   0x00  far jump to the start-up code (5 bytes), 0x05 a byte (2)
//   0x06  signature "ul"
//   0x08  code-symbol table   0x0A  data-symbol table   0x0C  segment table
//   0x10  DGROUP paragraph    0x12  SYMBOL paragraph    0x14  size of the symbol block
// Each table is a run of 8-byte entries (flags, name offset, offset, segment) ended by a zero
// word; a name offset leads to a NUL-ended name. The file ends where the symbol block does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// Entry flags.
inline constexpr std::uint16_t kQlbCode = 1;
inline constexpr std::uint16_t kQlbData = 2;
inline constexpr std::uint16_t kQlbSegment = 3;
inline constexpr std::uint16_t kQlbCommon = 4;
inline constexpr std::uint16_t kQlbAbsolute = 5;

struct QlbSymbol {
    std::uint16_t Flags = 0;
    std::string Name;
    std::uint16_t Offset = 0;
    std::uint16_t Segment = 0;  // load-relative paragraph (a plain value for an absolute symbol)
};

struct QlbSegment {
    std::string Name;
    bool Common = false;          // a COMMON block rather than an ordinary segment
    std::uint16_t Paragraph = 0;  // load-relative, as the table gives it
    std::uint16_t Offset = 0;
    std::uint32_t Start = 0;  // load-relative byte address: paragraph * 16 + offset
    std::int64_t Size = -1;   // up to the next segment's start; -1 where that is not known
};

// The product whose support library the Quick library was built with. The only tell is how
// far the SYMBOL segment lies past the header in the load image (the DGROUP tail of the
// support library), measured on libraries of each product.
enum class QlbProduct { Unknown, QuickBasic4, BasicPds7, VisualBasicDos };

struct QuickLibrary {
    bool Valid = false;
    std::string Reason;  // why the bytes are no Quick library ("" when Valid)

    std::uint32_t HeaderOffset = 0;     // file offset of the Quick-library header
    std::uint16_t SymbolBlockSize = 0;  // header and tables and names
    std::uint16_t DgroupParagraph = 0;
    std::uint16_t SymbolParagraph = 0;
    std::uint32_t ImageSize = 0;  // the load image the MZ header declares, header excluded
    std::int64_t Unstored = 0;    // load-image bytes from the header to SYMBOL
    QlbProduct Product = QlbProduct::Unknown;

    std::vector<QlbSymbol> Code;       // in table order
    std::vector<QlbSymbol> Data;       // in table order; absolute symbols among them
    std::vector<QlbSegment> Segments;  // in table order, which is their order in memory

    // Code and far data: everything below DGROUP.
    std::uint32_t CodeBytes() const { return std::uint32_t{DgroupParagraph} * 16; }
    std::uint32_t DgroupBytes() const {
        return SymbolParagraph >= DgroupParagraph
                   ? std::uint32_t(SymbolParagraph - DgroupParagraph) * 16
                   : 0;
    }
};

// Never throws for any bytes and reads nothing outside them; what is no Quick library comes
// back with Valid false and the reason.
QuickLibrary ReadQuickLibrary(std::string_view bytes);

// "QuickBASIC 4.x", "BASIC PDS 7.x", "Visual Basic for MS-DOS", or "" for Unknown.
const char* ProductName(QlbProduct product);

// The entry of the code or data table with this name, compared without case (the letters a
// to z), or nullptr.
const QlbSymbol* FindSymbol(const QuickLibrary& library, std::string_view name);

// Names LINK never enters in the tables (the BASIC run-time's own, B$...): whether the
// library holds one cannot be told from them.
bool IsUnlistedName(std::string_view name);

}  // namespace tess
