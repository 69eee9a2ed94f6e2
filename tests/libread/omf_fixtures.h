// Small OMF objects and libraries built byte by byte for the reader's tests: records with
// their checksums, modules of a few records, and libraries with a dictionary laid out as the
// librarian lays it out (each name at the bucket its hash gives, stepping on when taken).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "libread/omf_library.h"

namespace tess::test {

inline std::string Le16(unsigned value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string Le32(unsigned value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

inline std::string Counted(const std::string& name) {
    return static_cast<char>(name.size()) + name;
}

// type, length, content, checksum.
inline std::string Record(std::uint8_t type, const std::string& content) {
    std::string record =
        static_cast<char>(type) + Le16(static_cast<unsigned>(content.size() + 1)) + content;
    unsigned sum = 0;
    for (const char c : record) sum += static_cast<std::uint8_t>(c);
    return record + static_cast<char>((256 - sum % 256) % 256);
}

struct FixtureSegment {
    std::string Name;
    std::string Class;
    unsigned Length;
};

struct FixtureModule {
    std::string Name;
    std::vector<std::string> Publics;
    std::vector<std::string> Externals;
    std::vector<FixtureSegment> Segments;
};

// THEADR, LNAMES, a SEGDEF per segment, PUBDEF (in the first segment), EXTDEF, MODEND.
inline std::string Module(const FixtureModule& module) {
    std::string bytes = Record(0x80, Counted(module.Name));
    std::string names = Counted("");
    for (const FixtureSegment& segment : module.Segments)
        names += Counted(segment.Name) + Counted(segment.Class);
    bytes += Record(0x96, names);
    unsigned index = 2;
    for (const FixtureSegment& segment : module.Segments) {
        bytes += Record(0x98, std::string("\x48", 1) + Le16(segment.Length) +
                                  static_cast<char>(index) + static_cast<char>(index + 1) + '\x01');
        index += 2;
    }
    if (!module.Publics.empty()) {
        std::string content = std::string("\x00\x01", 2);
        for (const std::string& name : module.Publics) content += Counted(name) + Le16(0) + '\0';
        bytes += Record(0x90, content);
    }
    if (!module.Externals.empty()) {
        std::string content;
        for (const std::string& name : module.Externals) content += Counted(name) + '\0';
        bytes += Record(0x8C, content);
    }
    return bytes + Record(0x8A, std::string(1, '\0'));
}

struct FixtureLibrary {
    std::string Bytes;
    std::vector<unsigned> Offsets;  // of each module
    unsigned End = 0;               // of the library end record
};

// The modules on pages of pageSize, the library end record, then a dictionary of `blocks`
// blocks holding every public and a "NAME!" entry per module.
inline FixtureLibrary Library(const std::vector<FixtureModule>& modules, unsigned pageSize = 16,
                              unsigned blocks = 1) {
    FixtureLibrary library;
    std::string& bytes = library.Bytes;
    bytes = std::string(pageSize, '\0');
    std::vector<std::pair<std::string, unsigned>> entries;  // name, page
    for (const FixtureModule& module : modules) {
        library.Offsets.push_back(static_cast<unsigned>(bytes.size()));
        const unsigned page = static_cast<unsigned>(bytes.size() / pageSize);
        bytes += Module(module);
        bytes.resize((bytes.size() + pageSize - 1) / pageSize * pageSize, '\0');
        for (const std::string& name : module.Publics) entries.push_back({name, page});
        entries.push_back({module.Name.substr(0, module.Name.find('.')) + "!", page});
    }
    // The end record pads the file up to the 512-byte boundary the dictionary starts on.
    const std::size_t end = bytes.size();
    library.End = static_cast<unsigned>(end);
    std::size_t dictionary = (end + 4 + 511) / 512 * 512;
    bytes += static_cast<char>(0xF1) + Le16(static_cast<unsigned>(dictionary - end - 3));
    bytes.resize(dictionary, '\0');
    std::string blocksBytes(blocks * 512, '\0');
    for (unsigned b = 0; b < blocks; ++b) blocksBytes[b * 512 + 37] = 19;  // free space: offset 38
    for (const auto& [name, page] : entries) {
        const DictionaryHash hash = HashName(name, static_cast<std::uint16_t>(blocks));
        unsigned block = hash.Block;
        bool placed = false;
        for (unsigned tries = 0; tries < blocks && !placed; ++tries) {
            char* at = blocksBytes.data() + block * 512;
            unsigned bucket = hash.Bucket;
            for (int step = 0; step < 37 && !placed; ++step) {
                const unsigned free = static_cast<std::uint8_t>(at[37]) * 2u;
                if (at[bucket] == 0 && free + name.size() + 3 <= 512) {
                    at[bucket] = static_cast<char>(free / 2);
                    const std::string entry = Counted(name) + Le16(page);
                    std::copy(entry.begin(), entry.end(), at + free);
                    at[37] = static_cast<char>((free + entry.size() + 1) / 2);
                    placed = true;
                }
                bucket = (bucket + hash.BucketDelta) % 37;
            }
            if (!placed) at[37] = static_cast<char>(0xFF);
            block = (block + hash.BlockDelta) % blocks;
        }
        if (!placed) throw std::length_error("the fixture's dictionary is too small for " + name);
    }
    bytes += blocksBytes;
    // The header: its length makes the page size, then where the dictionary is.
    const std::string header = static_cast<char>(0xF0) + Le16(pageSize - 3) +
                               Le32(static_cast<unsigned>(dictionary)) + Le16(blocks) + '\0';
    std::copy(header.begin(), header.end(), bytes.begin());
    return library;
}

}  // namespace tess::test
