// Procedure tables. ProcEntry and UsageEntry are declared as the bytes they are: byte arrays
// and little-endian fields, no padding, sizes asserted. A table (a column of ModuleUsage) is
// an array of them, and its first row seen as raw bytes (First) is what FindRecord and
// SortRecords work on, so those two see exactly the records below, and a reader sees the
// format by field name.
// Rows are 1-based as the callers count them; a field never written holds zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/little_endian.h"

namespace tess {

inline constexpr int kProcEntrySize = 84;
inline constexpr int kProcNameWidth = 40;
inline constexpr int kMaxProcs = 300;
inline constexpr int kUsageEntrySize = 32;
inline constexpr int kUsageNameWidth = 30;
inline constexpr int kUsageRows = 301;  // row 0 holds the column's count
inline constexpr int kUsageColumnBytes = kUsageRows * kUsageEntrySize;  // 9632

// Space-filled, cut at width.
std::string FixedField(std::string_view text, int width);

// The LookupKey of a name: left-aligned in 40 characters, filled with blanks, cut at 40.
// Formed in place, so that the key's buffer is reused from name to name.
void FormKey(std::string& key, std::string_view name);

// One ProcTable row. A row is only ever used where it lies in its table: a copy that was
// written to would change nothing there, so rows cannot be copy-constructed (auto row =
// table.Row(r) does not compile; take a reference). Assigning one row to another copies the
// record in place and stays.
struct ProcEntry {
    char Name[kProcNameWidth];
    char Alias[kProcNameWidth];  // 40 zero bytes for a procedure without one
    Le16 State;                  // 0, -1, -2 or 1
    Le16 UseKind;                // 0, or 2 once a use is seen

    ProcEntry() = default;
    ProcEntry(const ProcEntry&) = delete;
    ProcEntry& operator=(const ProcEntry&) = default;

    std::string_view NameText() const { return {Name, sizeof Name}; }
    std::string_view AliasText() const { return {Alias, sizeof Alias}; }
    void SetName(std::string_view text);   // space-filled, cut at 40
    void SetAlias(std::string_view text);  // space-filled, cut at 40
};
static_assert(sizeof(ProcEntry) == kProcEntrySize && alignof(ProcEntry) == 1);
static_assert(offsetof(ProcEntry, Alias) == 40 && offsetof(ProcEntry, State) == 80 &&
              offsetof(ProcEntry, UseKind) == 82);
static_assert(std::is_standard_layout_v<ProcEntry> && std::is_trivially_copyable_v<ProcEntry>);

struct ProcTable {
    std::vector<ProcEntry> Rows = std::vector<ProcEntry>(kMaxProcs);  // every byte zero
    std::int16_t ProcCount = 0;
    ProcEntry& Row(int row);  // 1 to 300
    const ProcEntry& Row(int row) const;
    std::uint8_t* First() { return reinterpret_cast<std::uint8_t*>(Rows.data()); }
    const std::uint8_t* First() const { return reinterpret_cast<const std::uint8_t*>(Rows.data()); }
    // All 300 rows.
    std::string_view Bytes() const {
        return {reinterpret_cast<const char*>(Rows.data()), Rows.size() * sizeof(ProcEntry)};
    }
};

// One ModuleUsage cell; not copy-constructed, as a ProcEntry is not.
struct UsageEntry {
    char Name[kUsageNameWidth];
    Le16 UseCount;  // row 0: the names in the column; other rows: the uses of the name

    UsageEntry() = default;
    UsageEntry(const UsageEntry&) = delete;
    UsageEntry& operator=(const UsageEntry&) = default;

    std::string_view NameText() const { return {Name, sizeof Name}; }
    void SetName(std::string_view text);  // space-filled, cut at 30
};
static_assert(sizeof(UsageEntry) == kUsageEntrySize && alignof(UsageEntry) == 1);
static_assert(offsetof(UsageEntry, UseCount) == 30);
static_assert(std::is_standard_layout_v<UsageEntry> && std::is_trivially_copyable_v<UsageEntry>);

// Column by column: the cells of one column, row 0 on, read as one contiguous run of records,
// laid out as the 301 cells of 32 bytes (9632) that a column is. One column is open at a time,
// the one whose cell was asked for last: its cells are those records, all 301 of them, rows
// never written zero bytes. Asking for a cell of another column closes the open one, which is
// then kept packed: each row it holds as the place of its Name in a pool of the run's names
// (each distinct Name kept once) and its UseCount, 4 bytes against the 32 of a cell; rows past
// the last one that is not all zero bytes are not kept. Most modules use a few dozen names of
// the 300, all from one ProcTable, and a program of thousands of modules would otherwise keep
// 9.4 KB a module, or 32 bytes a name it uses. A reference to a cell stays good until a cell
// of another column is asked for or the column is trimmed.
struct ModuleUsage {
    explicit ModuleUsage(int columns);
    ~ModuleUsage();
    ModuleUsage(ModuleUsage&&) noexcept;
    ModuleUsage& operator=(ModuleUsage&&) noexcept;
    int Columns;
    // Column 1 to Columns, row 0 to 300. Inline for a row the open column holds already, as
    // the recognition asks for them, line after line.
    UsageEntry& Cell(int column, int row) {
        if (column == OpenColumn_ && static_cast<unsigned>(row) < static_cast<unsigned>(OpenHeld_))
            return Open_[static_cast<std::size_t>(row)];
        return OpenCell(column, row);
    }
    std::int16_t Count(int column) const;  // UseCount of row 0
    // The column's 9632 bytes as the whole column is laid out, the rows not held as zero.
    std::string ColumnBytes(int column) const;
    // Closes the column once its module is read, so that thousands of modules keep only their
    // packed rows to the report.
    void Trim(int column);

private:
    struct PackedRow {
        std::uint16_t Name;  // its place in the pool; 0 for 30 zero bytes
        Le16 UseCount;
    };
    struct Column {
        std::unique_ptr<PackedRow[]> Rows;
        int Held = 0;  // rows 0 to Held - 1 are kept
    };
    class NamePool;
    void CheckColumn(int column) const;
    UsageEntry& OpenCell(int column, int row);
    void Open(int column);
    void Close();
    std::vector<Column> Cells_;
    std::unique_ptr<NamePool> Names_;
    std::unique_ptr<UsageEntry[]> Open_;  // the open column's 301 cells
    int OpenColumn_ = 0;                  // 0: none
    int OpenHeld_ = 0;                    // rows past it are zero bytes
};

// FindRecord: Key anywhere inside each record, "?" in the key matching any byte. Count:
// records to examine on entry; on return the 0-based index found, or -1. Kept exactly so, for
// the records that need such a search and for the tests; the table lookups below differ.
void FindRecord(const std::uint8_t* records, const std::int16_t& recordSize, std::int16_t& count,
                std::string_view key);

// The program's own lookups do not go through FindRecord; tables.cpp searches for them
// (FindProcRow, LookupUsageInsert). They match a key only where it starts at the beginning of
// a row's Name or Alias, or of a usage row's Name ("?" still matches any byte), so that FOO
// never lands on a row named XFOO, nor the report's 30-character key on a longer name that
// ends in it: a deliberate mend, filed as such, of finding these keys anywhere in a record.
// They return 1-based rows.

// Places name in lookupKey (40 characters) and finds its row; a name not in the table gives
// ProcCount + 1 (a new row, not yet written). A 301st row ends the run: "Too many procedures!".
int LookupProcInsert(ProcTable& table, std::string& lookupKey, std::string_view name);
// Usage lookup with insertion in column: key is the first 30 characters of lookupKey; a new
// row raises the column's count and gets its Name. A 301st row ends the run like the table's.
int LookupUsageInsert(ModuleUsage& usage, int column, std::string_view lookupKey);
// Lookup without insertion: key matched at the start of Name or Alias; 0 when not found.
int LookupProc(const ProcTable& table, std::string_view key);

}  // namespace tess
