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

std::uint64_t Word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// A key of 8 bytes or more, compared with a field a word at a time: most rows differ from it
// in the first word, and names that share a long prefix (PROCNEVER001, PROCNEVER002, ...) in
// the second, so a miss, which compares the key with every row, mostly costs a compare or
// two a row. The last word of a key whose size is no multiple of 8 reaches back to end at
// its last byte.
struct WordKey {
    explicit WordKey(std::string_view key)
        : Bytes(key.data()),
          Size(key.size()),
          First(Word(key.data())),
          Second(key.size() >= 16 ? Word(key.data() + 8) : Word(key.data() + key.size() - 8)) {}

    bool Matches(const char* field) const {
        if (Word(field) != First) return false;
        if (Size < 16) return Word(field + Size - 8) == Second;
        if (Word(field + 8) != Second) return false;
        std::uint64_t differ = 0;
        std::size_t at = 16;
        for (; at + 8 <= Size; at += 8) differ |= Word(field + at) ^ Word(Bytes + at);
        if (at < Size) differ |= Word(field + Size - 8) ^ Word(Bytes + Size - 8);
        return differ == 0;
    }

    const char* Bytes;
    std::size_t Size;
    std::uint64_t First;
    std::uint64_t Second;
};

// The key against the bytes at field, "?" in the key matching any byte. Lookups compare only
// where a field begins, so a key never lands on a name that merely ends in it.
bool MatchField(const char* field, std::string_view key, bool wild) {
    if (!wild) {
        if (key.size() >= 8) return WordKey(key).Matches(field);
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
        // The usual lookup (a 40-character key) goes through every row when the name is new.
        const WordKey words(key);
        for (int r = 1; r <= table.ProcCount; ++r, ++row) {
            if (words.Matches(row->Name) || words.Matches(row->Alias)) return r;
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

void ModuleUsage::Trim(int column) {
    At(column);
    Column& cells = Cells_[static_cast<std::size_t>(column - 1)];
    const auto zero = [](const UsageEntry& row) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&row);
        return std::all_of(bytes, bytes + sizeof row, [](unsigned char b) { return b == 0; });
    };
    int keep = cells.Held;
    while (keep > 0 && zero(cells.Rows[static_cast<std::size_t>(keep - 1)])) --keep;
    if (keep == cells.Held) return;
    std::unique_ptr<UsageEntry[]> rows;
    if (keep > 0) {
        rows.reset(new UsageEntry[static_cast<std::size_t>(keep)]());
        std::copy(cells.Rows.get(), cells.Rows.get() + keep, rows.get());
    }
    cells.Rows = std::move(rows);
    cells.Held = keep;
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
    if (key.find('?') == std::string_view::npos) {
        const WordKey words(key);
        for (int r = 1; r <= count; ++r) {
            if (words.Matches(cells[r].Name)) return r;
        }
    } else {
        for (int r = 1; r <= count; ++r) {
            if (MatchField(cells[r].Name, key, true)) return r;
        }
    }
    return AppendUsage(usage, column, lookupKey);
}

int AppendUsage(ModuleUsage& usage, int column, std::string_view lookupKey) {
    UsageEntry& head = usage.Cell(column, 0);
    head.SetName(lookupKey);
    const int count = head.UseCount.Get();
    // Row 300 is the column's last; nothing may be written past it.
    if (count >= kUsageRows - 1) Terminate("Too many procedures!");
    const int row = count + 1;
    UsageEntry& cell = usage.Cell(column, row);  // may move the column's rows
    cell.SetName(lookupKey);
    usage.Cell(column, 0).UseCount.Set(static_cast<std::int16_t>(row));
    return row;
}

int LookupProc(const ProcTable& table, std::string_view key) { return FindProcRow(table, key); }

}  // namespace tess
