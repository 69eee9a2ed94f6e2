#include "analysis/scan.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/recognize.h"
#include "analysis/report.h"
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
        if (name.find('.') == kNone) name += ".BAS";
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
    int Line = 0;  // of the line being prepared
};

struct Reading {
    ScanTables& Tables;
    const std::string& ModuleDir;
    std::vector<OpenSource> Levels;
    int Column = 0;
};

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
// is no include line after all.
bool OpenInclude(Reading& reading, const std::string& line, std::size_t codeLength) {
    // The quote has to stand after the comment mark's own first character and after the
    // metacommand; the metacommand holds no quote, so it lies whole before that quote, and
    // only the text before it needs searching.
    const std::size_t later = line.find('\'', codeLength + 1);
    if (later == kNone) return false;
    const std::size_t include = std::string_view(line).substr(0, later).find("$INCLUDE:");
    if (include == kNone) return false;
    const std::size_t open = line.find('\'', include);
    const std::size_t from = open + 1;
    const std::size_t close = line.find('\'', from);
    if (close == kNone || close <= from) return false;

    std::string name = line.substr(from, close - from);
    if (name.find('.') == kNone) name += ".BAS";
    const bool prefixed = !HasDirectory(name) && !reading.ModuleDir.empty();
    if (prefixed) name = reading.ModuleDir + name;
    if (FileExists(name) != kTrue) {
        const std::string beside = prefixed ? name : "";
        if (prefixed) name.erase(0, reading.ModuleDir.size());
        std::int16_t notFound = kTrue;
        const std::string includePath = DirectoryListSetting(Host().Env("INCLUDE"));
        FindOnPath(name, includePath, notFound);
        if (notFound != kFalse) {
            Terminate("Include file " + name + " not found!",
                      IncludeHint(reading, name, beside, includePath));
        }
    }
    bool alreadyOpen = false;
    const std::string upper = UpperCase(name);
    for (const OpenSource& level : reading.Levels) alreadyOpen |= UpperCase(level.Name) == upper;
    if (alreadyOpen || reading.Levels.size() >= kMaxIncludeLevel) {
        Terminate("Include file " + name + " nested too deeply!");
    }
    NoteInput(FileRole::Include, name);
    reading.Levels.push_back({Host().OpenText(name), name, 0});
    ShowStatus("Include File: " + name);
    return true;
}

// a-z to A-Z, 8 bytes at a time, since every byte of every line passes here. Per byte, the
// sum with 0x80 - 'a' reaches the top bit from 'a' on and the sum with 0x80 - 'z' - 1 from
// past 'z' on, computed on the low 7 bits so that no sum carries into the next byte; bytes
// with the top bit set are left alone. Returns whether any byte has the top bit set.
bool UpperCaseInPlace(std::string& line) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    char* bytes = line.data();
    const std::size_t size = line.size();
    std::uint64_t seen = 0;
    std::size_t j = 0;
    for (; j + 8 <= size; j += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + j, 8);
        seen |= word;
        const std::uint64_t low = word & ~kHigh;
        const std::uint64_t fromA = low + (0x80 - 'a') * kOnes;
        const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
        const std::uint64_t lower = fromA & ~pastZ & ~word & kHigh;
        word ^= lower >> 2;  // 0x20, the case bit
        std::memcpy(bytes + j, &word, 8);
    }
    for (; j < size; ++j) {
        seen |= static_cast<unsigned char>(bytes[j]);
        if (bytes[j] >= 'a' && bytes[j] <= 'z') bytes[j] = static_cast<char>(bytes[j] - 'a' + 'A');
    }
    return (seen & kHigh) != 0;
}

// The first "REM ", found through its 'M', the rarest of its bytes in code.
std::size_t FindRem(std::string_view line) {
    std::size_t m = 2;
    while ((m = line.find('M', m)) != kNone && m + 1 < line.size()) {
        if (line[m - 2] == 'R' && line[m - 1] == 'E' && line[m + 1] == ' ') return m - 2;
        ++m;
    }
    return kNone;
}

void PrepareLine(Reading& reading, std::string& line) {
    // Only a line with a byte from 0x80 up can hold the fast-load mark.
    if (UpperCaseInPlace(line) && line.find("\xFC\x13") != kNone) {
        Terminate("Cannot process QuickBASIC - Fast Load and Save files!");
    }
    const std::size_t quote = line.find('\'');
    std::size_t codeLength = quote == kNone ? FindRem(line) : quote;
    if (codeLength == kNone) codeLength = line.size();
    // An include line names its file between quotes.
    if (quote != kNone && OpenInclude(reading, line, codeLength)) return;
    std::string_view code = std::string_view(line).substr(0, codeLength);
    const std::size_t first = code.find_first_not_of(' ');
    if (first == kNone) return;
    code.remove_prefix(first);
    RecognizeLine(reading.Tables, code, reading.Column);
}

void ReadModule(Reading& reading, const std::string& moduleName) {
    if (FileExists(moduleName) != kTrue) Terminate("Cannot find " + moduleName + "!");
    NoteInput(FileRole::Module, moduleName);
    reading.Levels.clear();
    reading.Levels.push_back({Host().OpenText(moduleName), moduleName, 0});
    ShowStatus(moduleName);
    std::vector<OpenSource>& levels = reading.Levels;
    std::string line;  // one buffer for every line
    Platform& host = Host();
    for (;;) {
        // One look ahead per line while the level has lines left.
        if (levels.back().Reader->AtEnd()) {
            if (levels.size() == 1) break;
            do {
                levels.pop_back();
                if (levels.size() == 1) {
                    // Back in the module; an include level above 1 keeps the status it has.
                    ShowStatus(moduleName);
                    break;
                }
            } while (levels.back().Reader->AtEnd());
            if (levels.size() == 1 && levels.front().Reader->AtEnd()) break;
        }
        CheckBreak();
        const int key = host.PollKey();
        if (key == 3) Terminate("");
        ++levels.back().Line;
        levels.back().Reader->ReadLineInto(line);
        PrepareLine(reading, line);
    }
    levels.clear();
}

}  // namespace

void ScanModules(const std::string& moduleName, ProcTable& table) {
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

    Platform& host = Host();
    host.CursorToColumn(1);
    StatusPrint("Examining ", -1);
    host.CursorToColumn(11);
    Reading reading{tables, moduleDir, {}, 0};
    for (std::size_t m = 0; m < moduleList.size(); ++m) {
        reading.Column = static_cast<int>(m) + 1;
        ReadModule(reading, moduleList[m]);
    }

    host.CursorToColumn(1);
    StatusPrint(std::string(78, ' '), -1);
    ReportUnused(tables, moduleList);
}

}  // namespace tess
