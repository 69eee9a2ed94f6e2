#include "analysis/scan.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/kept_text.h"
#include "analysis/recognize.h"
#include "analysis/report.h"
#include "analysis/xref.h"
#include "platform/platform.h"
#include "support/fatal.h"
#include "support/filecheck.h"
#include "support/ledger.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {

namespace {

constexpr std::size_t kNone = std::string::npos;
// A file that includes itself would otherwise nest until no file can be opened.
constexpr std::size_t kMaxIncludeLevel = 32;

const std::string kStatusBlanks(68, ' ');

bool HasDirectory(std::string_view name) { return name.find_first_of("\\:") != kNone; }

void ShowStatus(std::string_view text) {
    StatusPrint(kStatusBlanks, -1);
    StatusPrint(text, -1);
}

// The module list of a .MAK file: N counted first, then N names taken.
std::vector<std::string> ReadModuleList(const std::string& makFile, const std::string& moduleDir) {
    NoteInput(FileRole::ModuleList, makFile);
    int count = 0;
    {
        const std::unique_ptr<TextReader> list = Host().OpenText(makFile);
        while (!list->AtEnd()) {
            if (!IsAllBlanks(list->ReadLine())) ++count;
        }
    }
    if (count == 0) Terminate(makFile + " lists no modules!");
    std::vector<std::string> modules;
    const std::unique_ptr<TextReader> list = Host().OpenText(makFile);
    int line = 0;
    while (static_cast<int>(modules.size()) < count && !list->AtEnd()) {
        std::string name = list->ReadLine();
        ++line;
        if (IsAllBlanks(name)) continue;
        // A "/" counts as "\", as in every name the user types: src/util.bas lies in SRC.
        for (char& c : name) {
            if (c == '/') c = '\\';
        }
        if (!HasDirectory(name)) name = moduleDir + name;
        if (ExtensionDot(name) == kNone) name += ".BAS";
        if (FileExists(name) != kTrue) {
            Terminate(
                name + " not found!",
                "It is named in " + makFile + " line " + std::to_string(line) +
                    (HasDirectory(name) ? "." : ", and looked for in the current directory."));
        }
        modules.push_back(std::move(name));
    }
    return modules;
}

// One open source file per include level; level 1 is the module.
struct OpenSource {
    std::unique_ptr<TextReader> Reader;
    std::string Name;
    int Line = 0;                       // of the line being prepared
    ByteClasses Classes = {};           // of the reader's buffer, classified once per refill
    std::vector<LineMarks> Marks = {};  // the buffer's line marks, found with its classes
    bool Stale = true;                  // the buffer was refilled since
    // For a kept include file, where its classes and marks are kept instead, made by the first
    // level that reads it.
    std::shared_ptr<KeptClasses> Kept = {};
};

const ByteClasses& ClassesOf(const OpenSource& level) {
    return level.Kept != nullptr ? level.Kept->Classes : level.Classes;
}
const LineMarks* MarksOf(const OpenSource& level) {
    return level.Kept != nullptr ? level.Kept->Marks.data() : level.Marks.data();
}

struct Reading {
    ScanTables& Tables;
    const std::string& ModuleDir;
    std::vector<OpenSource> Levels;
    int Column = 0;
    KeptTexts Kept;                     // include files, read from disk once for the run
    std::vector<LineMarks> Marks = {};  // of a line classified on its own
    // The levels closed, their readers gone, whose classes the next levels opened take: an
    // include that every module opens costs no allocation (and no fresh pages) after the first.
    std::vector<OpenSource> Closed = {};
};

void OpenLevel(Reading& reading, std::unique_ptr<TextReader> reader, const std::string& name,
               std::shared_ptr<KeptClasses> kept = nullptr) {
    OpenSource level{std::move(reader), name, 0};
    level.Kept = std::move(kept);
    if (!reading.Closed.empty()) {
        level.Classes = std::move(reading.Closed.back().Classes);
        level.Marks = std::move(reading.Closed.back().Marks);
        reading.Closed.pop_back();
    }
    reading.Levels.push_back(std::move(level));
}

void CloseLevel(Reading& reading) {
    OpenSource& level = reading.Levels.back();
    level.Reader.reset();
    level.Kept.reset();
    reading.Closed.push_back(std::move(level));
    reading.Levels.pop_back();
}

// The drive letter a DOS name starts with, when no drive setting maps it; 0 otherwise.
char UnmappedDrive(std::string_view name) {
    if (name.size() < 2 || name[1] != ':') return 0;
    const char drive = FoldCase(name[0]);
    if (drive < 'A' || drive > 'Z') return 0;
    return Host().Env(std::string("TESSARON_DRIVE_") + drive).empty() ? drive : 0;
}

// What a user needs when an include is missing: who names it, where it was looked for, and
// the setting that would find it.
std::string IncludeHint(const Reading& reading, const std::string& name, const std::string& beside,
                        const std::string& includePath) {
    const OpenSource& from = reading.Levels.back();
    std::vector<std::string> places;
    if (!beside.empty()) places.push_back(beside);
    places.push_back(HasDirectory(name) ? name : name + " (in the current directory)");
    for (std::size_t position = 0; position < includePath.size();) {
        std::size_t end = includePath.find(';', position);
        if (end == kNone) end = includePath.size();
        std::string directory = TrimBlanks(includePath.substr(position, end - position));
        if (directory.empty() || directory.back() != '\\') directory += '\\';
        places.push_back(directory + name);
        position = end + 1;
    }
    std::string hint =
        "It is named in " + from.Name + " line " + std::to_string(from.Line) + "; looked for as ";
    char drive = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        hint += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + places[i];
        if (drive == 0) drive = UnmappedDrive(places[i]);
    }
    hint += ". ";
    if (drive != 0) {
        hint += std::string("Drive ") + drive + ": is not mapped: set TESSARON_DRIVE_" + drive +
                " to the host directory that stands for " + drive + ":\\";
        hint += includePath.empty() ? ", or set INCLUDE to the directory that holds it." : ".";
    } else {
        hint += includePath.empty() ? "INCLUDE is not set: set it to the directory that holds it."
                                    : "Add the directory that holds it to INCLUDE.";
    }
    return hint;
}

// The include file a $INCLUDE: line names, opened as the next level. False when the line
// is no include line after all. The line is base[begin, end), as read, in any case; classes
// are base's.
bool OpenInclude(Reading& reading, const char* base, const ByteClasses& classes, std::size_t begin,
                 std::size_t end, std::size_t codeEnd) {
    // The quote has to stand after the comment mark's own first character and after the
    // metacommand; the metacommand holds no quote, so it lies whole before that quote, and
    // only the text before it needs searching.
    const std::size_t later = NextRare(base, classes, '\'', codeEnd + 1, end);
    if (later == end) return false;
    const std::size_t include =
        FindFoldingCase(std::string_view(base + begin, later - begin), "$INCLUDE:");
    if (include == kNone) return false;
    const std::size_t open = NextRare(base, classes, '\'', begin + include, end);
    const std::size_t from = open + 1;
    const std::size_t close = NextRare(base, classes, '\'', from, end);
    if (close == end || close <= from) return false;

    std::string name = UpperCase(std::string_view(base + from, close - from));
    if (ExtensionDot(name) == kNone) name += ".BAS";
    const bool prefixed = !HasDirectory(name) && !reading.ModuleDir.empty();
    if (prefixed) name = reading.ModuleDir + name;
    // One look at the name answers both whether it is there and which file it is.
    FileIdentity identity = Host().Identify(name);
    if (FileExistsAs(name, identity) != kTrue) {
        const std::string beside = prefixed ? name : "";
        if (prefixed) name.erase(0, reading.ModuleDir.size());
        std::int16_t notFound = kTrue;
        const std::string includePath = DirectoryListSetting(Host().Env("INCLUDE"));
        FindOnPath(name, includePath, notFound);
        if (notFound != kFalse) {
            Terminate("Include file " + name + " not found!",
                      IncludeHint(reading, name, beside, includePath));
        }
        identity = Host().Identify(name);
    }
    bool alreadyOpen = false;
    const std::string upper = UpperCase(name);
    for (const OpenSource& level : reading.Levels) alreadyOpen |= UpperCase(level.Name) == upper;
    if (alreadyOpen || reading.Levels.size() >= kMaxIncludeLevel) {
        Terminate("Include file " + name + " nested too deeply!");
    }
    NoteInput(FileRole::Include, name, identity);
    const int includedAt = reading.Levels.back().Line;
    std::shared_ptr<KeptClasses> kept;
    std::unique_ptr<TextReader> reader = reading.Kept.Open(name, identity, &kept);
    OpenLevel(reading, std::move(reader), name, std::move(kept));
    if (reading.Tables.Xref != nullptr) XrefEnterInclude(*reading.Tables.Xref, name, includedAt);
    ShowStatus("Include File: " + name);
    return true;
}

// Whether base[at, at + 3) of the line base[begin, end) is REM as a statement word: a whole
// word (any case) where a statement begins, followed by a blank, a tab or the end.
bool IsRemAt(const char* base, std::size_t begin, std::size_t at) {
    return FoldCase(base[at]) == 'R' && FoldCase(base[at + 1]) == 'E' &&
           FoldCase(base[at + 2]) == 'M' && (at == begin || !IsNameChar(base[at - 1])) &&
           BeginsStatement(base, begin, at);
}

// Where the comment of base[begin, end) starts (the first "'" or REM statement word outside
// string literals, REM found from the blank or tab after its M, or at the end of the line),
// or kNone, and whether the line holds a byte from 128 up: a walk over its rare bytes.
std::size_t CommentMark(const char* base, const ByteClasses& classes, std::size_t begin,
                        std::size_t end, bool& high) {
    std::size_t mark = kNone;
    bool literal = false;
    high = false;
    for (std::size_t at = NextMarked(classes, &ByteBlock::Rare, begin, end); at < end;
         at = NextMarked(classes, &ByteBlock::Rare, at + 1, end)) {
        const char c = base[at];
        if (c == '"') {
            literal = !literal;
        } else if (mark != kNone || literal) {
            high |= static_cast<unsigned char>(c) >= 128;  // past the comment, or in a literal
        } else if (c == '\'') {
            mark = at;
        } else if (c == ' ' || c == '\t') {
            if (at >= begin + 3 && IsRemAt(base, begin, at - 3)) mark = at - 3;
        } else {
            high = true;
        }
    }
    if (mark == kNone && !literal && end >= begin + 3 && IsRemAt(base, begin, end - 3))
        mark = end - 3;
    return mark;
}

// Whether a REM can end at the end of the line base[begin, end): whether it ends in M (any
// case) and REM is a statement word there.
inline bool EndsInRem(const char* base, std::size_t begin, std::size_t end) {
    return end >= begin + 3 && FoldCase(base[end - 1]) == 'M' && IsRemAt(base, begin, end - 3);
}

// The same for a line of 64 bytes at most, from the masks of its marks from begin on: the
// bytes inside literals are those after an odd number of quotes, so the comment starts at the
// first mark of one outside them that is one.
inline std::size_t ShortCommentMark(const char* base, const LineMarks& window, std::size_t begin,
                                    std::size_t end, bool& high) {
    const std::size_t size = end - begin;
    const std::uint64_t inLine = size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
    const std::uint64_t quotes = window.Quotes & inLine;
    high = (window.High & inLine) != 0;
    std::uint64_t inLiteral = quotes;  // bit i: the quotes up to byte i number odd
    inLiteral ^= inLiteral << 1;
    inLiteral ^= inLiteral << 2;
    inLiteral ^= inLiteral << 4;
    inLiteral ^= inLiteral << 8;
    inLiteral ^= inLiteral << 16;
    inLiteral ^= inLiteral << 32;
    for (std::uint64_t open = window.Comments & inLine & ~inLiteral; open != 0; open &= open - 1) {
        const std::size_t at = begin + static_cast<std::size_t>(__builtin_ctzll(open));
        if (base[at] == '\'') return at;
        if (at >= begin + 3 && IsRemAt(base, begin, at - 3)) return at - 3;
    }
    const bool literal = (__builtin_popcountll(quotes) & 1) != 0;
    return !literal && EndsInRem(base, begin, end) ? end - 3 : kNone;
}

// Whether the comment of base[begin, end), from mark on, can name an include file: whether a
// "'" follows its first byte.
inline bool MayInclude(const char* base, const LineMarks& window, std::size_t begin,
                       std::size_t end, std::size_t mark) {
    const std::size_t size = end - begin;
    const std::uint64_t inLine = size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
    const std::uint64_t later = ~std::uint64_t{1} << (mark - begin);  // mark - begin < 64
    for (std::uint64_t at = window.Comments & inLine & later; at != 0; at &= at - 1) {
        if (base[begin + static_cast<std::size_t>(__builtin_ctzll(at))] == '\'') return true;
    }
    return false;
}

// The line base[begin, end), read through the classes of its bytes and, when it is 64 bytes
// long at most, through its line marks (window: the marks from begin on; not looked at for a
// longer line): case is folded only where a word is compared, never for the whole line.
[[gnu::always_inline]] inline void PrepareLine(Reading& reading, const char* base,
                                               const ByteClasses& classes, const LineMarks& window,
                                               std::size_t begin, std::size_t end) {
    bool high = false;
    const bool isShort = end - begin <= 64;
    const std::size_t mark = isShort ? ShortCommentMark(base, window, begin, end, high)
                                     : CommentMark(base, classes, begin, end, high);
    // Only a line with a byte from 0x80 up can hold the fast-load mark.
    if (high && std::string_view(base + begin, end - begin).find("\xFC\x13") != kNone) {
        Terminate("Cannot process QuickBASIC - Fast Load and Save files!");
    }
    const std::size_t codeEnd = mark != kNone ? mark : end;
    // An include line names its file between quotes, after the comment's start.
    if (mark != kNone && (!isShort || MayInclude(base, window, begin, end, mark)) &&
        OpenInclude(reading, base, classes, begin, end, codeEnd))
        return;
    // Leading blanks go.
    std::size_t first = begin;
    if (isShort) {
        const std::uint64_t others = ~window.Blanks;
        first += others == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(others));
    } else {
        while (first < codeEnd && base[first] == ' ') ++first;
    }
    if (first >= codeEnd) return;
    if (reading.Tables.Xref != nullptr)
        reading.Tables.Xref->CurrentLine = reading.Levels.back().Line;
    RecognizeCode(reading.Tables, std::string_view(base, end), classes, first, codeEnd,
                  reading.Column);
}

void ClassifyLevel(OpenSource& level) {
    if (level.Kept == nullptr) {
        ClassifyBuffer(level.Reader->Buffered(), level.Classes, level.Marks);
    } else if (!level.Kept->Made) {
        ClassifyBuffer(level.Reader->Buffered(), level.Kept->Classes, level.Kept->Marks);
        level.Kept->Made = true;
    }
    level.Stale = false;
}

// The lines of the level that lie whole in its reader's buffer from where the reader stands,
// found and read through the buffer's line stops and classes; the reader is left at the first
// line that is not one of them (it goes on past the buffer, or holds a NUL or byte 26, which
// the reader's own rules take), or after a line that opened an include. True in that case.
bool ReadBufferedLines(Reading& reading, OpenSource& level) {
    const std::string_view unread = level.Reader->Unread();
    if (unread.empty()) return false;
    if (level.Stale) ClassifyLevel(level);
    const std::string_view buffer = level.Reader->Buffered();
    const char* const base = buffer.data();
    const std::size_t size = buffer.size();
    const std::size_t start = static_cast<std::size_t>(unread.data() - base);
    const std::size_t depth = reading.Levels.size();
    std::size_t at = start;
    bool afterCr = false;
    bool opened = false;
    const LineMarks* const marks = MarksOf(level);
    const ByteClasses& classes = ClassesOf(level);
    while (at < size) {
        const LineMarks window = AllMarksFrom(marks, at);
        const std::size_t stop = window.Stops != 0
                                     ? at + static_cast<std::size_t>(__builtin_ctzll(window.Stops))
                                     : NextMarked(marks, &LineMarks::Stops, at + 64, size);
        if (stop >= size) break;
        const char c = base[stop];
        if (c != '\r' && c != '\n') break;
        std::size_t next = stop + 1;
        if (c == '\r') {
            if (next == size) {
                afterCr = true;
            } else if (base[next] == '\n') {
                ++next;
            }
        }
        ++level.Line;
        PrepareLine(reading, base, classes, window, at, stop);
        at = next;
        if (reading.Levels.size() != depth) {
            opened = true;
            break;
        }
    }
    level.Reader->Pass(at - start, afterCr);
    return opened;
}

void ReadModule(Reading& reading, const std::string& moduleName) {
    const FileIdentity identity = Host().Identify(moduleName);
    if (FileExistsAs(moduleName, identity) != kTrue) Terminate("Cannot find " + moduleName + "!");
    NoteInput(FileRole::Module, moduleName, identity);
    while (!reading.Levels.empty()) CloseLevel(reading);
    // Room for every level at once: a line's classes are those of its level, and opening an
    // include must not move them while the line is read.
    reading.Levels.reserve(kMaxIncludeLevel + 1);
    OpenLevel(reading, Host().OpenText(moduleName), moduleName);
    if (reading.Tables.Xref != nullptr) XrefBeginModule(*reading.Tables.Xref, moduleName);
    ShowStatus(moduleName);
    std::vector<OpenSource>& levels = reading.Levels;
    std::string storage;  // for a line that does not lie whole in a reader's buffer
    Platform& host = Host();
    for (;;) {
        // The lines in the buffer first, then one line by the reader's own rules: the first
        // of a buffer, one across its end, one with a NUL, or the end of the text.
        if (ReadBufferedLines(reading, levels.back())) continue;
        // One look ahead per line while the level has lines left.
        if (levels.back().Reader->AtEnd()) {
            if (levels.size() == 1) break;
            do {
                CloseLevel(reading);
                if (reading.Tables.Xref != nullptr) XrefLeaveInclude(*reading.Tables.Xref);
                if (levels.size() == 1) {
                    // Back in the module; an include level above 1 keeps the status it has.
                    ShowStatus(moduleName);
                    break;
                }
            } while (levels.back().Reader->AtEnd());
            if (levels.size() == 1 && levels.front().Reader->AtEnd()) break;
        }
        OpenSource& level = levels.back();
        ++level.Line;
        bool refilled = false;
        const std::string_view line = level.Reader->ReadLineView(storage, refilled);
        // Keys and Break once per buffer of the file, not once per line; a long line is
        // watched inside the recognition.
        if (refilled) {
            level.Stale = true;
            CheckBreak();
            if (host.PollKey() == 3) Terminate("");
        }
        // A line in the reader's buffer is read through the classes of the whole buffer,
        // made once per refill; any other line (one that crossed a refill, or held a NUL) is
        // classified on its own.
        const std::string_view buffer = level.Reader->Buffered();
        const auto at = reinterpret_cast<std::uintptr_t>(line.data());
        const auto from = reinterpret_cast<std::uintptr_t>(buffer.data());
        if (!buffer.empty() && at >= from && at + line.size() <= from + buffer.size()) {
            if (level.Stale) ClassifyLevel(level);
            const std::size_t begin = at - from;
            PrepareLine(reading, buffer.data(), ClassesOf(level),
                        AllMarksFrom(MarksOf(level), begin), begin, begin + line.size());
        } else {
            // Only a line of up to 64 bytes is read through its marks: a long one, which may
            // be megabytes, is classified without them.
            ByteClasses& classes = LineClasses(reading.Tables);
            LineMarks window{};
            if (line.size() <= 64) {
                ClassifyBuffer(line, classes, reading.Marks);
                window = AllMarksFrom(reading.Marks.data(), 0);
            } else {
                ClassifyBytes(line, classes);
            }
            PrepareLine(reading, line.data(), classes, window, 0, line.size());
        }
    }
    while (!levels.empty()) CloseLevel(reading);
}

}  // namespace

void ScanModules(const std::string& moduleName, ProcTable& table, bool report,
                 CrossReference* xref) {
    CheckName(moduleName);
    const std::string moduleDir =
        moduleName.substr(0, moduleName.size() - BaseName(moduleName).size());
    const std::string makFile = StripExtension(moduleName) + ".MAK";
    std::vector<std::string> moduleList;
    if (FileExists(makFile) == kTrue) {
        moduleList = ReadModuleList(makFile, moduleDir);
    } else {
        moduleList.push_back(moduleName);
    }

    const std::uint64_t need = std::uint64_t{kUsageColumnBytes} * moduleList.size() + 1028;
    if (Host().FreeMemory() < need) Terminate("Not enough memory (too many modules)!");
    ModuleUsage usage(static_cast<int>(moduleList.size()));
    ScanTables tables{table, usage, std::string(kProcNameWidth, ' ')};
    tables.Xref = xref;
    if (xref != nullptr) XrefBeginScan(*xref);

    Platform& host = Host();
    host.CursorToColumn(1);
    StatusPrint("Examining ", -1);
    host.CursorToColumn(11);
    Reading reading{tables, moduleDir, {}, 0, {}, {}, {}};
    for (std::size_t m = 0; m < moduleList.size(); ++m) {
        reading.Column = static_cast<int>(m) + 1;
        ReadModule(reading, moduleList[m]);
        usage.Trim(reading.Column);
    }

    host.CursorToColumn(1);
    StatusPrint(std::string(78, ' '), -1);
    ReportUnused(tables, moduleList, report);
}

}  // namespace tess
