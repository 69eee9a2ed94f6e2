#include "analysis/tables.h"

#include <cstring>

#include "support/fatal.h"
#include "platform/platform.h"

namespace tess {

namespace {

constexpr int kAliasOffset = 40;
constexpr int kStateOffset = 80;
constexpr int kUseKindOffset = 82;
constexpr int kUseCountOffset = 30;

void PutField(std::uint8_t* field, std::string_view text, int width) {
    const std::size_t n = text.size() < static_cast<std::size_t>(width) ? text.size() : width;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', width - n);
}

// The key against the bytes at field, "?" in the key matching any byte. Lookups compare only
// where a field begins, so a key never lands on a name that merely ends in it.
bool MatchField(const std::uint8_t* field, std::string_view key, bool wild) {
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
        const auto k = static_cast<std::uint8_t>(key[j]);
        if (k != '?' && k != field[j]) return false;
    }
    return true;
}

// First row (1-based) of the table whose Name or Alias starts with key; 0 when none.
int FindProcRow(const ProcTable& table, std::string_view key) {
    if (key.size() > static_cast<std::size_t>(kProcNameWidth)) return 0;
    const bool wild = key.find('?') != std::string_view::npos;
    const std::uint8_t* row = table.Bytes.data();
    if (!wild && key.size() >= 8) {
        // The usual lookup (a 40-character key) goes through every row when the name is new:
        // the first 8 bytes of Name and Alias are compared right here, and only a row that
        // agrees there is compared in full.
        std::uint64_t head;
        std::memcpy(&head, key.data(), 8);
        for (int r = 1; r <= table.ProcCount; ++r, row += kProcEntrySize) {
            std::uint64_t name;
            std::uint64_t alias;
            std::memcpy(&name, row, 8);
            std::memcpy(&alias, row + kAliasOffset, 8);
            if ((name == head && std::memcmp(row, key.data(), key.size()) == 0) ||
                (alias == head && std::memcmp(row + kAliasOffset, key.data(), key.size()) == 0)) {
                return r;
            }
        }
        return 0;
    }
    for (int r = 1; r <= table.ProcCount; ++r, row += kProcEntrySize) {
        if (MatchField(row, key, wild) || MatchField(row + kAliasOffset, key, wild)) return r;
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

std::int16_t GetInt16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void SetInt16(std::uint8_t* p, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    p[0] = static_cast<std::uint8_t>(bits & 0xFF);
    p[1] = static_cast<std::uint8_t>(bits >> 8);
}

std::string_view ProcEntry::Name() const {
    return {reinterpret_cast<const char*>(Bytes), static_cast<std::size_t>(kProcNameWidth)};
}
std::string_view ProcEntry::Alias() const {
    return {reinterpret_cast<const char*>(Bytes + kAliasOffset),
            static_cast<std::size_t>(kProcNameWidth)};
}
std::int16_t ProcEntry::State() const { return GetInt16(Bytes + kStateOffset); }
std::int16_t ProcEntry::UseKind() const { return GetInt16(Bytes + kUseKindOffset); }
void ProcEntry::SetName(std::string_view text) const { PutField(Bytes, text, kProcNameWidth); }
void ProcEntry::SetAlias(std::string_view text) const {
    PutField(Bytes + kAliasOffset, text, kProcNameWidth);
}
void ProcEntry::SetState(std::int16_t value) const { SetInt16(Bytes + kStateOffset, value); }
void ProcEntry::SetUseKind(std::int16_t value) const { SetInt16(Bytes + kUseKindOffset, value); }

ProcEntry ProcTable::Row(int row) {
    if (row < 1 || row > kMaxProcs) throw HostFailure("Subscript out of range");
    return ProcEntry{Bytes.data() + static_cast<std::size_t>(row - 1) * kProcEntrySize};
}

std::string_view UsageEntry::Name() const {
    return {reinterpret_cast<const char*>(Bytes), static_cast<std::size_t>(kUsageNameWidth)};
}
std::int16_t UsageEntry::UseCount() const { return GetInt16(Bytes + kUseCountOffset); }
void UsageEntry::SetName(std::string_view text) const { PutField(Bytes, text, kUsageNameWidth); }
void UsageEntry::SetUseCount(std::int16_t value) const {
    SetInt16(Bytes + kUseCountOffset, value);
}

ModuleUsage::ModuleUsage(int columns)
    : Columns(columns), Bytes(static_cast<std::size_t>(columns) * kUsageColumnBytes, 0) {}

UsageEntry ModuleUsage::Cell(int column, int row) {
    if (column < 1 || column > Columns || row < 0 || row >= kUsageRows) {
        throw HostFailure("Subscript out of range");
    }
    return UsageEntry{Bytes.data() + static_cast<std::size_t>(column - 1) * kUsageColumnBytes +
                      static_cast<std::size_t>(row) * kUsageEntrySize};
}

std::int16_t ModuleUsage::Count(int column) { return Cell(column, 0).UseCount(); }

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
    const UsageEntry head = usage.Cell(column, 0);
    head.SetName(lookupKey);
    const std::string_view key = head.Name();
    const bool wild = key.find('?') != std::string_view::npos;
    const int count = head.UseCount();
    for (int r = 1; r <= count; ++r) {
        if (MatchField(head.Bytes + static_cast<std::size_t>(r) * kUsageEntrySize, key, wild)) {
            return r;
        }
    }
    // Row 300 is the column's last; nothing may be written past it.
    if (count >= kUsageRows - 1) Terminate("Too many procedures!");
    const int row = count + 1;
    head.SetUseCount(static_cast<std::int16_t>(row));
    usage.Cell(column, row).SetName(lookupKey);
    return row;
}

int LookupProc(ProcTable& table, std::string_view key) { return FindProcRow(table, key); }

}  // namespace tess
