// The described algorithms, written as the steps read with no shortcut, that the fuzz targets
// hold the tool against: the recognition of a line with its table lookups, the unused
// report's changes to the table, the DOS line rules and the preparation of a line. The tables are
// plain bytes laid out as the tool lays them out, so that the two can be compared byte for byte.
//
// Rules the reference takes as the tool has them settled: lookups match a key only where it
// starts at the beginning of a Name or an Alias ("?" in the key matches any byte); the usage
// lookup likewise at the beginning of the usage Name; a keyword with no name after it is no
// hit; an unclosed literal runs to the end; ALIAS without a closing quote records no alias,
// and the word CDECL may stand between a declared name and ALIAS; a 301st row or usage row
// ends the run; a use count past 32767 is an overflow; a usage Name of a full 30 characters is
// searched for as the full Name (or Alias) of the row it finds. A literal reads as blanks (one
// for each of its bytes, which no rule tells from a single blank). Where REM starts a
// comment is judged on the line as it was: a literal right before REM ends no statement.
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

// A name is letters, digits, '.', '_' and bytes from 128 up; everything else ends it.
REFERENCE inline bool NameChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte >= 128;
}
REFERENCE inline bool Blank(char c) { return c == ' ' || c == '\t'; }
REFERENCE inline bool Suffix(char c) { return std::string_view("%!#&@$").find(c) != kNone; }

// The word that ends before text[at], blanks and tabs between.
REFERENCE inline std::string WordBefore(const std::string& text, std::size_t at) {
    while (at > 0 && Blank(text[at - 1])) --at;
    std::size_t start = at;
    while (start > 0 && NameChar(text[start - 1])) --start;
    return text.substr(start, at - start);
}

// Where a statement begins (text upper case).
REFERENCE inline bool StatementAt(const std::string& text, std::size_t at) {
    std::size_t p = at;
    while (p > 0 && Blank(text[p - 1])) --p;
    if (p == 0 || text[p - 1] == ':') return true;
    const std::string word = WordBefore(text, p);
    if (word == "THEN" || word == "ELSE" || word == "LET") return true;
    if (word.empty() || word.find_first_not_of("0123456789") != kNone) return false;
    p -= word.size();
    while (p > 0 && Blank(text[p - 1])) --p;
    return p == 0;
}

REFERENCE inline bool WordAt(const std::string& text, std::size_t at, std::string_view word) {
    return text.compare(at, word.size(), word) == 0 &&
           (at + word.size() == text.size() || !NameChar(text[at + word.size()]));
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

    REFERENCE void Line(const std::string& code, int column) {
        // Step 1: every literal blanked.
        std::string text = code;
        for (std::size_t p = 0; p < text.size(); ++p) {
            if (text[p] != '"') continue;
            const std::size_t close = code.find('"', p + 1);
            const std::size_t to = close == kNone ? text.size() : close + 1;
            for (std::size_t q = p; q < to; ++q) text[q] = ' ';
            p = to - 1;
        }
        // Step 2.
        for (std::string_view keyword : {"FUNCTION ", "SUB ", "CALL ", "CALLS "}) {
            const bool call = keyword[0] == 'C';
            for (std::size_t pos = 0;;) {
                const std::size_t at = text.find(keyword, pos);
                if (at == kNone) break;
                pos = at + 1;
                if (at > 0 && NameChar(text[at - 1])) continue;
                if (!call && (WordBefore(text, at) == "END" || WordBefore(text, at) == "EXIT"))
                    continue;
                std::size_t start = at + keyword.size();
                while (start < text.size() && Blank(text[start])) ++start;
                std::size_t end = start;
                while (end < text.size() && NameChar(text[end])) ++end;
                if (end == start) continue;
                const std::string name = text.substr(start, end - start);
                const int r = LookupInsert(name);
                const int u = UsageInsert(column);
                const bool isNew = r > ProcCount;
                bool declaration = false;
                if (call) {
                    AddUse(column, u, 1);
                    Set(Row(r) + 82, 2);
                } else {
                    declaration = WordBefore(text, at) == "DECLARE";
                    if (!declaration) {
                        Set(Row(r) + 80, -1);
                        if (UseKind(r) == 2 || Count(column, u) != 0) Set(Row(r) + 80, -2);
                    }
                }
                if (isNew) {
                    Put(Row(r), LookupKey, 40);
                    ProcCount = r;
                    if (declaration) Alias(text, code, end, Row(r) + 40);
                } else if (State(r) == -1 && (UseKind(r) == 2 || Count(column, u) != 0)) {
                    Set(Row(r) + 80, -2);
                }
                for (std::size_t q = start; q < end; ++q) text[q] = ' ';
                pos = end;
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
                if (!((p == 0 || !NameChar(text[p - 1])) &&
                      (after == text.size() || !NameChar(text[after])))) {
                    continue;
                }
                AddUse(column, u, 1);
                SetKey(text.substr(p, name.size()));
                const int r = Find(LookupKey);
                if (r == 0) continue;
                std::size_t q = after;
                if (q < text.size() && Suffix(text[q])) ++q;
                while (q < text.size() && Blank(text[q])) ++q;
                if (State(r) != 0 && q < text.size() && text[q] == '=' && StatementAt(text, p)) {
                    AddUse(column, u, -1);
                } else {
                    Set(Row(r) + 82, 2);
                }
            }
        }
    }

    // The alias of a declaration whose name ends at `end`: ALIAS after the name (its type
    // suffix and blanks, and CDECL, between), then the literal right after it in the code.
    REFERENCE static void Alias(const std::string& text, const std::string& code, std::size_t end,
                                std::uint8_t* field) {
        std::size_t p = end;
        if (p < text.size() && Suffix(text[p])) ++p;
        while (p < text.size() && Blank(text[p])) ++p;
        if (WordAt(text, p, "CDECL")) {
            p += 5;
            while (p < text.size() && Blank(text[p])) ++p;
        }
        if (!WordAt(text, p, "ALIAS")) return;
        p += 5;
        while (p < code.size() && Blank(code[p])) ++p;
        if (p == code.size() || code[p] != '"') return;
        const std::size_t close = code.find('"', p + 1);
        if (close != kNone) Put(field, code.substr(p + 1, close - p - 1), 40);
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

// A line as the scan prepares it: upper case, the comment cut at the first "'" or REM
// statement word outside literals, leading blanks gone.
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
    std::size_t cut = line.size();
    bool literal = false;
    for (std::size_t p = 0; p < line.size(); ++p) {
        if (line[p] == '"') {
            literal = !literal;
        } else if (literal) {
            continue;
        } else if (line[p] == '\'') {
            cut = p;
            break;
        } else if (line.compare(p, 3, "REM") == 0 && (p == 0 || !NameChar(line[p - 1])) &&
                   (p + 3 == line.size() || Blank(line[p + 3])) && StatementAt(line, p)) {
            cut = p;
            break;
        }
    }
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
