#include "analysis/recognize.h"

#include <algorithm>
#include <array>
#include <cstring>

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

enum class Keyword { Function, Sub, Call, Calls };
struct KeywordText {
    std::string_view Text;
    Keyword Kind;
};
constexpr KeywordText kKeywords[] = {
    {"FUNCTION ", Keyword::Function},
    {"SUB ", Keyword::Sub},
    {"CALL ", Keyword::Call},
    {"CALLS ", Keyword::Calls},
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

// Which short prefixes start a word of the line: a quick and exact "cannot occur" test before
// the search for each name the module knows, since a line rarely holds more than a few of
// them and a whole-word occurrence always starts the line or follows a delimiter. The first
// byte and the first 4 bytes of each word start are hashed; a name is searched for only when
// the hash of its own prefix is among them.
constexpr int kPrefixLong = 4;
// Below this many unused names a line is searched for each of them directly.
constexpr std::size_t kQuickTestFrom = 8;
// Buckets of the index of a column's unused names, by the low bits of their prefix hash.
constexpr std::size_t kBuckets = 1024;

std::size_t PrefixBit(const char* bytes, int length) {
    std::uint32_t packed = 0;
    std::memcpy(&packed, bytes, static_cast<std::size_t>(length));
    return ((packed + static_cast<std::uint32_t>(length)) * 0x9E3779B1u) >> 16;
}

constexpr std::uint16_t kChainEnd = 0xFFFF;

// Puts the rows taken in since the last line into the index. Rows are only ever appended.
void IndexNewRows(RecognitionCache::PendingUses& pending) {
    if (pending.Heads.empty()) pending.Heads.assign(kBuckets, kChainEnd);
    for (; pending.Indexed < pending.Rows.size(); ++pending.Indexed) {
        RecognitionCache::PendingUse& entry = pending.Rows[pending.Indexed];
        const auto position = static_cast<std::uint16_t>(pending.Indexed);
        if (entry.QuickTest) {
            std::uint16_t& head = pending.Heads[entry.PrefixBit % kBuckets];
            entry.Next = head;
            head = position;
        } else {
            pending.Always.push_back(position);
        }
    }
}

// Adds the rows of a bucket whose prefix hash is bit, unless they are in already.
void TakeBucket(std::vector<std::uint16_t>& candidates, RecognitionCache::PendingUses& pending,
                std::uint16_t head, std::size_t bit) {
    for (std::uint16_t position = head; position != kChainEnd;) {
        RecognitionCache::PendingUse& entry = pending.Rows[position];
        if (entry.PrefixBit == bit && !entry.Taken) {
            entry.Taken = true;
            candidates.push_back(position);
        }
        position = entry.Next;
    }
}

// The positions in pending.Rows of the rows the line may hold, in row order: those whose
// prefix hash is the hash of the first byte or the first 4 bytes at a word start, and those
// the test cannot rule out.
void CollectCandidates(std::vector<std::uint16_t>& candidates,
                       RecognitionCache::PendingUses& pending, std::string_view text) {
    const std::uint16_t* heads = pending.Heads.data();
    auto look = [&](std::size_t bit) {
        // Most buckets are empty: a module knows a few dozen names.
        const std::uint16_t head = heads[bit % kBuckets];
        if (head != kChainEnd) TakeBucket(candidates, pending, head, bit);
    };
    bool wordStart = true;
    for (std::size_t j = 0; j < text.size(); ++j) {
        if (wordStart) {
            look(PrefixBit(text.data() + j, 1));
            if (j + kPrefixLong <= text.size()) look(PrefixBit(text.data() + j, kPrefixLong));
        }
        wordStart = kDelimiter[static_cast<unsigned char>(text[j])];
    }
    for (const std::uint16_t position : candidates) pending.Rows[position].Taken = false;
    candidates.insert(candidates.end(), pending.Always.begin(), pending.Always.end());
    std::sort(candidates.begin(), candidates.end());
}

// Step 1: the first string literal, the double quote at open through the next, is taken out.
// An unclosed literal runs to the end, as in BASIC.
void RemoveLiteral(std::string& text, std::size_t open) {
    const std::size_t close = text.find('"', open + 1);
    text.erase(open, close == kNone ? kNone : close - open + 1);
}

// A Break is looked for every so many hits and occurrences inside a line, so that a long line
// cannot hold up Ctrl-C; an atomic exchange each time, nothing to measure.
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

// Step 2 for one keyword: text loses the names of its hits.
void KeywordPass(ScanTables& tables, std::string& text, const KeywordText& keyword, int column,
                 bool& mayHoldAlias, BreakWatch& watch) {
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

        const int row = LookupProcInsert(procs, tables.LookupKey, name);
        const int useRow = LookupUsageInsert(tables.Usage, column, tables.LookupKey);
        const bool isNew = row > procs.ProcCount;
        ProcEntry& entry = procs.Row(row);
        UsageEntry& use = tables.Usage.Cell(column, useRow);

        if (isCall) {
            AddUse(use, 1);
            entry.UseKind.Set(2);
        } else {
            const std::size_t declare = line.Find("DECLARE");
            const bool isDeclaration = declare != kNone && pos == declare + 8;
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
// the usage Name matched).
std::string_view SearchName(const ProcTable& procs, std::string_view usageName) {
    if (usageName.back() == ' ') return TrimTrailingBlanks(usageName);
    const int row = LookupProc(procs, usageName);
    if (row == 0) return usageName;
    const ProcEntry& entry = procs.Row(row);
    const std::string_view field =
        StartsWithKey(entry.NameText(), usageName) ? entry.NameText() : entry.AliasText();
    return TrimTrailingBlanks(field);
}

// What the bare-use search keeps of a usage row: the hash of its Name's first 4 bytes, or of
// its first byte when a blank comes sooner (either is a prefix of the name searched for), and
// the searched name's length when the usage Name holds all of it.
RecognitionCache::PendingUse Pending(int row, std::string_view usageName) {
    RecognitionCache::PendingUse pending{static_cast<std::uint16_t>(row), 0, 0, true};
    const int length = usageName.substr(0, kPrefixLong).find(' ') == kNone ? kPrefixLong : 1;
    pending.PrefixBit = static_cast<std::uint16_t>(PrefixBit(usageName.data(), length));
    if (usageName.back() == ' ') {
        pending.Length = static_cast<std::uint8_t>(TrimTrailingBlanks(usageName).size());
    } else if (usageName.substr(0, length).find('?') != kNone) {
        // A long name's searched text comes from ProcTable, where "?" in the usage Name may
        // have matched other bytes.
        pending.QuickTest = false;
    }
    return pending;
}

// Step 3: bare uses of the names this module knows but has not used yet.
void BareUses(ScanTables& tables, std::string_view text, int column, BreakWatch& watch) {
    ModuleUsage& usage = tables.Usage;
    if (tables.Cache.Pending.size() != static_cast<std::size_t>(usage.Columns)) {
        tables.Cache.Pending.assign(usage.Columns, {});
    }
    RecognitionCache::PendingUses& pending = tables.Cache.Pending[column - 1];
    // Usage rows are only ever appended, and a used row never becomes unused again.
    const int count = usage.Count(column);
    for (; pending.Known < count; ++pending.Known) {
        const int row = pending.Known + 1;
        pending.Rows.push_back(Pending(row, usage.Cell(column, row).NameText()));
    }
    if (pending.Rows.empty() || text.empty()) return;

    std::vector<std::uint16_t>& candidates = tables.Cache.Candidates;
    candidates.clear();
    if (pending.Rows.size() < kQuickTestFrom) {
        for (std::size_t i = 0; i < pending.Rows.size(); ++i) {
            candidates.push_back(static_cast<std::uint16_t>(i));
        }
    } else {
        IndexNewRows(pending);
        CollectCandidates(candidates, pending, text);
    }

    UsageEntry* const cells = &usage.Cell(column, 0);
    for (const std::uint16_t position : candidates) {
        const RecognitionCache::PendingUse& entry = pending.Rows[position];
        UsageEntry& use = cells[entry.Row];
        if (use.UseCount.Get() != 0) continue;
        const std::string_view name = entry.Length != 0 ? use.NameText().substr(0, entry.Length)
                                                        : SearchName(tables.Procs, use.NameText());
        if (name.empty()) continue;
        // A search through a long line weighs as a few hits.
        watch.Add(static_cast<unsigned>(text.size() / 2048));
        for (std::size_t at = text.find(name); at != kNone; at = text.find(name, at + 1)) {
            watch.Add(1);
            const std::size_t after = at + name.size();
            const bool whole = (at == 0 || IsDelimiter(text[at - 1])) &&
                               (after == text.size() || IsDelimiter(text[after]));
            if (!whole) continue;
            AddUse(use, 1);
            FormKey(tables.LookupKey, text.substr(at, name.size()));
            const int row = LookupProc(tables.Procs, tables.LookupKey);
            if (row == 0) continue;
            ProcEntry& proc = tables.Procs.Row(row);
            // NAME = ... for a procedure defined in BASIC is an assignment to a function's
            // own name (or a comparison written the same way), no use.
            if (proc.State.Get() != 0 && after + 1 < text.size() && text[after + 1] == '=') {
                AddUse(use, -1);
            } else {
                proc.UseKind.Set(2);
            }
        }
    }
}

// Whether any keyword occurs at all; most lines hold none. Taking a name out never makes a
// new occurrence, since every keyword ends in its only blank.
bool HoldsKeyword(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        switch (text[at]) {
            case 'F':
                if (text.substr(at, 9) == "FUNCTION ") return true;
                break;
            case 'S':
                if (text.substr(at, 4) == "SUB ") return true;
                break;
            case 'C':
                if (text.substr(at, 5) == "CALL " || text.substr(at, 6) == "CALLS ") return true;
                break;
            default: break;
        }
    }
    return false;
}

}  // namespace

void RecognizeLine(ScanTables& tables, std::string_view codeText, int column) {
    std::string& text = tables.Cache.Text;
    text.assign(codeText);
    // A line that holds ALIAS keeps its literals, since the alias text is read from them.
    // Otherwise the line is searched for ALIAS only when it gives a new row, and once none is
    // found no more: taking a name out never makes a new one, as each cut follows a blank.
    bool mayHoldAlias = true;
    const std::size_t open = text.find('"');
    if (open != kNone) {
        mayHoldAlias = text.find("ALIAS") != kNone;
        if (!mayHoldAlias) RemoveLiteral(text, open);
    }
    BreakWatch watch;
    if (HoldsKeyword(text)) {
        for (const KeywordText& keyword : kKeywords) {
            KeywordPass(tables, text, keyword, column, mayHoldAlias, watch);
        }
    }
    BareUses(tables, text, column, watch);
}

}  // namespace tess
