// Declarations, definitions, calls and bare uses in one line of code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tables.h"

namespace tess {

struct CrossReference;

// The bytes of a line sorted, in one pass, into the classes that the line's preparation and
// its recognition look for, 64 bytes to a block: bit j of a block's mask stands for byte
// 64 * k + j of block k. Bits past the last byte are clear.
struct ByteBlock {
    // The bytes that cannot be part of a name, so that a name ends at them: all but letters,
    // digits, '.', '_' and bytes from 128 up (the type suffixes % ! # & @ $ among them).
    std::uint64_t Delimiters;
    // A blank after B, L, S or N (any case): where a keyword (SUB, CALL, CALLS, FUNCTION and
    // its blank) can end. A line without one holds no keyword.
    std::uint64_t KeywordEnds;
    // The bytes that are rare in code and that the preparation looks for: '"', '\'', a blank
    // or a tab after M or m (where a REM can end) and bytes from 128 up (the fast-load mark
    // has one).
    std::uint64_t Rare;
};
struct ByteClasses {
    std::vector<ByteBlock> Blocks;
    std::size_t Size = 0;
};

// Sixteen bytes at a time where the compiler targets SSE2 (every x86-64); byte by byte
// otherwise. The byte-by-byte form is always built, so the two can be held against each other.
void ClassifyBytes(std::string_view bytes, ByteClasses& classes);
void ClassifyBytesPlain(std::string_view bytes, ByteClasses& classes);
bool ClassifiesInBlocks();  // whether ClassifyBytes is the SIMD form

// The first position in [from, limit) whose bit is set in the mask `member` of the blocks;
// limit when there is none. limit is at most the classified size.
inline std::size_t NextMarked(const ByteClasses& classes, std::uint64_t ByteBlock::*member,
                              std::size_t from, std::size_t limit) {
    if (from >= limit) return limit;
    std::size_t block = from / 64;
    std::uint64_t bits = classes.Blocks[block].*member & (~std::uint64_t{0} << (from % 64));
    for (;;) {
        if (bits != 0) {
            const std::size_t at = block * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            return at < limit ? at : limit;
        }
        if (++block * 64 >= limit) return limit;
        bits = classes.Blocks[block].*member;
    }
}

// The first byte c in base[from, limit), c one of the rare bytes '"' and '\''; limit when none.
inline std::size_t NextRare(const char* base, const ByteClasses& classes, char c, std::size_t from,
                            std::size_t limit) {
    for (std::size_t at = NextMarked(classes, &ByteBlock::Rare, from, limit); at < limit;
         at = NextMarked(classes, &ByteBlock::Rare, at + 1, limit)) {
        if (base[at] == c) return at;
    }
    return limit;
}

// Whether c can be part of a BASIC name: a letter, a digit, '.', '_' or a byte from 128 up.
inline constexpr std::array<bool, 256> kNameChars = [] {
    std::array<bool, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned folded = byte | 0x20u;
        table[byte] = (folded >= 'a' && folded <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '.' || byte == '_' || byte >= 128;
    }
    return table;
}();
inline bool IsNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

// Whether a statement can begin at text[at] of the code text[begin, ...): at the start of the
// code, after a line number there, after ':', or after THEN, ELSE or LET as whole words (any
// case), with any blanks or tabs between. This is where an assignment stands and where REM
// starts a comment.
bool BeginsStatement(const char* text, std::size_t begin, std::size_t at);

struct RecognitionState;

// What the recognition keeps from line to line, so that a line costs no allocation: working
// copies, the classes of the line being read, the lookups already made, and an index of the
// names the current module knows but has not used yet.
struct RecognitionCache {
    RecognitionCache();
    ~RecognitionCache();
    RecognitionCache(RecognitionCache&&) noexcept;
    RecognitionCache& operator=(RecognitionCache&&) noexcept;
    std::unique_ptr<RecognitionState> State;
};

// What one call of ScanModules works on.
struct ScanTables {
    ProcTable& Procs;
    ModuleUsage& Usage;
    std::string LookupKey;  // 40 characters while the call runs
    RecognitionCache Cache = {};
    CrossReference* Xref = nullptr;  // where names are seen, when the run collects it
};

// codeText: non-empty, comments cut, leading spaces removed, in any case (every comparison
// folds case, as the line would have been upper-cased). column: the module's.
void RecognizeLine(ScanTables& tables, std::string_view codeText, int column);

// The same for the code line[begin, end) of a line as read (any case: every comparison folds
// case), with classes the line's own. The scan classifies each line once for both.
void RecognizeCode(ScanTables& tables, std::string_view line, const ByteClasses& classes,
                   std::size_t begin, std::size_t end, int column);

// Classes kept in the cache for a line that is classified on its own, so that such a line
// costs no allocation.
ByteClasses& LineClasses(ScanTables& tables);

}  // namespace tess
