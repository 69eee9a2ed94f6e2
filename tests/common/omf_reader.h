// A reader of 16-bit OMF object modules for the tests (and the stand-in LINK): it walks the
// records, checks each one's framing and checksum, and lists the EXTDEF names, so that a
// wrong length field or checksum in a module we write cannot pass unnoticed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tess::test {

struct OmfRecord {
    std::uint8_t Type = 0;
    std::string Content;  // the bytes between the length field and the checksum
};

struct OmfModule {
    std::vector<OmfRecord> Records;          // in file order, up to the first fault
    std::vector<std::string> ExternalNames;  // every EXTDEF entry's name, in file order
    std::string Error;                       // "" when the whole file is sound
};

// Checks, record by record: a type byte, a little-endian length of at least 1 (content + 1),
// the record lying inside the file, the checksum byte making the record's byte sum 0 mod 256.
// EXTDEF (0x8C) contents must be whole entries: name length, name, type index. Nothing may
// follow MODEND (0x8A/0x8B), and the file must end with one. The first fault stops the walk
// and is described in Error with its file offset.
OmfModule ReadOmf(std::string_view bytes);

// Reads a host file's bytes whole; Error says so when it cannot be read.
OmfModule ReadOmfFile(const std::string& hostPath);

}  // namespace tess::test
