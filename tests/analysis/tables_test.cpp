// The byte layout of the tables, the record search and the three table lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "analysis/tables.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace tess {
namespace {

// Pins down the raw bytes behind the procedure table and the per-module usage table, then the
// searches that run over those bytes. The layout tests write through typed fields and compare the
// result with byte strings built by hand, so a changed offset, padding byte or byte order shows
// up. The lookup tests fill tables through the same fields and check which row comes back, counted
// from 1, whereas FindRecord answers with an index from 0 or -1. FindRecord reports through its
// count argument, so this helper takes the count by value and returns the changed copy.
std::int16_t Find(const std::string& records, std::int16_t recordSize, std::int16_t count,
                  std::string_view key) {
    const std::int16_t size = recordSize;
    FindRecord(reinterpret_cast<const std::uint8_t*>(records.data()), size, count, key);
    EXPECT_EQ(size, recordSize);
    return count;
}

TEST(FindRecord, KeyAnywhereInsideRecordsOfTheCount) {
    // Four records of 8 bytes.
    const std::string records =
        std::string("ABCDEFGH") + "IJKLMNOP" + std::string("FOO?\0\0\0\0", 8) + "xyz12345";
    struct Case {
        const char* What;
        std::string Key;
        std::int16_t Count;
        std::int16_t Expected;
    };
    // Expected is the index of the record, not the offset of the match. "GHIJ" exists in the
    // joined bytes but straddles records 0 and 1, so it must give -1. The key of "?" and a zero
    // byte needs its explicit length of 2, and first fits record 2, whose literal question mark is
    // followed by zeros. The last row shows that a count of 0 wins over the empty key, which
    // otherwise matches at once.
    const std::vector<Case> cases = {
        {"at a record's start", "ABC", 4, 0},
        {"in the middle", "LMN", 4, 1},
        {"ending at the record's last byte", "NOP", 4, 1},
        {"the whole record", "IJKLMNOP", 4, 1},
        {"not across two records", "GHIJ", 4, -1},
        {"? in the key matches any byte", "L?N", 4, 1},
        {"? in the key matches a zero byte", std::string("?\0", 2), 4, 2},
        {"? in the record is an ordinary byte", "FOOX", 4, -1},
        {"? in the record matches ? in the key", "FOO?", 4, 2},
        {"case-sensitive", "XYZ", 4, -1},
        {"lower case found as given", "xyz", 4, 3},
        {"only the records counted", "xyz", 3, -1},
        {"the first record that holds it", "??", 4, 0},
        {"empty key: the first record examined", "", 4, 0},
        {"key longer than a record", "ABCDEFGHI", 4, -1},
        {"count 0", "", 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(records, 8, c.Count, c.Key), c.Expected) << c.What;
    }
}

// The null pointer is the check: with a count of 0 the search has to answer -1 before it touches
// the records.
TEST(FindRecord, CountZeroReadsNoRecord) {
    std::int16_t count = 0;
    const std::int16_t size = 84;
    FindRecord(nullptr, size, count, "FOO");
    EXPECT_EQ(count, -1);
}

// A procedure row is 84 bytes: Name at 0 and Alias at 40, both 40 wide, then State at 80 and
// UseKind at 82, two bytes each. Rows count from 1, so row 2 starts at byte 84. SetName pads with
// spaces and SetAlias cuts its 45 characters to 40, while a field that was never set stays zero
// bytes rather than spaces.
TEST(ProcTableLayout, FieldsAreRawLittleEndianBytes) {
    ProcTable table;
    EXPECT_EQ(table.Bytes(), std::string(300 * 84, '\0'));
    ProcEntry& row = table.Row(2);
    row.SetName("FOO");
    row.SetAlias(std::string(45, 'A'));
    row.State.Set(-2);
    row.UseKind.Set(2);
    const std::uint8_t* bytes = table.First() + 84;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 80),
              "FOO" + std::string(37, ' ') + std::string(40, 'A'));
    // -2 is 0xFFFE in 16 bits, so the low byte FE comes first and FF follows.
    EXPECT_EQ(bytes[80], 0xFE);
    EXPECT_EQ(bytes[81], 0xFF);
    EXPECT_EQ(bytes[82], 2);
    EXPECT_EQ(bytes[83], 0);
    EXPECT_EQ(table.Row(2).State.Get(), -2);
    EXPECT_EQ(table.Row(2).UseKind.Get(), 2);
    EXPECT_EQ(table.Row(2).NameText(), "FOO" + std::string(37, ' '));
    EXPECT_EQ(table.Row(2).AliasText(), std::string(40, 'A'));
    // Row 1 and row 3 untouched.
    EXPECT_EQ(table.Bytes().substr(0, 84), std::string(84, '\0'));
    // Row 3 starts at 2 * 84 = 168, and the remaining 298 rows must still be zero.
    EXPECT_EQ(table.Bytes().substr(168), std::string(298 * 84, '\0'));
    // Assigning a row copies its record in place.
    table.Row(3) = table.Row(2);
    EXPECT_EQ(table.Bytes().substr(168, 84), table.Bytes().substr(84, 84));
    // Rows run from 1 to 300; the index on either side of that range throws instead of reaching
    // neighbouring memory.
    EXPECT_THROW(table.Row(0), HostFailure);
    EXPECT_THROW(table.Row(301), HostFailure);
}

// The values cover both signs and the two limits. 258 is 0x0102, which tells the byte orders
// apart: it must be stored as 2, then 1.
TEST(ProcTableLayout, SixteenBitFieldsLowByteFirst) {
    struct Case {
        std::int16_t Value;
        std::uint8_t Low;
        std::uint8_t High;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 0},
                                           {1, 1, 0},
                                           {-1, 0xFF, 0xFF},
                                           {258, 2, 1},
                                           {32767, 0xFF, 0x7F},
                                           {-32768, 0, 0x80}}) {
        ProcTable table;
        table.Row(1).State.Set(c.Value);
        table.Row(300).UseKind.Set(c.Value);
        EXPECT_EQ(table.First()[80], c.Low) << c.Value;
        EXPECT_EQ(table.First()[81], c.High) << c.Value;
        // Row 300 begins at 299 * 84 = 25116, so its UseKind fills bytes 25198 and 25199, the last
        // two of the 25200 in the table.
        EXPECT_EQ(table.First()[299 * 84 + 82], c.Low) << c.Value;
        EXPECT_EQ(table.First()[299 * 84 + 83], c.High) << c.Value;
        EXPECT_EQ(table.Row(1).State.Get(), c.Value);
        EXPECT_EQ(table.Row(300).UseKind.Get(), c.Value);
    }
}

// A usage column is 301 rows of 32 bytes, 9632 in all: a 30-byte Name, then a 16-bit UseCount at
// byte 30. Columns count from 1 but rows from 0, because row 0 is not an ordinary entry: its
// UseCount is the number that Count returns for the column.
TEST(ModuleUsageLayout, ColumnByColumnAllZero) {
    ModuleUsage usage(3);
    for (int c = 1; c <= 3; ++c) ASSERT_EQ(usage.ColumnBytes(c), std::string(9632, '\0')) << c;
    usage.Cell(2, 0).UseCount.Set(258);
    usage.Cell(1, 300).SetName("LAST");
    usage.Cell(3, 1).UseCount.Set(-1);
    const std::string first = usage.ColumnBytes(1);
    const std::string second = usage.ColumnBytes(2);
    const std::string third = usage.ColumnBytes(3);
    EXPECT_EQ(second[30], '\x02');
    EXPECT_EQ(second[31], '\x01');
    EXPECT_EQ(second.substr(32), std::string(9632 - 32, '\0'));
    EXPECT_EQ(first.substr(300 * 32, 30), "LAST" + std::string(26, ' '));
    EXPECT_EQ(first.substr(0, 300 * 32), std::string(300 * 32, '\0'));
    EXPECT_EQ(third[32 + 30], '\xFF');
    EXPECT_EQ(third[32 + 31], '\xFF');
    // Count(2) gives the 258 stored through Cell(2, 0) above, which shows that both read the same
    // two bytes.
    EXPECT_EQ(usage.Count(2), 258);
    EXPECT_EQ(usage.Count(1), 0);
    EXPECT_EQ(usage.Cell(1, 300).NameText(), "LAST" + std::string(26, ' '));
    // Row 300 is valid here and row 301 is not, while row 0 is valid but column 0 is not.
    // ColumnBytes checks its column as Cell does.
    EXPECT_THROW(usage.Cell(1, 301), HostFailure);
    EXPECT_THROW(usage.Cell(1, -1), HostFailure);
    EXPECT_THROW(usage.Cell(4, 0), HostFailure);
    EXPECT_THROW(usage.Cell(0, 0), HostFailure);
    EXPECT_THROW(usage.ColumnBytes(4), HostFailure);
}

TEST(ModuleUsageLayout, RowsKeepTheirBytesAsTheColumnGrows) {
    // A column holds only the rows asked for so far; each new row it takes must leave the
    // earlier ones as they were and read as zero bytes itself, whatever the order.
    ModuleUsage usage(2);
    std::string expected(9632, '\0');
    // The order mixes steps forward, steps back into a gap (9, then 3) and long jumps, so growth
    // is tested both at the end and past rows that were skipped.
    for (const int row : {0, 1, 7, 8, 9, 3, 150, 17, 300, 299, 64}) {
        UsageEntry& cell = usage.Cell(1, row);
        // This has to come before the writes below: it is the only moment when the new row can be
        // seen as zero bytes.
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(&cell), 32), std::string(32, '\0'))
            << "row " << row << " new";
        const std::string name = "R" + std::to_string(row);
        cell.SetName(name);
        cell.UseCount.Set(static_cast<std::int16_t>(row + 1000));
        // The expected record is built without the field classes. For row 300 the count is 1300,
        // or 0x0514, so the bytes after the padded name are 0x14 and 0x05.
        expected.replace(static_cast<std::size_t>(row) * 32, 32,
                         FixedField(name, 30) +
                             std::string(1, static_cast<char>((row + 1000) & 0xFF)) +
                             std::string(1, static_cast<char>((row + 1000) >> 8)));
        ASSERT_EQ(usage.ColumnBytes(1), expected) << "after row " << row;
    }
    // Row 0 on: one contiguous run of records, as the lookups walk them.
    const UsageEntry* first = &usage.Cell(1, 0);
    // Row 300 was already asked for in the loop above, so the column has its full length and the
    // pointer to row 0 can be compared with the address of each later row.
    for (int row = 1; row <= 300; ++row) EXPECT_EQ(&usage.Cell(1, row), first + row) << row;
    EXPECT_EQ(usage.ColumnBytes(2), std::string(9632, '\0')) << "column 2 written";
}

TEST(ModuleUsageLayout, ColumnsClosedAndOpenedAgainKeepTheirBytes) {
    // Writes to cells of one column and another in turn, Trim now and then, each column's
    // bytes against a plain copy of the 9632 bytes: what a column holds once another one is
    // written to (or it is trimmed) must read back the same, a row cleared at its end included.
    constexpr int kColumns = 4;
    ModuleUsage usage(kColumns);
    std::vector<std::string> expected(kColumns, std::string(9632, '\0'));
    const std::string longName = std::string(30, 'L');
    const std::vector<std::string> names = {
        FixedField("FOO", 30), FixedField("FOP", 30), FixedField("PROCNEVER001", 30),
        FixedField("PROCNEVER002", 30), longName, longName.substr(0, 29) + "M",
        // Zero bytes where a written Name has none: only all 30 of them are a row never written.
        std::string(29, '\0') + "X", std::string(8, '\0') + FixedField("Y", 22),
        std::string(30, '\0')};
    // A fixed seed makes the generator give the same sequence on each run, so a failure reported
    // with its step number can be repeated.
    std::mt19937 random(27);
    for (int step = 0; step < 4000; ++step) {
        const int column = static_cast<int>(random() % kColumns) + 1;
        // Mostly the first rows, as modules use them, now and then the last ones.
        const int row = random() % 8 == 0 ? 300 - static_cast<int>(random() % 3)
                                          : static_cast<int>(random() % 12);
        std::string& bytes = expected[static_cast<std::size_t>(column - 1)];
        char* const cell = bytes.data() + static_cast<std::size_t>(row) * 32;
        switch (random() % 5) {
            case 0:
            case 1: {
                const std::string& name = names[random() % names.size()];
                // The name is copied in raw instead of through SetName, because some of the
                // entries hold zero bytes that must reach the column exactly as they are.
                std::memcpy(usage.Cell(column, row).Name, name.data(), 30);
                std::memcpy(cell, name.data(), 30);
                break;
            }
            case 2: {
                // Zero is forced about a third of the time, since it would be rare among random
                // 16-bit values. Together with zero names it produces rows that are entirely zero
                // although they were written to.
                const auto count = static_cast<std::int16_t>(random() % 3 == 0 ? 0 : random());
                usage.Cell(column, row).UseCount.Set(count);
                cell[30] = static_cast<char>(count & 0xFF);
                cell[31] = static_cast<char>((count >> 8) & 0xFF);
                break;
            }
            case 3:
                // Clearing a row has to give the same 32 zero bytes as a row that was never used,
                // whether or not it is the last one in its column.
                usage.Cell(column, row) = UsageEntry{};
                std::memset(cell, 0, 32);
                break;
            // Trim has no counterpart on the expected side: it may change how the column is held
            // but not what it reads as.
            default: usage.Trim(column);
        }
        // The column checked is drawn separately, so it may be the one just changed or one left
        // alone for many steps.
        const int other = static_cast<int>(random() % kColumns) + 1;
        ASSERT_EQ(usage.ColumnBytes(other), expected[static_cast<std::size_t>(other - 1)])
            << "step " << step << ", column " << other;
        const std::string& head = expected[static_cast<std::size_t>(other - 1)];
        // Count must agree with the two count bytes of row 0. The casts to unsigned char keep a
        // byte such as 0xFF at 255; as a signed char it would become -1 and overwrite the high
        // byte in the OR.
        ASSERT_EQ(usage.Count(other),
                  static_cast<std::int16_t>(static_cast<unsigned char>(head[30]) |
                                            (static_cast<unsigned char>(head[31]) << 8)))
            << "step " << step;
    }
    // The steps above compared whole columns through ColumnBytes; this last pass reads each row
    // through Cell, so both ways of reading are held to the same bytes.
    for (int c = 1; c <= kColumns; ++c) {
        for (int row = 0; row <= 300; ++row) {
            const UsageEntry& cell = usage.Cell(c, row);
            ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(&cell), 32),
                      std::string_view(expected[static_cast<std::size_t>(c - 1)])
                          .substr(static_cast<std::size_t>(row) * 32, 32))
                << "column " << c << " row " << row;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define TESS_HEAP_FIGURES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested #if because a compiler without __has_feature could not
// parse the call, even behind a defined() check on the same line. When the sanitizer is off the
// macro stays undefined here and the next block decides.
#define TESS_HEAP_FIGURES 0
#endif
#endif
#if !defined(TESS_HEAP_FIGURES) && defined(__GLIBC__)
#define TESS_HEAP_FIGURES 1
#elif !defined(TESS_HEAP_FIGURES)
#define TESS_HEAP_FIGURES 0
#endif

TEST(ModuleUsageLayout, ThousandsOfModulesKeepAFewBytesAName) {
#if TESS_HEAP_FIGURES
    // 5000 modules that each use 80 of a program's 300 names, as the scan fills and trims
    // them: what the table keeps in the heap, a row being 32 bytes while its module is read.
    constexpr int kModules = 5000;
    constexpr int kNames = 80;
    // 13 shares no factor with 300, so the 80 values of n give 80 different names within a module.
    // That is why the n-th name can be expected in row n + 1 further down.
    const auto nameOf = [](int module, int n) {
        return FixedField("PROCEDURE" + std::to_string((module * 7 + n * 13) % 300), 40);
    };
    // Taken before the table is built, so the difference also counts the table's own storage for
    // its 5000 columns.
    const std::size_t before = mallinfo2().uordblks;
    ModuleUsage usage(kModules);
    for (int m = 1; m <= kModules; ++m) {
        for (int n = 0; n < kNames; ++n) {
            const int row = LookupUsageInsert(usage, m, nameOf(m, n));
            usage.Cell(m, row).UseCount.Set(static_cast<std::int16_t>(n % 3));
        }
        // Trimming each module once it is filled is what the limit below depends on; the rows are
        // 32 bytes each until then.
        usage.Trim(m);
    }
    const std::size_t held = mallinfo2().uordblks - before;
    // The limit is 5000 * 80 * 8 = 3,200,000 bytes, a quarter of the 12,800,000 that the same
    // names would take as plain 32-byte rows.
    EXPECT_LT(held, std::size_t{kModules} * kNames * 8)
        << held / (kModules * kNames) << " bytes a name";
    // And everything is still there, in its order.
    for (const int m : {1, 2, 2500, kModules}) {
        ASSERT_EQ(usage.Count(m), kNames) << m;
        for (int n = 0; n < kNames; ++n) {
            const UsageEntry& cell = usage.Cell(m, n + 1);
            EXPECT_EQ(cell.NameText(), nameOf(m, n).substr(0, 30)) << m << " " << n;
            EXPECT_EQ(cell.UseCount.Get(), n % 3) << m << " " << n;
        }
        // Row 0 keeps the key of the module's last lookup, and Trim must preserve it as well.
        EXPECT_EQ(usage.Cell(m, 0).NameText(), nameOf(m, kNames - 1).substr(0, 30)) << m;
    }
#else
    GTEST_SKIP() << "the heap's figures are glibc's, and a sanitizer's heap has its own";
#endif
}

// Appends a row the way a caller of the lookups has to: raise ProcCount first, then fill the row
// of that number, as rows count from 1. Without an alias the Alias field stays zero bytes.
void AddRow(ProcTable& table, std::string_view name, std::string_view alias = {}) {
    ++table.ProcCount;
    table.Row(table.ProcCount).SetName(name);
    if (!alias.empty()) table.Row(table.ProcCount).SetAlias(alias);
}

TEST(ProcLookup, KeyMatchesOnlyAtTheStartOfNameOrAlias) {
    ProcTable table;
    std::string key;
    // LookupProcInsert pads the name to 40 characters in key and returns the row found, or
    // ProcCount + 1 when there is none. It neither fills that row nor raises the count.
    EXPECT_EQ(LookupProcInsert(table, key, "FOO"), 1) << "empty table: the first row";
    EXPECT_EQ(key, "FOO" + std::string(37, ' '));

    AddRow(table, "XFOO");
    AddRow(table, "FOOBAR");
    AddRow(table, "BAR", "QFOO");
    AddRow(table, "FOO");
    AddRow(table, "BAZ", "FOO");
    AddRow(table, "FAO");
    // FindRecord, given the report's 30-character key, lands on XFOO, a name that merely ends
    // in FOO.
    std::int16_t count = table.ProcCount;
    // The key is FOO and 27 spaces. From byte 1 of XFOO it ends at byte 30, still inside the
    // 40-byte Name, so the search accepts it. FindRecord overwrites count, hence the copy of
    // ProcCount, and its 0 means row 1.
    FindRecord(table.First(), kProcEntrySize, count, FixedField("FOO", 30));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LookupProc(table, FixedField("FOO", 30)), 4);

    struct Case {
        const char* Name;
        int Row;
    };
    // Row 7 means not found, one past the six rows. FA misses FAO because the padded key has a
    // space where the name has O. F?O fits both FOO and FAO, and the earlier row wins; ?FOO
    // likewise takes XFOO in row 1 before the alias QFOO in row 3.
    for (const Case& c : std::vector<Case>{{"FOO", 4},
                                           {"XFOO", 1},
                                           {"OO", 7},
                                           {"F?O", 4},
                                           {"?FOO", 1},
                                           {"QFOO", 3},
                                           {"FOOBAR", 2},
                                           {"FA", 7}}) {
        EXPECT_EQ(LookupProcInsert(table, key, c.Name), c.Row) << c.Name;
        EXPECT_EQ(LookupProc(table, FixedField(c.Name, 40)), c.Row == 7 ? 0 : c.Row) << c.Name;
    }
    EXPECT_EQ(table.ProcCount, 6) << "a lookup writes no row";
    // Found by its Alias when no earlier row has the name.
    ProcTable aliased;
    AddRow(aliased, "BLINK", "_BLINK");
    EXPECT_EQ(LookupProc(aliased, FixedField("_BLINK", 40)), 1);
    EXPECT_EQ(LookupProc(aliased, FixedField("LINK", 40)), 0);
    // The report's 30-character key: the start of a Name or Alias, not its end.
    ProcTable report;
    AddRow(report, "ABCDEFGHIJFOO");
    AddRow(report, "FOO");
    // The first name has FOO at byte 10, and 10 + 30 is exactly 40, so a search at any offset
    // would stop at row 1. Matching only at the start gives row 2.
    EXPECT_EQ(LookupProc(report, FixedField("FOO", 30)), 2);
    EXPECT_EQ(LookupProc(report, FixedField("GHOST", 30)), 0);
    EXPECT_EQ(LookupProc(report, std::string(41, 'A')), 0) << "longer than a field";
}

// Rows whose names share long prefixes and differ in one byte anywhere: each lookup must find
// the first row whose Name or Alias starts with the key byte for byte, whatever the key's
// length and wherever the one differing byte lies.
TEST(ProcLookup, NamesSharingLongPrefixesDifferInAnyByte) {
    const std::string base = "PROCNEVERSHAREDPREFIXOFFORTYCHARACTERSX";  // 39 characters
    ProcTable table;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < base.size(); ++at) {
        std::string name = base;
        name[at] = '#';
        names.push_back(name);
        // The alias is the name under test in each row, but in every second row the Name is
        // something else, so those rows can be found by Alias alone.
        AddRow(table, at % 2 == 0 ? name : "ALIASED" + std::to_string(at), name);
    }
    // A plain scan that gives the expected answer. It has no wildcard handling, which is enough
    // because none of the keys holds a question mark.
    const auto reference = [&](std::string_view key) {
        for (int r = 1; r <= table.ProcCount; ++r) {
            const ProcEntry& row = table.Row(r);
            if (row.NameText().substr(0, key.size()) == key ||
                row.AliasText().substr(0, key.size()) == key) {
                return r;
            }
        }
        return 0;
    };
    ModuleUsage usage(1);
    // This leaves 31 rows: the 30 names that differ within the first 30 characters get one each,
    // and the other nine are cut to the same 30 and share row 31.
    for (const std::string& name : names) LookupUsageInsert(usage, 1, FixedField(name, 40));
    for (std::size_t length = 1; length <= 40; ++length) {
        // The extra round, n equal to names.size(), uses the unchanged base, which no row holds in
        // full. Short keys fit many rows: the one-letter key P skips row 1, which starts with #,
        // and is found in row 2 by its Alias.
        for (std::size_t n = 0; n <= names.size(); ++n) {
            const std::string full = FixedField(n < names.size() ? names[n] : base, 40);
            const std::string key = full.substr(0, length);
            EXPECT_EQ(LookupProc(table, key), reference(key)) << key;
        }
    }
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::string key = FixedField(names[n], 40);
        std::string formed;
        EXPECT_EQ(LookupProcInsert(table, formed, names[n]), static_cast<int>(n) + 1) << key;
        // The usage Name keeps 30 characters: names that differ only past them share a row.
        EXPECT_EQ(LookupUsageInsert(usage, 1, key), std::min<int>(static_cast<int>(n) + 1, 31))
            << key;
    }
    EXPECT_EQ(LookupUsageInsert(usage, 1, FixedField(base, 40)), 31);
    // The key has 29 characters, so its 30th byte is a padding space where row 31 has an H.
    EXPECT_EQ(LookupUsageInsert(usage, 1, FixedField("PROCNEVERSHAREDPREFIXOFFORTYC", 40)), 32)
        << "one byte short of the shared 30, a new row";
    EXPECT_EQ(usage.Count(1), 32);
}

TEST(ProcLookup, ThreeHundredRowsFoundButNoThreeHundredFirst) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    ProcTable table;
    for (int i = 1; i <= 300; ++i) AddRow(table, "P" + std::to_string(i));
    std::string key;
    // A full table still answers for names it holds; only a name that would need row 301 ends the
    // run.
    EXPECT_EQ(LookupProcInsert(table, key, "P300"), 300);
    // A copy of the bytes, so that the comparison at the end shows the refused lookup wrote
    // nothing.
    const std::string before(table.Bytes());
    try {
        LookupProcInsert(table, key, "P301");
        FAIL() << "no end of the run";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.ExitCode, kExitTerminated);
    }
    // This check must stop the test on failure, because back() on an empty list is undefined.
    ASSERT_FALSE(fake.StatusWrites().empty());
    EXPECT_EQ(fake.StatusWrites().back().Text, "Too many procedures!  Program terminated.");
    EXPECT_EQ(table.ProcCount, 300);
    EXPECT_EQ(table.Bytes(), before);
}

TEST(UsageLookup, NewRowsCountedAndMatchedAtTheNameStart) {
    ModuleUsage usage(2);
    EXPECT_EQ(LookupUsageInsert(usage, 2, FixedField("XFOO", 40)), 1);
    EXPECT_EQ(LookupUsageInsert(usage, 2, FixedField("FOO", 40)), 2) << "XFOO is not FOO";
    EXPECT_EQ(LookupUsageInsert(usage, 2, FixedField("XFOO", 40)), 1);
    // The wildcard key finds row 2, and that row keeps its stored name FOO: a match does not
    // rewrite the entry.
    EXPECT_EQ(LookupUsageInsert(usage, 2, FixedField("F?O", 40)), 2) << "? matches any byte";
    EXPECT_EQ(usage.Count(2), 2);
    EXPECT_EQ(usage.Count(1), 0) << "other columns untouched";
    EXPECT_EQ(usage.Cell(2, 2).NameText(), "FOO" + std::string(27, ' '));
    // A new row starts with a use count of 0; recording a use is left to the caller.
    EXPECT_EQ(usage.Cell(2, 2).UseCount.Get(), 0);
    // Row 0 is where the latest key was formed.
    EXPECT_EQ(usage.Cell(2, 0).NameText(), "F?O" + std::string(27, ' '));
    // Two names equal in their first 30 characters share a row.
    const std::string longA = std::string(30, 'L') + "A";
    const std::string longB = std::string(30, 'L') + "B";
    // The 31st character is dropped when the key is formed, so A and B never reach the comparison
    // and the second lookup finds the row the first one made.
    EXPECT_EQ(LookupUsageInsert(usage, 2, FixedField(longA, 40)), 3);
    EXPECT_EQ(LookupUsageInsert(usage, 2, FixedField(longB, 40)), 3);
}

TEST(UsageLookup, ThreeHundredFirstRowEndsTheRun) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    ModuleUsage usage(2);
    for (int i = 1; i <= 300; ++i)
        LookupUsageInsert(usage, 1, FixedField("U" + std::to_string(i), 40));
    EXPECT_EQ(LookupUsageInsert(usage, 1, FixedField("U300", 40)), 300);
    // The refused name must leave the column's count at 300, and the full column must not spill
    // into the next one, which the last check reads in full.
    EXPECT_THROW(LookupUsageInsert(usage, 1, FixedField("U301", 40)), RunEnd);
    EXPECT_EQ(fake.StatusWrites().back().Text, "Too many procedures!  Program terminated.");
    EXPECT_EQ(usage.Count(1), 300);
    EXPECT_EQ(usage.ColumnBytes(2), std::string(9632, '\0')) << "column 2 written";
}

}  // namespace
}  // namespace tess
