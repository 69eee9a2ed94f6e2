/*
 * Turns the cross-reference and library findings held in run.Results into text, and drives what is
 * told when a run ends. The NoteLibraryFindings overloads fill Results->Libraries during the run;
 * FinishResults comes last and prints the explanation, sends the diagnostics to the error output
 * and streams the JSON document to its file, in that order. ExplainLines and DiagnosticLines only
 * build lines and print nothing, and both return an empty list when run.Results is null. Names,
 * modules, files and reaches are passed about as int indexes into the CrossReference vectors, so
 * these functions hold good only while that table is left unchanged.
 */
#include "driver/results.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "driver/qlb_check.h"
#include "driver/run_state.h"
#include "objout/extobj.h"
#include "platform/platform.h"
#include "support/ledger.h"
#include "support/text.h"

namespace tess {

namespace {

using Xref = CrossReference;

// Indexed by the byte minus 128, so the order and the count of 128 must stay: byte 0x80 takes
// entry 0, 0x00C7. The entries are 16 bits wide, which is why AppendUtf8 needs no four-byte form.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Encodes one code point in one, two or three bytes by its size; code must be below 0x10000.
// 0x00C7 gives 0xC3 0x87, and 0x2591 gives 0xE2 0x96 0x91.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A backslash separates on a Windows host only; elsewhere it is an ordinary character of a file
// name.
bool IsSeparator(char c) { return c == '/' || (kWindowsHost && c == '\\'); }

// On a Windows host a colon in second place is enough, so a path that starts with a drive letter
// counts as absolute.
bool IsAbsolute(std::string_view path) {
    if (!path.empty() && IsSeparator(path[0])) return true;
    return kWindowsHost && path.size() >= 2 && path[1] == ':';
}

// The elements of a path, "." dropped and ".." taken back where it can be.
std::vector<std::string> Elements(std::string_view path) {
    std::vector<std::string> elements;
    std::size_t at = 0;
    // The bound is <= so that an empty last element is still visited; substr at path.size() is
    // valid and yields an empty view, which is dropped. The loop ends because at becomes end + 1.
    while (at <= path.size()) {
        std::size_t end = at;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::string_view element = path.substr(at, end - at);
        if (element == "..") {
            // A ".." removes the element before it, but not another "..", so leading ones pile up.
            // "a/./b/../c" gives a, c, while "../../x" keeps all three elements.
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
            } else {
                elements.emplace_back(element);
            }
        } else if (!element.empty() && element != ".") {
            elements.emplace_back(element);
        }
        at = end + 1;
    }
    return elements;
}

// Elements are compared without regard to case on a Windows host and byte for byte elsewhere.
bool SameElement(const std::string& a, const std::string& b) {
    return kWindowsHost ? EqualFoldingCase(a, b) : a == b;
}

const char* SeenText(SeenAs kind) {
    switch (kind) {
        case SeenAs::Declaration: return "declaration";
        case SeenAs::Definition: return "definition";
        case SeenAs::Call: return "call";
        case SeenAs::Use: return "use";
    }
    // Reached only for a value outside the enumerators; the switch has no default, so compilers
    // that check this can warn when SeenAs grows.
    return "";
}

bool Contains(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Gives "NAME:line" with the file's DOS name as recorded, not a host path; DiagnosticLines
// resolves host paths instead.
std::string At(const Xref& xref, int file, int line) {
    return xref.Files[static_cast<std::size_t>(file)].Name + ":" + std::to_string(line);
}

// Places and uses store a reach, one reading of a file, rather than the file itself. The same
// include file can therefore appear under several reaches, each with its own chain for Through.
int FileOf(const Xref& xref, int reach) {
    return xref.Reaches[static_cast<std::size_t>(reach)].File;
}

// ", through A.BAS:3, X.BI:2": the include lines that led to a reading of an include file.
std::string Through(const Xref& xref, int reach) {
    const std::vector<ChainLink> chain = XrefChain(xref, reach);
    std::string text;
    // The chain's last link is left out, since the caller prints that position itself; a chain of
    // one link gives "". The test is i + 1 < size because size() - 1 would wrap round on an empty
    // chain.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        text += (i == 0 ? ", through " : ", ") + At(xref, chain[i].File, chain[i].Line);
    return text;
}

// The modules' names, joined.
std::string ModuleNames(const Xref& xref, const std::vector<int>& modules) {
    std::string text;
    for (std::size_t i = 0; i < modules.size(); ++i)
        text += (i == 0 ? "" : ", ") + xref.Modules[static_cast<std::size_t>(modules[i])].Name;
    return text;
}

// The rows of the external routines in list-file order: the table's order once it is sorted
// and written; before that, the order it would be written in.
std::vector<int> ExternalRows(const RunState& run) {
    std::vector<int> rows;
    // Table rows count from 1 to ProcCount inclusive. State 0 marks an external routine.
    for (int row = 1; row <= run.Procs.ProcCount; ++row) {
        if (run.Procs.Row(row).State.Get() == 0) rows.push_back(row);
    }
    // Once the object is written the table already stands in its final order, and sorting again
    // could depart from it. Before that, the row numbers are sorted by name and the table itself
    // is left alone; the stable sort keeps rows with equal names in table order.
    if (run.Results == nullptr || !run.Results->ObjectWritten) {
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return run.Procs.Row(a).NameText() < run.Procs.Row(b).NameText();
        });
    }
    return rows;
}

// The findings of the unused report by procedure, in the order first reported.
struct UnusedSummary {
    // An index into Xref.Names; Modules below holds indexes into Xref.Modules.
    int Name;
    bool Defined;
    std::vector<int> Modules;
};

// Groups the findings by procedure, so that --explain gives one line for each. Findings (A, module
// 0), (B, module 0), (A, module 1) become A with modules 0 and 1, then B with module 0. Defined is
// taken from the first finding of a name.
std::vector<UnusedSummary> SummariseUnused(const Xref& xref) {
    std::vector<UnusedSummary> summary;
    for (const Xref::Finding& finding : xref.Unused) {
        auto it = std::find_if(summary.begin(), summary.end(),
                               [&](const UnusedSummary& s) { return s.Name == finding.Name; });
        if (it == summary.end()) {
            summary.push_back({finding.Name, finding.Defined, {}});
            // push_back may have moved the vector's storage, so the iterator is taken anew before
            // it is used below.
            it = summary.end() - 1;
        }
        // Findings come module by module.
        if (it->Modules.empty() || it->Modules.back() != finding.Module)
            it->Modules.push_back(finding.Module);
    }
    return summary;
}

// The places a finding points at: for a BASIC procedure its definitions; for a declared one
// the declarations that the reporting modules reached. Any place when none is of that kind.
std::vector<const Xref::Place*> FindingPlaces(const Xref::Name& name, bool defined,
                                              const std::vector<int>& modules) {
    // The pointers refer into name.Places, so the result must not outlive the cross-reference or a
    // change to it.
    std::vector<const Xref::Place*> places;
    for (const Xref::Place& place : name.Places) {
        if (defined && place.Kind != SeenAs::Definition) continue;
        if (!defined) {
            if (place.Kind != SeenAs::Declaration) continue;
            // A declaration counts only if at least one of the reporting modules read it; the same
            // name declared in an include file that none of them reads is passed over.
            const bool reached = std::any_of(modules.begin(), modules.end(),
                                             [&](int m) { return Contains(place.Modules, m); });
            if (!reached) continue;
        }
        places.push_back(&place);
    }
    // Falls back to the first place known, so the result is empty only when the name has no place
    // at all. Callers must still allow for that.
    if (places.empty() && !name.Places.empty()) places.push_back(&name.Places.front());
    return places;
}

// A null place, which DiagnosticLines passes when a finding has no place, is shown as SUB.
std::string KeywordOf(const Xref::Place* place) {
    return place != nullptr && place->Function ? "FUNCTION" : "SUB";
}

}  // namespace

std::string Cp437ToUtf8(std::string_view dosText) {
    std::string out;
    out.reserve(dosText.size());
    for (const char c : dosText) {
        // char may be signed; without the cast a byte such as 0x80 could be negative, pass the
        // test below 128 and miss the table.
        const auto byte = static_cast<unsigned char>(c);
        AppendUtf8(out, byte < 128 ? byte : kCp437High[byte - 128]);
    }
    return out;
}

// Works on the text alone and never asks the file system. With cwd "/home/u", "/home/u/src/a.bas"
// becomes "src/a.bas", "../x.bas" becomes "/home/x.bas" and "../u/a.bas" becomes "a.bas".
std::string DisplayPath(std::string_view hostPath, std::string_view cwd) {
    const bool absolute = IsAbsolute(hostPath);
    if (cwd.empty()) return std::string(hostPath);
    std::vector<std::string> path = Elements(hostPath);
    if (!absolute) {
        // A relative path that does not climb is already below the current directory, so it is
        // only tidied: "./a/../b" gives "b", and "a/.." leaves no element and gives ".".
        if (path.empty() || path.front() != "..") {
            std::string text;
            for (const std::string& element : path)
                text += (text.empty() ? "" : kWindowsHost ? "\\" : "/") + element;
            return text.empty() ? "." : text;
        }
        // Above the current directory: shown whole.
        std::vector<std::string> full =
            Elements(std::string(cwd) + (kWindowsHost ? "\\" : "/") + std::string(hostPath));
        path = std::move(full);
    }
    const std::vector<std::string> base = Elements(cwd);
    // The path must be longer than the base, so the current directory itself is shown whole. That
    // also keeps path[i] within bounds in the next loop.
    bool below = path.size() > base.size();
    // Whole elements are compared, not characters: "/home/user/a" does not lie below "/home/u".
    for (std::size_t i = 0; below && i < base.size(); ++i) below = SameElement(path[i], base[i]);
    const char separator = kWindowsHost ? '\\' : '/';
    std::string text;
    if (below) {
        for (std::size_t i = base.size(); i < path.size(); ++i)
            text += (i == base.size() ? "" : std::string(1, separator)) + path[i];
        return text;
    }
    if (kWindowsHost && !path.empty() && path.front().size() == 2 && path.front()[1] == ':') {
        // A drive letter is an element of its own; the root follows it.
        for (std::size_t i = 0; i < path.size(); ++i)
            text += (i == 0 ? "" : std::string(1, separator)) + path[i];
        return text;
    }
    // Elements drops the leading separator, so it is put back here before each element; with no
    // elements the path is the root itself.
    for (const std::string& element : path) text += separator + element;
    return text.empty() ? std::string(1, separator) : text;
}

// Lists the external routines with their uses and places, then the unused procedures, one line
// each. The leading empty line sets the section apart from the run's own output.
std::vector<std::string> ExplainLines(const RunState& run) {
    std::vector<std::string> lines;
    if (run.Results == nullptr) return lines;
    const Xref& xref = run.Results->Xref;
    lines.emplace_back("");
    lines.emplace_back("Where each routine comes from (--explain):");
    const std::vector<int> externals = ExternalRows(run);
    lines.emplace_back(externals.empty() ? "External routines: none" : "External routines:");
    for (const int row : externals) {
        const ProcEntry& entry = run.Procs.Row(row);
        lines.push_back("   " + ExternalName(entry));
        // The cross-reference is searched by the table's name, although the line above shows the
        // name ExternalName gives.
        const Xref::Name* name = XrefFind(xref, entry.NameText());
        // With neither a use nor a place there is no source position to print, so the routine is
        // put down to a names list.
        if (name == nullptr || (name->Uses.empty() && name->Places.empty())) {
            lines.emplace_back("      from a names list");
            continue;
        }
        for (const Xref::Use& use : name->Uses) {
            lines.push_back(
                "      needed by " + xref.Modules[static_cast<std::size_t>(use.Module)].Name +
                " at " + At(xref, FileOf(xref, use.Reach), use.Line) +
                (use.Kind == SeenAs::Call ? " (CALL" : " (use") + Through(xref, use.Reach) + ")");
        }
        for (const Xref::Place& place : name->Places) {
            const int file = FileOf(xref, place.Reach);
            std::string line =
                "      " + std::string(SeenText(place.Kind)) + " at " + At(xref, file, place.Line);
            // The number of reading modules is told only for an include file.
            if (!xref.Files[static_cast<std::size_t>(file)].IsModule) {
                line += ", read by " + std::to_string(place.Modules.size()) +
                        (place.Modules.size() == 1 ? " module" : " modules");
            }
            lines.push_back(line);
        }
        // Places beyond the kept limit were only counted; the line tells the reader that the list
        // is cut short.
        if (name->Unkept > 0) {
            lines.push_back("      and " + std::to_string(name->Unkept) +
                            " more declarations or definitions (the first " +
                            std::to_string(Xref::kMaxPlaces) + " places are listed)");
        }
    }
    const std::vector<UnusedSummary> unused = SummariseUnused(xref);
    lines.emplace_back(unused.empty() ? "Unused procedures, program-wide: none"
                                      : "Unused procedures, program-wide:");
    for (const UnusedSummary& finding : unused) {
        const Xref::Name& name = xref.Names[static_cast<std::size_t>(finding.Name)];
        std::string line =
            "   " + name.Text +
            (finding.Defined ? " is an unused BASIC procedure" : " was DECLAREd but not used");
        const std::vector<const Xref::Place*> places =
            FindingPlaces(name, finding.Defined, finding.Modules);
        // Set once a place in an include file has named its modules, so that the closing "reported
        // for" part does not name them a second time.
        bool modulesTold = false;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const Xref::Place& place = *places[i];
            const int file = FileOf(xref, place.Reach);
            line += (i == 0 ? ": " : "; ") + std::string(SeenText(place.Kind)) + " at " +
                    At(xref, file, place.Line);
            if (!xref.Files[static_cast<std::size_t>(file)].IsModule) {
                // Only modules that both read this place and reported the finding are named. If
                // modules 0, 1 and 2 include the file and 1 and 2 report it, the line names 1 and
                // 2.
                std::vector<int> modules;
                for (const int m : place.Modules) {
                    if (Contains(finding.Modules, m)) modules.push_back(m);
                }
                // FindingPlaces may have fallen back to a place that none of the reporting modules
                // reached; then all the readers of that place are named, so the list does not come
                // out empty for want of a match.
                if (modules.empty()) modules = place.Modules;
                line += ", included by " + std::to_string(modules.size()) +
                        (modules.size() == 1 ? " module: " : " modules: ") +
                        ModuleNames(xref, modules);
                modulesTold = true;
            }
        }
        // With a single reporting module nothing is added.
        if (!modulesTold && finding.Modules.size() > 1) {
            line += "; reported for " + std::to_string(finding.Modules.size()) +
                    " modules: " + ModuleNames(xref, finding.Modules);
        }
        lines.push_back(line);
    }
    return lines;
}

// Builds "path(line): warning: ..." for unused procedures, then "path(line): note: ..." for
// routines that no library provides. Paths are host paths shown by DisplayPath.
std::vector<std::string> DiagnosticLines(const RunState& run, std::string_view cwd) {
    std::vector<std::string> lines;
    if (run.Results == nullptr) return lines;
    const Xref& xref = run.Results->Xref;
    // One slot for each file, filled on first need so that the host is not asked again for each
    // finding. The vector is never resized, which keeps the references that path returns valid.
    std::vector<std::string> paths(xref.Files.size());
    const auto path = [&](int file) -> const std::string& {
        std::string& shown = paths[static_cast<std::size_t>(file)];
        if (shown.empty()) {
            const std::string& dosName = xref.Files[static_cast<std::size_t>(file)].Name;
            const FileIdentity identity = Host().Identify(dosName);
            // A file the host gives no path for is shown under its DOS name.
            shown = identity.HostPath.empty() ? dosName : DisplayPath(identity.HostPath, cwd);
        }
        return shown;
    };
    // A finding of a shared include file is one line, however many modules report it.
    std::unordered_set<std::string> seen;
    const auto add = [&](std::string line) {
        // insert copies the line, so it may still be moved into lines afterwards; the set serves
        // only to refuse repeats, and lines keeps the order of first appearance.
        if (seen.insert(line).second) lines.push_back(std::move(line));
    };
    for (const Xref::Finding& finding : xref.Unused) {
        const Xref::Name& name = xref.Names[static_cast<std::size_t>(finding.Name)];
        // Only the reporting module's own places are asked for. Two modules that report the same
        // declaration in X.BI thus arrive at the same text, and add keeps one line.
        const std::vector<const Xref::Place*> places =
            FindingPlaces(name, finding.Defined, {finding.Module});
        const Xref::Place* place = places.empty() ? nullptr : places.front();
        const std::string what =
            KeywordOf(place) + " " + name.Text +
            (finding.Defined ? " is defined but never used" : " is declared but never used");
        if (place == nullptr) {
            const int file = xref.Modules[static_cast<std::size_t>(finding.Module)].File;
            add(path(file) + "(1): warning: " + what);
        } else {
            add(path(FileOf(xref, place->Reach)) + "(" + std::to_string(place->Line) +
                "): warning: " + what);
        }
    }
    // Libraries has no value when no library check gave findings; then there is nothing to say
    // about missing routines.
    if (run.Results->Libraries) {
        for (const LibraryFinding& library : *run.Results->Libraries) {
            if (!library.Library.empty()) continue;
            // The finding holds the name as ExternalName spells it, while the cross-reference goes
            // by the table's name. The first external row whose ExternalName matches supplies that
            // name; row 0 means none matched, and the finding's own name is tried instead.
            int row = 0;
            for (int r = 1; r <= run.Procs.ProcCount && row == 0; ++r) {
                if (run.Procs.Row(r).State.Get() == 0 &&
                    ExternalName(run.Procs.Row(r)) == library.Routine)
                    row = r;
            }
            const Xref::Name* name = row == 0 ? XrefFind(xref, library.Routine)
                                              : XrefFind(xref, run.Procs.Row(row).NameText());
            const std::string what = "note: routine " + library.Routine + " comes from no library";
            // The first use is preferred as the position, then the first place; with neither, the
            // note carries the program's name instead of a file.
            if (name != nullptr && !name->Uses.empty()) {
                const Xref::Use& use = name->Uses.front();
                add(path(FileOf(xref, use.Reach)) + "(" + std::to_string(use.Line) + "): " + what);
            } else if (name != nullptr && !name->Places.empty()) {
                const Xref::Place& place = name->Places.front();
                add(path(FileOf(xref, place.Reach)) + "(" + std::to_string(place.Line) +
                    "): " + what);
            } else {
                add("tessaron: " + what);
            }
        }
    }
    return lines;
}

void NoteLibraryFindings(RunResults& results, const LibraryCheck& check) {
    // Libraries stays without a value here, which differs from an empty list: the JSON document
    // then gives null, and the Quick library check may still fill it.
    if (!check.AnyLibraryRead) return;
    std::vector<LibraryFinding> findings;
    for (const RoutineSource& routine : check.Routines) {
        findings.push_back({routine.Name, routine.Provided ? routine.File : "",
                            routine.Provided ? routine.Module : ""});
    }
    results.Libraries = std::move(findings);
}

// Marks each needed routine as held by the one library or by none. Module stays "" because only
// presence is known here.
void NoteLibraryFindings(RunResults& results, const std::vector<std::string>& needed,
                         const std::vector<std::string>& missing, const std::string& library) {
    std::vector<LibraryFinding> findings;
    for (const std::string& routine : needed) {
        const bool lacking = std::find(missing.begin(), missing.end(), routine) != missing.end();
        findings.push_back({routine, lacking ? "" : library, ""});
    }
    results.Libraries = std::move(findings);
}

bool NoteLibraryFindings(RunResults& results, const ProcTable& table, const std::string& library) {
    const QuickLibrary quick = LoadQuickLibrary(library);
    // An invalid file leaves Libraries untouched, and the true returned means only that no lack
    // was found.
    if (!quick.Valid) return true;  // nothing to look into: LINK's verdict stands
    const std::vector<std::string> needed = NeededRoutines(table);
    const std::vector<std::string> missing = MissingRoutines(quick, needed);
    // What the libraries were found to hold before LINK ran says more (file and module).
    if (!results.Libraries) NoteLibraryFindings(results, needed, missing, library);
    // The answer comes from the Quick library even when earlier findings were kept in Libraries.
    return missing.empty();
}

// Does nothing when no results were asked for. The JSON part stands outside the test on the
// ending, so a run that ended in "break" or "failure" still gets its document, without explanation
// or diagnostics.
void FinishResults(const RunState& run, const RunEnding& ending) {
    RunResults* results = run.Results;
    if (results == nullptr) return;
    Platform& host = Host();
    const std::string& kind = ending.Kind;
    const bool planned = kind == "created" || kind == "incomplete" || kind == "no-link" ||
                         kind == "no-write" || kind == "link-failed" || kind == "not-built" ||
                         kind == "inspected" || kind == "terminated";
    // AnalysisDone is needed as well: "terminated" can come before the analysis is complete, and a
    // partial cross-reference would show procedures as unused too early.
    if (planned && results->AnalysisDone) {
        if (results->Explain) {
            for (const std::string& line : ExplainLines(run)) {
                host.Print(line);
                host.PrintLineEnd();
            }
        }
        if (results->Diagnostics) {
            std::string text;
            // The lines are joined first and go out in a single call; with no findings nothing is
            // sent.
            for (const std::string& line : DiagnosticLines(run, host.CurrentDirectory()))
                text += line + "\n";
            if (!text.empty()) host.PrintError(text);
        }
    }
    if (results->Json) {
        const std::string cwd = host.CurrentDirectory();
        // The output is claimed before the writer is created and noted only after Close, so a
        // write that throws leaves it unnoted.
        ClaimHostOutput(FileRole::Results, results->JsonFile);
        // Put in place by Close only: a run stopped while it is written leaves the old file.
        const std::unique_ptr<BinaryWriter> file = host.CreateHostBinary(results->JsonFile);
        WriteResultsDocument(run, ending, cwd, [&](std::string_view piece) { file->Write(piece); });
        file->Close();
        NoteHostOutput(FileRole::Results, results->JsonFile);
    }
}

}  // namespace tess
