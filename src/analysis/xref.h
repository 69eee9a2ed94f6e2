// The cross-reference: where each name the analysis records was seen. Collected only when a
// run asks for it (--explain, --json, --diagnostics): the scan, the recognition and the report
// call the Note* routines below only through a pointer that a plain run leaves null, so a plain
// run pays one test of that pointer at each keyword hit and first use, and keeps no memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tess {

enum class SeenAs : std::uint8_t { Declaration, Definition, Call, Use };

struct CrossReference {
    // Distinct declarations and definitions kept per name (by file, line and kind); further
    // distinct ones are only counted. A declaration in an include file that many modules read
    // is one place, with the modules that reached it.
    static constexpr int kMaxPlaces = 8;

    // A file the scan read, by its DOS name as opened.
    struct File {
        std::string Name;
        bool IsModule = false;
        std::vector<int> Modules;  // the modules that read it (itself, or through includes)
    };
    // One reading of a file: a module, or an include file reached from the reading of the file
    // that named it, at that file's line IncludedAt.
    struct Reach {
        int Module;
        int File;
        int Parent;  // -1 for the module itself
        int IncludedAt;
    };
    struct Module {
        std::string Name;  // as in the module list
        int File;
        int Scan;                // which call of the analysis read it (0 on)
        std::string ReportName;  // its .UNR file, once written
    };
    struct Place {
        SeenAs Kind;    // Declaration or Definition
        bool Function;  // FUNCTION, else SUB
        int Reach;      // the first reading at which it was met
        int Line;
        int Seen = 1;  // readings that met it (one per module for a shared include file)
        std::vector<int> Modules;
    };
    struct Use {
        SeenAs Kind;  // Call or Use
        int Module;
        int Reach;
        int Line;
    };
    struct Name {
        std::string Text;  // upper case, as in the procedure table, trailing blanks cut
        std::vector<Place> Places;
        int Unkept = 0;         // declarations and definitions met at places not kept
        std::vector<Use> Uses;  // the first per module, in module order
    };
    // One line of the unused report.
    struct Finding {
        int Module;
        int Name;
        bool Defined;  // "is an unused BASIC procedure", else "was DECLAREd but not used"
    };

    std::vector<File> Files;
    std::vector<Reach> Reaches;
    std::vector<Module> Modules;
    std::vector<Name> Names;
    std::vector<Finding> Unused;
    int Scans = 0;  // calls of the analysis begun

    // Where the scan is.
    int CurrentModule = -1;
    int CurrentReach = -1;
    int CurrentLine = 0;
    int FirstModuleOfScan = 0;

    std::unordered_map<std::string, int> FileByName;
    std::unordered_map<std::string, int> NameByText;
};

// The index of a name's entry, made when new; name as in the table (trailing blanks cut here).
int XrefName(CrossReference& xref, std::string_view name);
// The entry of a name, or nullptr.
const CrossReference::Name* XrefFind(const CrossReference& xref, std::string_view name);

// The scan's side.
void XrefBeginScan(CrossReference& xref);
void XrefBeginModule(CrossReference& xref, const std::string& moduleName);
void XrefEnterInclude(CrossReference& xref, const std::string& includeName, int includedAt);
void XrefLeaveInclude(CrossReference& xref);
void XrefReportWritten(CrossReference& xref, int column, const std::string& reportName);

// The recognition's side, at the line the scan set.
void XrefNoteKeyword(CrossReference& xref, std::string_view name, SeenAs kind, bool function);
void XrefNoteUse(CrossReference& xref, std::string_view name);

// The report's side: a line for the module of this call's column (1 on).
void XrefNoteUnused(CrossReference& xref, int column, std::string_view name, bool defined);

// The chain of a reading, outermost first: each element the file and the line of the
// include line in it; the last element the reading's own file (line 0).
struct ChainLink {
    int File;
    int Line;
};
std::vector<ChainLink> XrefChain(const CrossReference& xref, int reach);

}  // namespace tess
