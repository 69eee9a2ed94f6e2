// Procedure tables. Rows are kept as raw little-endian bytes, exactly as laid out below, so
// that FindRecord and SortRecords work on the records themselves:
//   ProcEntry (84 bytes):  Name[40] Alias[40] State:int16 UseKind:int16
//   UsageEntry (32 bytes): Name[30] UseCount:int16
// Rows are 1-based as the callers count them; a field never written holds zero bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

std::int16_t GetInt16(const std::uint8_t* p);
void SetInt16(std::uint8_t* p, std::int16_t value);

// View of one ProcEntry.
struct ProcEntry {
    std::uint8_t* Bytes;
    std::string_view Name() const;   // 40 bytes
    std::string_view Alias() const;  // 40 bytes
    std::int16_t State() const;
    std::int16_t UseKind() const;
    void SetName(std::string_view text) const;   // space-filled, cut at 40
    void SetAlias(std::string_view text) const;  // space-filled, cut at 40
    void SetState(std::int16_t value) const;
    void SetUseKind(std::int16_t value) const;
};

struct ProcTable {
    std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(kMaxProcs * kProcEntrySize, 0);
    std::int16_t ProcCount = 0;
    ProcEntry Row(int row);            // 1 to 300
    std::uint8_t* First() { return Bytes.data(); }
};

// View of one UsageEntry.
struct UsageEntry {
    std::uint8_t* Bytes;
    std::string_view Name() const;  // 30 bytes
    std::int16_t UseCount() const;
    void SetName(std::string_view text) const;  // space-filled, cut at 30
    void SetUseCount(std::int16_t value) const;
};

// Column by column: the 301 cells of one column are one contiguous run of 9632 bytes.
struct ModuleUsage {
    explicit ModuleUsage(int columns);
    int Columns;
    std::vector<std::uint8_t> Bytes;
    UsageEntry Cell(int column, int row);  // column 1 to Columns, row 0 to 300
    std::int16_t Count(int column);        // UseCount of row 0
};

// The general search: Key anywhere inside each record, "?" in the key matches any byte.
// Count: records to examine on entry; on return the 0-based index found, or -1.
void FindRecord(const std::uint8_t* records, const std::int16_t& recordSize, std::int16_t& count,
                std::string_view key);

// The table lookups. The key must match where it starts at the beginning of a row's Name or
// of its Alias ("?" still matches any byte), so that FOO never lands on a row named XFOO.
// They return 1-based rows.

// Places name in lookupKey (40 characters) and finds its row; a name not in the table gives
// ProcCount + 1 (a new row, not yet written). A 301st row ends the run: "Too many procedures!".
int LookupProcInsert(ProcTable& table, std::string& lookupKey, std::string_view name);
// Usage lookup with insertion in column: key is the first 30 characters of lookupKey; a new
// row raises the column's count and gets its Name. A 301st row ends the run like the table's.
int LookupUsageInsert(ModuleUsage& usage, int column, std::string_view lookupKey);
// Lookup without insertion: key matched at the start of Name or Alias; 0 when not found.
int LookupProc(ProcTable& table, std::string_view key);

}  // namespace tess
