// RecognizeLine against a plain reference of the recognition (fuzz_reference.h): the literals
// blanked, the four keyword passes, declarations, definitions, aliases, the blanking of each
// name, and the bare uses with the whole-word test and the assignment rule, each written as
// the steps read, with no shortcut. The tool's recognition reads the line through the classes
// of its bytes, 64 to a block, folds case only where it compares a word, and looks words up in
// a hash of the names not yet used; any difference in ProcTable, ProcCount or the usage
// columns, or in the way a line ends the run, is a finding.
//
// Input: lines (LF or CR ends one), prepared as ScanModules prepares them: comment cut,
// leading blanks gone; include and fast-load lines are left out. The tool gets the code in
// the case it was written in, the reference its upper-case form. A line that starts with
// byte 29 belongs to the second module. A line that then starts with byte 30 and a count byte
// n is the rest of that line written 16 * (n + 1) times over, up to 16 KB a line and 64 KB an
// input, so that a short input makes a long line of many hits, each of which blanks a name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/recognize.h"
#include "analysis/tables.h"
#include "fuzz_reference.h"
#include "fuzz_support.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace {

using tess::fuzz::Overflow;
using tess::fuzz::Reference;
using tess::fuzz::TooMany;
constexpr std::size_t kNone = std::string::npos;
constexpr int kColumns = 2;

enum class Ending { Normal, Terminated, Overflowed };

const char* Name(Ending e) {
    return e == Ending::Normal ? "goes on" : e == Ending::Terminated ? "ends the run" : "overflows";
}

}  // namespace

namespace {

struct Line {
    std::string Text;   // as written: what the tool gets
    std::string Upper;  // what the reference gets
    int Column;
};
using Lines = std::vector<Line>;

// After every line the rows in use are compared (a difference that later lines would wash
// out, a use seen one line late, still counts); after the last line, every byte of both
// tables, so that a write past the rows in use shows too. When they differ, the run is made
// again comparing everything after every line, and the report names the first line on which
// they part.
void Check(const Lines& lines, bool eachLine);

[[noreturn]] void Fail(bool eachLine, const Lines& lines) {
    if (!eachLine) Check(lines, true);
    std::abort();
}

REFERENCE void Check(const Lines& lines, bool eachLine) {
    tess::FakePlatform fake;
    fake.SetOutputIsTerminal(false);
    tess::FakeHostScope scope(fake);
    tess::ProcTable table;
    tess::ModuleUsage usage(kColumns);
    tess::ScanTables tables{table, usage, std::string(tess::kProcNameWidth, ' ')};
    Reference reference(kColumns);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto& [text, upper, column] = lines[n];
        Ending got = Ending::Normal, want = Ending::Normal;
        try {
            tess::RecognizeLine(tables, text, column);
        } catch (const tess::RunEnd&) {
            got = Ending::Terminated;
        } catch (const tess::HostFailure& failure) {
            if (failure.Message != "Overflow") {
                std::fprintf(stderr, "line %zu: host failure \"%s\"\n", n + 1,
                             failure.Message.c_str());
                Fail(eachLine, lines);
            }
            got = Ending::Overflowed;
        }
        try {
            reference.Line(upper, column);
        } catch (const TooMany&) {
            want = Ending::Terminated;
        } catch (const Overflow&) {
            want = Ending::Overflowed;
        }
        if (got != want) {
            std::fprintf(stderr, "line %zu [%s]: the recognition %s, the reference %s\n", n + 1,
                         text.c_str(), Name(got), Name(want));
            Fail(eachLine, lines);
        }
        // An end leaves the tables as they were before the name that caused it.
        const bool ended = got != Ending::Normal;
        const bool all = eachLine || ended || n + 1 == lines.size();
        const std::size_t procBytes =
            all ? reference.Procs.size() : std::size_t{84} * reference.ProcCount;
        if (table.ProcCount != reference.ProcCount ||
            std::memcmp(table.First(), reference.Procs.data(), procBytes) != 0) {
            std::fprintf(stderr, "line %zu [%s]: ProcTable differs (ProcCount %d, reference %d)\n",
                         n + 1, text.c_str(), table.ProcCount, reference.ProcCount);
            for (int r = 1; r <= std::max<int>(table.ProcCount, reference.ProcCount); ++r) {
                const std::uint8_t* a = table.First() + (r - 1) * 84;
                const std::uint8_t* b = reference.Row(r);
                if (std::memcmp(a, b, 84) != 0) {
                    std::fprintf(
                        stderr,
                        "row %d: [%.40s] state %d kind %d; reference [%.40s] state %d kind %d\n", r,
                        reinterpret_cast<const char*>(a), Reference::Get(a + 80),
                        Reference::Get(a + 82), reinterpret_cast<const char*>(b),
                        Reference::Get(b + 80), Reference::Get(b + 82));
                }
            }
            Fail(eachLine, lines);
        }
        bool usageDiffers = false;
        for (int c = 1; c <= kColumns; ++c) {
            const std::size_t rows =
                all ? 301 : static_cast<std::size_t>(reference.Count(c, 0)) + 1;
            usageDiffers |=
                std::memcmp(usage.ColumnBytes(c).data(), reference.Cell(c, 0), 32 * rows) != 0;
        }
        if (usageDiffers) {
            std::fprintf(stderr, "line %zu [%s]: the usage columns differ\n", n + 1, text.c_str());
            for (int c = 1; c <= kColumns; ++c) {
                for (int u = 1; u <= 300; ++u) {
                    const tess::UsageEntry& cell = usage.Cell(c, u);
                    if (std::memcmp(&cell, reference.Cell(c, u), 32) != 0) {
                        std::fprintf(stderr, "column %d row %d: [%.30s] %d; reference [%.30s] %d\n",
                                     c, u, cell.Name, cell.UseCount.Get(),
                                     reinterpret_cast<const char*>(reference.Cell(c, u)),
                                     reference.Count(c, u));
                    }
                }
            }
            Fail(eachLine, lines);
        }
        if (ended) return;  // nothing after such an end counts
    }
}

// The lines as the scan hands them over.
REFERENCE Lines Prepare(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kLongestLine = 16384;
    std::size_t repeatedBytes = 65536;  // left for the whole input
    Lines lines;
    std::string line;
    auto finish = [&]() {
        int column = 1;
        if (!line.empty() && line[0] == '\x1d') {
            column = 2;
            line.erase(0, 1);
        }
        if (line.size() > 2 && line[0] == '\x1e') {
            const std::string piece = line.substr(2);
            const std::size_t times = 16 * (static_cast<std::uint8_t>(line[1]) + std::size_t{1});
            const std::size_t length =
                std::min({piece.size() * times, kLongestLine, repeatedBytes});
            repeatedBytes -= length;
            line.clear();
            while (line.size() + piece.size() <= length) line += piece;
            line.append(piece, 0, length - line.size());
        }
        if (line.find("\xFC\x13") == kNone) {
            const tess::fuzz::PreparedLine prepared = tess::fuzz::Prepare(line);
            if (!prepared.Include && !prepared.Code.empty()) {
                lines.push_back(
                    {line.substr(prepared.CodeBegin, prepared.CodeEnd - prepared.CodeBegin),
                     prepared.Code, column});
            }
        }
        line.clear();
    };
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\r') {
            finish();
        } else if (c != '\0') {
            line += c;
        }
    }
    finish();

    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(Prepare(data, size), false);
    return 0;
}
