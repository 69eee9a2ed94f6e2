#include "analysis/recognize.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/xref.h"
#include "platform/platform.h"
#include "support/fatal.h"
#include "support/text.h"

namespace tess {

namespace {

constexpr std::size_t kNone = std::string::npos;

constexpr std::array<bool, 256> MakeDelimiters() {
    std::array<bool, 256> table{};
    for (const char c : std::string_view(" -)(%!#&@$:\t"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr std::array<bool, 256> kDelimiter = MakeDelimiters();

bool IsDelimiter(char c) { return kDelimiter[static_cast<unsigned char>(c)]; }

bool IsKeywordLetter(char c) {
    const char folded = FoldCase(c);
    return folded == 'B' || folded == 'L' || folded == 'S' || folded == 'N';
}

// The blocks for size bytes; their masks are all written by the caller.
// A line of many megabytes is classified with a look for Break after every megabyte, so that
// Ctrl-C ends the run while it is; a buffer (64 KiB) never gets that far.
constexpr std::size_t kBlocksBetweenBreakLooks = 16384;

void SizeBlocks(ByteClasses& classes, std::size_t size) {
    classes.Blocks.resize((size + 63) / 64);
    classes.Size = size;
}

#if defined(__SSE2__)
// The class masks of 16 bytes, and where the letters before a keyword's blank are.
struct Block16 {
    unsigned Delimiters, Blanks, KeywordLetters, LetterM, Rare;
};

[[gnu::always_inline]] inline Block16 ClassifyBlock(__m128i bytes) {
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i apostrophe = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''));
    const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));  // letters to lower case
    const __m128i letterM = _mm_cmpeq_epi8(folded, _mm_set1_epi8('m'));
    const __m128i keywordLetters =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('b')),
                                  _mm_cmpeq_epi8(folded, _mm_set1_epi8('l'))),
                     _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('s')),
                                  _mm_cmpeq_epi8(folded, _mm_set1_epi8('n'))));
    // Eight of the twelve delimiters lie in 0x20 to 0x29, where only '"' and '\'' are none.
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(0x20));
    const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
    const __m128i quotes = _mm_or_si128(quote, apostrophe);
    const __m128i others = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')),
                                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':'))),
                                        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('@')),
                                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
    const __m128i delimiters = _mm_or_si128(_mm_andnot_si128(quotes, inRange), others);
    // The top bit of a byte from 128 up is already its own mask bit.
    const __m128i rare = _mm_or_si128(quotes, bytes);
    return {static_cast<unsigned>(_mm_movemask_epi8(delimiters)),
            static_cast<unsigned>(_mm_movemask_epi8(blank)),
            static_cast<unsigned>(_mm_movemask_epi8(keywordLetters)),
            static_cast<unsigned>(_mm_movemask_epi8(letterM)),
            static_cast<unsigned>(_mm_movemask_epi8(rare))};
}
#endif

}  // namespace

void ClassifyBytesPlain(std::string_view bytes, ByteClasses& classes) {
    SizeBlocks(classes, bytes.size());
    std::fill(classes.Blocks.begin(), classes.Blocks.end(), ByteBlock{0, 0, 0});
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        const char c = bytes[j];
        const std::uint64_t bit = std::uint64_t{1} << (j % 64);
        ByteBlock& block = classes.Blocks[j / 64];
        if (IsDelimiter(c)) block.Delimiters |= bit;
        if (c == ' ' && j > 0 && IsKeywordLetter(bytes[j - 1])) block.KeywordEnds |= bit;
        const bool afterM = c == ' ' && j > 0 && (bytes[j - 1] == 'M' || bytes[j - 1] == 'm');
        if (c == '"' || c == '\'' || afterM || static_cast<unsigned char>(c) >= 128)
            block.Rare |= bit;
    }
}

bool ClassifiesInBlocks() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

#if defined(__SSE2__)
namespace {

// The masks of 64 bytes; the carries: whether a keyword letter, or an M, ended the previous
// block.
ByteBlock ClassifyBlock64(const char* bytes, std::uint64_t& letterCarry, std::uint64_t& mCarry) {
    std::uint64_t masks[5] = {};
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const Block16 found = ClassifyBlock(block);
        const unsigned shift = 16 * part;
        masks[0] |= std::uint64_t{found.Delimiters} << shift;
        masks[1] |= std::uint64_t{found.Blanks} << shift;
        masks[2] |= std::uint64_t{found.KeywordLetters} << shift;
        masks[3] |= std::uint64_t{found.LetterM} << shift;
        masks[4] |= std::uint64_t{found.Rare} << shift;
    }
    const std::uint64_t keywordEnds = masks[1] & ((masks[2] << 1) | letterCarry);
    const std::uint64_t remEnds = masks[1] & ((masks[3] << 1) | mCarry);
    letterCarry = masks[2] >> 63;
    mCarry = masks[3] >> 63;
    return {masks[0], keywordEnds, masks[4] | remEnds};
}

}  // namespace
#endif

void ClassifyBytes(std::string_view bytes, ByteClasses& classes) {
#if defined(__SSE2__)
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    SizeBlocks(classes, size);
    std::uint64_t letterCarry = 0;
    std::uint64_t mCarry = 0;
    const std::size_t whole = size / 64;
    for (std::size_t index = 0; index < whole; ++index) {
        classes.Blocks[index] = ClassifyBlock64(data + 64 * index, letterCarry, mCarry);
        if (index % kBlocksBetweenBreakLooks == kBlocksBetweenBreakLooks - 1) CheckBreak();
    }
    if (size % 64 != 0) {
        // The last bytes in a block of their own: zero bytes fall in no class, and nothing
        // past the end of the text is read.
        alignas(16) char tail[64] = {};
        std::memcpy(tail, data + 64 * whole, size % 64);
        classes.Blocks[whole] = ClassifyBlock64(tail, letterCarry, mCarry);
    }
#else
    ClassifyBytesPlain(bytes, classes);
#endif
}

namespace {

// The delimiters and keyword ends of a short working copy (a line with its literal or its
// names taken out), 16 bytes at a time, the last ones overlapping those before them; the rare
// bytes are not looked at again.
void ClassifyCopy(std::string_view bytes, ByteClasses& classes) {
    const std::size_t size = bytes.size();
    SizeBlocks(classes, size);
#if defined(__SSE2__)
    const char* data = bytes.data();
    std::uint64_t letterCarry = 0;
    for (std::size_t index = 0; index * 64 < size; ++index) {
        if (index % kBlocksBetweenBreakLooks == kBlocksBetweenBreakLooks - 1) CheckBreak();
        std::uint64_t delimiters = 0, blanks = 0, letters = 0;
        for (std::size_t at = index * 64; at < size && at < index * 64 + 64; at += 16) {
            const std::size_t left = size - at;
            unsigned drop = 0;
            __m128i block;
            if (left >= 16) {
                block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            } else if (size >= 16) {
                block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size - 16));
                drop = static_cast<unsigned>(16 - left);
            } else {
                alignas(16) char tail[16] = {};
                std::memcpy(tail, data + at, left);
                block = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
            }
            const Block16 found = ClassifyBlock(block);
            const unsigned shift = static_cast<unsigned>(at - index * 64);
            delimiters |= std::uint64_t{found.Delimiters >> drop} << shift;
            blanks |= std::uint64_t{found.Blanks >> drop} << shift;
            letters |= std::uint64_t{found.KeywordLetters >> drop} << shift;
        }
        classes.Blocks[index] = {delimiters, blanks & ((letters << 1) | letterCarry), 0};
        letterCarry = letters >> 63;
    }
#else
    ClassifyBytesPlain(bytes, classes);
#endif
}

}  // namespace

namespace {

enum class Keyword { Function, Sub, Call, Calls };
struct KeywordText {
    std::string_view Text;
    Keyword Kind;
    unsigned Flag;  // its bit among the keywords a line may hold
};
constexpr KeywordText kKeywords[] = {
    {"FUNCTION ", Keyword::Function, 1},
    {"SUB ", Keyword::Sub, 2},
    {"CALL ", Keyword::Call, 4},
    {"CALLS ", Keyword::Calls, 8},
};

// UseCount is a 16-bit field; passing its range is the failure a 16-bit count would give.
void AddUse(UsageEntry& entry, int delta) {
    const int value = entry.UseCount.Get() + delta;
    if (value > 32767 || value < -32768) throw HostFailure("Overflow");
    entry.UseCount.Set(static_cast<std::int16_t>(value));
}

bool StartsWithKey(std::string_view field, std::string_view key) {
    for (std::size_t j = 0; j < key.size(); ++j) {
        if (key[j] != '?' && key[j] != field[j]) return false;
    }
    return true;
}

// Up to 8 bytes from p as a little-endian word, zero-filled: n bytes, of which the text has
// at least n, and more up to limit. Nothing past limit is read.
std::uint64_t LoadWord(const char* p, std::size_t n, const char* limit) {
    std::uint64_t word = 0;
    if (limit - p >= 8) {
        std::memcpy(&word, p, 8);
        if (n < 8) word &= (std::uint64_t{1} << (8 * n)) - 1;
    } else {
        for (std::size_t j = 0; j < n && j < 8; ++j)
            word |= std::uint64_t{static_cast<unsigned char>(p[j])} << (8 * j);
    }
    return word;
}

// text (any case) against name (upper case), n bytes.
bool EqualsFolded(const char* text, const char* name, std::size_t n) {
    for (; n >= 8; n -= 8, text += 8, name += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, text, 8);
        std::memcpy(&b, name, 8);
        if (FoldCase8(a) != b) return false;
    }
    for (; n > 0; --n, ++text, ++name) {
        if (FoldCase(*text) != *name) return false;
    }
    return true;
}

constexpr std::uint64_t Letters(std::string_view text) {
    std::uint64_t word = 0;
    for (std::size_t j = 0; j < text.size(); ++j)
        word |= std::uint64_t{static_cast<unsigned char>(text[j])} << (8 * j);
    return word;
}

// Which keywords a word followed by a blank may end with; tail holds the word's last bytes
// (up to 8, upper case) in its top bytes, zero bytes before them for a shorter word. Every
// occurrence of a keyword is such a word end, since its letters are no delimiters.
unsigned KeywordsEnding(std::uint64_t tail) {
    constexpr std::uint64_t kSub = Letters("SUB");
    constexpr std::uint64_t kCall = Letters("CALL");
    constexpr std::uint64_t kCalls = Letters("CALLS");
    constexpr std::uint64_t kFunction = Letters("FUNCTION");
    unsigned found = 0;
    if ((tail >> 40) == kSub) found |= 2;
    if ((tail >> 32) == kCall) found |= 4;
    if ((tail >> 24) == kCalls) found |= 8;
    if (tail == kFunction) found |= 1;
    return found;
}

// A cache of lookups that found a row. Rows are only appended and their Name and Alias never
// change while a scan runs, so a key that found a row finds the same row ever after; keys
// that found none are not kept.
class KeyCache {
public:
    explicit KeyCache(std::size_t width) : width_(width) {}

    int Find(const char* key) const {
        if (tags_.empty()) return 0;
        const std::uint64_t hash = Hash(key);
        for (std::size_t slot = Slot(hash);; slot = (slot + 1) % kSlots) {
            if (tags_[slot] == 0) return 0;
            if (tags_[slot] == Tag(hash) && SameKey(entries_[slot].Key, key))
                return entries_[slot].Value;
        }
    }
    void Put(const char* key, int value) {
        static_assert(kSlots == 1024);
        if (tags_.empty()) {
            tags_.assign(kSlots, 0);
            entries_.resize(kSlots);
        }
        if (used_.size() >= kSlots / 2) return;  // full enough; the table's own search serves
        const std::uint64_t hash = Hash(key);
        std::size_t slot = Slot(hash);
        while (tags_[slot] != 0) slot = (slot + 1) % kSlots;
        tags_[slot] = Tag(hash);
        std::memcpy(entries_[slot].Key, key, width_);
        entries_[slot].Value = static_cast<std::int16_t>(value);
        used_.push_back(static_cast<std::uint16_t>(slot));
    }
    void Clear() {
        for (const std::uint16_t slot : used_) tags_[slot] = 0;
        used_.clear();
    }

private:
    static constexpr std::size_t kSlots = 1024;
    struct Entry {
        char Key[kProcNameWidth];
        std::int16_t Value;
    };
    // Every byte of the key counts: keys that share a long prefix are the usual case.
    std::uint64_t Hash(const char* key) const {
        std::uint64_t hash = width_;
        std::size_t j = 0;
        for (; j + 8 <= width_; j += 8) {
            std::uint64_t word;
            std::memcpy(&word, key + j, 8);
            hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
            hash ^= hash >> 32;
        }
        if (j < width_) {  // the last bytes, overlapping the ones before
            std::uint64_t word;
            std::memcpy(&word, key + width_ - 8, 8);
            hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
        }
        return hash;
    }
    static std::size_t Slot(std::uint64_t hash) { return hash >> 54; }  // 1024 slots
    // 8 bytes at a time, the last ones overlapping those before them (width_ is 30 or 40).
    bool SameKey(const char* a, const char* b) const {
        std::uint64_t differ = 0;
        for (std::size_t j = 0; j + 8 <= width_; j += 8) differ |= Word(a + j) ^ Word(b + j);
        return (differ | (Word(a + width_ - 8) ^ Word(b + width_ - 8))) == 0;
    }
    static std::uint64_t Word(const char* p) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    static std::uint16_t Tag(std::uint64_t hash) { return static_cast<std::uint16_t>(hash | 1); }
    std::size_t width_;
    std::vector<std::uint16_t> tags_;
    std::vector<Entry> entries_;
    std::vector<std::uint16_t> used_;
};

// A name of the module's index of names not yet used, with the usage rows that search for it.
struct NameSlot {
    std::uint64_t Head;  // its first 8 bytes, zero-filled
    std::uint16_t Rows;  // the first of its usage rows; the rest through RecognitionState::Next
    std::uint8_t Length;
    char Name[kProcNameWidth];
};

// What one line's occurrences of a usage row add up to, applied in row order once the line
// is done, as a search row by row would have applied them.
struct Tally {
    bool Touched = false;
    bool Marked = false;     // a use that makes the row's procedure used
    bool Overflow = false;   // the count would have passed 32767 here
    bool Assigning = false;  // NAME = ... is no use: a procedure with a State other than 0
    int Count = 0;
    int Proc = 0;
};

}  // namespace

struct RecognitionState {
    ByteClasses Line;     // the line being prepared (the scan's)
    ByteClasses Work;     // of Text or Spliced
    std::string Spliced;  // the code without its literal, when it had to be spliced
    std::string Text;     // a keyword line, upper case, its names taken out
    std::string Folded;   // the text upper-cased, for the names searched for as substrings

    KeyCache Procs{kProcNameWidth};
    KeyCache Uses{kUsageNameWidth};
    int UsesColumn = 0;

    // The index of the column's names not yet used: a bare use is a word of the line found
    // here, so a line costs a lookup per word, however many names wait and whatever they
    // share. Only the column being read is indexed: a module's lines come together.
    int Column = 0;
    int Known = 0;                               // usage rows of the column taken in
    static constexpr std::size_t kSlots = 1024;  // of at most 300 names; slot = hash >> 54
    std::vector<std::uint16_t> Tags = std::vector<std::uint16_t>(kSlots, 0);
    std::vector<NameSlot> Slots = std::vector<NameSlot>(kSlots);
    std::vector<std::uint16_t> SlotsUsed;
    std::array<std::uint16_t, kUsageRows> Next{};  // usage row -> next row of its slot
    bool AnyLed = false;  // a name that starts with a delimiter: looked up with the byte before
    // Per length, which first bytes the names have, by the low 5 bits of the byte (so that a
    // letter of either case counts as the same, and a few other bytes with it): most words
    // are passed over on this alone. Lengths past 40 have none.
    std::array<std::uint32_t, 64> FirstBytes{};
    // Rows whose name is no word (a delimiter inside, or one delimiter alone) or is not
    // known for good: searched for as substrings, as the rule reads.
    std::vector<std::uint16_t> Odd;

    std::array<Tally, kUsageRows> Tallies{};
    std::vector<std::uint16_t> Touched;
};

RecognitionCache::RecognitionCache() : State(std::make_unique<RecognitionState>()) {}
RecognitionCache::~RecognitionCache() = default;
RecognitionCache::RecognitionCache(RecognitionCache&&) noexcept = default;
RecognitionCache& RecognitionCache::operator=(RecognitionCache&&) noexcept = default;

ByteClasses& LineClasses(ScanTables& tables) { return tables.Cache.State->Line; }

namespace {

// The hash of a name from its first 8 bytes and, for a longer one, its last 8 (folded as
// compared): names that share a prefix, as PROCNEVER001 to PROCNEVER159 do, differ at the end.
std::uint64_t SlotHash(std::uint64_t head, std::uint64_t tail, std::size_t length) {
    const std::uint64_t hash = (head ^ (length * 0xA24BAED4963EE407u)) * 0x9E3779B97F4A7C15u;
    return (hash ^ (hash >> 29) ^ tail) * 0xBF58476D1CE4E5B9u;
}

// The last 8 bytes of a name longer than 8 (upper case, or folded here); 0 for a shorter one.
std::uint64_t NameTail(const char* text, std::size_t length, bool fold) {
    if (length <= 8) return 0;
    std::uint64_t tail;
    std::memcpy(&tail, text + length - 8, 8);
    return fold ? FoldCase8(tail) : tail;
}

// A Break is looked for every so many hits, occurrences and words inside a line, so that a
// long line cannot hold up Ctrl-C; an atomic exchange each time, nothing to measure.
constexpr unsigned kWorkBetweenBreakLooks = 4096;

struct BreakWatch {
    unsigned Work = 0;
    void Add(unsigned units) {
        Work += units;
        if (Work >= kWorkBetweenBreakLooks) {
            Work = 0;
            CheckBreak();
        }
    }
};

// FormKey in place: LookupKey keeps its 40 characters while a scan runs.
void PlaceKey(std::string& key, std::string_view name) {
    if (key.size() != static_cast<std::size_t>(kProcNameWidth)) {
        FormKey(key, name);
        return;
    }
    const std::size_t n = name.size() < key.size() ? name.size() : key.size();
    std::memcpy(key.data(), name.data(), n);
    std::memset(key.data() + n, ' ', key.size() - n);
}

// ProcTable lookup with insertion, through the cache of rows found.
int FindProc(ScanTables& tables, std::string_view name) {
    RecognitionState& state = *tables.Cache.State;
    PlaceKey(tables.LookupKey, name);
    if (const int row = state.Procs.Find(tables.LookupKey.data()); row != 0) return row;
    const int row = LookupProcInsert(tables.Procs, tables.LookupKey, name);
    if (row <= tables.Procs.ProcCount) state.Procs.Put(tables.LookupKey.data(), row);
    return row;
}

// ProcTable lookup without insertion of the 40-character key in LookupKey.
int FindProcOnly(ScanTables& tables) {
    RecognitionState& state = *tables.Cache.State;
    if (const int row = state.Procs.Find(tables.LookupKey.data()); row != 0) return row;
    const int row = LookupProc(tables.Procs, tables.LookupKey);
    if (row != 0) state.Procs.Put(tables.LookupKey.data(), row);
    return row;
}

// Usage lookup with insertion in column, through the cache of rows found.
int FindUse(ScanTables& tables, int column) {
    RecognitionState& state = *tables.Cache.State;
    if (state.UsesColumn != column) {
        state.Uses.Clear();
        state.UsesColumn = column;
    }
    if (const int row = state.Uses.Find(tables.LookupKey.data()); row != 0) {
        // The lookup forms its key in row 0, found or not.
        tables.Usage.Cell(column, 0).SetName(tables.LookupKey);
        return row;
    }
    const int row = LookupUsageInsert(tables.Usage, column, tables.LookupKey);
    state.Uses.Put(tables.LookupKey.data(), row);  // a new row has this Name now
    return row;
}

// The line while a keyword pass takes names out of it, compacted in place: Text[0, Kept) is
// the line up to the latest cut (every cut so far lies in it), Text[In, end) the rest,
// untouched; the bytes between are stale. A cut moves only the bytes since the previous cut,
// so each byte moves once, however many names a line holds. The kept part ends in the blank
// of the keyword that its last name followed, and no word searched for holds a blank, so no
// occurrence spans the seam.
struct PassText {
    std::string& Text;
    std::size_t Kept = 0;
    std::size_t In = 0;

    std::size_t Size() const { return Kept + Text.size() - In; }
    std::size_t FromText(std::size_t at) const { return Kept + at - In; }  // at >= In
    char At(std::size_t pos) const { return pos < Kept ? Text[pos] : Text[In + pos - Kept]; }
    std::size_t Find(std::string_view word, std::size_t from = 0) const {
        if (from < Kept) {
            const std::size_t at = std::string_view(Text).substr(0, Kept).find(word, from);
            if (at != kNone) return at;
            from = Kept;
        }
        const std::size_t at = Text.find(word, In + from - Kept);
        return at == kNone ? kNone : FromText(at);
    }
    // Takes out Text[start, end); start is at or after In.
    void Cut(std::size_t start, std::size_t end) {
        if (Kept != In) std::memmove(Text.data() + Kept, Text.data() + In, start - In);
        Kept += start - In;
        In = end;
    }
    void Finish() {
        if (Kept != In) Text.erase(Kept, In - Kept);
    }
};

// The Alias of a new row: from 7 past the first ALIAS of the line up to the next double
// quote. New rows are few (300 in a run at most), so the search may cross the line. False
// when the line holds no ALIAS (then no later state of it does).
bool SetAliasFromLine(ProcEntry& entry, const PassText& line) {
    const std::size_t alias = line.Find("ALIAS");
    if (alias == kNone) return false;
    if (alias + 7 > line.Size()) return true;
    // No closing quote: no alias is recorded, the field stays zero bytes.
    const std::size_t quote = line.Find("\"", alias + 7);
    if (quote == kNone) return true;
    std::array<char, kProcNameWidth> text{};  // the field keeps 40 characters
    std::size_t length = 0;
    for (std::size_t at = alias + 7; at < quote && length < text.size(); ++at)
        text[length++] = line.At(at);
    entry.SetAlias(std::string_view(text.data(), length));
    return true;
}

// Step 2 for one keyword: text (upper case) loses the names of its hits.
// The names the keyword passes of a line took out: how many, and where the first one was.
struct Cuts {
    int Count = 0;
    std::size_t Start = 0;  // of the first, in the line as it was before any cut
    std::size_t End = 0;
};

void KeywordPass(ScanTables& tables, std::string& text, const KeywordText& keyword, int column,
                 bool& mayHoldAlias, BreakWatch& watch, Cuts& cuts) {
    ProcTable& procs = tables.Procs;
    PassText line{text};
    const bool isCall = keyword.Kind == Keyword::Call || keyword.Kind == Keyword::Calls;
    std::size_t from = 0;  // in text
    for (;;) {
        const std::size_t at = text.find(keyword.Text, from);
        if (at == kNone) break;
        watch.Add(1);
        const std::size_t pos = line.FromText(at);
        if (pos > 0) {
            const char before = line.At(pos - 1);
            if (before != ' ' && before != '\t') break;
        }
        const std::size_t start = at + keyword.Text.size();
        // The first character belongs to the name whatever it is; the name runs to the
        // next delimiter.
        std::size_t end = start + 1;
        while (end < text.size() && !IsDelimiter(text[end])) ++end;
        if (end > text.size()) end = text.size();
        const std::string_view name = std::string_view(text).substr(start, end - start);
        if (name.find_first_not_of(' ') == kNone) {
            // Nothing but blanks after the keyword (END SUB before a comment): a blank row
            // would match every line, so there is no hit and nothing is taken out.
            from = at + 1;
            continue;
        }

        const int row = FindProc(tables, name);
        const int useRow = FindUse(tables, column);
        const bool isNew = row > procs.ProcCount;
        ProcEntry& entry = procs.Row(row);
        UsageEntry& use = tables.Usage.Cell(column, useRow);

        SeenAs seen = SeenAs::Call;
        if (isCall) {
            AddUse(use, 1);
            entry.UseKind.Set(2);
        } else {
            const std::size_t declare = line.Find("DECLARE");
            const bool isDeclaration = declare != kNone && pos == declare + 8;
            seen = isDeclaration ? SeenAs::Declaration : SeenAs::Definition;
            if (!isDeclaration) {
                entry.State.Set(-1);
                if (entry.UseKind.Get() == 2 || use.UseCount.Get() != 0) entry.State.Set(-2);
            }
        }

        if (isNew) {
            entry.SetName(tables.LookupKey);
            procs.ProcCount = static_cast<std::int16_t>(row);
            if (mayHoldAlias) mayHoldAlias = SetAliasFromLine(entry, line);
        } else if (entry.State.Get() == -1 &&
                   (entry.UseKind.Get() == 2 || use.UseCount.Get() != 0)) {
            entry.State.Set(-2);
        }

        if (tables.Xref != nullptr)
            XrefNoteKeyword(*tables.Xref, entry.NameText(), seen,
                            keyword.Kind == Keyword::Function);

        if (cuts.Count++ == 0) {  // no cut before it: its place is the line's own
            cuts.Start = start;
            cuts.End = end;
        }
        line.Cut(start, end);
        if (!isCall) break;  // only the first SUB or FUNCTION of a line counts
        // No keyword overlaps itself, so the next one starts after this one's blank, that is,
        // where the name was.
        from = end;
    }
    line.Finish();
}

// The text a usage row is searched for. A usage Name keeps only 30 characters, so for a
// longer name the 31st would always follow and no occurrence could be a whole word: a full
// Name is searched for the name of the row it finds instead (its Alias when that is what
// the usage Name matched). found: whether that answer holds for good (a row was found).
std::string_view SearchName(const ProcTable& procs, std::string_view usageName, bool& found) {
    found = true;
    if (usageName.back() == ' ') return TrimTrailingBlanks(usageName);
    const int row = LookupProc(procs, usageName);
    found = row != 0;
    if (row == 0) return usageName;
    const ProcEntry& entry = procs.Row(row);
    const std::string_view field =
        StartsWithKey(entry.NameText(), usageName) ? entry.NameText() : entry.AliasText();
    return TrimTrailingBlanks(field);
}

void ClearIndex(RecognitionState& state) {
    for (const std::uint16_t slot : state.SlotsUsed) state.Tags[slot] = 0;
    state.SlotsUsed.clear();
    state.Odd.clear();
    state.AnyLed = false;
    state.FirstBytes.fill(0);
    state.Known = 0;
}

// The slot of a name in the index (upper case, or folded as it is compared), or -1.
int FindSlot(const RecognitionState& state, const char* text, std::size_t length,
             std::uint64_t head, bool folded) {
    const std::uint64_t hash = SlotHash(head, NameTail(text, length, folded), length);
    const auto tag = static_cast<std::uint16_t>(hash | 1);
    for (std::size_t slot = hash >> 54;; slot = (slot + 1) % RecognitionState::kSlots) {
        const std::uint16_t found = state.Tags[slot];
        if (found == 0) return -1;
        if (found != tag) continue;
        const NameSlot& entry = state.Slots[slot];
        if (entry.Length != length || entry.Head != head) continue;
        if (length <= 8) return static_cast<int>(slot);
        if (folded ? EqualsFolded(text + 8, entry.Name + 8, length - 8)
                   : std::memcmp(text + 8, entry.Name + 8, length - 8) == 0)
            return static_cast<int>(slot);
    }
}

// Takes usage row `row` of the column into the index: by its name when that is a word (or a
// word after one delimiter), else among the rows searched for as substrings.
void IndexRow(ScanTables& tables, int column, int row) {
    RecognitionState& state = *tables.Cache.State;
    const UsageEntry& cell = tables.Usage.Cell(column, row);
    if (cell.UseCount.Get() != 0) return;  // used already: never searched for again
    bool found = false;
    const std::string_view name = SearchName(tables.Procs, cell.NameText(), found);
    if (name.empty()) return;  // found nowhere
    const bool led = IsDelimiter(name[0]);
    bool word = found && name.size() > (led ? 1u : 0u) && name.size() <= kProcNameWidth;
    for (std::size_t j = led ? 1 : 0; word && j < name.size(); ++j) word = !IsDelimiter(name[j]);
    if (!word) {
        state.Odd.push_back(static_cast<std::uint16_t>(row));
        return;
    }
    state.AnyLed |= led;
    state.FirstBytes[name.size()] |= std::uint32_t{1} << (name[0] & 31);
    const std::uint64_t head = LoadWord(name.data(), name.size(), name.data() + name.size());
    int slot = FindSlot(state, name.data(), name.size(), head, false);
    if (slot < 0) {
        const std::uint64_t hash =
            SlotHash(head, NameTail(name.data(), name.size(), false), name.size());
        std::size_t at = hash >> 54;
        while (state.Tags[at] != 0) at = (at + 1) % RecognitionState::kSlots;
        state.Tags[at] = static_cast<std::uint16_t>(hash | 1);
        NameSlot& entry = state.Slots[at];
        entry.Head = head;
        entry.Rows = 0;
        entry.Length = static_cast<std::uint8_t>(name.size());
        std::memcpy(entry.Name, name.data(), name.size());
        state.SlotsUsed.push_back(static_cast<std::uint16_t>(at));
        slot = static_cast<int>(at);
    }
    NameSlot& entry = state.Slots[static_cast<std::size_t>(slot)];
    state.Next[static_cast<std::size_t>(row)] = entry.Rows;
    entry.Rows = static_cast<std::uint16_t>(row);
}

// Brings the index up to the column's usage rows: rows are only ever appended.
void SyncIndex(ScanTables& tables, int column) {
    RecognitionState& state = *tables.Cache.State;
    if (state.Column != column) {
        ClearIndex(state);
        state.Column = column;
    }
    const int count = tables.Usage.Count(column);
    for (; state.Known < count; ++state.Known) IndexRow(tables, column, state.Known + 1);
}

// One whole-word occurrence of row's name, ending at `after` in text[0, size).
void CountOccurrence(ScanTables& tables, int row, std::string_view name, const char* text,
                     std::size_t after, std::size_t size) {
    RecognitionState& state = *tables.Cache.State;
    Tally& tally = state.Tallies[static_cast<std::size_t>(row)];
    if (!tally.Touched) {
        tally = Tally{};
        tally.Touched = true;
        state.Touched.push_back(static_cast<std::uint16_t>(row));
        // Every occurrence is the name itself, so it finds the same procedure each time, and
        // no State changes while a line's bare uses are counted.
        PlaceKey(tables.LookupKey, name);
        tally.Proc = FindProcOnly(tables);
        tally.Assigning = tally.Proc != 0 && tables.Procs.Row(tally.Proc).State.Get() != 0;
    }
    if (tally.Overflow) return;
    if (tally.Count == 32767) {
        tally.Overflow = true;  // the use that the 16-bit count cannot take
        return;
    }
    // NAME = ... for a procedure defined in BASIC is an assignment to a function's own name
    // (or a comparison written the same way), no use.
    if (tally.Assigning && after + 1 < size && text[after + 1] == '=') return;
    ++tally.Count;
    tally.Marked = tally.Proc != 0;
}

void ForgetTallies(RecognitionState& state) {
    for (const std::uint16_t row : state.Touched) state.Tallies[row].Touched = false;
    state.Touched.clear();
}

// The rows a slot's name stands for, those still unused, each with an occurrence.
void CountSlot(ScanTables& tables, int column, int slot, const char* text, std::size_t after,
               std::size_t size) {
    RecognitionState& state = *tables.Cache.State;
    const NameSlot& entry = state.Slots[static_cast<std::size_t>(slot)];
    const UsageEntry* cells = &tables.Usage.Cell(column, 0);
    for (std::uint16_t row = entry.Rows; row != 0; row = state.Next[row]) {
        if (cells[row].UseCount.Get() != 0) continue;
        CountOccurrence(tables, row, std::string_view(entry.Name, entry.Length), text, after, size);
    }
}

// The keywords text[begin, end) may hold, from the blanks after B, L, S or N: each of
// those ends a keyword when the letters before it spell one (in any case; as part of a longer
// word too, as GOSUB holds SUB, since a keyword pass is a plain substring search).
unsigned KeywordsIn(const char* text, const ByteClasses& classes, std::size_t begin,
                    std::size_t end) {
    unsigned keywords = 0;
    for (std::size_t blank = NextMarked(classes, &ByteBlock::KeywordEnds, begin + 1, end);
         blank < end; blank = NextMarked(classes, &ByteBlock::KeywordEnds, blank + 1, end)) {
        const std::size_t n = blank - begin < 8 ? blank - begin : 8;
        const std::uint64_t tail = FoldCase8(LoadWord(text + blank - n, n, text + end))
                                   << (8 * (8 - n));
        keywords |= KeywordsEnding(tail);
    }
    return keywords;
}

// The word text[start, stop) of text[begin, end) looked up among the names not yet used, and
// with the delimiter before it too where a name starts with one. Out of line: few words get
// this far, and the word loop stays small without it.
[[gnu::noinline]] void LookUpWord(ScanTables& tables, int column, const char* text,
                                  std::size_t begin, std::size_t end, std::size_t start,
                                  std::size_t stop) {
    RecognitionState& state = *tables.Cache.State;
    const char* const limit = text + end;
    const std::size_t length = stop - start;
    const std::size_t size = end - begin;
    if (length <= static_cast<std::size_t>(kProcNameWidth) &&
        ((state.FirstBytes[length] >> (text[start] & 31)) & 1)) {
        const std::uint64_t head = FoldCase8(LoadWord(text + start, length, limit));
        const int slot = FindSlot(state, text + start, length, head, true);
        if (slot >= 0) CountSlot(tables, column, slot, text + begin, stop - begin, size);
    }
    if (state.AnyLed && start > begin && length < static_cast<std::size_t>(kProcNameWidth) &&
        ((state.FirstBytes[length + 1] >> (text[start - 1] & 31)) & 1) &&
        (start - 1 == begin || IsDelimiter(text[start - 2]))) {
        const std::uint64_t ledHead = FoldCase8(LoadWord(text + start - 1, length + 1, limit));
        const int led = FindSlot(state, text + start - 1, length + 1, ledHead, true);
        if (led >= 0) CountSlot(tables, column, led, text + begin, stop - begin, size);
    }
}

// Each word of text[begin, end) looked up among the names not yet used, and with the
// delimiter before it too where a name starts with one. A word is a run of bytes that are no
// delimiters, found from the block masks: a whole-word occurrence of such a name is exactly a
// word equal to it.
void CountWords(ScanTables& tables, int column, const char* text, const ByteClasses& classes,
                std::size_t begin, std::size_t end, BreakWatch& watch) {
    const RecognitionState& state = *tables.Cache.State;
    const std::uint32_t* const firstBytes = state.FirstBytes.data();
    const bool anyLed = state.AnyLed;  // the index does not change while a line is counted
    const std::size_t first = begin / 64;
    std::uint64_t carry = 1;  // the byte before a block's first: a delimiter, or none
    for (std::size_t index = first; index * 64 < end; ++index) {
        std::uint64_t delimiters = classes.Blocks[index].Delimiters;
        // Bytes outside the text count as delimiters.
        if (index == first) delimiters |= (std::uint64_t{1} << (begin % 64)) - 1;
        const std::size_t blockEnd = (index + 1) * 64;
        if (blockEnd > end) delimiters |= ~std::uint64_t{0} << (end % 64);
        std::uint64_t starts = ~delimiters & ((delimiters << 1) | carry);
        carry = delimiters >> 63;
        watch.Add(16);  // a block holds up to 32 words
        const char* const block = text + index * 64;
        while (starts != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(starts));
            starts &= starts - 1;
            const std::uint64_t after = delimiters >> bit;  // bit 0 is the word's first byte
            // A word that goes on into the next block ends where the next delimiter is.
            const std::size_t length =
                after != 0 ? static_cast<std::size_t>(__builtin_ctzll(after))
                           : NextMarked(classes, &ByteBlock::Delimiters, blockEnd, end) -
                                 (index * 64 + bit);
            const std::uint32_t firsts = firstBytes[length < 64 ? length : 63];
            if (((firsts >> (block[bit] & 31)) & 1) != 0 || anyLed) {
                const std::size_t start = index * 64 + bit;
                LookUpWord(tables, column, text, begin, end, start, start + length);
            }
        }
    }
}

// The rows whose names are no words, searched for as substrings of the upper-cased text.
void CountOdd(ScanTables& tables, int column, std::string_view text, BreakWatch& watch) {
    RecognitionState& state = *tables.Cache.State;
    for (const std::uint16_t row : state.Odd) {
        if (tables.Usage.Cell(column, row).UseCount.Get() != 0) continue;
        bool found = false;
        const std::string_view name =
            SearchName(tables.Procs, tables.Usage.Cell(column, row).NameText(), found);
        if (name.empty()) continue;
        watch.Add(static_cast<unsigned>(text.size() / 2048));
        for (std::size_t at = text.find(name); at != kNone; at = text.find(name, at + 1)) {
            watch.Add(1);
            const std::size_t after = at + name.size();
            const bool whole = (at == 0 || IsDelimiter(text[at - 1])) &&
                               (after == text.size() || IsDelimiter(text[after]));
            if (whole) CountOccurrence(tables, row, name, text.data(), after, text.size());
        }
    }
}

// The line's counts in row order, as a search row by row leaves them; the row whose count
// would pass 32767 ends the line there, its earlier uses counted.
void ApplyTallies(ScanTables& tables, int column) {
    RecognitionState& state = *tables.Cache.State;
    if (state.Touched.empty()) return;
    std::sort(state.Touched.begin(), state.Touched.end());
    UsageEntry* cells = &tables.Usage.Cell(column, 0);
    for (const std::uint16_t row : state.Touched) {
        const Tally& tally = state.Tallies[row];
        if (tally.Count != 0) cells[row].UseCount.Set(static_cast<std::int16_t>(tally.Count));
        if (tally.Marked) tables.Procs.Row(tally.Proc).UseKind.Set(2);
        if (tables.Xref != nullptr && tally.Count != 0) {
            XrefNoteUse(*tables.Xref, tally.Proc != 0 ? tables.Procs.Row(tally.Proc).NameText()
                                                      : cells[row].NameText());
        }
        if (tally.Overflow) {
            ForgetTallies(state);
            throw HostFailure("Overflow");
        }
    }
    ForgetTallies(state);
}

// The bits of one mask for the `size` bytes (fewer than 64) from `from` on.
std::uint64_t Bits(const ByteClasses& classes, std::size_t from, std::size_t size,
                   std::uint64_t ByteBlock::*member = &ByteBlock::Delimiters) {
    const std::size_t block = from / 64;
    const unsigned offset = static_cast<unsigned>(from % 64);
    std::uint64_t bits = classes.Blocks[block].*member >> offset;
    if (offset != 0 && offset + size > 64)
        bits |= classes.Blocks[block + 1].*member << (64 - offset);
    return bits & ((std::uint64_t{1} << size) - 1);
}

}  // namespace

void RecognizeCode(ScanTables& tables, std::string_view line, const ByteClasses& classes,
                   std::size_t begin, std::size_t end, int column) {
    RecognitionState& state = *tables.Cache.State;
    // The text worked on: text[textBegin, textEnd) with its classes.
    const char* text = line.data();
    const ByteClasses* textClasses = &classes;
    std::size_t textBegin = begin;
    std::size_t textEnd = end;

    // Step 1. A line that holds ALIAS keeps its literals, since the alias text is read from
    // them. Otherwise the line is searched for ALIAS only when it gives a new row, and once
    // none is found no more: taking a name out never makes a new one, as each cut follows a
    // blank.
    bool mayHoldAlias = true;
    const std::size_t open = NextRare(line.data(), classes, '"', begin, end);
    if (open < end) {
        mayHoldAlias = FindFoldingCase(line.substr(begin, end - begin), "ALIAS") != kNone;
        if (!mayHoldAlias) {
            const std::size_t close = NextRare(line.data(), classes, '"', open + 1, end);
            if (close == end) {
                textEnd = open;  // an unclosed literal runs to the end
            } else {
                state.Spliced.assign(line.data() + begin, open - begin);
                state.Spliced.append(line.data() + close + 1, end - close - 1);
                if (end - begin < 64) {
                    // A short line: the classes of the copy are the line's without the
                    // literal's bits, and a keyword may end where the two parts meet.
                    const std::size_t at = open - begin;
                    const std::size_t cut = close + 1 - open;
                    const std::uint64_t before = (std::uint64_t{1} << at) - 1;
                    auto splice = [&](std::uint64_t bits) {
                        return (bits & before) | ((bits >> cut) & ~before);
                    };
                    const std::uint64_t delimiters = splice(Bits(classes, begin, end - begin));
                    std::uint64_t keywordEnds =
                        splice(Bits(classes, begin, end - begin, &ByteBlock::KeywordEnds)) &
                        ~(std::uint64_t{1} << at);
                    const std::string& spliced = state.Spliced;
                    if (at > 0 && at < spliced.size() && spliced[at] == ' ' &&
                        IsKeywordLetter(spliced[at - 1]))
                        keywordEnds |= std::uint64_t{1} << at;
                    SizeBlocks(state.Work, spliced.size());
                    // A line that was all literal leaves nothing, and no block.
                    if (!spliced.empty()) state.Work.Blocks[0] = {delimiters, keywordEnds, 0};
                } else {
                    ClassifyCopy(state.Spliced, state.Work);
                }
                text = state.Spliced.data();
                textClasses = &state.Work;
                textBegin = 0;
                textEnd = state.Spliced.size();
            }
        }
    }

    BreakWatch watch;
    const unsigned keywords = KeywordsIn(text, *textClasses, textBegin, textEnd);
    std::string_view final(text + textBegin, textEnd - textBegin);
    if (keywords == 0) {
        // Most lines: the words are looked up where they stand. Usage rows come only from
        // keywords, so the index is up to date unless the column is another one.
        if (state.Column != column) SyncIndex(tables, column);
        if (!state.SlotsUsed.empty())
            CountWords(tables, column, text, *textClasses, textBegin, textEnd, watch);
    } else {
        // Step 2 on an upper-case copy, since it takes names out; then the words of what is
        // left.
        state.Text.assign(final);
        UpperCaseInPlace(state.Text);
        Cuts cuts;
        for (const KeywordText& keyword : kKeywords) {
            if ((keywords & keyword.Flag) != 0)
                KeywordPass(tables, state.Text, keyword, column, mayHoldAlias, watch, cuts);
        }
        final = state.Text;
        SyncIndex(tables, column);
        if (!state.SlotsUsed.empty()) {
            const std::size_t size = textEnd - textBegin;
            if (cuts.Count == 0) {
                // Nothing taken out: the words are where they stood.
                CountWords(tables, column, text, *textClasses, textBegin, textEnd, watch);
            } else if (cuts.Count == 1 && size < 64) {
                // One name taken out of a short line, the usual CALL line: its delimiters are
                // the line's with the name's bits taken out.
                const std::uint64_t before = (std::uint64_t{1} << cuts.Start) - 1;
                const std::uint64_t delimiters = Bits(*textClasses, textBegin, size);
                const std::uint64_t cut =
                    (delimiters & before) | ((delimiters >> (cuts.End - cuts.Start)) & ~before);
                SizeBlocks(state.Work, state.Text.size());
                if (!state.Text.empty()) state.Work.Blocks[0] = {cut, 0, 0};
                CountWords(tables, column, state.Text.data(), state.Work, 0, state.Text.size(),
                           watch);
            } else {
                ClassifyCopy(state.Text, state.Work);
                CountWords(tables, column, state.Text.data(), state.Work, 0, state.Text.size(),
                           watch);
            }
        }
    }
    if (!state.Odd.empty()) {
        if (keywords == 0) {
            state.Folded.assign(final);
            UpperCaseInPlace(state.Folded);
            final = state.Folded;
        }
        CountOdd(tables, column, final, watch);
    }
    ApplyTallies(tables, column);
}

void RecognizeLine(ScanTables& tables, std::string_view codeText, int column) {
    ByteClasses& classes = tables.Cache.State->Line;
    ClassifyBytes(codeText, classes);
    RecognizeCode(tables, codeText, classes, 0, codeText.size(), column);
}

}  // namespace tess
