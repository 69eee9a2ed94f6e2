#include "platform/dos_lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tess {

namespace {

// 64 KiB reads: few calls, and a buffer that stays in the cache while it is scanned (larger
// chunks measured slower, not faster).
constexpr std::size_t kChunk = 64 * 1024;

// A Break is looked at after every megabyte read, whatever the bytes are: the callers look
// between lines, and one line (or a run of NUL bytes, which is none) may be gigabytes long.
constexpr std::uint64_t kBytesBetweenBreakLooks = 1024 * 1024;

// The bytes that stop the scan for the end of a line: NUL, LF, CR, Ctrl-Z.
struct LineStops {
    bool Stop[256] = {};
    LineStops() { Stop[0] = Stop[10] = Stop[13] = Stop[26] = true; }
};
const LineStops kLineStops;

// The first stop byte in [from, limit), or limit. Sixteen bytes at a time where SSE2 is
// there (every x86-64), since this scan is most of the reading time.
const char* FindLineStop(const char* from, const char* limit) {
#if defined(__SSE2__)
    const __m128i nul = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i eof = _mm_set1_epi8(26);
    const __m128i highest = _mm_set1_epi8(26);
    while (limit - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        // Every stop byte is 26 or below: most blocks hold none of those, and only a block
        // that does (a tab of the indentation, say) is looked at byte value by byte value.
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);
        if (_mm_movemask_epi8(low) != 0) {
            const __m128i hits =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, lf)),
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, eof)));
            const int mask = _mm_movemask_epi8(hits);
            if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
        }
        from += 16;
    }
#endif
    while (from < limit && !kLineStops.Stop[static_cast<unsigned char>(*from)]) ++from;
    return from;
}

}  // namespace

DosLineReader::DosLineReader() : buffer_(new char[kChunk]) {}

bool DosLineReader::AtEnd() {
    if (ended_) return true;
    if (!Fill()) return true;
    if (buffer_[next_] == 26) ended_ = true;
    return ended_;
}

std::string DosLineReader::ReadLine() {
    std::string line;
    ReadLineInto(line);
    return line;
}

void DosLineReader::ReadLineInto(std::string& line) {
    bool refilled = false;
    const std::string_view view = ReadLineView(line, refilled);
    if (view.data() != line.data()) line.assign(view);
}

std::string_view DosLineReader::ReadLineView(std::string& storage, bool& refilled) {
    std::string_view line;
    if (!ended_ && Fill()) {
        const char* start = buffer_.get() + next_;
        const char* limit = buffer_.get() + filled_;
        const char* stop = FindLineStop(start, limit);
        next_ = static_cast<std::size_t>(stop - buffer_.get());
        if (stop != limit && *stop != '\0') {
            // The usual line: whole in the buffer and free of NUL bytes, so a view will do.
            line = std::string_view(start, static_cast<std::size_t>(stop - start));
        } else {
            storage.assign(start, stop);
            while (stop == limit || *stop == '\0') {
                if (stop < limit) ++next_;  // a NUL is dropped
                if (!Fill()) {
                    stop = limit = nullptr;  // the file ends the line
                    break;
                }
                start = buffer_.get() + next_;
                limit = buffer_.get() + filled_;
                stop = FindLineStop(start, limit);
                storage.append(start, stop);
                next_ = static_cast<std::size_t>(stop - buffer_.get());
            }
            line = storage;
        }
        if (stop != limit) {
            if (*stop == 26) {
                ended_ = true;  // the text ends here, whatever follows
            } else {
                ++next_;
                // The LF right after a CR belongs to its line end; it is passed over by the
                // next look at the bytes, so that the buffer, which the view may point into,
                // is not refilled now.
                skipLf_ = *stop == '\r';
            }
        }
    }
    refilled = refilled_;
    refilled_ = false;
    return line;
}

std::string_view DosLineReader::Unread() {
    if (ended_ || refilled_) return {};
    if (skipLf_ && next_ < filled_) {
        skipLf_ = false;
        if (buffer_[next_] == '\n') ++next_;
    }
    return {buffer_.get() + next_, filled_ - next_};
}

void DosLineReader::Pass(std::size_t count, bool afterCr) {
    if (count == 0) return;
    next_ += count;
    skipLf_ = afterCr;
}

bool DosLineReader::FillMore() {
    for (;;) {
        if (next_ < filled_) {
            if (!skipLf_) return true;
            skipLf_ = false;
            if (buffer_[next_] != '\n') return true;
            ++next_;
            continue;
        }
        if (endOfFile_) return false;
        const std::size_t got = Refill(buffer_.get(), kChunk);
        if (got == 0) {
            endOfFile_ = true;
            return false;
        }
        next_ = 0;
        filled_ = got;
        refilled_ = true;
        sinceLook_ += got;
        if (sinceLook_ >= kBytesBetweenBreakLooks) {
            sinceLook_ = 0;
            if (Host().InterruptPending()) throw ReadInterrupted{};
        }
    }
}

}  // namespace tess
