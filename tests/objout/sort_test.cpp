// SortRecords on raw records: every member type in both directions, the partition steps
// themselves (equal keys are permuted exactly as they dictate), and the calls that must leave
// the array alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "objout/sort.h"

namespace tess {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes LittleEndian(std::uint64_t value, int width) {
    Bytes out;
    for (int k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    return out;
}
Bytes Int16Key(std::int16_t v) { return LittleEndian(static_cast<std::uint16_t>(v), 2); }
Bytes Int32Key(std::int32_t v) { return LittleEndian(static_cast<std::uint32_t>(v), 4); }
Bytes SingleBits(std::uint32_t bits) { return LittleEndian(bits, 4); }
Bytes Single(float v) { return SingleBits(std::bit_cast<std::uint32_t>(v)); }
Bytes DoubleBits(std::uint64_t bits) { return LittleEndian(bits, 8); }
Bytes Double(double v) { return DoubleBits(std::bit_cast<std::uint64_t>(v)); }
Bytes Text(std::string text, std::size_t width, char fill = ' ') {
    text.resize(width, fill);
    return Bytes(text.begin(), text.end());
}

struct SortCase {
    const char* what;
    std::int16_t memberCode;
    std::vector<Bytes> ascending;  // distinct keys, smallest first, written down by hand
};

std::vector<SortCase> MemberCases() {
    constexpr float kInfF = std::numeric_limits<float>::infinity();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    return {
        {"single byte string", 1, {{0x00}, {0x20}, {0x41}, {0x61}, {0x7F}, {0x80}, {0xFF}}},
        {"40-byte string",
         40,
         {Text("", 40, '\0'), Text("", 40), Text("ABC", 40), Text("ABCD", 40), Text("ZZZ", 40),
          Text("a", 40), Text("\x7F", 40), Text("\x80", 40), Text("\xFF", 40)}},
        {"int16",
         -1,
         {Int16Key(-32768), Int16Key(-256), Int16Key(-1), Int16Key(0), Int16Key(1), Int16Key(255),
          Int16Key(256), Int16Key(0x7FFF)}},
        {"int32",
         -2,
         {Int32Key(std::numeric_limits<std::int32_t>::min()), Int32Key(-65536), Int32Key(-1),
          Int32Key(0), Int32Key(255), Int32Key(65535), Int32Key(65536),
          Int32Key(std::numeric_limits<std::int32_t>::max())}},
        {"single",
         -3,
         {SingleBits(0xFFFFFFFF), SingleBits(0xFFC00000), Single(-kInfF), Single(-2.5f),
          Single(-1.0f), SingleBits(0x80000001), Single(-0.0f), Single(0.0f),
          SingleBits(0x00000001), Single(1.0f), Single(2.5f), Single(kInfF), SingleBits(0x7FC00000),
          SingleBits(0x7FFFFFFF)}},
        {"double",
         -4,
         {DoubleBits(0xFFF8000000000000), Double(-kInf), Double(-2.5), Double(-1.0), Double(-0.0),
          Double(0.0), Double(1.0 / 3), Double(1e300), Double(kInf), DoubleBits(0x7FF0000000000001),
          DoubleBits(0x7FF8000000000000)}},
    };
}

// Records of `size` bytes with the key at `offset`; every other byte carries the key's rank,
// so a record whose bytes were not moved together shows at once.
constexpr int kOffset = 3;
constexpr int kTail = 5;

Bytes MakeRecords(const std::vector<Bytes>& keys, const std::vector<int>& ranks) {
    Bytes records;
    for (int rank : ranks) {
        for (int k = 0; k < kOffset; ++k) records.push_back(static_cast<std::uint8_t>(0xA0 + rank));
        records.insert(records.end(), keys[rank].begin(), keys[rank].end());
        for (int k = 0; k < kTail; ++k) records.push_back(static_cast<std::uint8_t>(0xC0 + rank));
    }
    return records;
}

TEST(SortRecords, EveryMemberTypeInBothDirections) {
    for (const SortCase& c : MemberCases()) {
        const int n = static_cast<int>(c.ascending.size());
        const int width = static_cast<int>(c.ascending[0].size());
        const int size = kOffset + width + kTail;
        // Several scrambles: reversed, interleaved, and random ones.
        std::vector<std::vector<int>> orders;
        std::vector<int> order(n);
        for (int k = 0; k < n; ++k) order[k] = n - 1 - k;
        orders.push_back(order);
        order.clear();
        for (int k = 0; k < n; k += 2) order.push_back(k);
        for (int k = 1; k < n; k += 2) order.push_back(k);
        orders.push_back(order);
        std::mt19937 random(7);
        for (int round = 0; round < 6; ++round) {
            for (int k = 0; k < n; ++k) order[k] = k;
            std::shuffle(order.begin(), order.end(), random);
            orders.push_back(order);
        }
        for (std::int16_t direction : {0, 1, -1, 0x7FFF}) {
            for (const std::vector<int>& start : orders) {
                Bytes records = MakeRecords(c.ascending, start);
                SortRecords(records.data(), static_cast<std::int16_t>(n), direction,
                            static_cast<std::int16_t>(size), kOffset, c.memberCode);
                std::vector<int> want(n);
                for (int k = 0; k < n; ++k) want[k] = direction == 0 ? k : n - 1 - k;
                EXPECT_EQ(records, MakeRecords(c.ascending, want))
                    << c.what << ", direction " << direction;
            }
        }
    }
}

// Both scans stop on a key equal to the pivot's, so equal records are exchanged among
// themselves; these permutations were traced by hand through the partition steps (the last
// one also pins the pivot to the lower middle record).
TEST(SortRecords, EqualKeysArePermutedAsThePartitionDictates) {
    struct Case {
        std::string keys;  // one key byte per record; the records are lettered A, B, C, ...
        std::string want;  // the letters after the sort
    };
    const Case cases[] = {
        {"kk", "BA"}, {"kkk", "CBA"}, {"kkkk", "CDAB"}, {"kkkkk", "DECAB"}, {"2121", "DBAC"}};
    for (const Case& c : cases) {
        Bytes records;
        for (std::size_t k = 0; k < c.keys.size(); ++k) {
            records.push_back(static_cast<std::uint8_t>(c.keys[k]));
            records.push_back(static_cast<std::uint8_t>('A' + k));
        }
        SortRecords(records.data(), static_cast<std::int16_t>(c.keys.size()), 0, 2, 0, 1);
        std::string got;
        for (std::size_t k = 0; k < c.keys.size(); ++k)
            got += static_cast<char>(records[2 * k + 1]);
        EXPECT_EQ(got, c.want) << "keys " << c.keys;
    }
}

// Only the key's bytes decide: keys equal within their width are equal, whatever lies beside
// them. Two equal records are exchanged by the steps; a compare that strayed one byte before or
// after the key would see them in order and leave them.
TEST(SortRecords, OnlyTheKeyBytesDecide) {
    struct Case {
        std::int16_t memberCode;
        int width;
    };
    for (Case c : {Case{3, 3}, Case{-1, 2}, Case{-2, 4}, Case{-3, 4}, Case{-4, 8}}) {
        const int size = c.width + 2;
        Bytes records(2 * size, 0x11);
        records[0] = 0x01;         // byte before record 0's key
        records[size - 1] = 0x01;  // byte after record 0's key
        records[size] = 0x02;
        records[2 * size - 1] = 0x02;
        const Bytes start = records;
        SortRecords(records.data(), 2, 0, static_cast<std::int16_t>(size), 1, c.memberCode);
        Bytes swapped(start.begin() + size, start.end());
        swapped.insert(swapped.end(), start.begin(), start.begin() + size);
        EXPECT_EQ(records, swapped) << "member code " << c.memberCode;
    }
}

// Against std::stable_sort with the same order: random arrays full of duplicates must come out
// with the same key sequence, and as a permutation of the records given.
TEST(SortRecords, AgreesWithAReferenceSortOnRandomArrays) {
    std::mt19937 random(12345);
    constexpr int kSize = 6;  // one tag byte, a 2-byte int16 key at offset 1, three tag bytes
    for (int round = 0; round < 400; ++round) {
        const int n = static_cast<int>(random() % 60);
        const int spread = 1 + static_cast<int>(random() % 8);
        Bytes records;
        for (int k = 0; k < n; ++k) {
            Bytes key = Int16Key(
                static_cast<std::int16_t>(static_cast<int>(random() % spread) - spread / 2));
            records.push_back(static_cast<std::uint8_t>(k));
            records.insert(records.end(), key.begin(), key.end());
            records.push_back(static_cast<std::uint8_t>(k));
            records.push_back(static_cast<std::uint8_t>(round));
            records.push_back(static_cast<std::uint8_t>(k * 7));
        }
        const std::int16_t direction = round % 2 == 0 ? 0 : 3;
        auto split = [&](const Bytes& all) {
            std::vector<Bytes> out;
            for (int k = 0; k < n; ++k)
                out.emplace_back(all.begin() + k * kSize, all.begin() + (k + 1) * kSize);
            return out;
        };
        auto key = [](const Bytes& r) { return static_cast<std::int16_t>(r[1] | (r[2] << 8)); };
        std::vector<Bytes> want = split(records);
        std::stable_sort(want.begin(), want.end(), [&](const Bytes& a, const Bytes& b) {
            return direction == 0 ? key(a) < key(b) : key(a) > key(b);
        });
        SortRecords(records.data(), static_cast<std::int16_t>(n), direction, kSize, 1, -1);
        std::vector<Bytes> got = split(records);
        std::vector<std::int16_t> wantKeys, gotKeys;
        for (const Bytes& r : want) wantKeys.push_back(key(r));
        for (const Bytes& r : got) gotKeys.push_back(key(r));
        ASSERT_EQ(gotKeys, wantKeys) << "round " << round;
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << "round " << round << ": not a permutation of the records given";
    }
}

TEST(SortRecords, CallsThatSortNothingLeaveTheArrayUntouched) {
    const Bytes start = {'C', 'B', 'A', 'D'};
    struct Case {
        const char* what;
        std::int16_t count, recordSize, memberOffset, memberCode;
    };
    const Case cases[] = {
        {"count 0", 0, 1, 0, 1},
        {"count 1", 1, 1, 0, 1},
        {"count -1", -1, 1, 0, 1},
        {"count -32768", -32768, 1, 0, 1},
        {"member code 0", 4, 1, 0, 0},
        {"member code -5", 4, 1, 0, -5},
        {"member code -32768", 4, 1, 0, -32768},
        {"key wider than the record", 2, 2, 0, 3},
        {"key past the record's end", 2, 2, 1, 2},
        {"int16 key past the record's end", 4, 1, 0, -1},
        {"negative offset", 4, 1, -1, 1},
        {"record size 0", 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Bytes records = start;
        SortRecords(records.data(), c.count, 0, c.recordSize, c.memberOffset, c.memberCode);
        EXPECT_EQ(records, start) << c.what;
    }
}

// The table's own call: 84-byte rows on their 40-byte Name. Alias, State and UseKind have no
// say and travel with their rows.
TEST(SortRecords, ProcTableRowsByName) {
    const char* names[] = {"ZETA", "ABCD", "ABC", "abc", "\x80X", "M"};
    Bytes rows;
    for (int k = 0; k < 6; ++k) {
        Bytes name = Text(names[k], 40);
        Bytes alias = Text(std::string(1, static_cast<char>('a' + k)), 40);
        rows.insert(rows.end(), name.begin(), name.end());
        rows.insert(rows.end(), alias.begin(), alias.end());
        Bytes state = Int16Key(static_cast<std::int16_t>(-k)),
              kind = Int16Key(static_cast<std::int16_t>(5 - k));
        rows.insert(rows.end(), state.begin(), state.end());
        rows.insert(rows.end(), kind.begin(), kind.end());
    }
    const Bytes start = rows;
    SortRecords(rows.data(), 6, 0, 84, 0, 40);
    const int wantFrom[] = {2, 1, 5, 0, 3, 4};  // ABC, ABCD, M, ZETA, abc, \x80X
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(std::equal(rows.begin() + 84 * k, rows.begin() + 84 * (k + 1),
                               start.begin() + 84 * wantFrom[k]))
            << "row " << k + 1;
}

// Sorted, reversed and all-equal inputs split in the middle; the largest count still ends.
TEST(SortRecords, LargestCountOnOrderedAndEqualInputs) {
    constexpr int n = 32767;
    for (int pattern = 0; pattern < 3; ++pattern) {
        Bytes records;
        for (int k = 0; k < n; ++k) {
            int value = pattern == 0 ? k : pattern == 1 ? n - k : 9;
            Bytes key = Int32Key(value);
            records.insert(records.end(), key.begin(), key.end());
        }
        SortRecords(records.data(), n, 0, 4, 0, -2);
        for (int k = 1; k < n; ++k) {
            std::int32_t a, b;
            std::memcpy(&a, &records[4 * (k - 1)], 4);
            std::memcpy(&b, &records[4 * k], 4);
            ASSERT_LE(a, b) << "pattern " << pattern << " at " << k;
        }
    }
}

}  // namespace
}  // namespace tess
