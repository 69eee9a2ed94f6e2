// The DOS line reader's views: a line that lies whole in the reader's 64 KiB buffer is a view
// into it, any other (across a refill, or with a NUL dropped) is put together in the caller's
// storage; a CR at the end of one buffer and its LF at the start of the next are one line end;
// and the reader says when it fetched new bytes, so that keys are looked for once per buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/memory_files.h"
#include "platform/fake.h"

namespace tess {
namespace {

constexpr std::size_t kBuffer = 64 * 1024;

struct Read {
    std::string Text;
    bool InBuffer;
    bool Refilled;
};

std::vector<Read> ReadViews(const std::string& bytes) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    test::PutFile(fake.UseMemoryDisk(), "F.TXT", bytes);
    const std::unique_ptr<TextReader> reader = fake.OpenText("F.TXT");
    std::vector<Read> lines;
    std::string storage;
    while (!reader->AtEnd()) {
        bool refilled = false;
        const std::string_view line = reader->ReadLineView(storage, refilled);
        const std::string_view buffer = reader->Buffered();
        const auto at = reinterpret_cast<std::uintptr_t>(line.data());
        const auto from = reinterpret_cast<std::uintptr_t>(buffer.data());
        const bool inBuffer = at >= from && at + line.size() <= from + buffer.size();
        EXPECT_TRUE(inBuffer || line.data() == storage.data()) << lines.size();
        lines.push_back({std::string(line), inBuffer && line.data() != storage.data(), refilled});
    }
    return lines;
}

TEST(DosLineReader, ViewsIntoTheBufferAndLinesPutTogether) {
    const std::string first(kBuffer - 1, 'x');  // its CR is the buffer's last byte
    const std::vector<Read> split = ReadViews(first + "\r\nNEXT\r\nLAST");
    ASSERT_EQ(split.size(), 3u) << "the LF in the next buffer belongs to the CR";
    EXPECT_EQ(split[0].Text, first);
    EXPECT_TRUE(split[0].InBuffer);
    EXPECT_TRUE(split[0].Refilled) << "the first buffer";
    EXPECT_EQ(split[1].Text, "NEXT");
    EXPECT_TRUE(split[1].Refilled) << "a new buffer since the line before";
    EXPECT_EQ(split[2].Text, "LAST");
    EXPECT_FALSE(split[2].Refilled);

    const std::string nul(1, '\0');
    const std::string across = std::string(kBuffer - 3, 'y') + "\r\nCALL\r\n";  // CALL in both
    const std::vector<Read> crossing = ReadViews(across + "A" + nul + "B\r\n" + nul);
    ASSERT_EQ(crossing.size(), 4u);
    EXPECT_EQ(crossing[1].Text, "CALL");
    EXPECT_FALSE(crossing[1].InBuffer) << "put together across the refill";
    EXPECT_EQ(crossing[2].Text, "AB");
    EXPECT_FALSE(crossing[2].InBuffer) << "its NUL dropped in storage";
    EXPECT_EQ(crossing[3].Text, "") << "a NUL alone is an empty last line";

    const std::vector<Read> dropped = ReadViews("A" + nul + "B\r\nC\r\n");
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].Text, "AB");
    EXPECT_FALSE(dropped[0].InBuffer) << "the NUL is dropped in storage";
    EXPECT_EQ(dropped[1].Text, "C");
    EXPECT_TRUE(dropped[1].InBuffer);
}

// Lines taken from Unread() by the caller, as the scan takes them, up to the first NUL, byte
// 26 or the buffer's end, then passed over; every other line read by the reader.
std::vector<std::string> TakeAndRead(const std::string& bytes, std::size_t& taken) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    test::PutFile(fake.UseMemoryDisk(), "F.TXT", bytes);
    const std::unique_ptr<TextReader> reader = fake.OpenText("F.TXT");
    std::vector<std::string> lines;
    std::string storage;
    taken = 0;
    EXPECT_TRUE(reader->Unread().empty()) << "nothing fetched yet";
    for (;;) {
        const std::string_view unread = reader->Unread();
        const std::string_view buffer = reader->Buffered();
        EXPECT_TRUE(unread.empty() ||
                    unread.data() + unread.size() == buffer.data() + buffer.size());
        std::size_t at = 0;
        bool afterCr = false;
        for (;;) {
            const std::size_t stop = unread.find_first_of(std::string_view("\r\n\0\x1a", 4), at);
            if (stop == std::string_view::npos || unread[stop] == '\0' || unread[stop] == 26) break;
            lines.emplace_back(unread.substr(at, stop - at));
            ++taken;
            at = stop + 1;
            if (unread[stop] == '\r') {
                if (at == unread.size()) {
                    afterCr = true;
                } else if (unread[at] == '\n') {
                    ++at;
                }
            }
        }
        reader->Pass(at, afterCr);
        if (reader->AtEnd()) break;
        if (at == unread.size()) {
            EXPECT_TRUE(reader->Unread().empty()) << "the bytes of a refill not told yet";
        }
        bool refilled = false;
        lines.emplace_back(reader->ReadLineView(storage, refilled));
    }
    return lines;
}

// The caller that takes the lines lying whole in the buffer and the reader, which reads the
// others, read every line once between them: a CR taken at the buffer's end keeps its LF in
// the next buffer, and the bytes of a refill are not given out before ReadLineView tells of it.
TEST(DosLineReader, LinesTakenFromTheBufferAndLinesReadAgree) {
    const std::string nul(1, '\0');
    const std::string lines = "A\r\nB\rC\nD\r\n";
    const struct {
        const char* What;
        std::string Bytes;
        std::size_t MostRead;  // lines that the reader reads itself, at most
    } cases[] = {
        {"short lines", "FIRST\r\n" + lines + lines + "LAST", 2},
        {"a lone CR as the buffer's last byte",
         "FIRST\r\n" + std::string(kBuffer - 8, 'x') + "\rNEXT\r\n", 2},
        {"a CR LF as the buffer's last bytes",
         "FIRST\r\n" + std::string(kBuffer - 9, 'x') + "\r\nNEXT\r\n", 2},
        {"a CR LF across the buffer's end",
         "FIRST\r\n" + std::string(kBuffer - 8, 'x') + "\r\nNEXT", 3},
        {"NUL bytes", "FIRST\r\nA" + nul + "B\r\n" + nul + "\r\n" + lines, 4},
        {"byte 26", "FIRST\r\n" + lines + "\x1aHIDDEN\r\n", 1},
        {"byte 26 in a line", "FIRST\r\n" + lines + "TAIL\x1aHIDDEN\r\n", 2},
        {"empty lines", "\r\n\r\n\n\r\r\n\r", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::string> want;
        {
            FakePlatform fake;
            FakeHostScope scope(fake);
            test::PutFile(fake.UseMemoryDisk(), "F.TXT", c.Bytes);
            const std::unique_ptr<TextReader> reader = fake.OpenText("F.TXT");
            while (!reader->AtEnd()) want.push_back(reader->ReadLine());
        }
        std::size_t taken = 0;
        const std::vector<std::string> got = TakeAndRead(c.Bytes, taken);
        EXPECT_EQ(got, want);
        EXPECT_LE(got.size() - taken, c.MostRead) << "lines left to the reader";
    }
}

TEST(DosLineReader, ByteTwentySixEndsTheTextAtABufferEdge) {
    const std::vector<Read> lines = ReadViews(std::string(kBuffer, 'z') + "\x1aHIDDEN\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text.size(), kBuffer);
}

// The callers look for a Break between lines; a line of megabytes, a run of NUL bytes (which
// is no line at all) or a flood of empty lines must not hold the run. A Break or termination
// signal that waits is seen after the next megabyte read, and the reading stops there.
TEST(DosLineReader, AWaitingBreakStopsTheReadingAfterAMegabyte) {
    constexpr std::size_t kMiB = 1024 * 1024;
    const struct {
        const char* Name;
        std::string Bytes;
        std::size_t Lines;  // read whole when nothing waits
    } cases[] = {
        {"nulRun", std::string(3 * kMiB, '\0') + "A\r\n", 1},
        {"longLine", std::string(3 * kMiB, 'x') + "\r\nB\r\n", 2},
        {"emptyLines",
         [] {
             std::string lines;
             for (std::size_t i = 0; i < 3 * kMiB / 2; ++i) lines += "\r\n";
             return lines;
         }(),
         3 * kMiB / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const int asked : {0, 1, 2}) {  // nothing, a Break, SIGTERM
            FakePlatform fake;
            FakeHostScope scope(fake);
            test::PutFile(fake.UseMemoryDisk(), "F.TXT", c.Bytes);
            const std::unique_ptr<TextReader> reader = fake.OpenText("F.TXT");
            if (asked == 1) fake.RaiseBreak();
            if (asked == 2) fake.SetTerminationSignal(15);
            std::size_t lines = 0;
            std::size_t bytes = 0;
            bool interrupted = false;
            try {
                while (!reader->AtEnd()) {
                    bytes += reader->ReadLine().size() + 2;
                    ++lines;
                }
            } catch (const ReadInterrupted&) {
                interrupted = true;
            }
            if (asked == 0) {
                EXPECT_FALSE(interrupted);
                EXPECT_EQ(lines, c.Lines);
                continue;
            }
            EXPECT_TRUE(interrupted) << asked;
            EXPECT_LE(bytes, kMiB) << "read on past the first megabyte";
            if (asked == 1) {
                EXPECT_TRUE(fake.BreakPressed()) << "the Break is left to its check";
            }
        }
    }
}

}  // namespace
}  // namespace tess
