#include "omf_scan.h"

namespace linkbridge {

namespace {

constexpr unsigned char kTheadr = 0x80, kComent = 0x88, kModend = 0x8A, kModend32 = 0x8B,
                        kLibHeader = 0xF0, kLibEnd = 0xF1;
// COMENT classes: a default library search name, and the older library specifier.
constexpr unsigned char kDefaultLibrary = 0x9F, kLibrarySpecifier = 0x81;

unsigned Byte(std::string_view bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }

}  // namespace

std::vector<std::string> DefaultLibraryNames(std::string_view bytes) {
    std::vector<std::string> names;
    if (bytes.empty() || (Byte(bytes, 0) != kTheadr && Byte(bytes, 0) != kLibHeader)) return names;
    // In a library every module starts on a page; the header record's length gives the page.
    size_t page = 0;
    size_t at = 0;
    while (at + 3 <= bytes.size()) {
        const unsigned type = Byte(bytes, at);
        const size_t length = Byte(bytes, at + 1) | (Byte(bytes, at + 2) << 8);
        if (length == 0 || at + 3 + length > bytes.size()) break;
        if (type == kLibHeader && at == 0) page = length + 3;
        if (type == kLibEnd) break;
        if (type == kComent && length >= 3) {
            const unsigned comment_class = Byte(bytes, at + 4);
            if (comment_class == kDefaultLibrary || comment_class == kLibrarySpecifier) {
                // The text runs to the checksum byte; some translators put a
                // length byte in front of it.
                std::string_view text = bytes.substr(at + 5, length - 3);
                if (!text.empty() && static_cast<unsigned char>(text[0]) == text.size() - 1)
                    text.remove_prefix(1);
                while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
                    text.remove_suffix(1);
                while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
                if (!text.empty()) names.emplace_back(text);
            }
        }
        at += 3 + length;
        if (page > 0 && (type == kModend || type == kModend32) && at % page != 0)
            at += page - at % page;
    }
    return names;
}

}  // namespace linkbridge
