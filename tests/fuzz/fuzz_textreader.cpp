// The DOS text reader of the POSIX host on any bytes, against the line rules written out
// plainly: CR ends a line and swallows an LF right after it, a lone LF ends a line, NUL bytes
// are dropped, byte 26 ends the text, the last line needs no line end, and AtEnd looks one
// byte ahead (a file holding only NUL bytes is one empty line).
//
// Lines are read with ReadLine or, when bit 0 of byte 0 is set, as views (ReadLineView), which
// point into the reader's buffer (Buffered) or into the caller's storage, and must read the
// same. When bit 2 is set, the lines that lie whole in the buffer are taken first, before each
// line read, as the scan takes them: found in Unread() up to the first NUL, byte 26 or the
// buffer's end, and passed over with Pass. Input: byte 0 also chooses how much filler goes in front
// of the rest: below 0xE0 none; from 0xE0 enough to bring the rest to within 3 bytes of a 4 KiB or
// 256 KiB read boundary (the page size, a multiple of the reader's 64 KiB buffer), so that a CR LF
// or a NUL can fall across two reads. The rest is the file. Fillers are kept rare because a quarter
// megabyte per input is slow to fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/tempdir.h"
#include "platform/platform.h"

namespace {

// Not instrumented for coverage: only the reader's branches should steer the fuzzer, and a
// quarter megabyte of filler is scanned here for every input that has one.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
std::vector<std::string>
ReferenceLines(const std::string& bytes) {
    std::vector<std::string> lines;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end && *p != 26) {
        std::string line;
        for (;;) {
            const char* run = p;
            while (p < end && *p != '\0' && *p != '\n' && *p != '\r' && *p != 26) ++p;
            line.append(run, p);
            if (p == end || *p == 26) break;
            const char c = *p++;
            if (c == '\0') continue;
            if (c == '\r' && p < end && *p == '\n') ++p;
            break;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The lines that lie whole in the reader's unread bytes, taken and passed over.
void TakeBuffered(tess::TextReader& reader, std::vector<std::string>& lines) {
    const std::string_view unread = reader.Unread();
    const std::string_view buffer = reader.Buffered();
    if (unread.empty()) return;
    if (unread.data() < buffer.data() ||
        unread.data() + unread.size() != buffer.data() + buffer.size()) {
        std::fprintf(stderr, "Unread() is not the end of the buffer\n");
        std::abort();
    }
    std::size_t at = 0;
    bool afterCr = false;
    for (;;) {
        const std::size_t stop = unread.find_first_of(std::string_view("\r\n\0\x1a", 4), at);
        if (stop == std::string_view::npos || unread[stop] == '\0' || unread[stop] == 26) break;
        lines.emplace_back(unread.substr(at, stop - at));
        at = stop + 1;
        if (unread[stop] == '\r') {
            if (at == unread.size()) {
                afterCr = true;
            } else if (unread[at] == '\n') {
                ++at;
            }
        }
    }
    reader.Pass(at, afterCr);
}

// Made by LLVMFuzzerInitialize, after the replay driver has made its paths absolute; removed
// at exit.
std::unique_ptr<tess::test::TempDir> directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    directory = std::make_unique<tess::test::TempDir>();  // entered; the file below lives there
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string bytes;
    if (data[0] >= 0xE0) {
        const std::size_t boundary = data[0] >= 0xF0 ? 262144 : 4096;
        bytes.assign(boundary - (data[0] & 3), 'x');  // the rest starts up to 3 bytes before it
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::ofstream out("FUZZ.TXT", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }

    const std::vector<std::string> want = ReferenceLines(bytes);
    std::vector<std::string> got;
    auto reader = tess::Host().OpenText("fuzz.txt");
    // AtEnd only looks: asking twice must change nothing.
    const bool views = (data[0] & 1) != 0;
    const bool takes = (data[0] & 4) != 0;
    std::string storage;
    for (;;) {
        if (takes) TakeBuffered(*reader, got);
        if (reader->AtEnd() || reader->AtEnd()) break;
        if (views) {
            bool refilled = false;
            const std::string_view line = reader->ReadLineView(storage, refilled);
            const std::string_view buffer = reader->Buffered();
            const auto at = reinterpret_cast<std::uintptr_t>(line.data());
            const auto from = reinterpret_cast<std::uintptr_t>(buffer.data());
            const bool inBuffer = at >= from && at + line.size() <= from + buffer.size();
            if (line.data() != storage.data() && !inBuffer) {
                std::fprintf(stderr, "line %zu: a view neither into the buffer nor into storage\n",
                             got.size() + 1);
                std::abort();
            }
            got.emplace_back(line);
        } else {
            got.push_back(reader->ReadLine());
        }
        if (got.size() > want.size() + 1) break;  // a reader that never ends
    }
    if (got != want) {
        std::fprintf(stderr, "read %zu lines, the rules give %zu\n", got.size(), want.size());
        for (std::size_t i = 0; i < got.size() || i < want.size(); ++i) {
            const std::string g = i < got.size() ? got[i] : "(none)";
            const std::string w = i < want.size() ? want[i] : "(none)";
            if (g != w) {
                std::fprintf(stderr, "first difference at line %zu: read %zu bytes, want %zu\n",
                             i + 1, g.size(), w.size());
                break;
            }
        }
        std::abort();
    }
    if (!reader->ReadLine().empty() || !reader->AtEnd()) {
        std::fprintf(stderr, "a read at the end gave text, or the end went away\n");
        std::abort();
    }
    return 0;
}
