// RecognizeLine against a plain reference of the recognition: the literal rule, the four
// keyword passes, declarations, definitions, aliases, the removal of each name, and the bare
// uses with the whole-word test and the "=" rule, each written as the steps read, with no
// shortcut. The tool's recognition skips lines and names it can prove will not match; any
// difference in ProcTable, ProcCount or the usage columns, or in the way a line ends the run,
// is a finding.
//
// Rules the reference takes as the tool has them settled: lookups match a key only where it
// starts at the beginning of a Name or an Alias ("?" in the key matches any byte); the usage
// lookup likewise at the beginning of the usage Name; a keyword followed by blanks only is no
// hit; an unclosed literal runs to the end; ALIAS without a closing quote records no alias;
// a 301st row or usage row ends the run; a use count past 32767 is an overflow; a usage Name
// of a full 30 characters is searched for as the full Name (or Alias) of the row it finds.
//
// Input: lines (LF or CR ends one), prepared as ScanModules prepares them: upper case, comment
// cut, leading blanks gone; include and fast-load lines are left out. A line that starts with
// byte 29 belongs to the second module. A line that then starts with byte 30 and a count byte
// n is the rest of that line written 16 * (n + 1) times over, up to 16 KB a line and 64 KB an
// input, so that a short input makes a long line of many hits, each of which cuts the line.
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
#include "fuzz_support.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace {

constexpr std::size_t kNone = std::string::npos;
constexpr int kColumns = 2;

struct Overflow {};
struct TooMany {};

REFERENCE bool Delimiter(char c) {
    return std::string_view(" -)(%!#&@$:\t").find(c) != std::string_view::npos;
}

// The tables as plain bytes, laid out as the tool lays them out, so that the two can be
// compared byte for byte.
struct Reference {
    std::vector<std::uint8_t> Procs = std::vector<std::uint8_t>(tess::kMaxProcs * 84, 0);
    int ProcCount = 0;
    std::vector<std::uint8_t> Usage = std::vector<std::uint8_t>(kColumns * 301 * 32, 0);
    std::string LookupKey = std::string(40, ' ');

    REFERENCE std::uint8_t* Row(int r) { return Procs.data() + (r - 1) * 84; }
    REFERENCE std::uint8_t* Cell(int column, int row) {
        return Usage.data() + ((column - 1) * 301 + row) * 32;
    }
    REFERENCE static int Get(const std::uint8_t* p) {
        return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    }
    REFERENCE static void Set(std::uint8_t* p, int v) {
        p[0] = static_cast<std::uint8_t>(v & 0xFF);
        p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    REFERENCE static void Put(std::uint8_t* field, std::string_view text, std::size_t width) {
        for (std::size_t j = 0; j < width; ++j) field[j] = j < text.size() ? text[j] : ' ';
    }
    REFERENCE static bool KeyAt(const std::uint8_t* field, std::string_view key) {
        for (std::size_t j = 0; j < key.size(); ++j) {
            if (key[j] != '?' && static_cast<std::uint8_t>(key[j]) != field[j]) return false;
        }
        return true;
    }
    REFERENCE int State(int r) { return Get(Row(r) + 80); }
    REFERENCE int UseKind(int r) { return Get(Row(r) + 82); }
    REFERENCE int Count(int column, int row) { return Get(Cell(column, row) + 30); }
    REFERENCE void AddUse(int column, int row, int delta) {
        const int value = Count(column, row) + delta;
        if (value > 32767) throw Overflow{};
        Set(Cell(column, row) + 30, value);
    }

    REFERENCE int Find(std::string_view key) {  // 0 when no row
        for (int r = 1; r <= ProcCount; ++r) {
            if (KeyAt(Row(r), key) || KeyAt(Row(r) + 40, key)) return r;
        }
        return 0;
    }
    REFERENCE void SetKey(std::string_view name) {
        LookupKey = std::string(name.substr(0, 40));
        LookupKey.resize(40, ' ');
    }
    REFERENCE int LookupInsert(std::string_view name) {
        SetKey(name);
        const int found = Find(LookupKey);
        if (found != 0) return found;
        if (ProcCount + 1 > tess::kMaxProcs) throw TooMany{};
        return ProcCount + 1;
    }
    REFERENCE int UsageInsert(int column) {
        Put(Cell(column, 0), LookupKey, 30);
        const std::string key(reinterpret_cast<const char*>(Cell(column, 0)), 30);
        const int count = Count(column, 0);
        for (int u = 1; u <= count; ++u) {
            if (KeyAt(Cell(column, u), key)) return u;
        }
        if (count + 1 > 300) throw TooMany{};
        Set(Cell(column, 0) + 30, count + 1);
        Put(Cell(column, count + 1), LookupKey, 30);
        return count + 1;
    }

    REFERENCE void Line(std::string text, int column) {
        // Step 1.
        const std::size_t quote = text.find('"');
        if (quote != kNone && text.find("ALIAS") == kNone) {
            const std::size_t close = text.find('"', quote + 1);
            text.erase(quote, close == kNone ? kNone : close - quote + 1);
        }
        // Step 2.
        for (std::string_view keyword : {"FUNCTION ", "SUB ", "CALL ", "CALLS "}) {
            const bool call = keyword[0] == 'C';
            std::size_t pos = 0;
            for (;;) {
                const std::size_t at = text.find(keyword, pos);
                if (at == kNone) break;
                if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\t') break;
                const std::size_t start = at + keyword.size();
                std::size_t end = start;
                if (end < text.size()) ++end;
                while (end < text.size() && !Delimiter(text[end])) ++end;
                const std::string name = text.substr(start, end - start);
                if (name.find_first_not_of(' ') == kNone) {
                    pos = at + 1;
                    continue;
                }
                const int r = LookupInsert(name);
                const int u = UsageInsert(column);
                const bool isNew = r > ProcCount;
                if (call) {
                    AddUse(column, u, 1);
                    Set(Row(r) + 82, 2);
                } else {
                    const std::size_t declare = text.find("DECLARE");
                    if (!(declare != kNone && at == declare + 8)) {
                        Set(Row(r) + 80, -1);
                        if (UseKind(r) == 2 || Count(column, u) != 0) Set(Row(r) + 80, -2);
                    }
                }
                if (isNew) {
                    Put(Row(r), LookupKey, 40);
                    ProcCount = r;
                    const std::size_t alias = text.find("ALIAS");
                    if (alias != kNone) {
                        const std::size_t close =
                            alias + 7 <= text.size() ? text.find('"', alias + 7) : kNone;
                        if (close != kNone)
                            Put(Row(r) + 40, text.substr(alias + 7, close - alias - 7), 40);
                    }
                } else if (State(r) == -1 && (UseKind(r) == 2 || Count(column, u) != 0)) {
                    Set(Row(r) + 80, -2);
                }
                text.erase(start, end - start);
                if (!call) break;
                pos = at + 1;
            }
        }
        // Step 3.
        const int count = Count(column, 0);
        for (int u = 1; u <= count; ++u) {
            if (Count(column, u) != 0) continue;
            const std::string_view usageName(reinterpret_cast<const char*>(Cell(column, u)), 30);
            std::string_view name = usageName;
            if (usageName.back() != ' ') {
                const int r = Find(usageName);
                if (r != 0) {
                    name = std::string_view(reinterpret_cast<const char*>(
                                                KeyAt(Row(r), usageName) ? Row(r) : Row(r) + 40),
                                            40);
                }
            }
            name = name.substr(0, name.find_last_not_of(' ') + 1);
            if (name.empty()) continue;
            for (std::size_t p = text.find(name); p != kNone; p = text.find(name, p + 1)) {
                const std::size_t after = p + name.size();
                if (!((p == 0 || Delimiter(text[p - 1])) &&
                      (after == text.size() || Delimiter(text[after])))) {
                    continue;
                }
                AddUse(column, u, 1);
                SetKey(text.substr(p, name.size()));
                const int r = Find(LookupKey);
                if (r == 0) continue;
                if (State(r) != 0 && after + 1 < text.size() && text[after + 1] == '=') {
                    AddUse(column, u, -1);
                } else {
                    Set(Row(r) + 82, 2);
                }
            }
        }
    }
};

enum class Ending { Normal, Terminated, Overflowed };

const char* Name(Ending e) {
    return e == Ending::Normal ? "goes on" : e == Ending::Terminated ? "ends the run" : "overflows";
}

}  // namespace

namespace {

using Lines = std::vector<std::pair<std::string, int>>;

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
    Reference reference;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto& [text, column] = lines[n];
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
            reference.Line(text, column);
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
        for (char& c : line) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        std::size_t cut = line.find('\'');
        if (cut == kNone) cut = line.find("REM ");
        if (line.find("$INCLUDE:") == kNone && line.find("\xFC\x13") == kNone) {
            std::string code = line.substr(0, cut);
            const std::size_t first = code.find_first_not_of(' ');
            if (first != kNone) lines.emplace_back(code.substr(first), column);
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
