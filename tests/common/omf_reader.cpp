/*
 * Walks the bytes of an object module record by record and turns them into a list of records, the
 * external names and one error text. Each record has its header, length and checksum tested before
 * its content is used, so later steps can index without further checks. The first fault returns at
 * once and keeps what was gathered before it. Reading from a host file only adds loading the bytes
 * and reporting failures to do so.
 */
#include "common/omf_reader.h"

#include <fstream>
#include <iterator>

namespace tess::test {
namespace {

constexpr std::uint8_t kExtdef = 0x8C;
constexpr std::uint8_t kModend16 = 0x8A;
constexpr std::uint8_t kModend32 = 0x8B;

std::string Hex(std::size_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The loop body runs before the test, so 0 gives "0x0" rather than a bare "0x"; 26 gives
    // "0x1A".
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + text;
}

// Empty when the EXTDEF content is whole entries; else what is wrong, appending the names.
std::string ReadExternalNames(std::string_view content, std::vector<std::string>& names) {
    std::size_t at = 0;
    // Each pass takes one entry. The bytes 03 'F' 'O' 'O' 00 move the offset from 0 to 4 past the
    // name, then to 5 past a one-byte index.
    while (at < content.size()) {
        std::size_t length = static_cast<std::uint8_t>(content[at]);
        if (at + 1 + length > content.size())
            return "EXTDEF entry at content offset " + std::to_string(at) + " has a name of " +
                   std::to_string(length) + " bytes running past the record";
        std::string name(content.substr(at + 1, length));
        at += 1 + length;
        if (at >= content.size()) return "EXTDEF entry '" + name + "' lacks its type index";
        // An OMF index takes two bytes when its first byte has the high bit set.
        std::size_t indexBytes = (static_cast<std::uint8_t>(content[at]) & 0x80) ? 2 : 1;
        if (at + indexBytes > content.size())
            return "EXTDEF entry '" + name + "' has a truncated type index";
        at += indexBytes;
        // A name is added only once its index is known to be whole, but names from earlier entries
        // stay in the list when a later entry fails.
        names.push_back(std::move(name));
    }
    return "";
}

}  // namespace

OmfModule ReadOmf(std::string_view bytes) {
    OmfModule module;
    std::size_t at = 0;
    bool ended = false;
    while (at < bytes.size()) {
        const std::string where = "record at offset " + std::to_string(at) + " (" + Hex(at) + ")";
        if (ended) {
            module.Error = where + ": bytes after MODEND";
            return module;
        }
        // The loop condition keeps the offset below the size, so this unsigned subtraction cannot
        // wrap.
        if (bytes.size() - at < 3) {
            module.Error = where + ": header cut off by the end of the file";
            return module;
        }
        const auto type = static_cast<std::uint8_t>(bytes[at]);
        // The low byte comes first: 34 12 is 0x1234. The casts keep bytes of 0x80 and up from
        // being sign-extended.
        const std::size_t length =
            static_cast<std::uint8_t>(bytes[at + 1]) |
            (static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 8);
        if (length == 0) {
            module.Error = where + ": length field 0 leaves no room for the checksum";
            return module;
        }
        if (length > bytes.size() - at - 3) {
            module.Error = where + ": length field " + std::to_string(length) +
                           " runs past the end of the file (" +
                           std::to_string(bytes.size() - at - 3) + " bytes left)";
            return module;
        }
        unsigned sum = 0;
        // The sum takes in the three header bytes, the content and the checksum byte itself.
        for (std::size_t k = at; k < at + 3 + length; ++k)
            sum += static_cast<std::uint8_t>(bytes[k]);
        if (sum % 256 != 0) {
            module.Error = where + ": checksum byte " +
                           Hex(static_cast<std::uint8_t>(bytes[at + 2 + length])) +
                           " leaves a byte sum of " + std::to_string(sum % 256) + " mod 256";
            return module;
        }
        // The length counts the checksum, so the content is one byte shorter; the test for 0 above
        // keeps this from wrapping.
        OmfRecord record{type, std::string(bytes.substr(at + 3, length - 1))};
        if (type == kExtdef) {
            std::string fault = ReadExternalNames(record.Content, module.ExternalNames);
            if (!fault.empty()) {
                module.Error = where + ": " + fault;
                return module;
            }
        }
        ended = type == kModend16 || type == kModend32;
        module.Records.push_back(std::move(record));
        at += 3 + length;
    }
    if (bytes.empty())
        module.Error = "empty file";
    else if (!ended)
        module.Error = "no MODEND record at the end of the file";
    return module;
}

OmfModule ReadOmfFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
        OmfModule module;
        module.Error = "cannot open " + hostPath;
        return module;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        OmfModule module;
        module.Error = "cannot read " + hostPath;
        return module;
    }
    return ReadOmf(bytes);
}

}  // namespace tess::test
