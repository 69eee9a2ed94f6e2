#include "analysis/byte_classes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
// The class masks of 16 bytes, and where the letters before a keyword's blank are.
struct Block16 {
    unsigned Delimiters, Blanks, Tabs, KeywordLetters, LetterM, Rare, Stops;
};

// Whether each byte lies in [low, low + span], as 0xFF bytes.
[[gnu::always_inline]] inline __m128i InRange(__m128i bytes, char low, char span) {
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
}

template <bool kStops>
[[gnu::always_inline]] inline Block16 ClassifyBlock(__m128i bytes) {
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i apostrophe = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''));
    const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const __m128i tab = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'));
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));  // letters to lower case
    const __m128i letterM = _mm_cmpeq_epi8(folded, _mm_set1_epi8('m'));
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
    const __m128i quotes = _mm_or_si128(quote, apostrophe);
    const __m128i rare = _mm_or_si128(quotes, bytes);
    unsigned stops = 0;
    if constexpr (kStops) {
        stops = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(26))))));
    }
    return {~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(name, bytes))) & 0xFFFFu,
            static_cast<unsigned>(_mm_movemask_epi8(blank)),
            static_cast<unsigned>(_mm_movemask_epi8(tab)),
            static_cast<unsigned>(_mm_movemask_epi8(keywordLetters)),
            static_cast<unsigned>(_mm_movemask_epi8(letterM)),
            static_cast<unsigned>(_mm_movemask_epi8(rare)),
            stops};
}
#endif

}  // namespace

namespace {

bool IsLineStop(char c) { return c == '\0' || c == '\n' || c == '\r' || c == 26; }

void ClassifyPlain(std::string_view bytes, ByteClasses& classes,
                   std::vector<std::uint64_t>* stops) {
    SizeBlocks(classes, bytes.size());
    std::fill(classes.Blocks.begin(), classes.Blocks.end(), ByteBlock{0, 0, 0});
    if (stops != nullptr) stops->assign(classes.Blocks.size(), 0);
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        const char c = bytes[j];
        const std::uint64_t bit = std::uint64_t{1} << (j % 64);
        ByteBlock& block = classes.Blocks[j / 64];
        if (IsDelimiter(c)) block.Delimiters |= bit;
        if (c == ' ' && j > 0 && IsKeywordLetter(bytes[j - 1])) block.KeywordEnds |= bit;
        const bool afterM = IsBlankOrTab(c) && j > 0 && FoldCase(bytes[j - 1]) == 'M';
        if (c == '"' || c == '\'' || afterM || static_cast<unsigned char>(c) >= 128)
            block.Rare |= bit;
        if (stops != nullptr && IsLineStop(c)) (*stops)[j / 64] |= bit;
    }
}

}  // namespace

void ClassifyBytesPlain(std::string_view bytes, ByteClasses& classes) {
    ClassifyPlain(bytes, classes, nullptr);
}

void ClassifyBufferPlain(std::string_view bytes, ByteClasses& classes,
                         std::vector<std::uint64_t>& stops) {
    ClassifyPlain(bytes, classes, &stops);
}

bool ClassifiesInBlocks() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

#if defined(__SSE2__)
namespace {

// The masks of 64 bytes, and with kStops their line stops; the carries: whether a keyword
// letter, or an M, ended the previous block.
template <bool kStops>
[[gnu::always_inline]] inline ByteBlock ClassifyBlock64(const char* bytes,
                                                        std::uint64_t& letterCarry,
                                                        std::uint64_t& mCarry,
                                                        std::uint64_t& stops) {
    std::uint64_t masks[7] = {};
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const Block16 found = ClassifyBlock<kStops>(block);
        const unsigned shift = 16 * part;
        masks[0] |= std::uint64_t{found.Delimiters} << shift;
        masks[1] |= std::uint64_t{found.Blanks} << shift;
        masks[2] |= std::uint64_t{found.KeywordLetters} << shift;
        masks[3] |= std::uint64_t{found.LetterM} << shift;
        masks[4] |= std::uint64_t{found.Rare} << shift;
        masks[5] |= std::uint64_t{found.Tabs} << shift;
        if constexpr (kStops) masks[6] |= std::uint64_t{found.Stops} << shift;
    }
    const std::uint64_t keywordEnds = masks[1] & ((masks[2] << 1) | letterCarry);
    const std::uint64_t remEnds = (masks[1] | masks[5]) & ((masks[3] << 1) | mCarry);
    letterCarry = masks[2] >> 63;
    mCarry = masks[3] >> 63;
    stops = masks[6];
    return {masks[0], keywordEnds, masks[4] | remEnds};
}

template <bool kStops>
void ClassifyBlocks(std::string_view bytes, ByteClasses& classes, std::uint64_t* stops) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    SizeBlocks(classes, size);
    std::uint64_t letterCarry = 0;
    std::uint64_t mCarry = 0;
    std::uint64_t blockStops = 0;
    const std::size_t whole = size / 64;
    ByteBlock* blocks = classes.Blocks.data();
    for (std::size_t index = 0; index < whole; ++index) {
        blocks[index] = ClassifyBlock64<kStops>(data + 64 * index, letterCarry, mCarry, blockStops);
        if constexpr (kStops) stops[index] = blockStops;
        if (index % kBlocksBetweenBreakLooks == kBlocksBetweenBreakLooks - 1) CheckBreak();
    }
    if (size % 64 != 0) {
        // The last bytes in a block of their own: nothing past the end of the text is read,
        // and the zero bytes after it, no name characters and no line stops, are taken out of
        // the delimiters and the stops.
        alignas(16) char tail[64] = {};
        std::memcpy(tail, data + 64 * whole, size % 64);
        ByteBlock& last = blocks[whole];
        last = ClassifyBlock64<kStops>(tail, letterCarry, mCarry, blockStops);
        const std::uint64_t kept = (std::uint64_t{1} << (size % 64)) - 1;
        last.Delimiters &= kept;
        if constexpr (kStops) stops[whole] = blockStops & kept;
    }
}

}  // namespace
#endif

void ClassifyBytes(std::string_view bytes, ByteClasses& classes) {
#if defined(__SSE2__)
    ClassifyBlocks<false>(bytes, classes, nullptr);
#else
    ClassifyBytesPlain(bytes, classes);
#endif
}

void ClassifyBuffer(std::string_view bytes, ByteClasses& classes,
                    std::vector<std::uint64_t>& stops) {
#if defined(__SSE2__)
    stops.resize((bytes.size() + 63) / 64);
    ClassifyBlocks<true>(bytes, classes, stops.data());
#else
    ClassifyBufferPlain(bytes, classes, stops);
#endif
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
