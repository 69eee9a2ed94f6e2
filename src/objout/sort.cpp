// Quicksort with Hoare-style partitioning on raw records. The pivot is followed by its index
// rather than copied out, and records are exchanged byte by byte, so the sort needs no memory
// beyond its recursion and works on records of any size.
#include "objout/sort.h"

#include <cstring>
#include <utility>

namespace tess {
namespace {

struct SortJob {
    std::uint8_t* First;
    std::ptrdiff_t RecordSize;
    std::ptrdiff_t MemberOffset;
    std::int16_t MemberCode;
    bool Ascending;
};

std::uint64_t ReadLittleEndian(const std::uint8_t* p, int width) {
    std::uint64_t value = 0;
    for (int k = width - 1; k >= 0; --k) value = (value << 8) | p[k];
    return value;
}

// Float order as an unsigned key: every value with its sign bit set goes below every value
// with it clear, and among the negative ones the bit patterns run in reverse. So -0.0 sorts
// below +0.0 and a NaN lands beyond the infinity of its sign.
std::uint64_t FloatKey(std::uint64_t bits, int width) {
    const std::uint64_t sign = std::uint64_t{1} << (width * 8 - 1);
    const std::uint64_t all = width == 8 ? ~std::uint64_t{0} : (sign << 1) - 1;
    return (bits & sign) ? (~bits & all) : (bits | sign);
}

// Negative, zero or positive as key(a) is below, equal to or above key(b).
int CompareKeys(const SortJob& job, std::ptrdiff_t a, std::ptrdiff_t b) {
    const std::uint8_t* ka = job.First + a * job.RecordSize + job.MemberOffset;
    const std::uint8_t* kb = job.First + b * job.RecordSize + job.MemberOffset;
    switch (job.MemberCode) {
        case -1: {
            auto va = static_cast<std::int16_t>(ReadLittleEndian(ka, 2));
            auto vb = static_cast<std::int16_t>(ReadLittleEndian(kb, 2));
            return (va > vb) - (va < vb);
        }
        case -2: {
            auto va = static_cast<std::int32_t>(ReadLittleEndian(ka, 4));
            auto vb = static_cast<std::int32_t>(ReadLittleEndian(kb, 4));
            return (va > vb) - (va < vb);
        }
        case -3:
        case -4: {
            const int width = job.MemberCode == -3 ? 4 : 8;
            std::uint64_t va = FloatKey(ReadLittleEndian(ka, width), width);
            std::uint64_t vb = FloatKey(ReadLittleEndian(kb, width), width);
            return (va > vb) - (va < vb);
        }
        default:
            // memcmp compares the bytes as unsigned char, which is the string order wanted.
            return std::memcmp(ka, kb, static_cast<std::size_t>(job.MemberCode));
    }
}

bool ComesBefore(const SortJob& job, std::ptrdiff_t a, std::ptrdiff_t b) {
    const int order = CompareKeys(job, a, b);
    return job.Ascending ? order < 0 : order > 0;
}

void ExchangeRecords(const SortJob& job, std::ptrdiff_t a, std::ptrdiff_t b) {
    std::uint8_t* ra = job.First + a * job.RecordSize;
    std::uint8_t* rb = job.First + b * job.RecordSize;
    for (std::ptrdiff_t k = 0; k < job.RecordSize; ++k) std::swap(ra[k], rb[k]);
}

void SortRange(const SortJob& job, std::ptrdiff_t lo, std::ptrdiff_t hi) {
    // The right part is taken by the loop instead of a second call: the same order of work,
    // one frame less per level.
    while (lo < hi) {
        std::ptrdiff_t i = lo;
        std::ptrdiff_t j = hi;
        std::ptrdiff_t p = (lo + hi) / 2;
        for (;;) {
            while (ComesBefore(job, i, p) && i < hi) ++i;
            while (ComesBefore(job, p, j) && j > lo) --j;
            if (i > j) break;
            if (i < j) {
                if (i == p)
                    p = j;
                else if (j == p)
                    p = i;
                ExchangeRecords(job, i, j);
            }
            ++i;
            --j;
            if (i > j) break;
        }
        if (lo < j) SortRange(job, lo, j);
        lo = i;
    }
}

}  // namespace

void SortRecords(std::uint8_t* firstRecord, std::int16_t count, std::int16_t direction,
                 std::int16_t recordSize, std::int16_t memberOffset, std::int16_t memberCode) {
    if (count < 2) return;
    int width = 0;
    switch (memberCode) {
        case -1: width = 2; break;
        case -2: width = 4; break;
        case -3: width = 4; break;
        case -4: width = 8; break;
        default:
            if (memberCode < 1) return;  // no such member type: nothing is sorted
            width = memberCode;
    }
    // A key that does not lie inside its record would be read from the next one (or past the
    // array); such a call sorts nothing.
    if (memberOffset < 0 || recordSize < 1 || memberOffset + width > recordSize) return;
    SortJob job{firstRecord, recordSize, memberOffset, memberCode, direction == 0};
    SortRange(job, 0, count - 1);
}

}  // namespace tess
