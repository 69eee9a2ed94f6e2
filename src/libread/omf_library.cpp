/*
 * Turns the bytes of an OMF library or object module into an OmfFile, or into a reason why they
 * cannot be read. ReadOmfFile picks the path by the first byte; both paths hand each module to
 * ReadModule, which checks one record at a time and takes its contents apart through Fields. For a
 * library, the modules come first, in file order, then the dictionary, whose entries must point at
 * module starts and must lead back to every PUBDEF name. That last check goes through LookUpName
 * and HashName, so it finds a name by hashing and probing and not by a plain scan. The helpers
 * report trouble as text, where an empty string means success, and a failed file gives up its
 * modules and dictionary.
 */
#include "libread/omf_library.h"

#include <algorithm>

namespace tess {

namespace {

// An odd type is the 32-bit form of the even one below it. In SEGDEF and PUBDEF it widens the
// length or offset from two bytes to four, which is what Fields::Number is told by its argument.
constexpr std::uint8_t kTheadr = 0x80;
constexpr std::uint8_t kLheadr = 0x82;
constexpr std::uint8_t kComent = 0x88;
constexpr std::uint8_t kModend = 0x8A;
constexpr std::uint8_t kModend32 = 0x8B;
constexpr std::uint8_t kExtdef = 0x8C;
constexpr std::uint8_t kPubdef = 0x90;
constexpr std::uint8_t kPubdef32 = 0x91;
constexpr std::uint8_t kLnames = 0x96;
constexpr std::uint8_t kSegdef = 0x98;
constexpr std::uint8_t kSegdef32 = 0x99;
constexpr std::uint8_t kComdef = 0xB0;
constexpr std::uint8_t kCextdef = 0xBC;
constexpr std::uint8_t kAlias = 0xC6;
constexpr std::uint8_t kLlnames = 0xCA;
constexpr std::uint8_t kLibraryHeader = 0xF0;
constexpr std::uint8_t kLibraryEnd = 0xF1;
constexpr std::uint8_t kExtendedDictionary = 0xF2;

// The comment class that carries the module's name within a library.
constexpr std::uint8_t kLibModClass = 0xA3;
// A dictionary block opens with 37 bucket bytes, then the byte that tells whether it is full (at
// index kBuckets), then the entries.
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kBuckets = 37;
// In a full block an empty bucket does not end a search: the name may have gone to another block.
constexpr std::uint8_t kBlockFull = 0xFF;

// The record types of the format that may stand in a module; those not listed in the switch
// of ReadModule carry nothing the check needs and are passed over.
bool IsModuleRecord(std::uint8_t type) {
    // Dropping the low bit judges both widths by one case: 0x8B is tested as 0x8A.
    switch (type & 0xFE) {
        case 0x6E:
        case 0x70:
        case 0x72:
        case 0x74:
        case 0x76:
        case 0x78:
        case 0x7A:
        case 0x7C:
        case 0x7E:
        case 0x80:
        case 0x82:
        case 0x84:
        case 0x86:
        case 0x88:
        case 0x8A:
        case 0x8C:
        case 0x8E:
        case 0x90:
        case 0x92:
        case 0x94:
        case 0x96:
        case 0x98:
        case 0x9A:
        case 0x9C:
        case 0x9E:
        case 0xA0:
        case 0xA2:
        case 0xA4:
        case 0xA6:
        case 0xA8:
        case 0xAA:
        case 0xB0:
        case 0xB2:
        case 0xB4:
        case 0xB6:
        case 0xB8:
        case 0xBC:
        case 0xC2:
        case 0xC4:
        case 0xC6:
        case 0xC8:
        case 0xCA:
        case 0xCC:
        case 0xCE: return true;
        default: return false;
    }
}

std::string Hex(std::uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 15];
    return text;
}

std::string At(std::size_t offset) {
    return " at offset 0x" + Hex(static_cast<std::uint32_t>(offset), 4);
}

// Changes ASCII letters alone, whatever the locale; bytes from 0x80 up must match exactly.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

// Low byte first: 0x34 0x12 gives 0x1234. The casts keep a char above 0x7F from being
// sign-extended into the high byte. There is no bounds check, so the caller must know that at + 1
// lies inside.
std::uint16_t Word(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::uint32_t DoubleWord(std::string_view bytes, std::size_t at) {
    return Word(bytes, at) | static_cast<std::uint32_t>(Word(bytes, at + 2)) << 16;
}

// The fields of one record's content, read in order; reading past its end marks it short.
class Fields {
public:
    // Takes the content without type, length and checksum. It is a view, so the file's bytes must
    // outlive the reader.
    explicit Fields(std::string_view content) : content_(content) {}
    bool Short() const { return short_; }
    // Also true once a read has failed; otherwise a loop on !AtEnd() would spin, because a failed
    // read does not advance.
    bool AtEnd() const { return short_ || at_ >= content_.size(); }

    // A failed read gives 0, which is also a valid value, so callers have to ask Short() before
    // they trust what they got.
    std::uint32_t Byte() {
        if (!Have(1)) return 0;
        return static_cast<std::uint8_t>(content_[at_++]);
    }
    std::uint32_t Word16() {
        if (!Have(2)) return 0;
        const std::uint32_t value = Word(content_, at_);
        at_ += 2;
        return value;
    }
    std::uint32_t Number(bool wide) {
        if (!wide) return Word16();
        if (!Have(4)) return 0;
        const std::uint32_t value = DoubleWord(content_, at_);
        at_ += 4;
        return value;
    }
    // An index: one byte, or two when the first has its top bit set.
    std::uint32_t Index() {
        // 0x05 gives 5; 0x81 0x05 gives 0x105. If the second byte is not there the record is
        // marked short.
        const std::uint32_t first = Byte();
        if ((first & 0x80) == 0) return first;
        return (first & 0x7F) << 8 | Byte();
    }
    std::string Name() {
        // A length of 0 is a valid empty name; only Short() tells it from a name cut off by the
        // end of the record.
        const std::uint32_t length = Byte();
        if (!Have(length)) return {};
        std::string name(content_.substr(at_, length));
        at_ += length;
        return name;
    }
    // A communal's length: one byte up to 0x80, else a count of bytes (0x81, 0x84, 0x88).
    std::uint32_t CommunalLength() {
        const std::uint32_t first = Byte();
        if (first <= 0x80) return first;
        // 0x81 0x00 0x02 gives 0x200. A first byte that is none of these three leaves count at 0
        // and marks the record short, since the size of the field is then unknown.
        std::size_t count = first == 0x81 ? 2 : first == 0x84 ? 3 : first == 0x88 ? 4 : 0;
        if (count == 0 || !Have(count)) {
            short_ = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(content_[at_ + i]))
                     << (8 * i);
        }
        at_ += count;
        return value;
    }

private:
    bool Have(std::size_t count) {
        // at_ moves only after this test has passed, so it never exceeds the size and the
        // subtraction cannot wrap. Once set, short_ stays set: later reads fail too, even if they
        // would fit.
        if (short_ || content_.size() - at_ < count) {
            short_ = true;
            return false;
        }
        return true;
    }

    std::string_view content_;
    std::size_t at_ = 0;
    bool short_ = false;
};

std::string TypeName(std::uint8_t type) { return "record " + Hex(type, 2); }

// Reads the module whose first record is at offset; end comes back as the offset after its
// MODEND. Returns "" or the reason the file is not readable.
std::string ReadModule(std::string_view bytes, std::size_t offset, OmfModule& module,
                       std::size_t& end) {
    // In a library ModuleAtPage matches this offset against page numbers.
    module.Offset = static_cast<std::uint32_t>(offset);
    // The list starts afresh with each module, and a record can only refer to names that stand
    // before it.
    std::vector<std::string> names;  // LNAMES and LLNAMES, index 1 on
    std::size_t at = offset;
    bool first = true;
    for (;;) {
        if (at >= bytes.size()) {
            return "module " + module.Name + At(offset) + " has no MODEND: the file ends" + At(at);
        }
        // Type byte and length word must be there before either is read.
        if (bytes.size() - at < 3) return "short record" + At(at) + ": the file ends inside it";
        const auto type = static_cast<std::uint8_t>(bytes[at]);
        const std::uint16_t length = Word(bytes, at + 1);
        // The length counts the checksum byte, so 0 is impossible; the length - 1 below would wrap
        // on it.
        if (length == 0) return TypeName(type) + At(at) + " has no checksum byte";
        if (bytes.size() - at - 3 < length) {
            return "short " + TypeName(type) + At(at) + ": it runs past the end of the file";
        }
        const std::string_view record = bytes.substr(at, 3 + std::size_t{length});
        // A checksum byte of 0 means none was computed, as some translators write it.
        if (record.back() != 0) {
            // With its checksum a record adds up to 0 modulo 256. THEADR "A" is 80 03 00 01 41,
            // which sums to 0xC5, so its checksum is 0x3B.
            unsigned sum = 0;
            for (const char c : record) sum += static_cast<std::uint8_t>(c);
            if ((sum & 0xFF) != 0) return "bad checksum in " + TypeName(type) + At(at);
        }
        if (!IsModuleRecord(type)) {
            return (type >= kLibraryHeader ? "library " + TypeName(type) + " inside a module"
                                           : "unknown " + TypeName(type)) +
                   At(at);
        }
        const bool header = type == kTheadr || type == kLheadr;
        // Catches both faults at once: a first record that is no header, and a header that turns
        // up before the MODEND of the module being read.
        if (first != header) {
            return first ? TypeName(type) + At(at) + " where a module must start (THEADR)"
                         : "module " + module.Name + At(offset) +
                               " has no MODEND before the "
                               "next module" +
                               At(at);
        }
        first = false;
        // Leaves out the three leading bytes and the checksum, so that no field can be read from
        // them.
        Fields fields(record.substr(3, length - 1));
        switch (type) {
            case kTheadr:
            case kLheadr: module.Name = fields.Name(); break;
            case kComent: {
                // The attribute byte, which has no bearing here; the class follows it.
                fields.Byte();
                if (fields.Byte() == kLibModClass && !fields.AtEnd()) module.LibMod = fields.Name();
                break;
            }
            // Names from several records run on in one list, and empty ones are kept: dropping one
            // would shift every later index.
            case kLnames:
            case kLlnames:
                while (!fields.AtEnd()) names.push_back(fields.Name());
                break;
            case kSegdef:
            case kSegdef32: {
                const std::uint32_t acbp = fields.Byte();
                // The top three bits are the alignment; 0 is an absolute segment, which has three
                // more bytes before its length.
                if ((acbp >> 5) == 0) {
                    fields.Word16();  // frame number and offset of an absolute segment
                    fields.Byte();
                }
                std::uint32_t segmentLength = fields.Number(type == kSegdef32);
                // A 16-bit length cannot hold 65536, so the format sets the Big bit for a segment
                // of exactly that size.
                if ((acbp & 2) != 0 && type == kSegdef) segmentLength = 0x10000;
                const std::uint32_t nameIndex = fields.Index();
                const std::uint32_t classIndex = fields.Index();
                fields.Index();  // overlay
                // Leaves the switch for the common test after it, before a 0 from a failed read
                // could pass as "no name".
                if (fields.Short()) break;
                // Index 0 means no name and is let through; the highest valid index equals
                // names.size().
                if (nameIndex > names.size() || classIndex > names.size()) {
                    return "SEGDEF" + At(at) + " names a name its module does not list";
                }
                OmfSegment segment;
                segment.Name = nameIndex == 0 ? "" : names[nameIndex - 1];
                segment.Class = classIndex == 0 ? "" : names[classIndex - 1];
                segment.Length = segmentLength;
                // A class counts as code when it ends in CODE in any case, so MY_CODE does too.
                // All other segments add to DataBytes. The reference points into segment, which is
                // why the move comes last.
                const std::string& cls = segment.Class;
                segment.Code = cls.size() >= 4 &&
                               SameName(std::string_view(cls).substr(cls.size() - 4), "CODE");
                (segment.Code ? module.CodeBytes : module.DataBytes) += segmentLength;
                module.Segments.push_back(std::move(segment));
                break;
            }
            case kExtdef:
                while (!fields.AtEnd()) {
                    std::string name = fields.Name();
                    fields.Index();  // type
                    if (!fields.Short()) module.Externals.push_back(std::move(name));
                }
                break;
            // Unlike EXTDEF, the name is not spelled out here but given as an index into the name
            // list, so 0 is an error.
            case kCextdef:
                while (!fields.AtEnd()) {
                    const std::uint32_t nameIndex = fields.Index();
                    fields.Index();
                    if (fields.Short()) break;
                    if (nameIndex == 0 || nameIndex > names.size()) {
                        return "CEXTDEF" + At(at) + " names a name its module does not list";
                    }
                    module.Externals.push_back(names[nameIndex - 1]);
                }
                break;
            case kPubdef:
            case kPubdef32: {
                fields.Index();                            // group
                if (fields.Index() == 0) fields.Word16();  // no segment: a frame number
                while (!fields.AtEnd()) {
                    std::string name = fields.Name();
                    // The offset is read just to get past it; its width depends on the record
                    // type, and a wrong width would misplace every name after it.
                    fields.Number(type == kPubdef32);
                    fields.Index();
                    if (!fields.Short()) module.Publics.push_back(std::move(name));
                }
                break;
            }
            case kComdef:
                while (!fields.AtEnd()) {
                    std::string name = fields.Name();
                    fields.Index();
                    const std::uint32_t kind = fields.Byte();
                    fields.CommunalLength();
                    // Any other kind has a single length.
                    if (kind == 0x61) fields.CommunalLength();  // far: count and size
                    if (!fields.Short()) module.Communals.push_back(std::move(name));
                }
                break;
            case kAlias:
                while (!fields.AtEnd()) {
                    std::string name = fields.Name();
                    fields.Name();  // the name it stands for
                    if (!fields.Short()) module.Aliases.push_back(std::move(name));
                }
                break;
            default: break;
        }
        // One test for all cases: they may break out on a short field without giving a reason of
        // their own.
        if (fields.Short()) return "short " + TypeName(type) + At(at) + ": its fields run past it";
        at += record.size();
        // The one way to succeed. end is set here and nowhere else, so it means nothing after a
        // failure.
        if (type == kModend || type == kModend32) {
            end = at;
            return "";
        }
    }
}

std::string ReadLibrary(std::string_view bytes, OmfFile& file) {
    file.Library = true;
    // The header fields read below reach up to byte 9.
    if (bytes.size() < 10)
        return "short library header: the file has " + std::to_string(bytes.size()) + " bytes";
    // The header record fills exactly the first page, so its length gives the page size: 13 plus
    // the three leading bytes makes 16.
    const std::uint32_t pageSize = Word(bytes, 1) + 3u;
    if (pageSize < 16 || pageSize > 32768 || (pageSize & (pageSize - 1)) != 0) {
        return "page size " + std::to_string(pageSize) + " is not a power of two from 16 to 32768";
    }
    if (bytes.size() < pageSize) return "short library header: the file ends inside its first page";
    file.PageSize = pageSize;
    file.DictionaryOffset = DoubleWord(bytes, 3);
    file.DictionaryBlocks = Word(bytes, 7);
    file.Flags = static_cast<std::uint8_t>(bytes[9]);

    // Page 0 is the header, so the first module stands on page 1.
    std::size_t at = pageSize;
    for (;;) {
        if (at >= bytes.size()) return "no library end record: the file ends" + At(at);
        const auto type = static_cast<std::uint8_t>(bytes[at]);
        if (type == kLibraryEnd) break;
        OmfModule module;
        std::size_t end = 0;
        if (std::string why = ReadModule(bytes, at, module, end); !why.empty()) return why;
        // The dictionary stores a page in 16 bits; a module further on could not be named by it.
        if (at / pageSize > 0xFFFF) {
            return "more modules than a library can number" + At(at);
        }
        // Appended in rising Offset order, which the binary search in ModuleAtPage depends on.
        file.Modules.push_back(std::move(module));
        // Modules start on page boundaries: with 16-byte pages, an end at 83 gives (83 + 15) / 16
        // * 16 = 96. A result past the file is caught at the top of the loop.
        at = (end + pageSize - 1) / pageSize * pageSize;
    }
    if (bytes.size() - at < 3 || bytes.size() - at - 3 < Word(bytes, at + 1)) {
        return "short library end record" + At(at);
    }
    const std::size_t modulesEnd = at + 3 + Word(bytes, at + 1);

    // Added up in 64 bits, as a large offset plus the blocks could wrap in 32 and pass the range
    // check.
    const std::uint64_t dictionaryEnd =
        std::uint64_t{file.DictionaryOffset} + std::uint64_t{file.DictionaryBlocks} * kBlockSize;
    if (file.DictionaryBlocks == 0 && !file.Modules.empty()) {
        return "the dictionary has no blocks, so it names none of the modules";
    }
    if (file.DictionaryOffset < modulesEnd || dictionaryEnd > bytes.size()) {
        return "the dictionary (" + std::to_string(file.DictionaryBlocks) + " blocks" +
               At(file.DictionaryOffset) + ") does not lie after the modules, inside the file";
    }
    // A copy, so that LookUpName still works when the caller's bytes are gone.
    file.DictionaryBytes =
        std::string(bytes.substr(file.DictionaryOffset, dictionaryEnd - file.DictionaryOffset));
    // Only its presence is noted; the contents are not read.
    file.ExtendedDictionary =
        dictionaryEnd < bytes.size() &&
        static_cast<std::uint8_t>(bytes[dictionaryEnd]) == kExtendedDictionary;

    for (std::size_t block = 0; block < file.DictionaryBlocks; ++block) {
        const std::string_view blockBytes =
            std::string_view(file.DictionaryBytes).substr(block * kBlockSize, kBlockSize);
        for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
            // Buckets hold half the offset, so that one byte reaches the whole block: 19 stands
            // for offset 38, the first one after the buckets and the full byte.
            const std::size_t entry =
                std::size_t{static_cast<std::uint8_t>(blockBytes[bucket])} * 2;
            if (entry == 0) continue;
            const std::size_t where = file.DictionaryOffset + block * kBlockSize + entry;
            // An entry is a length byte, the name and a two-byte page, all of which must end
            // within the block.
            if (entry < kBuckets + 1 || entry >= kBlockSize ||
                entry + 1 + static_cast<std::uint8_t>(blockBytes[entry]) + 2 > kBlockSize) {
                return "dictionary entry" + At(where) + " does not lie inside its block";
            }
            OmfDictionaryEntry named;
            const std::size_t length = static_cast<std::uint8_t>(blockBytes[entry]);
            named.Name = std::string(blockBytes.substr(entry + 1, length));
            named.Page = Word(blockBytes, entry + 1 + length);
            // Page 0 fails here as well, because no module starts at the header.
            const std::optional<std::size_t> module = ModuleAtPage(file, named.Page);
            if (!module) {
                return "the dictionary gives " + named.Name + " to page " +
                       std::to_string(named.Page) + ", where no module starts";
            }
            named.Module = *module;
            file.Dictionary.push_back(std::move(named));
        }
    }
    // LINK finds a module only through the dictionary: every name a module makes public with
    // PUBDEF has to lead there (communals and aliases are not kept in it).
    for (std::size_t index = 0; index < file.Modules.size(); ++index) {
        const OmfModule& module = file.Modules[index];
        for (const std::string& name : module.Publics) {
            // Searched as a linker would, by hash: a name that sits in a bucket its hash does not
            // lead to counts as missing.
            const std::optional<std::uint16_t> page = LookUpName(file, name);
            if (!page) {
                return "the dictionary does not hold " + name + ", public in module " + module.Name;
            }
            // Has a value: the loop above refused the file if any entry's page had no module.
            const std::size_t found = *ModuleAtPage(file, *page);
            if (found == index) continue;
            // Two modules may define the same name while the dictionary leads to one of them. That
            // is accepted as long as the module it leads to defines the name too.
            const auto& others = file.Modules[found].Publics;
            if (std::none_of(others.begin(), others.end(),
                             [&](const std::string& other) { return SameName(other, name); })) {
                return "the dictionary gives " + name + " of module " + module.Name +
                       " to module " + file.Modules[found].Name + ", which does not define it";
            }
        }
    }
    return "";
}

// An object file may hold several modules end to end, without page alignment.
std::string ReadObject(std::string_view bytes, OmfFile& file) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        OmfModule module;
        std::size_t end = 0;
        if (std::string why = ReadModule(bytes, at, module, end); !why.empty()) return why;
        file.Modules.push_back(std::move(module));
        at = end;
        // Some tools pad an object file after its last module.
        if (bytes.find_first_not_of('\0', at) == std::string_view::npos) break;
    }
    return "";
}

// The operands are widened to int, so the cast is what drops the bits above 15: 0xC001 becomes
// 0x0007.
std::uint16_t RotateLeft(std::uint16_t value) {
    return static_cast<std::uint16_t>(value << 2 | value >> 14);
}
std::uint16_t RotateRight(std::uint16_t value) {
    return static_cast<std::uint16_t>(value >> 2 | value << 14);
}

}  // namespace

DictionaryHash HashName(std::string_view name, std::uint16_t blocks) {
    // Over the counted string (length byte, then the name), blind to case.
    const auto length = static_cast<std::uint16_t>(name.size() & 0xFF);
    const auto byteAt = [&](std::size_t position) -> std::uint16_t {
        const std::uint16_t byte =
            position == 0 ? length : static_cast<std::uint8_t>(name[position - 1]);
        // Setting bit 0x20 makes A (0x41) and a (0x61) hash alike. It also merges some other
        // characters, which does no harm, as SameName decides the match.
        return byte | 0x20;
    };
    // The front pass starts from the length and feeds block and bucketDelta; the back pass starts
    // from the last character and feeds bucket and blockDelta. For "A" with 5 blocks: block 0x21 %
    // 5 = 3, blockDelta 0x61 % 5 = 2, bucket 0x61 % 37 = 23, bucketDelta 0x21 = 33.
    std::uint16_t block = length | 0x20;
    std::uint16_t bucketDelta = length | 0x20;
    std::uint16_t blockDelta = 0;
    std::uint16_t bucket = 0;
    std::size_t back = length;
    std::size_t front = 0;
    for (std::size_t left = length; left > 0;) {
        const std::uint16_t fromBack = byteAt(back--);
        bucket = RotateRight(bucket) ^ fromBack;
        blockDelta = RotateLeft(blockDelta) ^ fromBack;
        // Keeps the last character out of the front pass. Without this break, block and
        // bucketDelta would differ from the values the dictionary was built with.
        if (--left == 0) break;
        const std::uint16_t fromFront = byteAt(++front);
        block = RotateLeft(block) ^ fromFront;
        bucketDelta = RotateRight(bucketDelta) ^ fromFront;
    }
    DictionaryHash hash;
    // Guards the divisions below.
    if (blocks == 0) return hash;
    hash.Block = block % blocks;
    // A step of 0 would probe the same block again and again, so it is raised to 1.
    hash.BlockDelta = std::max<std::uint16_t>(blockDelta % blocks, 1);
    hash.Bucket = bucket % kBuckets;
    hash.BucketDelta = std::max<std::uint16_t>(bucketDelta % kBuckets, 1);
    return hash;
}

std::optional<std::uint16_t> LookUpName(const OmfFile& library, std::string_view name) {
    const std::uint16_t blocks = library.DictionaryBlocks;
    // The size test keeps substr below in range, and a name over 255 characters has no place
    // behind a one-byte length.
    if (!library.Library || blocks == 0 || library.DictionaryBytes.size() < blocks * kBlockSize ||
        name.empty() || name.size() > 255) {
        return std::nullopt;
    }
    const DictionaryHash hash = HashName(name, blocks);
    std::size_t block = hash.Block;
    for (std::size_t tried = 0; tried < blocks; ++tried) {
        const std::string_view bytes =
            std::string_view(library.DictionaryBytes).substr(block * kBlockSize, kBlockSize);
        std::size_t bucket = hash.Bucket;
        bool full = static_cast<std::uint8_t>(bytes[kBuckets]) == kBlockFull;
        for (std::size_t step = 0; step < kBuckets; ++step) {
            const std::size_t entry = std::size_t{static_cast<std::uint8_t>(bytes[bucket])} * 2;
            if (entry == 0) {
                // Probing takes the same path as storing, so in a block with room left an empty
                // bucket proves the name is absent. In a full one the search goes on to the next
                // block.
                if (!full) return std::nullopt;
                break;
            }
            // Tested again because an OmfFile passed in need not have come through ReadLibrary; an
            // entry out of range is stepped over.
            if (entry > kBuckets && entry < kBlockSize) {
                const std::size_t length = static_cast<std::uint8_t>(bytes[entry]);
                if (entry + 1 + length + 2 <= kBlockSize &&
                    SameName(bytes.substr(entry + 1, length), name)) {
                    return Word(bytes, entry + 1 + length);
                }
            }
            // 37 is prime, so any step from 1 to 36 visits every bucket once in 37 tries.
            bucket = (bucket + hash.BucketDelta) % kBuckets;
        }
        block = (block + hash.BlockDelta) % blocks;
    }
    return std::nullopt;
}

std::optional<std::size_t> ModuleAtPage(const OmfFile& library, std::uint16_t page) {
    const std::uint64_t offset = std::uint64_t{page} * library.PageSize;
    const auto found = std::lower_bound(
        library.Modules.begin(), library.Modules.end(), offset,
        [](const OmfModule& module, std::uint64_t at) { return module.Offset < at; });
    // lower_bound gives the first module at or after the offset; a page in the middle of a module
    // must not count as the next one.
    if (found == library.Modules.end() || found->Offset != offset) return std::nullopt;
    return static_cast<std::size_t>(found - library.Modules.begin());
}

OmfFile ReadOmfFile(std::string_view bytes) {
    OmfFile file;
    if (bytes.empty()) {
        file.Reason = "the file is empty";
        return file;
    }
    const auto first = static_cast<std::uint8_t>(bytes[0]);
    if (first == kLibraryHeader) {
        file.Reason = ReadLibrary(bytes, file);
    } else if (first == kTheadr || first == kLheadr) {
        file.Reason = ReadObject(bytes, file);
    } else {
        file.Reason =
            "not an OMF library or object module (it starts with the byte 0x" + Hex(first, 2) + ")";
    }
    file.Readable = file.Reason.empty();
    if (!file.Readable) {
        // Drops whatever was read before the fault, so that nobody works with half a file;
        // LookUpName then finds nothing. Reason and the header values stay.
        file.Modules.clear();
        file.Dictionary.clear();
        file.DictionaryBytes.clear();
    }
    return file;
}

}  // namespace tess
