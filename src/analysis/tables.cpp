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

// The Names of the closed columns, each distinct one kept once: a program's usage Names are
// the first 30 characters of its ProcTable's names (at most 300 of them, and the keys formed
// from them), whatever the number of modules. Place 0 is the Name of a row never written.
class ModuleUsage::NamePool {
public:
    NamePool() : names_(kUsageNameWidth, '\0'), slots_(kFirstSlots, 0) {}

    const char* Name(std::uint16_t place) const {
        return names_.data() + std::size_t{place} * kUsageNameWidth;
    }

    std::uint16_t Place(const char* name) {
        const std::uint64_t words[] = {Word(name), Word(name + 8), Word(name + 16),
                                       Word(name + kUsageNameWidth - 8)};
        if ((words[0] | words[1] | words[2] | words[3]) == 0) return 0;
        const std::uint64_t hash = Hash(words);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint16_t place = slots_[slot];
            if (place == 0) break;
            if (std::memcmp(Name(place), name, kUsageNameWidth) == 0) return place;
        }
        const std::size_t count = names_.size() / kUsageNameWidth;
        // No program comes near it: its Names come from one ProcTable.
        if (count > 0xFFFF) throw HostFailure("Out of memory");
        const auto place = static_cast<std::uint16_t>(count);
        names_.append(name, kUsageNameWidth);
        if (2 * count > slots_.size()) {  // kept at most half full
            slots_.assign(2 * slots_.size(), 0);
            mask = slots_.size() - 1;
            for (std::uint16_t p = 1; p < place; ++p) Insert(Hash(Name(p)) & mask, p);
        }
        Insert(hash & mask, place);
        return place;
    }

private:
    static constexpr std::size_t kFirstSlots = 512;
    // Every byte counts, and the low bits that pick a slot depend on all of them: Names that
    // share a long prefix, or differ in one byte only, are the usual case.
    static std::uint64_t Hash(const std::uint64_t (&words)[4]) {
        std::uint64_t hash = 0;
        for (const std::uint64_t word : words) {
            hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
            hash ^= hash >> 32;
        }
        hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9u;
        return hash ^ (hash >> 31);
    }
    static std::uint64_t Hash(const char* name) {
        const std::uint64_t words[] = {Word(name), Word(name + 8), Word(name + 16),
                                       Word(name + kUsageNameWidth - 8)};
        return Hash(words);
    }
    void Insert(std::size_t slot, std::uint16_t place) {
        const std::size_t mask = slots_.size() - 1;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = place;
    }
    std::string names_;                 // place by place, 30 bytes each
    std::vector<std::uint16_t> slots_;  // open addressing on the hash; 0: empty
};

ModuleUsage::ModuleUsage(int columns)
    : Columns(columns),
      Cells_(static_cast<std::size_t>(columns < 0 ? 0 : columns)),
      Names_(std::make_unique<NamePool>()) {}

ModuleUsage::~ModuleUsage() = default;
ModuleUsage::ModuleUsage(ModuleUsage&&) noexcept = default;
ModuleUsage& ModuleUsage::operator=(ModuleUsage&&) noexcept = default;

void ModuleUsage::CheckColumn(int column) const {
    if (column < 1 || column > Columns) throw HostFailure("Subscript out of range");
}

// The column's packed rows laid out as its cells in Open_, which holds zero bytes.
void ModuleUsage::Open(int column) {
    Close();
    if (!Open_) Open_.reset(new UsageEntry[kUsageRows]());  // value-initialised: zero bytes
    const Column& packed = Cells_[static_cast<std::size_t>(column - 1)];
    for (int r = 0; r < packed.Held; ++r) {
        const PackedRow& row = packed.Rows[static_cast<std::size_t>(r)];
        UsageEntry& cell = Open_[static_cast<std::size_t>(r)];
        std::memcpy(cell.Name, Names_->Name(row.Name), kUsageNameWidth);
        cell.UseCount = row.UseCount;
    }
    OpenColumn_ = column;
    OpenHeld_ = packed.Held;
}

// The open column packed again, up to its last row that is not all zero bytes; Open_ left
// zero bytes for the next one.
void ModuleUsage::Close() {
    if (OpenColumn_ == 0) return;
    Column& packed = Cells_[static_cast<std::size_t>(OpenColumn_ - 1)];
    const auto zero = [](const UsageEntry& cell) {
        static const UsageEntry kZero{};
        return std::memcmp(&cell, &kZero, sizeof cell) == 0;
    };
    int keep = OpenHeld_;
    while (keep > 0 && zero(Open_[static_cast<std::size_t>(keep - 1)])) --keep;
    // Packed in place when the column keeps as many rows as before, as a column read again
    // (by the report) does.
    PackedRow* const old = packed.Rows.get();
    std::unique_ptr<PackedRow[]> fresh;
    if (keep != packed.Held && keep > 0) fresh.reset(new PackedRow[static_cast<std::size_t>(keep)]);
    PackedRow* const rows = fresh ? fresh.get() : old;
    for (int r = 0; r < keep; ++r) {
        const UsageEntry& cell = Open_[static_cast<std::size_t>(r)];
        // A row's Name seldom changes once written (row 0's does, with every lookup).
        const bool same = r < packed.Held &&
                          std::memcmp(Names_->Name(old[r].Name), cell.Name, kUsageNameWidth) == 0;
        rows[r].Name = same ? old[r].Name : Names_->Place(cell.Name);
        rows[r].UseCount = cell.UseCount;
    }
    if (fresh || keep == 0) packed.Rows = std::move(fresh);
    packed.Held = keep;
    std::memset(static_cast<void*>(Open_.get()), 0,
                static_cast<std::size_t>(OpenHeld_) * sizeof(UsageEntry));
    OpenColumn_ = 0;
    OpenHeld_ = 0;
}

UsageEntry& ModuleUsage::OpenCell(int column, int row) {
    CheckColumn(column);
    if (row < 0 || row >= kUsageRows) throw HostFailure("Subscript out of range");
    if (column != OpenColumn_) Open(column);
    if (row >= OpenHeld_) OpenHeld_ = row + 1;
    return Open_[static_cast<std::size_t>(row)];
}

void ModuleUsage::Trim(int column) {
    CheckColumn(column);
    if (column == OpenColumn_) Close();
}

std::int16_t ModuleUsage::Count(int column) const {
    CheckColumn(column);
    if (column == OpenColumn_) return Open_[0].UseCount.Get();
    const Column& packed = Cells_[static_cast<std::size_t>(column - 1)];
    return packed.Held == 0 ? std::int16_t{0} : packed.Rows[0].UseCount.Get();
}

std::string ModuleUsage::ColumnBytes(int column) const {
    CheckColumn(column);
    std::string bytes(kUsageColumnBytes, '\0');
    if (column == OpenColumn_) {
        std::memcpy(bytes.data(), Open_.get(), kUsageColumnBytes);
        return bytes;
    }
    const Column& packed = Cells_[static_cast<std::size_t>(column - 1)];
    for (int r = 0; r < packed.Held; ++r) {
        const PackedRow& row = packed.Rows[static_cast<std::size_t>(r)];
        char* const cell = bytes.data() + static_cast<std::size_t>(r) * kUsageEntrySize;
        std::memcpy(cell, Names_->Name(row.Name), kUsageNameWidth);
        std::memcpy(cell + kUsageNameWidth, row.UseCount.Bytes, 2);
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
    // Row 300 is the column's last; nothing may be written past it.
    if (count >= kUsageRows - 1) Terminate("Too many procedures!");
    const int row = count + 1;
    cells[0].UseCount.Set(static_cast<std::int16_t>(row));
    cells[row].SetName(lookupKey);
    return row;
}

int LookupProc(const ProcTable& table, std::string_view key) { return FindProcRow(table, key); }

}  // namespace tess
