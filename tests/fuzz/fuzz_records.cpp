// FindRecord and SortRecords on raw records, each against a reference written from the
// description: for FindRecord a plain search at every start position; for SortRecords the
// result must be ordered, a permutation of the input, and the very arrangement the described
// quicksort produces (the sort is not stable, so the order of equal keys is part of the
// result). The record buffers are allocated to their exact size, so that any read or write
// past them is caught by AddressSanitizer.
//
// Input: byte 0 chooses the routine (even FindRecord, odd SortRecords), the next bytes its
// parameters (see below), the rest the key and the records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tables.h"
#include "fuzz_support.h"
#include "objout/sort.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Exactly `size` bytes on the heap, so that ASan sees either end.
std::unique_ptr<std::uint8_t[]> Exact(const std::uint8_t* bytes, std::size_t size) {
    auto buffer = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    if (size != 0) std::memcpy(buffer.get(), bytes, size);
    return buffer;
}

REFERENCE int ReferenceFind(const std::uint8_t* records, int recordSize, int count,
                            std::string_view key) {
    const int length = static_cast<int>(key.size());
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* record = records + static_cast<std::size_t>(k) * recordSize;
        for (int p = 0; p + length <= recordSize; ++p) {
            bool all = true;
            for (int j = 0; j < length && all; ++j) {
                all = key[j] == '?' || static_cast<std::uint8_t>(key[j]) == record[p + j];
            }
            if (all) return k;
        }
    }
    return -1;
}

// Bytes: [1] record size - 1 (mod 100), [2] record count (mod 128; bit 7 makes it negative),
// [3] key length (mod record size + 3, so keys longer than a record occur), then the key,
// then the records; a count beyond the records given is cut to them.
void CheckFind(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    const int recordSize = data[1] % 100 + 1;
    int count = data[2] & 0x7F;
    const bool negative = (data[2] & 0x80) != 0;
    const std::size_t keyLength = std::min<std::size_t>(data[3] % (recordSize + 3), size - 4);
    const std::string key(reinterpret_cast<const char*>(data + 4), keyLength);
    const std::uint8_t* rest = data + 4 + keyLength;
    const std::size_t restSize = size - 4 - keyLength;
    count = std::min<int>(count, static_cast<int>(restSize / recordSize));
    if (negative) count = -count;
    const std::size_t bytes = count > 0 ? static_cast<std::size_t>(count) * recordSize : 0;
    const auto records = Exact(rest, bytes);

    const std::int16_t recordSize16 = static_cast<std::int16_t>(recordSize);
    std::int16_t result = static_cast<std::int16_t>(count);
    tess::FindRecord(records.get(), recordSize16, result, key);
    if (result != ReferenceFind(records.get(), recordSize, count, key)) {
        std::fprintf(stderr, "FindRecord gave %d, the plain search %d\n", result,
                     ReferenceFind(records.get(), recordSize, count, key));
        Fail("FindRecord differs");
    }
    if (recordSize16 != recordSize) Fail("FindRecord changed RecordSize");
    if (bytes != 0 && std::memcmp(records.get(), rest, bytes) != 0)
        Fail("FindRecord changed a record");
}

struct SortLayout {
    int RecordSize;
    int Offset;
    int Code;   // as passed
    int Width;  // key bytes
    bool Ascending;
};

REFERENCE std::uint64_t Little(const std::uint8_t* p, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

// <0, 0, >0 as key a is below, equal to or above key b in ascending order.
REFERENCE int CompareKeys(const SortLayout& s, const std::uint8_t* a, const std::uint8_t* b) {
    a += s.Offset;
    b += s.Offset;
    if (s.Code > 0) {
        for (int i = 0; i < s.Width; ++i) {
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        }
        return 0;
    }
    const std::uint64_t va = Little(a, s.Width);
    const std::uint64_t vb = Little(b, s.Width);
    switch (s.Code) {
        case -1: {
            const auto x = static_cast<std::int16_t>(va), y = static_cast<std::int16_t>(vb);
            return (x > y) - (x < y);
        }
        case -2: {
            const auto x = static_cast<std::int32_t>(va), y = static_cast<std::int32_t>(vb);
            return (x > y) - (x < y);
        }
        default: {
            const std::uint64_t sign = std::uint64_t{1} << (s.Width * 8 - 1);
            const bool na = (va & sign) != 0, nb = (vb & sign) != 0;
            if (na != nb) return na ? -1 : 1;
            if (va == vb) return 0;
            const bool below = na ? va > vb : va < vb;
            return below ? -1 : 1;
        }
    }
}

// The quicksort as described, step by step.
struct ReferenceSort {
    const SortLayout& Layout;
    std::uint8_t* First;

    std::uint8_t* At(int k) const {
        return First + static_cast<std::size_t>(k) * Layout.RecordSize;
    }
    REFERENCE int Order(int a, int b) const {  // <0 when record a comes before record b
        const int c = CompareKeys(Layout, At(a), At(b));
        return Layout.Ascending ? c : -c;
    }
    REFERENCE void Range(int lo, int hi) {
        if (lo == hi) return;
        int i = lo, j = hi, p = (lo + hi) / 2;
        for (;;) {
            while (Order(i, p) < 0 && i < hi) ++i;
            while (Order(j, p) > 0 && j > lo) --j;
            if (i > j) break;
            if (i < j) {
                if (i == p) {
                    p = j;
                } else if (j == p) {
                    p = i;
                }
                std::swap_ranges(At(i), At(i) + Layout.RecordSize, At(j));
            }
            ++i;
            --j;
            if (i > j) break;
        }
        if (lo < j) Range(lo, j);
        if (i < hi) Range(i, hi);
    }
};

// Bytes: [1] record size - 1 (mod 96), [2] and bit 0 of [3] the count (0 to 511), bit 1 of
// [3] makes it negative, the rest of [3] the direction, [4] the member code (below 200 a
// string member; 200 to 239 one of -1 to -4; above, a code that is never passed), [5] the
// member offset; then the records, the count cut to those given.
void CheckSort(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return;
    SortLayout s{};
    s.RecordSize = data[1] % 96 + 1;
    int count = data[2] | ((data[3] & 1) << 8);
    const bool negative = (data[3] & 2) != 0;
    const auto direction = static_cast<std::int16_t>(data[3] >> 2);
    s.Ascending = direction == 0;
    bool valid = true;
    const int widths[] = {2, 4, 4, 8};
    if (data[4] < 200) {
        s.Offset = data[5] % s.RecordSize;
        s.Width = 1 + data[4] % (s.RecordSize - s.Offset);
        s.Code = s.Width;
    } else if (data[4] < 240 && s.RecordSize >= widths[data[4] % 4]) {
        s.Code = -1 - data[4] % 4;
        s.Width = widths[data[4] % 4];
        s.Offset = data[5] % (s.RecordSize - s.Width + 1);
    } else {
        const int never[] = {0, -5, -6, -32768};
        s.Code = never[data[4] % 4];
        s.Offset = 0;
        valid = false;
    }
    const std::uint8_t* rest = data + 6;
    count = std::min<int>(count, static_cast<int>((size - 6) / s.RecordSize));
    if (negative) count = -count;
    const std::size_t bytes = count > 0 ? static_cast<std::size_t>(count) * s.RecordSize : 0;
    const auto records = Exact(rest, bytes);

    tess::SortRecords(records.get(), static_cast<std::int16_t>(count), direction,
                      static_cast<std::int16_t>(s.RecordSize), static_cast<std::int16_t>(s.Offset),
                      static_cast<std::int16_t>(s.Code));
    if (!valid || count < 2) {
        if (bytes != 0 && std::memcmp(records.get(), rest, bytes) != 0) {
            Fail("SortRecords changed records it had to leave alone");
        }
        return;
    }
    const auto expected = Exact(rest, bytes);
    ReferenceSort{s, expected.get()}.Range(0, count - 1);
    if (std::memcmp(expected.get(), records.get(), bytes) == 0) return;

    // Wrong: say how.
    for (int k = 0; k + 1 < count; ++k) {
        const int c = CompareKeys(s, records.get() + k * s.RecordSize,
                                  records.get() + (k + 1) * s.RecordSize);
        if (s.Ascending ? c > 0 : c < 0) Fail("SortRecords left two records out of order");
    }
    std::vector<std::string> before, after;
    for (int k = 0; k < count; ++k) {
        before.emplace_back(reinterpret_cast<const char*>(rest) + k * s.RecordSize, s.RecordSize);
        after.emplace_back(reinterpret_cast<const char*>(records.get()) + k * s.RecordSize,
                           s.RecordSize);
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (before != after) Fail("SortRecords output is not a permutation of its input");
    Fail("SortRecords arranged equal keys otherwise than the described quicksort");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        CheckFind(data, size);
    } else {
        CheckSort(data, size);
    }
    return 0;
}
