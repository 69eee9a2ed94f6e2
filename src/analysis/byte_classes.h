// The bytes of a line sorted into the classes the scan and the recognition look for, in one
// pass: 32 or 16 bytes at a time where the processor allows, byte by byte otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/text.h"

namespace tess {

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

inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The letters a keyword ends with before its blank: B, L, S or N (any case).
inline bool IsKeywordLetter(char c) {
    const char folded = FoldCase(c);
    return folded == 'B' || folded == 'L' || folded == 'S' || folded == 'N';
}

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

// Thirty-two bytes at a time where the processor has AVX2, else sixteen where the compiler
// targets SSE2 (every x86-64), else byte by byte. The byte-by-byte form is always built, so
// that the forms can be held against each other.
void ClassifyBytes(std::string_view bytes, ByteClasses& classes);
void ClassifyBytesPlain(std::string_view bytes, ByteClasses& classes);
bool ClassifiesInBlocks();  // whether ClassifyBytes is a SIMD form

// The forms of the classification, for the tests and the benchmarks to choose.
enum class ClassForm { Plain, Blocks16, Blocks32 };
bool HasClassForm(ClassForm form);  // built, and able to run on this processor
ClassForm BestClassForm();          // the one ClassifyBytes and ClassifyBuffer use
void ClassifyBytesAs(ClassForm form, std::string_view bytes, ByteClasses& classes);

// What the scan looks for in a reader's buffer beside the classes, one bit per byte as in the
// blocks: where its lines end and how each begins and where its comment can start.
struct LineMarks {
    // The bytes at which a line ends or is put together by the reader: NUL, LF, CR, byte 26.
    std::uint64_t Stops;
    std::uint64_t Blanks;    // ' '
    std::uint64_t Quotes;    // '"'
    std::uint64_t Comments;  // '\'' and a blank or tab after M or m (where a REM can end)
    std::uint64_t High;      // bytes from 128 up
};

// The classes of a reader's buffer and, in the same pass, its line marks: one LineMarks per
// block and two more, all clear, after the last (so that the marks from any position up to
// the end on can be read in one piece).
void ClassifyBuffer(std::string_view bytes, ByteClasses& classes, std::vector<LineMarks>& marks);
void ClassifyBufferPlain(std::string_view bytes, ByteClasses& classes,
                         std::vector<LineMarks>& marks);
void ClassifyBufferAs(ClassForm form, std::string_view bytes, ByteClasses& classes,
                      std::vector<LineMarks>& marks);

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

// The first position in [from, limit) whose bit is set in the mask `member` of the marks;
// limit when there is none. limit is at most 64 times the blocks marked.
inline std::size_t NextMarked(const LineMarks* marks, std::uint64_t LineMarks::*member,
                              std::size_t from, std::size_t limit) {
    if (from >= limit) return limit;
    std::size_t block = from / 64;
    std::uint64_t bits = marks[block].*member & (~std::uint64_t{0} << (from % 64));
    for (;;) {
        if (bits != 0) {
            const std::size_t at = block * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            return at < limit ? at : limit;
        }
        if (++block * 64 >= limit) return limit;
        bits = marks[block].*member;
    }
}

// The 64 bits of the mask `member` of the marks from position `from` on, bit 0 standing for
// from; from is at most the size marked.
inline std::uint64_t MarksFrom(const LineMarks* marks, std::uint64_t LineMarks::*member,
                               std::size_t from) {
    const std::size_t block = from / 64;
    const unsigned shift = from % 64;
    // The next block's bits moved in two steps, so that a shift of 0 takes none of them.
    return marks[block].*member >> shift | (marks[block + 1].*member << 1) << (63 - shift);
}

// Every mask of the marks from position `from` on, as MarksFrom gives each.
inline LineMarks AllMarksFrom(const LineMarks* marks, std::size_t from) {
    const LineMarks& low = marks[from / 64];
    const LineMarks& high = marks[from / 64 + 1];
    const unsigned shift = from % 64;
    const auto join = [&](std::uint64_t LineMarks::*member) {
        return low.*member >> shift | (high.*member << 1) << (63 - shift);
    };
    return {join(&LineMarks::Stops), join(&LineMarks::Blanks), join(&LineMarks::Quotes),
            join(&LineMarks::Comments), join(&LineMarks::High)};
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

// The delimiters and keyword ends of line[begin, begin + size) as the classes of a copy of it
// that starts at 0 (the rare bytes are left clear).
void RebaseClasses(const ByteClasses& line, std::size_t begin, std::size_t size, ByteClasses& copy);

}  // namespace tess
