#include "analysis/tables.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "support/fatal.h"

namespace tess {

namespace {

void PutField(char* field, std::string_view text, int width) {
    const std::size_t n = text.size() < static_cast<std::size_t>(width) ? text.size() : width;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', width - n);
}

// The key against the bytes at field, "?" in the key matching any byte. Lookups compare only
// where a field begins, so a key never lands on a name that merely ends in it.
bool MatchField(const char* field, std::string_view key, bool wild) {
    if (!wild) {
        // Most rows differ in their first 8 bytes; comparing those first keeps the linear
        // search cheap.
        if (key.size() >= 8) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, field, 8);
            std::memcpy(&b, key.data(), 8);
            if (a != b) return false;
        }
        return std::memcmp(field, key.data(), key.size()) == 0;
    }
    for (std::size_t j = 0; j < key.size(); ++j) {
        if (key[j] != '?' && key[j] != field[j]) return false;
    }
    return true;
}

// First row (1-based) of the table whose Name or Alias starts with key; 0 when none.
int FindProcRow(const ProcTable& table, std::string_view key) {
    if (key.size() > static_cast<std::size_t>(kProcNameWidth)) return 0;
    const bool wild = key.find('?') != std::string_view::npos;
    const ProcEntry* row = table.Rows.data();
    if (!wild && key.size() >= 8) {
        // The usual lookup (a 40-character key) goes through every row when the name is new:
        // the first 8 bytes of Name and Alias are compared right here, and only a row that
        // agrees there is compared in full.
        std::uint64_t head;
        std::memcpy(&head, key.data(), 8);
        for (int r = 1; r <= table.ProcCount; ++r, ++row) {
            std::uint64_t name;
            std::uint64_t alias;
            std::memcpy(&name, row->Name, 8);
            std::memcpy(&alias, row->Alias, 8);
            if ((name == head && std::memcmp(row->Name, key.data(), key.size()) == 0) ||
                (alias == head && std::memcmp(row->Alias, key.data(), key.size()) == 0)) {
                return r;
            }
        }
        return 0;
    }
    for (int r = 1; r <= table.ProcCount; ++r, ++row) {
        if (MatchField(row->Name, key, wild) || MatchField(row->Alias, key, wild)) return r;
    }
    return 0;
}

}  // namespace

void FormKey(std::string& key, std::string_view name) {
    key.assign(name.substr(0, kProcNameWidth));
    key.resize(kProcNameWidth, ' ');
}

std::string FixedField(std::string_view text, int width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return field;
}

void ProcEntry::SetName(std::string_view text) { PutField(Name, text, kProcNameWidth); }
void ProcEntry::SetAlias(std::string_view text) { PutField(Alias, text, kProcNameWidth); }

ProcEntry& ProcTable::Row(int row) {
    if (row < 1 || row > kMaxProcs) throw HostFailure("Subscript out of range");
    return Rows[static_cast<std::size_t>(row - 1)];
}

const ProcEntry& ProcTable::Row(int row) const {
    if (row < 1 || row > kMaxProcs) throw HostFailure("Subscript out of range");
    return Rows[static_cast<std::size_t>(row - 1)];
}

void UsageEntry::SetName(std::string_view text) { PutField(Name, text, kUsageNameWidth); }

ModuleUsage::ModuleUsage(int columns)
    : Columns(columns), Cells_(static_cast<std::size_t>(columns < 0 ? 0 : columns)) {}

const ModuleUsage::Column& ModuleUsage::At(int column) const {
    if (column < 1 || column > Columns) throw HostFailure("Subscript out of range");
    return Cells_[static_cast<std::size_t>(column - 1)];
}

// A column grows by this many rows at a time: a few reallocations for a module's names, and
// little held past them.
constexpr int kUsageRowsAtATime = 8;

UsageEntry& ModuleUsage::Cell(int column, int row) {
    At(column);
    if (row < 0 || row >= kUsageRows) throw HostFailure("Subscript out of range");
    Column& cells = Cells_[static_cast<std::size_t>(column - 1)];
    if (row >= cells.Held) {
        const int held = std::min((row / kUsageRowsAtATime + 1) * kUsageRowsAtATime, kUsageRows);
        // Value-initialised: every byte zero, as a row never written is.
        std::unique_ptr<UsageEntry[]> rows(new UsageEntry[static_cast<std::size_t>(held)]());
        std::copy(cells.Rows.get(), cells.Rows.get() + cells.Held, rows.get());
        cells.Rows = std::move(rows);
        cells.Held = held;
    }
    return cells.Rows[static_cast<std::size_t>(row)];
}

std::int16_t ModuleUsage::Count(int column) const {
    const Column& cells = At(column);
    return cells.Held == 0 ? std::int16_t{0} : cells.Rows[0].UseCount.Get();
}

std::string ModuleUsage::ColumnBytes(int column) const {
    const Column& cells = At(column);
    std::string bytes(kUsageColumnBytes, '\0');
    if (cells.Held != 0) {
        std::memcpy(bytes.data(), cells.Rows.get(),
                    static_cast<std::size_t>(cells.Held) * kUsageEntrySize);
    }
    return bytes;
}

void FindRecord(const std::uint8_t* records, const std::int16_t& recordSize, std::int16_t& count,
                std::string_view key) {
    const int size = recordSize;
    const int records_to_examine = count;
    const int length = static_cast<int>(key.size());
    for (int k = 0; k < records_to_examine; ++k) {
        const std::uint8_t* record = records + static_cast<std::size_t>(k) * size;
        for (int p = size - length; p >= 0; --p) {
            int j = length - 1;
            while (j >= 0) {
                const auto b = static_cast<std::uint8_t>(key[j]);
                if (b != '?' && b != record[p + j]) break;
                --j;
            }
            if (j < 0) {
                count = static_cast<std::int16_t>(k);
                return;
            }
        }
    }
    count = -1;
}

int LookupProcInsert(ProcTable& table, std::string& lookupKey, std::string_view name) {
    FormKey(lookupKey, name);
    const int row = FindProcRow(table, lookupKey);
    if (row != 0) return row;
    if (table.ProcCount >= kMaxProcs) Terminate("Too many procedures!");
    return table.ProcCount + 1;
}

int LookupUsageInsert(ModuleUsage& usage, int column, std::string_view lookupKey) {
    UsageEntry& head = usage.Cell(column, 0);
    head.SetName(lookupKey);
    const int count = head.UseCount.Get();
    // The rows in use and the next one held at once, so that nothing below moves them.
    usage.Cell(column, std::clamp(count + 1, 0, kUsageRows - 1));
    UsageEntry* const cells = &usage.Cell(column, 0);
    const std::string_view key = cells[0].NameText();
    const bool wild = key.find('?') != std::string_view::npos;
    for (int r = 1; r <= count; ++r) {
        if (MatchField(cells[r].Name, key, wild)) return r;
    }
    // Row 300 is the column's last; nothing may be written past it.
    if (count >= kUsageRows - 1) Terminate("Too many procedures!");
    const int row = count + 1;
    cells[0].UseCount.Set(static_cast<std::int16_t>(row));
    cells[row].SetName(lookupKey);
    return row;
}

int LookupProc(const ProcTable& table, std::string_view key) { return FindProcRow(table, key); }

}  // namespace tess
