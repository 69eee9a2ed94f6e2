/*
 * Checks a classifier that turns text into bit masks, 64 bytes to a block, with byte p at bit p %
 * 64 of block p / 64. A table of hand-counted positions fixes what the three masks mean, for each
 * form the machine has. Generated text then holds those forms to the plain one, and the line marks
 * to a loop written out here. The last tests move part of a line's masks to start at 0 and search
 * a mask for its next set bit. Many results go into prefilled or reused objects, so that leftover
 * bits show as failures.
 */
#include "analysis/byte_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tess {
namespace {

// The positions whose bit is set in one mask of the classes.
std::vector<std::size_t> Marked(const ByteClasses& classes, std::uint64_t ByteBlock::*member) {
    std::vector<std::size_t> at;
    // NextMarked gives the limit when no bit is left, which ends the loop. After a mark on the
    // last byte the search starts at Size itself, so a start equal to the limit has to be allowed.
    for (std::size_t p = NextMarked(classes, member, 0, classes.Size); p < classes.Size;
         p = NextMarked(classes, member, p + 1, classes.Size))
        at.push_back(p);
    return at;
}

// The forms this build and processor have.
std::vector<ClassForm> Forms() {
    // A form the machine lacks is left out without a failure, so the tests that loop over this
    // list cover only what can run here.
    std::vector<ClassForm> forms;
    for (const ClassForm form : {ClassForm::Plain, ClassForm::Blocks16, ClassForm::Blocks32}) {
        if (HasClassForm(form)) forms.push_back(form);
    }
    return forms;
}

// The expected positions are byte offsets in ascending order, because Marked collects them that
// way and the vectors are compared whole.
struct ClassCase {
    const char* What;
    std::string Bytes;
    std::vector<std::size_t> Delimiters, KeywordEnds, Rare;
};

// The filler x is in none of the three classes, so only the bytes of then can be marked. They
// start at offset n: Pad(15, "\"") puts the quote at 15, the last byte of the first 16-byte part.
std::string Pad(std::size_t n, const std::string& then = "") { return std::string(n, 'x') + then; }

// The classes at the edges of the 16-byte parts and of the 64-byte blocks, and in the tail of
// a text that ends inside a block, where the blocked form reads differently from the rest.
TEST(ByteClasses, ClassesAtBlockEdges) {
    // A keyword end is marked at the blank, not at the letter: Pad(12, "CALL") has its last L at
    // 15, so the blank at 16 is in both Delimiters and KeywordEnds. Bytes from 128 up are Rare
    // without being delimiters, and a blank or tab is Rare only straight after an M of either
    // case.
    const std::vector<ClassCase> cases = {
        {"empty", "", {}, {}, {}},
        {"bytes that cannot be part of a name, then name characters",
         " -)(%!#&@$:\t\",='\r\n\x1a;*+<>?[]\\^`{|}~\x01\x7f/"
         "aZz09._\x80\xff",
         {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
          19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36},
         {},
         {12, 15, 44, 45}},
        {"quote and comment mark at a part's edges",
         Pad(15, "\"") + "'" + Pad(30),
         {15, 16},
         {},
         {15, 16}},
        {"a tab after M, where a REM can end too", "REM\tX rem\t", {3, 5, 9}, {}, {3, 9}},
        {"a blank after M, where a REM can end, across a part's and a block's edge",
         Pad(15, "m") + " " + Pad(46, "M") + " M" + Pad(1, " "),
         {16, 64, 67},
         {},
         {16, 64}},
        {"the last byte of a block and the first of the next",
         Pad(63, "'") + "\"" + Pad(1),
         {63, 64},
         {},
         {63, 64}},
        {"a text of exactly one block", Pad(63, " "), {63}, {}, {}},
        {"a tail of one byte", Pad(64, "-"), {64}, {}, {}},
        {"a tail of 15 bytes past two blocks", Pad(128) + Pad(14, ":"), {142}, {}, {}},
        {"bytes from 128 up", Pad(15) + "\x80\xff" + Pad(46) + "\xfc\x13", {64}, {}, {15, 16, 63}},
        {"keyword letter and its blank across a part's edge",
         Pad(12, "CALL") + " X",
         {16},
         {16},
         {}},
        {"across a block's edge", Pad(60, "gosub") + " 1", {65}, {65}, {}},
        {"each keyword letter in either case",
         "b l s n B L S N ",
         {1, 3, 5, 7, 9, 11, 13, 15},
         {1, 3, 5, 7, 9, 11, 13, 15},
         {}},
        {"no letter before the blank, or another letter", "1 x  A ", {1, 3, 4, 6}, {}, {}},
        {"a tab ends no keyword", "SUB\tX", {3}, {}, {}},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.What);
        for (const ClassForm form : Forms()) {
            const int f = static_cast<int>(form);
            ByteClasses classes;
            classes.Blocks.assign(5, ByteBlock{~0ull, ~0ull, ~0ull});  // stale bits must go
            ClassifyBytesAs(form, c.Bytes, classes);
            EXPECT_EQ(classes.Size, c.Bytes.size());
            EXPECT_EQ(Marked(classes, &ByteBlock::Delimiters), c.Delimiters) << f;
            EXPECT_EQ(Marked(classes, &ByteBlock::KeywordEnds), c.KeywordEnds) << f;
            EXPECT_EQ(Marked(classes, &ByteBlock::Rare), c.Rare) << f;
            for (const ByteBlock& block : classes.Blocks) {
                // Only the last block can reach past the text, and not when the length is a
                // multiple of 64: the shift would then be 0 and the mask would cover a full
                // block's real bits. For 143 bytes, 143 % 64 is 15, so bits 15 to 63 must be
                // clear.
                if (&block != &classes.Blocks.back() || c.Bytes.size() % 64 == 0) continue;
                const std::uint64_t past = ~std::uint64_t{0} << (c.Bytes.size() % 64);
                EXPECT_EQ((block.Delimiters | block.KeywordEnds | block.Rare) & past, 0u)
                    << "bits past the end";
            }
        }
    }
}

// Every form against the byte-by-byte one, and the line marks against their definition, on
// every byte value, at every length up to three blocks and a bit, starting anywhere in a
// buffer.
TEST(ByteClasses, EveryFormAgrees) {
    std::string bytes;
    // A fixed seed gives the same text on every run, so a failure can be repeated. The choices
    // come from the upper bits because the low bits of such a generator repeat after short cycles.
    std::uint32_t seed = 7;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int pick = static_cast<int>(seed >> 24);
        // Mostly the bytes the classes are about, so that every class is met often.
        static const char kOften[] =
            " -)(%!#&@$:\t\"'mMbBlLsSnN\x80\xfc._09aZz`{@[/=\r\n\x1a"
            "\0";
        // The - 1 drops only the terminator the compiler adds; the NUL written out in the literal
        // stays among the choices.
        bytes += pick < 160 ? kOften[pick % (sizeof kOften - 1)] : static_cast<char>(seed >> 8);
    }
#if defined(__SSE2__)
    // Since Forms leaves out what is missing, these checks keep the test from passing with the
    // plain form compared to itself alone.
    EXPECT_TRUE(ClassifiesInBlocks()) << "built for SSE2, the blocked form should be the SIMD one";
    EXPECT_TRUE(HasClassForm(ClassForm::Blocks16));
#endif
#if defined(__x86_64__) && defined(__GNUC__)
    // AVX2 depends on the processor as well as the build, so the expected answer is asked for at
    // run time.
    EXPECT_EQ(HasClassForm(ClassForm::Blocks32), __builtin_cpu_supports("avx2") != 0);
#endif
    EXPECT_TRUE(HasClassForm(BestClassForm()));
    ByteClasses plain;
    ByteClasses classes;
    ByteClasses buffer;
    std::vector<LineMarks> marks;
    for (const ClassForm form : Forms()) {
        SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
        marks.assign(9, LineMarks{~0ull, ~0ull, ~0ull, ~0ull, ~0ull});  // stale bits must go
        // The ten starts lie 217 bytes apart, which puts them at ten different offsets modulo 16.
        // The last slice ends by 1953 + 200, well inside the 4096 bytes.
        for (std::size_t start = 0; start < 70; start += 7) {
            for (std::size_t length = 0; length <= 200; ++length) {
                // The view is cut from a longer buffer, so ordinary text follows its end. A form
                // that reads a whole part there must mask off what lies beyond length.
                const std::string_view text = std::string_view(bytes).substr(start * 31, length);
                ClassifyBytesPlain(text, plain);
                ClassifyBytesAs(form, text, classes);
                ClassifyBufferAs(form, text, buffer, marks);
                // The sizes are asserted, not just expected, because the loops below index these
                // vectors by them.
                ASSERT_EQ(classes.Blocks.size(), plain.Blocks.size());
                ASSERT_EQ(buffer.Blocks.size(), plain.Blocks.size());
                ASSERT_EQ(marks.size(), plain.Blocks.size() + 2) << "and two all clear";
                for (std::size_t k = 0; k < plain.Blocks.size(); ++k) {
                    for (const ByteClasses* other : {&classes, &buffer}) {
                        ASSERT_EQ(other->Blocks[k].Delimiters, plain.Blocks[k].Delimiters)
                            << start << " " << length << " block " << k;
                        ASSERT_EQ(other->Blocks[k].KeywordEnds, plain.Blocks[k].KeywordEnds)
                            << start << " " << length << " block " << k;
                        ASSERT_EQ(other->Blocks[k].Rare, plain.Blocks[k].Rare)
                            << start << " " << length << " block " << k;
                    }
                }
                // The marks, byte by byte as they are defined.
                LineMarks want[6] = {};
                // The longest text, 200 bytes, takes four blocks, and marks has two more, hence
                // six entries in want. The entries past the text stay zero and so check that the
                // extra ones are clear.
                for (std::size_t j = 0; j < text.size(); ++j) {
                    const char c = text[j];
                    const std::uint64_t bit = std::uint64_t{1} << (j % 64);
                    LineMarks& w = want[j / 64];
                    // The first byte has no predecessor, even when the buffer holds an M just
                    // before the slice. At j = 64 the letter looked at is in the previous block,
                    // so the forms must carry it across.
                    const bool afterM = j > 0 && (text[j - 1] | 0x20) == 'm';
                    if (c == '\0' || c == '\r' || c == '\n' || c == 26) w.Stops |= bit;
                    if (c == ' ') w.Blanks |= bit;
                    if (c == '"') w.Quotes |= bit;
                    if (c == '\'' || ((c == ' ' || c == '\t') && afterM)) w.Comments |= bit;
                    if (static_cast<unsigned char>(c) >= 128) w.High |= bit;
                }
                for (std::size_t k = 0; k < marks.size(); ++k) {
                    const LineMarks& g = marks[k];
                    const LineMarks& w = want[k];
                    SCOPED_TRACE(std::to_string(start) + " " + std::to_string(length) + " block " +
                                 std::to_string(k));
                    ASSERT_EQ(g.Stops, w.Stops);
                    ASSERT_EQ(g.Blanks, w.Blanks);
                    ASSERT_EQ(g.Quotes, w.Quotes);
                    ASSERT_EQ(g.Comments, w.Comments);
                    ASSERT_EQ(g.High, w.High);
                }
            }
        }
    }
}

// A piece of a line's classes moved to start at 0: every bit is the line's bit at the same
// byte, none past the piece, from any start and of any length, across block edges.
TEST(ByteClasses, RebasedClassesAreTheLinesOwn) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "CALL X:SUB Y "[i % 13];
    ByteClasses line;
    ClassifyBytes(text, line);
    ByteClasses copy;
    copy.Blocks.assign(8, ByteBlock{~0ull, ~0ull, ~0ull});  // stale bits must go
    const auto bit = [](const ByteClasses& classes, std::uint64_t ByteBlock::*member,
                        std::size_t at) {
        return (classes.Blocks[at / 64].*member >> at % 64) & 1;
    };
    for (std::size_t begin = 0; begin <= text.size(); begin += 5) {
        // Each length up to 140, past two block edges, is tried; after that steps of 37 keep the
        // number of rounds down.
        for (std::size_t size = 0; begin + size <= text.size(); size += size < 140 ? 1 : 37) {
            RebaseClasses(line, begin, size, copy);
            ASSERT_EQ(copy.Size, size);
            ASSERT_EQ(copy.Blocks.size(), (size + 63) / 64);
            // Runs to the end of the last block rather than to size, so that bits past the piece
            // are checked too: a piece of 70 bytes has bits 70 to 127 tested for zero.
            for (std::size_t at = 0; at < copy.Blocks.size() * 64; ++at) {
                for (const auto member : {&ByteBlock::Delimiters, &ByteBlock::KeywordEnds}) {
                    // The line's context is kept. With begin at 30 the piece starts on the blank
                    // after a CALL, and its bit 0 stays a keyword end although the L lies outside
                    // the piece.
                    const std::uint64_t want = at < size ? bit(line, member, begin + at) : 0;
                    ASSERT_EQ(bit(copy, member, at), want) << begin << " " << size << " " << at;
                }
                // The text has no quote, apostrophe, M or byte from 128 up, so the line has no
                // Rare bits and the ones prefilled in copy must be gone.
                ASSERT_EQ(bit(copy, &ByteBlock::Rare, at), 0u);
            }
        }
    }
}

TEST(ByteClasses, NextMarkedStopsAtTheLimit) {
    ByteClasses classes;
    ClassifyBytes(Pad(63, " ") + Pad(64, " ") + Pad(10), classes);  // blanks at 63 and 128
    const auto next = [&](std::size_t from, std::size_t limit) {
        return NextMarked(classes, &ByteBlock::Delimiters, from, limit);
    };
    EXPECT_EQ(next(0, classes.Size), 63u);
    // The search includes the byte it starts from, so a caller moving on from a mark passes that
    // position plus one.
    EXPECT_EQ(next(63, classes.Size), 63u);
    EXPECT_EQ(next(64, classes.Size), 128u);
    EXPECT_EQ(next(64, 128), 128u) << "none before the limit";
    // The limit is exclusive: the 63 here is the limit handed back, not the blank at 63. A caller
    // tells the two apart by testing whether the result is below the limit.
    EXPECT_EQ(next(0, 63), 63u);
    EXPECT_EQ(next(129, classes.Size), classes.Size);
    EXPECT_EQ(next(classes.Size, classes.Size), classes.Size);
}

}  // namespace
}  // namespace tess
