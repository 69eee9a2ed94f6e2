// The described algorithms, written as the steps read with no shortcut, that the fuzz targets
// hold the tool against: the recognition of a line with its table lookups, the unused
// report's changes to the table, the DOS line rules and the preparation of a line. The tables are
// plain bytes laid out as the tool lays them out, so that the two can be compared byte for byte.
//
// Rules the reference takes as the tool has them settled: lookups match a key only where it
// starts at the beginning of a Name or an Alias ("?" in the key matches any byte); the usage
// lookup likewise at the beginning of the usage Name; a keyword followed by blanks only is no
// hit; an unclosed literal runs to the end; ALIAS without a closing quote records no alias;
// a 301st row or usage row ends the run; a use count past 32767 is an overflow; a usage Name
// of a full 30 characters is searched for as the full Name (or Alias) of the row it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tables.h"
#include "fuzz_support.h"

namespace tess::fuzz {

constexpr std::size_t kNone = std::string::npos;

struct Overflow {};
struct TooMany {};

REFERENCE bool Delimiter(char c) {
    return std::string_view(" -)(%!#&@$:\t").find(c) != std::string_view::npos;
}

// The tables as plain bytes, laid out as the tool lays them out, so that the two can be
// compared byte for byte.
struct Reference {
    explicit Reference(int columns) : Usage(static_cast<std::size_t>(columns) * 301 * 32, 0) {}
    std::vector<std::uint8_t> Procs = std::vector<std::uint8_t>(tess::kMaxProcs * 84, 0);
    int ProcCount = 0;
    std::vector<std::uint8_t> Usage;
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

    // The unused report's one change to the table: a declared procedure that module `column`
    // knows, has not used and nobody uses becomes State 1.
    REFERENCE void Report(int columns) {
        for (int column = 1; column <= columns; ++column) {
            for (int u = 1; u <= Count(column, 0); ++u) {
                if (Count(column, u) != 0) continue;
                const std::string key(reinterpret_cast<const char*>(Cell(column, u)), 30);
                const int r = Find(key);
                if (r == 0 || State(r) == -2 || UseKind(r) == 2) continue;
                if (State(r) != -1) Set(Row(r) + 80, 1);
            }
        }
    }
};

// DOS text lines: CR ends a line and swallows an LF right after it, a lone LF ends a line,
// NUL bytes are dropped, byte 26 ends the text, the last line needs no line end.
REFERENCE inline std::vector<std::string> DosLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < bytes.size() && bytes[p] != 26) {
        std::string line;
        for (;;) {
            const std::size_t run = p;
            while (p < bytes.size() && bytes[p] != '\0' && bytes[p] != '\n' && bytes[p] != '\r' &&
                   bytes[p] != 26)
                ++p;
            line.append(bytes.substr(run, p - run));
            if (p == bytes.size() || bytes[p] == 26) break;
            const char c = bytes[p++];
            if (c == '\0') continue;
            if (c == '\r' && p < bytes.size() && bytes[p] == '\n') ++p;
            break;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// A line as the scan prepares it: upper case, the comment cut at the first "'" or, in a line
// without one, at the first "REM ", leading blanks gone.
struct PreparedLine {
    bool FastLoad = false;      // holds the bytes 252 and 19: the run ends
    bool Include = false;       // names an include file: the rest of the line is not scanned
    std::size_t CodeBegin = 0;  // the code is [CodeBegin, CodeEnd) of the line as read
    std::size_t CodeEnd = 0;
    std::string Code;  // upper case; empty when nothing is left
};

REFERENCE inline PreparedLine Prepare(std::string_view raw) {
    PreparedLine prepared;
    std::string line(raw);
    for (char& c : line) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (line.find("\xFC\x13") != kNone) {
        prepared.FastLoad = true;
        return prepared;
    }
    std::size_t cut = line.find('\'');
    if (cut == kNone) cut = line.find("REM ");
    if (cut == kNone) cut = line.size();
    const std::size_t include = line.find("$INCLUDE:");
    if (include != kNone) {
        const std::size_t later = cut + 1 < line.size() ? line.find('\'', cut + 1) : kNone;
        if (later != kNone && later > include) {
            const std::size_t from = line.find('\'', include) + 1;
            const std::size_t close = line.find('\'', from);
            if (close != kNone && close > from) {
                prepared.Include = true;
                return prepared;
            }
        }
    }
    std::size_t first = 0;
    while (first < cut && line[first] == ' ') ++first;
    prepared.CodeBegin = first;
    prepared.CodeEnd = cut;
    prepared.Code = line.substr(first, cut - first);
    return prepared;
}

}  // namespace tess::fuzz
