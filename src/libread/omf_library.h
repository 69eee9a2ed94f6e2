// What LINK sees in a DOS library (.LIB) or a plain object module (.OBJ): the modules, each
// with its name, the names it makes public, the names it needs and the bytes of code and data
// it brings; and, for a library, the dictionary through which LINK finds the module that
// holds a name. Host-free: it reads bytes already in memory and never fails by exception; a
// file it cannot make sense of is "not readable", with the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

struct OmfSegment {
    std::string Name;
    std::string Class;
    std::uint32_t Length = 0;
    bool Code = false;  // its class ends in CODE (CODE, BC_CODE); every other class is data
};

struct OmfModule {
    std::string Name;          // the THEADR (or LHEADR) name, as the translator wrote it
    std::string LibMod;        // the name of a COMENT class A3 record; "" when there is none
    std::uint32_t Offset = 0;  // of its first record in the file
    std::vector<std::string> Publics;    // PUBDEF names (local ones, LPUBDEF, are not public)
    std::vector<std::string> Communals;  // COMDEF names
    std::vector<std::string> Aliases;    // ALIAS names
    std::vector<std::string> Externals;  // EXTDEF and CEXTDEF names, in record order
    std::vector<OmfSegment> Segments;
    std::uint32_t CodeBytes = 0;  // the lengths of its code segments added up
    std::uint32_t DataBytes = 0;  // and of all the others
};

struct OmfDictionaryEntry {
    std::string Name;
    std::uint16_t Page = 0;
    std::size_t Module = 0;  // index into Modules of the module that starts on that page
};

struct OmfFile {
    bool Readable = false;
    std::string Reason;  // why not, with the file offset where it went wrong
    bool Library = false;
    std::uint32_t PageSize = 0;  // libraries only
    std::uint8_t Flags = 0;      // bit 0: the dictionary's names are case-sensitive
    std::uint32_t DictionaryOffset = 0;
    std::uint16_t DictionaryBlocks = 0;
    bool ExtendedDictionary = false;
    std::vector<OmfModule> Modules;
    // Every entry of the dictionary, block by block, bucket by bucket; module-name entries
    // (a name ending in "!") included.
    std::vector<OmfDictionaryEntry> Dictionary;
    std::string DictionaryBytes;  // the blocks themselves, for looking names up
};

// Reads a whole file's bytes: a library when it starts with a library header record, else a
// sequence of object modules.
OmfFile ReadOmfFile(std::string_view bytes);

// The block, bucket and their steps at which the dictionary keeps a name, for a dictionary
// of this many blocks (not 0).
struct DictionaryHash {
    std::uint16_t Block = 0;
    std::uint16_t BlockDelta = 0;
    std::uint16_t Bucket = 0;
    std::uint16_t BucketDelta = 0;
};
DictionaryHash HashName(std::string_view name, std::uint16_t blocks);

// The page of the module that the dictionary of a readable library gives for a name, looked
// up as LINK does (through the hash, names compared without case); nullopt when it holds none.
std::optional<std::uint16_t> LookUpName(const OmfFile& library, std::string_view name);

// The index into Modules of the module that starts on this page; nullopt when none does.
std::optional<std::size_t> ModuleAtPage(const OmfFile& library, std::uint16_t page);

}  // namespace tess
