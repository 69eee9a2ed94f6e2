#include "analysis/recognize.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/xref.h"
#include "platform/platform.h"
#include "support/fatal.h"
#include "support/text.h"

namespace tess {

namespace {

constexpr std::size_t kNone = std::string::npos;

bool IsDelimiter(char c) { return !IsNameChar(c); }

// The bits of [from, to) within one block (to - from at most 64, no block edge between).
inline std::uint64_t BitsOf(std::size_t from, std::size_t to) {
    const std::size_t count = to - from;
    return (count == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << count) - 1)) << (from % 64);
}

// Positions [from, to) of the classes made delimiters, and no keyword ends when `literal`
// (a literal blanked), as blanks in the place of other bytes read.
inline void MarkBlanked(ByteClasses& classes, std::size_t from, std::size_t to, bool literal) {
    if (from / 64 == (to - 1) / 64) {  // the usual case: within one block
        const std::uint64_t bits = BitsOf(from, to);
        ByteBlock& masks = classes.Blocks[from / 64];
        masks.Delimiters |= bits;
        if (literal) masks.KeywordEnds &= ~bits;
        return;
    }
    while (from < to) {
        const std::size_t block = from / 64;
        const std::size_t stop = to < (block + 1) * 64 ? to : (block + 1) * 64;
        const std::uint64_t bits = BitsOf(from, stop);
        ByteBlock& masks = classes.Blocks[block];
        masks.Delimiters |= bits;
        if (literal) masks.KeywordEnds &= ~bits;
        from = stop;
    }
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

// A lookup key of 40 characters (a name cut or filled with blanks) as the five words it is.
// It is formed in registers and stored a word at a time: a key copied and filled byte-wise and
// then read back in words stalls each read on the bytes just written.
struct KeyWords {
    std::uint64_t W[5];
};

constexpr std::uint64_t kBlanks = 0x2020202020202020u;

// The key of name (upper case, as the table keeps names): its first 40 bytes, blanks after.
// The bytes from name on up to limit may be read (and are then masked off).
// A word of a key: `have` bytes (0 to 8) of the name from name + at, blanks after them.
[[gnu::always_inline]] inline std::uint64_t KeyWord(const char* name, std::size_t at,
                                                    std::size_t have, const char* limit) {
    if (have == 0) return kBlanks;
    const std::uint64_t word = LoadWord(name + at, have, limit);
    if (have == 8) return word;
    return word | (kBlanks & ~((std::uint64_t{1} << (8 * have)) - 1));
}

[[gnu::always_inline]] inline KeyWords MakeKey(std::string_view name, const char* limit) {
    const std::size_t n = name.size() < 40 ? name.size() : 40;
    const auto have = [n](std::size_t at) -> std::size_t {
        return n <= at ? 0 : n - at < 8 ? n - at : 8;
    };
    const char* p = name.data();
    return KeyWords{{KeyWord(p, 0, have(0), limit), KeyWord(p, 8, have(8), limit),
                     KeyWord(p, 16, have(16), limit), KeyWord(p, 24, have(24), limit),
                     KeyWord(p, 32, have(32), limit)}};
}
KeyWords MakeKey(std::string_view name) { return MakeKey(name, name.data() + name.size()); }

// Words multiplied in pairs, side by side, rather than one after the other: every keyword hit
// waits on this.
std::uint64_t HashWords(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2, std::uint64_t w3,
                        std::uint64_t w4) {
    const std::uint64_t a = (w0 ^ 0x9E3779B97F4A7C15u) * (w1 ^ 0xC2B2AE3D27D4EB4Fu);
    const std::uint64_t b = (w2 ^ 0x165667B19E3779F9u) * (w3 ^ 0xD6E8FEB86659FD93u);
    const std::uint64_t c = (w4 ^ 0xFF51AFD7ED558CCDu) * 0xC4CEB9FE1A85EC53u;
    std::uint64_t hash = a + ((b << 23) | (b >> 41)) + ((c << 41) | (c >> 23));
    hash ^= hash >> 32;
    hash *= 0x9E3779B97F4A7C15u;
    return hash ^ (hash >> 29);
}

// The first 30 bytes of a key, as a usage Name keeps it: words 0 to 2 and 6 bytes of word 3.
constexpr std::uint64_t kUsageTail = 0x0000FFFFFFFFFFFFu;

// Whether the key holds a "?", which matches any byte in a lookup: such a key takes the
// table's own search.
bool WildKey(const KeyWords& key) {
    std::uint64_t found = 0;
    for (const std::uint64_t word : key.W) {
        const std::uint64_t x = word ^ 0x3F3F3F3F3F3F3F3Fu;  // '?'
        found |= (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
    }
    return found != 0;
}

std::uint64_t LoadWord8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The text[0, size) upper-cased into copy, eight bytes at a time, read from text only (a word
// read back from bytes just written would wait for them).
void CopyFolded(std::string& copy, const char* text, std::size_t size) {
    copy.resize(size);
    char* out = copy.data();
    if (size < 8) {
        for (std::size_t j = 0; j < size; ++j) out[j] = FoldCase(text[j]);
        return;
    }
    std::size_t j = 0;
    for (; j + 8 <= size; j += 8) {
        const std::uint64_t word = FoldCase8(LoadWord8(text + j));
        std::memcpy(out + j, &word, 8);
    }
    if (j < size) {  // the last 8 bytes, overlapping those done: folding twice changes nothing
        const std::uint64_t word = FoldCase8(LoadWord8(text + size - 8));
        std::memcpy(out + size - 8, &word, 8);
    }
}

// A cache of ProcTable lookups that found a row. Rows are only appended and their Name and
// Alias never change while a scan runs, so a key that found a row finds the same row ever
// after; keys that found none are not kept. An entry also keeps the usage row its key found
// in the last column it was looked up in, which holds for as long as that column is read
// (usage rows too are only appended and keep their Name): a call looked up again costs one
// probe for both.
class KeyCache {
public:
    struct Entry {
        KeyWords Key;
        std::int16_t Value;
        std::int16_t UseRow;
        int UseColumn;  // 0: none yet
    };
    int Find(const KeyWords& key) const {
        const std::size_t slot = SlotOf(key);
        return slot != kNoSlot ? entries_[slot].Value : 0;
    }
    Entry* FindEntry(const KeyWords& key) {
        const std::size_t slot = SlotOf(key);
        return slot != kNoSlot ? &entries_[slot] : nullptr;
    }
    // The new entry, or none when the cache is full enough.
    Entry* Put(const KeyWords& key, int value) {
        static_assert(kSlots == 1024);
        if (tags_.empty()) {
            tags_.assign(kSlots, 0);
            entries_.resize(kSlots);
        }
        if (used_ >= kSlots / 2) return nullptr;  // the table's own search serves
        const std::uint64_t hash = Hash(key);
        std::size_t slot = Slot(hash);
        while (tags_[slot] != 0) slot = (slot + 1) % kSlots;
        tags_[slot] = Tag(hash);
        entries_[slot] = Entry{key, static_cast<std::int16_t>(value), 0, 0};
        ++used_;
        return &entries_[slot];
    }

private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kNoSlot = kSlots;
    std::size_t SlotOf(const KeyWords& key) const {
        if (tags_.empty()) return kNoSlot;
        const std::uint64_t hash = Hash(key);
        for (std::size_t slot = Slot(hash);; slot = (slot + 1) % kSlots) {
            if (tags_[slot] == 0) return kNoSlot;
            if (tags_[slot] == Tag(hash) && SameKey(entries_[slot].Key, key)) return slot;
        }
    }
    static std::uint64_t Hash(const KeyWords& key) {
        return HashWords(key.W[0], key.W[1], key.W[2], key.W[3], key.W[4]);
    }
    static std::size_t Slot(std::uint64_t hash) { return hash >> 54; }  // 1024 slots
    static bool SameKey(const KeyWords& a, const KeyWords& b) {
        return ((a.W[0] ^ b.W[0]) | (a.W[1] ^ b.W[1]) | (a.W[2] ^ b.W[2]) | (a.W[3] ^ b.W[3]) |
                (a.W[4] ^ b.W[4])) == 0;
    }
    static std::uint16_t Tag(std::uint64_t hash) { return static_cast<std::uint16_t>(hash | 1); }
    std::vector<std::uint16_t> tags_;
    std::vector<Entry> entries_;
    std::size_t used_ = 0;
};

// Every usage row of one column by its Name, so that a key the column does not hold is known
// new without a search through its rows: each module names its procedures afresh, and a
// module of a few hundred names would search its rows once for each of them. Rows are only
// appended and keep their Name, so the index follows the column by taking in the rows past
// those it holds.
class UsageIndex {
public:
    UsageIndex() : tags_(kSlots, 0), rows_(kSlots, 0) {}

    // The row of the column whose Name is the key's first 30 bytes, or 0; key holds no "?".
    // cells: the column's rows from row 0 on, as Cell gives them (and as they are after).
    int Find(ModuleUsage& usage, int column, UsageEntry*& cells, const KeyWords& key) {
        if (column != column_ || known_ < cells[0].UseCount.Get()) {
            Follow(usage, column, cells[0].UseCount.Get());
            cells = &usage.Cell(column, 0);  // taking rows in may have moved them
        }
        if (known_ == 0) return 0;
        const std::uint64_t hash = Hash(key.W[0], key.W[1], key.W[2], key.W[3] & kUsageTail);
        const auto tag = static_cast<std::uint16_t>(hash | 1);
        const std::uint64_t last = (key.W[2] >> 48) | (key.W[3] << 16);  // bytes 22 to 29
        for (std::size_t slot = hash >> 54;; slot = (slot + 1) % kSlots) {
            if (tags_[slot] == 0) return 0;
            if (tags_[slot] != tag) continue;
            const char* name = cells[rows_[slot]].Name;
            if (((LoadWord8(name) ^ key.W[0]) | (LoadWord8(name + 8) ^ key.W[1]) |
                 (LoadWord8(name + 16) ^ key.W[2]) | (LoadWord8(name + 22) ^ last)) == 0)
                return rows_[slot];
        }
    }

private:
    static constexpr std::size_t kSlots = 1024;  // of at most 300 rows
    static std::uint64_t Hash(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2,
                              std::uint64_t w3) {
        return HashWords(w0, w1, w2, w3, 0);
    }
    void Follow(ModuleUsage& usage, int column, int count) {
        if (column != column_) {
            if (known_ != 0) std::fill(tags_.begin(), tags_.end(), std::uint16_t{0});
            known_ = 0;
            column_ = column;
        }
        if (known_ >= count) return;
        usage.Cell(column, count);  // the rows to take in held, before they are read
        const UsageEntry* cells = &usage.Cell(column, 0);
        for (; known_ < count; ++known_) {
            const int row = known_ + 1;
            const char* name = cells[row].Name;
            const std::uint64_t w3 = LoadWord8(name + 22) >> 16;  // bytes 24 to 29
            const std::uint64_t hash =
                Hash(LoadWord8(name), LoadWord8(name + 8), LoadWord8(name + 16), w3);
            const auto tag = static_cast<std::uint16_t>(hash | 1);
            std::size_t slot = hash >> 54;
            bool there = false;  // the first row of a Name is the one a search finds
            for (; tags_[slot] != 0; slot = (slot + 1) % kSlots) {
                there |= tags_[slot] == tag &&
                         std::memcmp(cells[rows_[slot]].Name, name, kUsageNameWidth) == 0;
            }
            if (there) continue;
            tags_[slot] = tag;
            rows_[slot] = static_cast<std::uint16_t>(row);
        }
    }
    std::vector<std::uint16_t> tags_;
    std::vector<std::uint16_t> rows_;
    int column_ = 0;
    int known_ = 0;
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
    ByteClasses Line;    // the line being prepared (the scan's)
    ByteClasses Work;    // of Text
    std::string Text;    // the code once changed: literals blanked; upper case and the
                         // names of its keywords blanked in a keyword line
    std::string Alias;   // of a declaration
    std::string Folded;  // the text upper-cased, for the names searched for as substrings

    KeyCache Procs;
    KeyCache UsageNames;  // the rows found for a usage Name (its 30 bytes, word 4 zero)
    UsageIndex Uses;

    // The index of the column's names not yet used: a bare use is a word of the line found
    // here, so a line costs a lookup per word, however many names wait and whatever they
    // share. Only the column being read is indexed: a module's lines come together.
    int Column = 0;
    int Known = 0;                               // usage rows of the column taken in
    static constexpr std::size_t kSlots = 1024;  // of at most 300 names; slot = hash >> 54
    std::vector<std::uint16_t> Tags = std::vector<std::uint16_t>(kSlots, 0);
    std::vector<NameSlot> Slots = std::vector<NameSlot>(kSlots);
    std::vector<std::uint16_t> SlotsUsed;
    // The rows of the slots that wait for a first use: a row leaves this count with its first
    // use (a used row is never searched for again, and no use count goes back to 0), so that
    // a module that has used every name it knows does no word lookups at all.
    int Waiting = 0;
    std::array<bool, kUsageRows> Waits{};          // usage row -> counted in Waiting
    std::array<std::uint16_t, kUsageRows> Next{};  // usage row -> next row of its slot
    // Per length, which first bytes the names have, by the low 5 bits of the byte (so that a
    // letter of either case counts as the same, and a few other bytes with it): most words
    // are passed over on this alone. Lengths past 40 have none.
    std::array<std::uint32_t, 64> FirstBytes{};
    std::size_t Shortest = kProcNameWidth;  // the length of the shortest name indexed
    // Rows whose name is no word (an alias with a character that cannot be part of a name)
    // or is not known for good: searched for as substrings, as the rule reads.
    std::vector<std::uint16_t> Odd;

    std::array<Tally, kUsageRows> Tallies{};
    std::vector<std::uint16_t> Touched;
};

RecognitionCache::RecognitionCache() : State(std::make_unique<RecognitionState>()) {}
RecognitionCache::~RecognitionCache() = default;
RecognitionCache::RecognitionCache(RecognitionCache&&) noexcept = default;
RecognitionCache& RecognitionCache::operator=(RecognitionCache&&) noexcept = default;

ByteClasses& LineClasses(ScanTables& tables) { return tables.Cache.State->Line; }

int LookupUsageName(ScanTables& tables, std::string_view usageName) {
    if (usageName.size() != static_cast<std::size_t>(kUsageNameWidth))
        return LookupProc(tables.Procs, usageName);
    RecognitionState& state = *tables.Cache.State;
    const char* name = usageName.data();
    const KeyWords key{{LoadWord8(name), LoadWord8(name + 8), LoadWord8(name + 16),
                        LoadWord8(name + 22) >> 16, 0}};
    if (const int row = state.UsageNames.Find(key); row != 0) return row;
    const int row = LookupProc(tables.Procs, usageName);
    if (row != 0) state.UsageNames.Put(key, row);
    return row;
}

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

// The key in LookupKey, which keeps its 40 characters while a scan runs.
[[gnu::always_inline]] inline void PlaceKey(std::string& lookupKey, const KeyWords& key) {
    if (lookupKey.size() != static_cast<std::size_t>(kProcNameWidth))
        lookupKey.resize(kProcNameWidth);
    std::memcpy(lookupKey.data(), key.W, sizeof key.W);
}

// ProcTable lookup with insertion of name, whose key is key, through the cache of rows found.
// LookupKey holds the key once a lookup has missed the cache (a new row is named from it);
// a lookup the cache answers leaves it alone.
int FindProc(ScanTables& tables, std::string_view name, const KeyWords& key) {
    RecognitionState& state = *tables.Cache.State;
    if (const int row = state.Procs.Find(key); row != 0) return row;
    PlaceKey(tables.LookupKey, key);
    const int row = LookupProcInsert(tables.Procs, tables.LookupKey, name);
    if (row <= tables.Procs.ProcCount) state.Procs.Put(key, row);
    return row;
}

// ProcTable lookup without insertion of the key.
int FindProcOnly(ScanTables& tables, const KeyWords& key) {
    RecognitionState& state = *tables.Cache.State;
    if (const int row = state.Procs.Find(key); row != 0) return row;
    PlaceKey(tables.LookupKey, key);
    const int row = LookupProc(tables.Procs, tables.LookupKey);
    if (row != 0) state.Procs.Put(key, row);
    return row;
}

// Usage lookup with insertion in column of the key.
int FindUse(ScanTables& tables, int column, const KeyWords& key) {
    RecognitionState& state = *tables.Cache.State;
    if (WildKey(key)) {
        PlaceKey(tables.LookupKey, key);
        return LookupUsageInsert(tables.Usage, column, tables.LookupKey);
    }
    UsageEntry* cells = &tables.Usage.Cell(column, 0);
    if (const int row = state.Uses.Find(tables.Usage, column, cells, key); row != 0) {
        // The lookup forms its key in row 0, found or not.
        std::memcpy(cells[0].Name, key.W, kUsageNameWidth);
        return row;
    }
    PlaceKey(tables.LookupKey, key);
    return AppendUsage(tables.Usage, column, tables.LookupKey);
}

// Whether the word that ends just before text[at] (after any blanks or tabs) is word (upper
// case, as text is), as a whole word of text[0, ...).
template <std::size_t N>
inline bool WordBeforeIs(const char* text, std::size_t at, const char (&word)[N]) {
    constexpr std::size_t kLength = N - 1;
    std::size_t end = at;
    while (end > 0 && IsBlankOrTab(text[end - 1])) --end;
    if (end < kLength) return false;
    const std::size_t start = end - kLength;
    for (std::size_t j = 0; j < kLength; ++j) {
        if (text[start + j] != word[j]) return false;
    }
    return start == 0 || !IsNameChar(text[start - 1]);
}

bool IsTypeSuffix(char c) {
    return c == '%' || c == '!' || c == '#' || c == '&' || c == '@' || c == '$';
}

// After a name that ends at `at` in text[0, size): its type suffix, if any, and the blanks or
// tabs after it skipped.
std::size_t PastSuffixAndBlanks(const char* text, std::size_t at, std::size_t size) {
    if (at < size && IsTypeSuffix(text[at])) ++at;
    while (at < size && IsBlankOrTab(text[at])) ++at;
    return at;
}

// Whether text[at, size) starts with the whole word `word` (upper case; text upper case).
bool WordAt(const std::string& text, std::size_t at, std::string_view word) {
    return text.compare(at, word.size(), word) == 0 &&
           (at + word.size() == text.size() || !IsNameChar(text[at + word.size()]));
}

// A row of the index of the column being read has its first use.
inline void NoteFirstUse(RecognitionState& state, int column, int row) {
    if (state.Column == column && state.Waits[static_cast<std::size_t>(row)]) {
        state.Waits[static_cast<std::size_t>(row)] = false;
        --state.Waiting;
    }
}

// The alias of a declaration whose name ends at `stop` in text (upper case, its literals
// blanked): the word ALIAS after the name (after its type suffix and blanks, and the word
// CDECL that may stand before ALIAS), then the literal right after it, read from the line as
// it was (line[begin, end), text's first byte at begin). False when there is none.
bool DeclaredAlias(const std::string& text, std::size_t stop, std::string_view line,
                   std::size_t begin, std::string& alias) {
    std::size_t at = PastSuffixAndBlanks(text.data(), stop, text.size());
    if (WordAt(text, at, "CDECL")) {
        at += 5;
        while (at < text.size() && IsBlankOrTab(text[at])) ++at;
    }
    if (!WordAt(text, at, "ALIAS")) return false;
    at = begin + at + 5;
    const std::size_t end = begin + text.size();
    while (at < end && IsBlankOrTab(line[at])) ++at;
    if (at == end || line[at] != '"') return false;
    const std::size_t close = line.find('"', at + 1);
    if (close == kNone || close >= end) return false;  // no closing quote, no alias
    alias.assign(line.substr(at + 1, close - at - 1));
    UpperCaseInPlace(alias);
    return true;
}

// Step 2 for one keyword: text (upper case, literals blanked) has the name of each hit
// blanked too, and the name's bytes marked as delimiters in classes (text's own), so that no
// bare use is found where a name was. line[begin, ...) is the code as it was.
void KeywordPass(ScanTables& tables, std::string& text, ByteClasses& classes,
                 const KeywordText& keyword, int column, std::string_view line, std::size_t begin,
                 BreakWatch& watch) {
    ProcTable& procs = tables.Procs;
    RecognitionState& state = *tables.Cache.State;
    const bool isCall = keyword.Kind == Keyword::Call || keyword.Kind == Keyword::Calls;
    const char* const data = text.data();
    const std::size_t size = text.size();
    const std::size_t letters = keyword.Text.size() - 1;
    for (std::size_t from = 0;;) {
        // The next occurrence of the keyword and its blank, found from the blanks that can
        // end one (every occurrence has its blank marked: blanking a literal after a
        // keyword's letters marks the literal's first byte).
        std::size_t at = kNone;
        for (std::size_t blank = NextMarked(classes, &ByteBlock::KeywordEnds, from + letters, size);
             blank < size; blank = NextMarked(classes, &ByteBlock::KeywordEnds, blank + 1, size)) {
            if (data[blank] == ' ' &&
                std::memcmp(data + blank - letters, keyword.Text.data(), letters) == 0) {
                at = blank - letters;
                break;
            }
        }
        if (at == kNone) break;
        watch.Add(1);
        from = at + 1;
        // Inside a longer word (GOSUB) there is no keyword; END SUB and EXIT SUB end a
        // procedure or leave it.
        if (at > 0 && IsNameChar(data[at - 1])) continue;
        if (!isCall && (WordBeforeIs(data, at, "END") || WordBeforeIs(data, at, "EXIT"))) continue;
        std::size_t start = at + keyword.Text.size();
        while (start < size && IsBlankOrTab(data[start])) ++start;
        // The name runs to the next delimiter (blanked bytes are marked as such).
        const std::size_t stop = NextMarked(classes, &ByteBlock::Delimiters, start, size);
        if (stop == start) continue;  // no name: CALL "X", or a keyword at the end
        const std::string_view name(data + start, stop - start);

        const KeyWords key = MakeKey(name, data + size);
        KeyCache::Entry* cached = state.Procs.FindEntry(key);
        const int row = cached != nullptr ? cached->Value : FindProc(tables, name, key);
        int useRow = 0;
        UsageEntry* cells = nullptr;
        if (cached != nullptr && cached->UseColumn == column) {
            useRow = cached->UseRow;
            cells = &tables.Usage.Cell(column, 0);
            // The lookup forms its key in row 0, found or not.
            std::memcpy(cells[0].Name, key.W, kUsageNameWidth);
        } else {
            useRow = FindUse(tables, column, key);
            cells = &tables.Usage.Cell(column, 0);
        }
        const bool isNew = row > procs.ProcCount;
        ProcEntry& entry = procs.Row(row);
        UsageEntry& use = cells[useRow];

        SeenAs seen = SeenAs::Call;
        bool isDeclaration = false;
        if (isCall) {
            if (use.UseCount.Get() == 0) NoteFirstUse(state, column, useRow);
            AddUse(use, 1);
            entry.UseKind.Set(2);
        } else {
            isDeclaration = WordBeforeIs(data, at, "DECLARE");
            seen = isDeclaration ? SeenAs::Declaration : SeenAs::Definition;
            if (!isDeclaration) {
                entry.State.Set(-1);
                if (entry.UseKind.Get() == 2 || use.UseCount.Get() != 0) entry.State.Set(-2);
            }
        }

        if (isNew) {
            std::memcpy(entry.Name, key.W, kProcNameWidth);
            procs.ProcCount = static_cast<std::int16_t>(row);
            cached = state.Procs.Put(key, row);  // the first row to hold it, as none did
            if (isDeclaration && DeclaredAlias(text, stop, line, begin, state.Alias))
                entry.SetAlias(state.Alias);
        } else if (entry.State.Get() == -1 &&
                   (entry.UseKind.Get() == 2 || use.UseCount.Get() != 0)) {
            entry.State.Set(-2);
        }

        if (cached == nullptr) cached = state.Procs.FindEntry(key);  // put by the lookup
        if (cached != nullptr) {
            cached->UseRow = static_cast<std::int16_t>(useRow);
            cached->UseColumn = column;
        }

        if (tables.Xref != nullptr)
            XrefNoteKeyword(*tables.Xref, entry.NameText(), seen,
                            keyword.Kind == Keyword::Function);

        std::memset(text.data() + start, ' ', stop - start);
        MarkBlanked(classes, start, stop, false);
        from = stop;
    }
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
    state.Waiting = 0;
    state.Waits.fill(false);
    state.Odd.clear();
    state.FirstBytes.fill(0);
    state.Shortest = kProcNameWidth;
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

// Takes usage row `row` of the column into the index: by its name when that is a word, else
// among the rows searched for as substrings.
void IndexRow(ScanTables& tables, int column, int row) {
    RecognitionState& state = *tables.Cache.State;
    const UsageEntry& cell = tables.Usage.Cell(column, row);
    if (cell.UseCount.Get() != 0) return;  // used already: never searched for again
    bool found = false;
    const std::string_view name = SearchName(tables.Procs, cell.NameText(), found);
    if (name.empty()) return;  // found nowhere
    bool word = found && name.size() <= kProcNameWidth;
    for (std::size_t j = 0; word && j < name.size(); ++j) word = IsNameChar(name[j]);
    if (!word) {
        state.Odd.push_back(static_cast<std::uint16_t>(row));
        return;
    }
    state.FirstBytes[name.size()] |= std::uint32_t{1} << (name[0] & 31);
    if (name.size() < state.Shortest) state.Shortest = name.size();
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
    state.Waits[static_cast<std::size_t>(row)] = true;
    ++state.Waiting;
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

// Whether the occurrence text[start, stop) of a name in the code text[begin, end) is an
// assignment to it: "=" after the name (after its type suffix and any blanks or tabs), where
// a statement begins.
bool IsAssignment(const char* text, std::size_t begin, std::size_t start, std::size_t stop,
                  std::size_t end) {
    const std::size_t after = PastSuffixAndBlanks(text, stop, end);
    return after < end && text[after] == '=' && BeginsStatement(text, begin, start);
}

// One whole-word occurrence text[start, stop) of row's name in the code text[begin, end).
void CountOccurrence(ScanTables& tables, int row, std::string_view name, const char* text,
                     std::size_t begin, std::size_t start, std::size_t stop, std::size_t end) {
    RecognitionState& state = *tables.Cache.State;
    Tally& tally = state.Tallies[static_cast<std::size_t>(row)];
    if (!tally.Touched) {
        tally = Tally{};
        tally.Touched = true;
        state.Touched.push_back(static_cast<std::uint16_t>(row));
        // Every occurrence is the name itself, so it finds the same procedure each time, and
        // no State changes while a line's bare uses are counted.
        tally.Proc = FindProcOnly(tables, MakeKey(name));
        tally.Assigning = tally.Proc != 0 && tables.Procs.Row(tally.Proc).State.Get() != 0;
    }
    if (tally.Overflow) return;
    if (tally.Count == 32767) {
        tally.Overflow = true;  // the use that the 16-bit count cannot take
        return;
    }
    // NAME = ... for a procedure defined in BASIC, where a statement begins, is an assignment
    // to a function's own name, no use.
    if (tally.Assigning && IsAssignment(text, begin, start, stop, end)) return;
    ++tally.Count;
    tally.Marked = tally.Proc != 0;
}

void ForgetTallies(RecognitionState& state) {
    for (const std::uint16_t row : state.Touched) state.Tallies[row].Touched = false;
    state.Touched.clear();
}

// The rows a slot's name stands for, those still unused, each with an occurrence.
void CountSlot(ScanTables& tables, int column, int slot, const char* text, std::size_t begin,
               std::size_t start, std::size_t stop, std::size_t end) {
    RecognitionState& state = *tables.Cache.State;
    const NameSlot& entry = state.Slots[static_cast<std::size_t>(slot)];
    const UsageEntry* cells = &tables.Usage.Cell(column, 0);
    for (std::uint16_t row = entry.Rows; row != 0; row = state.Next[row]) {
        if (cells[row].UseCount.Get() != 0) continue;
        CountOccurrence(tables, row, std::string_view(entry.Name, entry.Length), text, begin, start,
                        stop, end);
    }
}

// The keywords text[begin, end) may hold, from the blanks after B, L, S or N: each of
// those ends a keyword when the letters before it spell one (in any case; as part of a longer
// word too, as GOSUB holds SUB: the pass itself tells such an occurrence from a keyword).
unsigned KeywordsIn(const char* text, const ByteClasses& classes, std::size_t begin,
                    std::size_t end) {
    unsigned keywords = 0;
    // A keyword has three letters at least before its blank.
    const std::size_t from = begin + 3;
    if (from >= end) return 0;
    for (std::size_t index = from / 64; index * 64 < end; ++index) {
        std::uint64_t blanks = classes.Blocks[index].KeywordEnds;
        if (index == from / 64) blanks &= ~std::uint64_t{0} << (from % 64);
        if ((index + 1) * 64 > end) blanks &= (std::uint64_t{1} << (end % 64)) - 1;
        while (blanks != 0) {
            const std::size_t blank =
                index * 64 + static_cast<std::size_t>(__builtin_ctzll(blanks));
            blanks &= blanks - 1;
            // Most blanks after B, L, S or N end other words (AS, THEN, IS): a keyword's last
            // two letters are UB, LL, LS or ON.
            const unsigned pair =
                (static_cast<unsigned char>(text[blank - 2]) |
                 static_cast<unsigned>(static_cast<unsigned char>(text[blank - 1])) << 8) |
                0x2020u;
            if (pair != ('u' | 'b' << 8) && pair != ('l' | 'l' << 8) && pair != ('l' | 's' << 8) &&
                pair != ('o' | 'n' << 8))
                continue;
            const std::size_t n = blank - begin < 8 ? blank - begin : 8;
            const std::uint64_t tail = FoldCase8(LoadWord(text + blank - n, n, text + end))
                                       << (8 * (8 - n));
            keywords |= KeywordsEnding(tail);
        }
    }
    return keywords;
}

// The word text[start, stop) of text[begin, end) looked up among the names not yet used. Out
// of line: few words get this far, and the word loop stays small without it.
[[gnu::noinline]] void LookUpWord(ScanTables& tables, int column, const char* text,
                                  std::size_t begin, std::size_t end, std::size_t start,
                                  std::size_t stop) {
    RecognitionState& state = *tables.Cache.State;
    const std::size_t length = stop - start;
    if (length > static_cast<std::size_t>(kProcNameWidth)) return;
    const std::uint64_t head = FoldCase8(LoadWord(text + start, length, text + end));
    const int slot = FindSlot(state, text + start, length, head, true);
    if (slot >= 0) CountSlot(tables, column, slot, text, begin, start, stop, end);
}

// The bits of `bits` that begin a run of at least `length` set bits within the word.
inline std::uint64_t RunsOf(std::uint64_t bits, std::size_t length) {
    for (std::size_t have = 1; have < length;) {
        const std::size_t step = have < length - have ? have : length - have;
        bits &= bits >> step;
        have += step;
    }
    return bits;
}

// Each word of text[begin, end) looked up among the names not yet used. A word is a run of
// name characters, found from the block masks: a whole-word occurrence of a name that is a
// word is exactly a word equal to it.
void CountWords(ScanTables& tables, int column, const char* text, const ByteClasses& classes,
                std::size_t begin, std::size_t end, BreakWatch& watch) {
    const RecognitionState& state = *tables.Cache.State;
    const std::uint32_t* const firstBytes = state.FirstBytes.data();
    const std::size_t shortest = state.Shortest;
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
        // A block none of whose words is as long as the shortest name waiting, and whose last
        // byte ends any word it holds, has nothing to look up: most blocks of code, whose
        // words are short, are passed over in a few operations.
        if (carry != 0 && (RunsOf(~delimiters, shortest) & starts) == 0) continue;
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
            if (((firsts >> (block[bit] & 31)) & 1) != 0) {
                const std::size_t start = index * 64 + bit;
                LookUpWord(tables, column, text, begin, end, start, start + length);
            }
        }
    }
}

// The rows whose names are no words, searched for as substrings of the upper-cased text: an
// occurrence counts when no name character stands right before or right after it.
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
            if (whole) CountOccurrence(tables, row, name, text.data(), 0, at, after, text.size());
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
        if (tally.Count != 0) {
            cells[row].UseCount.Set(static_cast<std::int16_t>(tally.Count));
            NoteFirstUse(state, column, row);
        }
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

}  // namespace

bool BeginsStatement(const char* text, std::size_t begin, std::size_t at) {
    std::size_t end = at;
    while (end > begin && IsBlankOrTab(text[end - 1])) --end;
    if (end == begin || text[end - 1] == ':') return true;
    std::size_t start = end;
    while (start > begin && IsNameChar(text[start - 1])) --start;
    const std::string_view word(text + start, end - start);
    if (EqualFoldingCase(word, "THEN") || EqualFoldingCase(word, "ELSE") ||
        EqualFoldingCase(word, "LET"))
        return true;
    // A line number: digits that begin the code.
    if (word.empty() || word.find_first_not_of("0123456789") != kNone) return false;
    while (start > begin && IsBlankOrTab(text[start - 1])) --start;
    return start == begin;
}

void RecognizeCode(ScanTables& tables, std::string_view line, const ByteClasses& classes,
                   std::size_t begin, std::size_t end, int column) {
    RecognitionState& state = *tables.Cache.State;
    BreakWatch watch;
    // The text worked on: text[textBegin, textEnd) with its classes; a copy from the first
    // change on, its first byte the line's byte at begin.
    const char* text = line.data();
    const ByteClasses* textClasses = &classes;
    std::size_t textBegin = begin;
    std::size_t textEnd = end;
    const std::size_t size = end - begin;
    bool copied = false;
    bool folded = false;  // the copy upper-cased, as a keyword line's must be
    auto copy = [&](bool fold) {
        if (fold) {
            CopyFolded(state.Text, line.data() + begin, size);
        } else {
            state.Text.assign(line.data() + begin, size);
        }
        folded = fold;
        RebaseClasses(classes, begin, size, state.Work);
        text = state.Text.data();
        textClasses = &state.Work;
        textBegin = 0;
        textEnd = size;
        copied = true;
    };

    // The keywords of the line as it is: those of its literals too, which the passes do not
    // find once the literals are blanked.
    const unsigned lineKeywords = KeywordsIn(line.data(), classes, begin, end);
    const std::size_t firstQuote = NextRare(line.data(), classes, '"', begin, end);
    if (firstQuote < end && lineKeywords == 0 && state.Column == column && state.Waiting == 0 &&
        state.Odd.empty()) {
        // Nothing to look for, as in most lines once a module uses every name it knows, and
        // no keyword in the line as it is: its literals need not be blanked, unless one opens
        // right after a keyword's letters (CALL"X"FOO calls FOO).
        bool joins = false;
        for (std::size_t open = firstQuote; open < end && !joins;) {
            joins = open > begin && IsKeywordLetter(line[open - 1]);
            const std::size_t close = NextRare(line.data(), classes, '"', open + 1, end);
            open = close == end ? end : NextRare(line.data(), classes, '"', close + 1, end);
        }
        if (!joins) return;
    }

    // Step 1: every string literal blanked, an unclosed one to the end of the line. A
    // literal becomes blanks of its own length, which reads as one blank would: every rule
    // skips runs of blanks, and the positions stay those of the line, where an alias is read.
    bool joined = false;  // a literal opened right after a keyword's letters
    for (std::size_t open = firstQuote; open < end;) {
        if (!copied) copy(lineKeywords != 0);
        const std::size_t close = NextRare(line.data(), classes, '"', open + 1, end);
        const std::size_t from = open - begin;
        const std::size_t to = (close == end ? end : close + 1) - begin;
        std::memset(state.Text.data() + from, ' ', to - from);
        MarkBlanked(state.Work, from, to, true);
        if (from > 0 && IsKeywordLetter(state.Text[from - 1])) {
            state.Work.Blocks[from / 64].KeywordEnds |= BitsOf(from, from + 1);
            joined = true;
        }
        watch.Add(1);
        open = close == end ? end : NextRare(line.data(), classes, '"', close + 1, end);
    }

    // Blanking a literal makes no keyword, unless it opened right after a keyword's letters.
    const unsigned keywords =
        joined ? KeywordsIn(text, *textClasses, textBegin, textEnd) : lineKeywords;
    if (keywords != 0) {
        // Step 2 on an upper-case copy, whose names are blanked as they are found.
        if (!copied) copy(true);
        if (!folded) UpperCaseInPlace(state.Text);  // a keyword that a literal's blanking made
        folded = true;
        for (const KeywordText& keyword : kKeywords) {
            if ((keywords & keyword.Flag) != 0)
                KeywordPass(tables, state.Text, state.Work, keyword, column, line, begin, watch);
        }
    }
    // Step 3. Usage rows come only from keywords, so the index is up to date unless the line
    // held one or the column is another one.
    if (keywords != 0 || state.Column != column) SyncIndex(tables, column);
    if (state.Waiting != 0)
        CountWords(tables, column, text, *textClasses, textBegin, textEnd, watch);
    if (!state.Odd.empty()) {
        std::string_view upper = state.Text;
        if (!folded) {
            state.Folded.assign(text + textBegin, textEnd - textBegin);
            UpperCaseInPlace(state.Folded);
            upper = state.Folded;
        }
        CountOdd(tables, column, upper, watch);
    }
    ApplyTallies(tables, column);
}

void RecognizeLine(ScanTables& tables, std::string_view codeText, int column) {
    ByteClasses& classes = tables.Cache.State->Line;
    ClassifyBytes(codeText, classes);
    RecognizeCode(tables, codeText, classes, 0, codeText.size(), column);
}

}  // namespace tess
