#include "analysis/byte_classes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The 32-byte form is built wherever the compiler can target AVX2 for one function, and used
// where the processor (and the system, which must save its registers) has it.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define TESS_CLASSIFY_AVX2 1
#include <immintrin.h>
#endif

#include "support/fatal.h"

namespace tess {

namespace {

bool IsDelimiter(char c) { return !IsNameChar(c); }

// The blocks for size bytes; their masks are all written by the caller.
// A line of many megabytes is classified with a look for Break after every megabyte, so that
// Ctrl-C ends the run while it is; a buffer (64 KiB) never gets that far.
constexpr std::size_t kBlocksBetweenBreakLooks = 16384;

void SizeBlocks(ByteClasses& classes, std::size_t size) {
    classes.Blocks.resize((size + 63) / 64);
    classes.Size = size;
}

#if defined(__SSE2__)
// The class masks of a part of a block, 16 or 32 bytes, bit j standing for its byte j; and
// where the letters before a keyword's blank are.
struct PartMasks {
    unsigned Delimiters, Blanks, Tabs, KeywordLetters, LetterM, Quotes, Apostrophes, High, Stops;
};

// Whether each byte lies in [low, low + span], as 0xFF bytes.
[[gnu::always_inline]] inline __m128i InRange(__m128i bytes, char low, char span) {
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
}

[[gnu::always_inline]] inline unsigned Mask(__m128i bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

template <bool kLines>
[[gnu::always_inline]] inline PartMasks ClassifyPart(__m128i bytes) {
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));  // letters to lower case
    const __m128i keywordLetters =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('b')),
                                  _mm_cmpeq_epi8(folded, _mm_set1_epi8('l'))),
                     _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('s')),
                                  _mm_cmpeq_epi8(folded, _mm_set1_epi8('n'))));
    // Name characters: letters (only A to Z and a to z fold into a to z), digits, '.', '_',
    // and bytes from 128 up, whose top bit is their own mask bit.
    const __m128i name =
        _mm_or_si128(_mm_or_si128(InRange(folded, 'a', 25), InRange(bytes, '0', 9)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'))));
    unsigned stops = 0;
    if constexpr (kLines) {
        stops = Mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                  _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8(26)))));
    }
    return {~Mask(_mm_or_si128(name, bytes)) & 0xFFFFu,
            Mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))),
            Mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
            Mask(keywordLetters),
            Mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('m'))),
            Mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
            Mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''))),
            Mask(bytes),
            stops};
}
#endif

bool IsLineStop(char c) { return c == '\0' || c == '\n' || c == '\r' || c == 26; }

void ClassifyPlain(std::string_view bytes, ByteClasses& classes, std::vector<LineMarks>* marks) {
    SizeBlocks(classes, bytes.size());
    std::fill(classes.Blocks.begin(), classes.Blocks.end(), ByteBlock{0, 0, 0});
    if (marks != nullptr) marks->assign(classes.Blocks.size() + 2, LineMarks{});
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        const char c = bytes[j];
        const std::uint64_t bit = std::uint64_t{1} << (j % 64);
        ByteBlock& block = classes.Blocks[j / 64];
        if (IsDelimiter(c)) block.Delimiters |= bit;
        if (c == ' ' && j > 0 && IsKeywordLetter(bytes[j - 1])) block.KeywordEnds |= bit;
        const bool afterM = IsBlankOrTab(c) && j > 0 && FoldCase(bytes[j - 1]) == 'M';
        const bool high = static_cast<unsigned char>(c) >= 128;
        if (c == '"' || c == '\'' || afterM || high) block.Rare |= bit;
        if (marks == nullptr) continue;
        LineMarks& line = (*marks)[j / 64];
        if (IsLineStop(c)) line.Stops |= bit;
        if (c == ' ') line.Blanks |= bit;
        if (c == '"') line.Quotes |= bit;
        if (c == '\'' || afterM) line.Comments |= bit;
        if (high) line.High |= bit;
    }
}

}  // namespace

void ClassifyBytesPlain(std::string_view bytes, ByteClasses& classes) {
    ClassifyPlain(bytes, classes, nullptr);
}

void ClassifyBufferPlain(std::string_view bytes, ByteClasses& classes,
                         std::vector<LineMarks>& marks) {
    ClassifyPlain(bytes, classes, &marks);
}

bool ClassifiesInBlocks() { return BestClassForm() != ClassForm::Plain; }

#if defined(__SSE2__)
namespace {

// The classes of 64 bytes from the masks of their kParts parts, and with kLines their line
// marks; the carries: whether a keyword letter, or an M, ended the previous block.
template <bool kLines, unsigned kParts>
[[gnu::always_inline]] inline ByteBlock Combine(const PartMasks (&found)[kParts],
                                                std::uint64_t& letterCarry, std::uint64_t& mCarry,
                                                LineMarks& marks) {
    const auto join = [&](unsigned PartMasks::*member) {
        std::uint64_t mask = 0;
        for (unsigned part = 0; part < kParts; ++part)
            mask |= std::uint64_t{found[part].*member} << (64 / kParts * part);
        return mask;
    };
    const std::uint64_t blanks = join(&PartMasks::Blanks);
    const std::uint64_t letters = join(&PartMasks::KeywordLetters);
    const std::uint64_t m = join(&PartMasks::LetterM);
    const std::uint64_t keywordEnds = blanks & ((letters << 1) | letterCarry);
    const std::uint64_t remEnds = (blanks | join(&PartMasks::Tabs)) & ((m << 1) | mCarry);
    letterCarry = letters >> 63;
    mCarry = m >> 63;
    const std::uint64_t quotes = join(&PartMasks::Quotes);
    const std::uint64_t comments = join(&PartMasks::Apostrophes) | remEnds;
    const std::uint64_t high = join(&PartMasks::High);
    if constexpr (kLines) marks = {join(&PartMasks::Stops), blanks, quotes, comments, high};
    return {join(&PartMasks::Delimiters), keywordEnds, quotes | comments | high};
}

template <bool kLines>
[[gnu::always_inline]] inline ByteBlock ClassifyBlock64(const char* bytes,
                                                        std::uint64_t& letterCarry,
                                                        std::uint64_t& mCarry, LineMarks& marks) {
    PartMasks found[4];
    for (unsigned part = 0; part < 4; ++part) {
        found[part] = ClassifyPart<kLines>(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part)));
    }
    return Combine<kLines>(found, letterCarry, mCarry, marks);
}

// The last bytes of a text, size % 64 of them, in a block of their own: nothing past the end
// of the text is read, and the zero bytes after it, no name characters and no line stops,
// are taken out of the delimiters and the stops.
[[gnu::always_inline]] inline void ClearPastTheEnd(std::size_t size, ByteBlock& last,
                                                   LineMarks& lastMarks) {
    const std::uint64_t kept = (std::uint64_t{1} << (size % 64)) - 1;
    last.Delimiters &= kept;
    lastMarks.Stops &= kept;
}

template <bool kLines>
void ClassifyBlocks(std::string_view bytes, ByteClasses& classes, LineMarks* marks) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    SizeBlocks(classes, size);
    std::uint64_t letterCarry = 0;
    std::uint64_t mCarry = 0;
    LineMarks unused;
    const std::size_t whole = size / 64;
    ByteBlock* blocks = classes.Blocks.data();
    for (std::size_t index = 0; index < whole; ++index) {
        blocks[index] = ClassifyBlock64<kLines>(data + 64 * index, letterCarry, mCarry,
                                                kLines ? marks[index] : unused);
        if (index % kBlocksBetweenBreakLooks == kBlocksBetweenBreakLooks - 1) CheckBreak();
    }
    if (size % 64 != 0) {
        alignas(16) char tail[64] = {};
        std::memcpy(tail, data + 64 * whole, size % 64);
        LineMarks& lastMarks = kLines ? marks[whole] : unused;
        blocks[whole] = ClassifyBlock64<kLines>(tail, letterCarry, mCarry, lastMarks);
        ClearPastTheEnd(size, blocks[whole], lastMarks);
    }
}

#if defined(TESS_CLASSIFY_AVX2)
// The same, 32 bytes at a time.
#define TESS_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

TESS_AVX2_INLINE __m256i InRange32(__m256i bytes, char low, char span) {
    const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8(low));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(span)), offset);
}

TESS_AVX2_INLINE unsigned Mask32(__m256i bytes) {
    return static_cast<unsigned>(_mm256_movemask_epi8(bytes));
}

TESS_AVX2_INLINE __m256i Is32(__m256i bytes, char c) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

template <bool kLines>
TESS_AVX2_INLINE PartMasks ClassifyPart32(__m256i bytes) {
    const __m256i folded = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
    const __m256i keywordLetters =
        _mm256_or_si256(_mm256_or_si256(Is32(folded, 'b'), Is32(folded, 'l')),
                        _mm256_or_si256(Is32(folded, 's'), Is32(folded, 'n')));
    const __m256i name =
        _mm256_or_si256(_mm256_or_si256(InRange32(folded, 'a', 25), InRange32(bytes, '0', 9)),
                        _mm256_or_si256(Is32(bytes, '.'), Is32(bytes, '_')));
    unsigned stops = 0;
    if constexpr (kLines) {
        stops = Mask32(_mm256_or_si256(_mm256_or_si256(Is32(bytes, 0), Is32(bytes, '\n')),
                                       _mm256_or_si256(Is32(bytes, '\r'), Is32(bytes, 26))));
    }
    return {~Mask32(_mm256_or_si256(name, bytes)),
            Mask32(Is32(bytes, ' ')),
            Mask32(Is32(bytes, '\t')),
            Mask32(keywordLetters),
            Mask32(Is32(folded, 'm')),
            Mask32(Is32(bytes, '"')),
            Mask32(Is32(bytes, '\'')),
            Mask32(bytes),
            stops};
}

template <bool kLines>
TESS_AVX2_INLINE ByteBlock ClassifyBlock64Avx2(const char* bytes, std::uint64_t& letterCarry,
                                               std::uint64_t& mCarry, LineMarks& marks) {
    const PartMasks found[2] = {
        ClassifyPart32<kLines>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes))),
        ClassifyPart32<kLines>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32)))};
    return Combine<kLines>(found, letterCarry, mCarry, marks);
}

// ClassifyBlocks' loop over again: the AVX2 block form can only be inlined into a function
// that is itself built for AVX2.
template <bool kLines>
__attribute__((target("avx2"))) void ClassifyBlocksAvx2(std::string_view bytes,
                                                        ByteClasses& classes, LineMarks* marks) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    SizeBlocks(classes, size);
    std::uint64_t letterCarry = 0;
    std::uint64_t mCarry = 0;
    LineMarks unused;
    const std::size_t whole = size / 64;
    ByteBlock* blocks = classes.Blocks.data();
    for (std::size_t index = 0; index < whole; ++index) {
        blocks[index] = ClassifyBlock64Avx2<kLines>(data + 64 * index, letterCarry, mCarry,
                                                    kLines ? marks[index] : unused);
        if (index % kBlocksBetweenBreakLooks == kBlocksBetweenBreakLooks - 1) CheckBreak();
    }
    if (size % 64 != 0) {
        alignas(32) char tail[64] = {};
        std::memcpy(tail, data + 64 * whole, size % 64);
        LineMarks& lastMarks = kLines ? marks[whole] : unused;
        blocks[whole] = ClassifyBlock64Avx2<kLines>(tail, letterCarry, mCarry, lastMarks);
        ClearPastTheEnd(size, blocks[whole], lastMarks);
    }
}
#undef TESS_AVX2_INLINE
#endif

}  // namespace
#endif

bool HasClassForm(ClassForm form) {
    switch (form) {
        case ClassForm::Plain: return true;
        case ClassForm::Blocks16:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case ClassForm::Blocks32:
#if defined(__AVX2__)
            return true;
#elif defined(TESS_CLASSIFY_AVX2)
            static const bool has = [] {
                __builtin_cpu_init();
                return __builtin_cpu_supports("avx2") != 0;
            }();
            return has;
#else
            return false;
#endif
    }
    return false;
}

ClassForm BestClassForm() {
    static const ClassForm best = HasClassForm(ClassForm::Blocks32)   ? ClassForm::Blocks32
                                  : HasClassForm(ClassForm::Blocks16) ? ClassForm::Blocks16
                                                                      : ClassForm::Plain;
    return best;
}

void ClassifyBytesAs(ClassForm form, std::string_view bytes, ByteClasses& classes) {
    switch (form) {
#if defined(TESS_CLASSIFY_AVX2)
        case ClassForm::Blocks32: ClassifyBlocksAvx2<false>(bytes, classes, nullptr); return;
#endif
#if defined(__SSE2__)
        case ClassForm::Blocks16: ClassifyBlocks<false>(bytes, classes, nullptr); return;
#endif
        default: ClassifyPlain(bytes, classes, nullptr);
    }
}

void ClassifyBufferAs(ClassForm form, std::string_view bytes, ByteClasses& classes,
                      std::vector<LineMarks>& marks) {
    const std::size_t blocks = (bytes.size() + 63) / 64;
    switch (form) {
#if defined(TESS_CLASSIFY_AVX2)
        case ClassForm::Blocks32:
            marks.resize(blocks + 2);
            marks[blocks] = marks[blocks + 1] = LineMarks{};
            ClassifyBlocksAvx2<true>(bytes, classes, marks.data());
            return;
#endif
#if defined(__SSE2__)
        case ClassForm::Blocks16:
            marks.resize(blocks + 2);
            marks[blocks] = marks[blocks + 1] = LineMarks{};
            ClassifyBlocks<true>(bytes, classes, marks.data());
            return;
#endif
        default: ClassifyPlain(bytes, classes, &marks);
    }
}

void ClassifyBytes(std::string_view bytes, ByteClasses& classes) {
    ClassifyBytesAs(BestClassForm(), bytes, classes);
}

void ClassifyBuffer(std::string_view bytes, ByteClasses& classes, std::vector<LineMarks>& marks) {
    ClassifyBufferAs(BestClassForm(), bytes, classes, marks);
}

// The delimiters and keyword ends of line[begin, begin + size) as the classes of a copy of it
// that starts at 0: bits moved, not bytes classified again. The rare bytes are not looked at
// again.
void RebaseClasses(const ByteClasses& line, std::size_t begin, std::size_t size,
                   ByteClasses& copy) {
    SizeBlocks(copy, size);
    const std::size_t offset = begin % 64;
    const ByteBlock* from = line.Blocks.data() + begin / 64;
    const std::size_t lastIn = line.Blocks.size();  // blocks of the line, past which none is read
    const std::size_t firstIn = begin / 64;
    for (std::size_t index = 0; index * 64 < size; ++index) {
        if (index % kBlocksBetweenBreakLooks == kBlocksBetweenBreakLooks - 1) CheckBreak();
        ByteBlock block = from[index];
        if (offset != 0) {
            block.Delimiters >>= offset;
            block.KeywordEnds >>= offset;
            if (firstIn + index + 1 < lastIn) {
                block.Delimiters |= from[index + 1].Delimiters << (64 - offset);
                block.KeywordEnds |= from[index + 1].KeywordEnds << (64 - offset);
            }
        }
        const std::size_t left = size - index * 64;
        if (left < 64) {
            const std::uint64_t kept = (std::uint64_t{1} << left) - 1;
            block.Delimiters &= kept;
            block.KeywordEnds &= kept;
        }
        copy.Blocks[index] = {block.Delimiters, block.KeywordEnds, 0};
    }
}

}  // namespace tess
