/*
 * Parses a Quick library from bytes in memory. ReadQuickLibrary checks the MZ header, follows the
 * entry point to the library's own header and hands the symbol block there to TableReader, which
 * reads the code, data and segment tables in one shared entry format. Segments then get their
 * sizes from their neighbours in memory, and the product is told from one measured distance. A
 * failed check ends the read with a reason, and the result is marked valid only after the last
 * step.
 */
#include "libread/qlb.h"

#include <algorithm>
#include <numeric>

namespace tess {

namespace {

constexpr std::size_t kMzFields = 0x1C;      // up to e_lfarlc
constexpr std::uint32_t kHeaderSize = 0x16;  // up to the symbol-block size
constexpr std::size_t kEntrySize = 8;

// The distance from the header to SYMBOL in the libraries measured, per product.
struct ProductTell {
    std::int64_t Unstored;
    QlbProduct Product;
};
constexpr ProductTell kProducts[] = {
    {0x3313, QlbProduct::QuickBasic4},
    {0x311E, QlbProduct::BasicPds7},
    {0x42AC, QlbProduct::VisualBasicDos},
};

// Low byte first: 0x34 0x12 gives 0x1234. The casts to unsigned char keep bytes above 0x7F from
// being sign-extended into the other half. There is no bounds check, so the caller must know that
// at + 1 is inside the view.
std::uint16_t Word(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

// Builds a fresh record that carries the reason, so tables half read before a failure never reach
// the caller.
QuickLibrary Refuse(std::string reason) {
    QuickLibrary library;
    library.Reason = std::move(reason);
    return library;
}

// Digits come out lowest first and are put in front: 0x2F yields F, then 2F. The do loop runs at
// least once, so zero becomes 0x0 and not a bare prefix.
std::string Hex(std::uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// One table of the symbol block: entries from `at` up to its zero word. The block is
// block[0, size): every offset is checked against it before it is followed.
struct TableReader {
    std::string_view Block;
    std::string Reason;

    // An entry is four words: flags, name offset, offset, segment. A flags word of zero ends the
    // table. Entries are appended as they are read, so on failure the vector keeps those before
    // the bad one and Reason says what went wrong.
    bool Read(std::uint16_t at, const char* what, std::vector<QlbSymbol>& entries) {
        if (at < kHeaderSize || at >= Block.size()) {
            Reason = std::string("the ") + what + " table's offset " + Hex(at) +
                     " lies outside the symbol block";
            return false;
        }
        for (std::size_t p = at;; p += kEntrySize) {
            // Only the flags word is required at this point, since the closing zero may be the
            // last two bytes of the block; the full eight bytes are checked once the word proves
            // not to be zero.
            if (p + 2 > Block.size()) {
                Reason = std::string("the ") + what + " table has no zero word at its end";
                return false;
            }
            const std::uint16_t flags = Word(Block, p);
            if (flags == 0) return true;
            if (p + kEntrySize > Block.size()) {
                Reason = std::string("the ") + what + " table has no zero word at its end";
                return false;
            }
            QlbSymbol entry;
            entry.Flags = flags;
            const std::uint16_t name = Word(Block, p + 2);
            entry.Offset = Word(Block, p + 4);
            entry.Segment = Word(Block, p + 6);
            const std::size_t entryNumber = entries.size() + 1;
            if (name < kHeaderSize || name >= Block.size()) {
                Reason = "the name of entry " + std::to_string(entryNumber) + " of the " + what +
                         " table lies outside the symbol block";
                return false;
            }
            // The search stays within the block, so a name without a terminator is refused instead
            // of running on into the rest of the file.
            const std::size_t end = Block.find('\0', name);
            if (end == std::string_view::npos) {
                Reason = "the name of entry " + std::to_string(entryNumber) + " of the " + what +
                         " table has no end";
                return false;
            }
            entry.Name.assign(Block.substr(name, end - name));
            entries.push_back(std::move(entry));
        }
    }
};

QlbProduct ProductOf(std::int64_t unstored) {
    for (const ProductTell& tell : kProducts) {
        if (tell.Unstored == unstored) return tell.Product;
    }
    return QlbProduct::Unknown;
}

// Each segment runs up to the start of the one after it in memory; the last one, SYMBOL, up
// to the end of the load image.
void SizeSegments(std::vector<QlbSegment>& segments, std::uint32_t imageSize) {
    std::vector<std::size_t> order(segments.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return segments[a].Start < segments[b].Start;
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
        QlbSegment& segment = segments[order[i]];
        const std::uint32_t end = i + 1 < order.size() ? segments[order[i + 1]].Start : imageSize;
        segment.Size = end >= segment.Start ? std::int64_t{end} - segment.Start : -1;
    }
}

}  // namespace

QuickLibrary ReadQuickLibrary(std::string_view bytes) {
    // Every MZ field read below lies under this length, so the reads need no checks of their own.
    if (bytes.size() < kMzFields) {
        return Refuse("the file is shorter than an MZ header (" + std::to_string(bytes.size()) +
                      " bytes)");
    }
    if (bytes[0] != 'M' || bytes[1] != 'Z') return Refuse("the file is no MZ executable");
    const std::uint16_t lastPage = Word(bytes, 0x02);
    const std::uint16_t pages = Word(bytes, 0x04);
    const std::uint32_t headerBytes = std::uint32_t{Word(bytes, 0x08)} * 16;
    const std::uint16_t stackSegment = Word(bytes, 0x0E);
    const std::uint16_t entryOffset = Word(bytes, 0x14);
    const std::uint16_t entrySegment = Word(bytes, 0x16);
    if (headerBytes < kMzFields || headerBytes > bytes.size()) {
        return Refuse("the MZ header's size (" + std::to_string(headerBytes) +
                      " bytes) does not fit the file");
    }
    // The entry segment counts 16-byte paragraphs from the end of the MZ header, hence the added
    // headerBytes. Even the largest field values stay far below the 32-bit limit.
    const std::uint32_t header = headerBytes + std::uint32_t{entrySegment} * 16 + entryOffset;
    if (header + std::size_t{kHeaderSize} > bytes.size()) {
        return Refuse("the entry point (file offset " + Hex(header) +
                      ") lies outside the file: no Quick-library header");
    }
    if (bytes[header + 6] != 'u' || bytes[header + 7] != 'l') {
        return Refuse("no Quick-library signature at the entry point");
    }

    QuickLibrary library;
    library.HeaderOffset = header;
    library.SymbolBlockSize = Word(bytes, header + 0x14);
    library.DgroupParagraph = Word(bytes, header + 0x10);
    library.SymbolParagraph = Word(bytes, header + 0x12);
    // The block starts at the header itself, so a size smaller than the header cannot be right.
    // Past this check the table offsets can be followed within the block.
    if (library.SymbolBlockSize < kHeaderSize ||
        header + std::size_t{library.SymbolBlockSize} > bytes.size()) {
        return Refuse("the symbol block (" + std::to_string(library.SymbolBlockSize) +
                      " bytes from " + Hex(header) + ") does not fit the file");
    }
    // A last-page count of zero means that the last page is full. With 3 pages and 100 bytes in
    // the last, the file image is 2 * 512 + 100 = 1124 bytes; a header of 512 leaves a load image
    // of 612.
    const std::uint32_t fileImage =
        pages == 0 ? 0 : (std::uint32_t{pages} - (lastPage != 0 ? 1 : 0)) * 512 + lastPage;
    library.ImageSize = fileImage > headerBytes ? fileImage - headerBytes : 0;
    // The file position of the stack segment less that of the header, signed because the header
    // may come later. With 0x200 header bytes, stack segment 0x400 and the header at 0xEED, it is
    // 0x3313, which ProductOf matches exactly.
    library.Unstored =
        std::int64_t{headerBytes} + std::int64_t{stackSegment} * 16 - std::int64_t{header};
    library.Product = ProductOf(library.Unstored);

    TableReader tables{bytes.substr(header, library.SymbolBlockSize), {}};
    std::vector<QlbSymbol> segments;
    // The reads stop at the first table that fails, so Reason still describes that one.
    if (!tables.Read(Word(bytes, header + 0x08), "code", library.Code) ||
        !tables.Read(Word(bytes, header + 0x0A), "data", library.Data) ||
        !tables.Read(Word(bytes, header + 0x0C), "segment", segments)) {
        return Refuse(tables.Reason);
    }
    library.Segments.reserve(segments.size());
    for (QlbSymbol& entry : segments) {
        QlbSegment segment;
        segment.Name = std::move(entry.Name);
        segment.Common = entry.Flags == kQlbCommon;
        segment.Paragraph = entry.Segment;
        segment.Offset = entry.Offset;
        segment.Start = std::uint32_t{entry.Segment} * 16 + entry.Offset;
        library.Segments.push_back(std::move(segment));
    }
    // Needs the Start of every segment, so it has to follow the loop.
    SizeSegments(library.Segments, library.ImageSize);
    library.Valid = true;
    return library;
}

const char* ProductName(QlbProduct product) {
    switch (product) {
        case QlbProduct::QuickBasic4: return "QuickBASIC 4.x";
        case QlbProduct::BasicPds7: return "BASIC PDS 7.x";
        case QlbProduct::VisualBasicDos: return "Visual Basic for MS-DOS";
        case QlbProduct::Unknown: break;
    }
    return "";
}

// Code is searched before data, so a name in both gives the code symbol. The pointer leads into
// the library's own tables and holds only while they live unchanged.
const QlbSymbol* FindSymbol(const QuickLibrary& library, std::string_view name) {
    for (const std::vector<QlbSymbol>* table : {&library.Code, &library.Data}) {
        for (const QlbSymbol& symbol : *table) {
            if (SameName(symbol.Name, name)) return &symbol;
        }
    }
    return nullptr;
}

// The size test comes first so that name[1] exists. b$X passes as B$X does; a lone B does not.
bool IsUnlistedName(std::string_view name) {
    return name.size() >= 2 && Fold(name[0]) == 'B' && name[1] == '$';
}

}  // namespace tess
