/*
 * Keeps its records in growing vectors that refer to each other by index, with two hash maps
 * leading from text back to an index. A scan is begun first, then each module; reading a module or
 * include adds a Reach, and CurrentReach steps into includes and back out through Parent. Notes
 * take their module, reach and line from that state, and XrefChain later follows the Parent links
 * outward.
 */
#include "analysis/xref.h"

#include <algorithm>

#include "support/text.h"

namespace tess {

namespace {

int FileIndex(CrossReference& xref, const std::string& name, bool isModule) {
    // emplace leaves an existing entry alone, so the size becomes the index only for a new name,
    // and Files has to grow at once to match it.
    const auto [it, added] = xref.FileByName.emplace(name, static_cast<int>(xref.Files.size()));
    if (added) {
        CrossReference::File& file = xref.Files.emplace_back();
        file.Name = name;
    }
    CrossReference::File& file = xref.Files[static_cast<std::size_t>(it->second)];
    file.IsModule |= isModule;
    // A module's lines come together, so the last entry tells whether it is there already.
    if (file.Modules.empty() || file.Modules.back() != xref.CurrentModule)
        file.Modules.push_back(xref.CurrentModule);
    return it->second;
}

void AddModule(std::vector<int>& modules, int module) {
    if (modules.empty() || modules.back() != module) modules.push_back(module);
}

}  // namespace

int XrefName(CrossReference& xref, std::string_view name) {
    const std::string text(TrimTrailingBlanks(name));
    const auto [it, added] = xref.NameByText.emplace(text, static_cast<int>(xref.Names.size()));
    if (added) xref.Names.emplace_back().Text = text;
    return it->second;
}

const CrossReference::Name* XrefFind(const CrossReference& xref, std::string_view name) {
    const auto it = xref.NameByText.find(std::string(TrimTrailingBlanks(name)));
    return it == xref.NameByText.end() ? nullptr
                                       : &xref.Names[static_cast<std::size_t>(it->second)];
}

void XrefBeginScan(CrossReference& xref) {
    xref.FirstModuleOfScan = static_cast<int>(xref.Modules.size());
    ++xref.Scans;
}

void XrefBeginModule(CrossReference& xref, const std::string& moduleName) {
    xref.CurrentModule = static_cast<int>(xref.Modules.size());
    CrossReference::Module& module = xref.Modules.emplace_back();
    module.Name = moduleName;
    module.Scan = xref.Scans - 1;
    module.File = FileIndex(xref, moduleName, true);
    xref.CurrentReach = static_cast<int>(xref.Reaches.size());
    xref.Reaches.push_back({xref.CurrentModule, module.File, -1, 0});
    xref.CurrentLine = 0;
}

void XrefEnterInclude(CrossReference& xref, const std::string& includeName, int includedAt) {
    const int file = FileIndex(xref, includeName, false);
    const int reach = static_cast<int>(xref.Reaches.size());
    xref.Reaches.push_back({xref.CurrentModule, file, xref.CurrentReach, includedAt});
    xref.CurrentReach = reach;
}

void XrefLeaveInclude(CrossReference& xref) {
    if (xref.CurrentReach < 0) return;
    const int parent = xref.Reaches[static_cast<std::size_t>(xref.CurrentReach)].Parent;
    // The module's own reach has Parent -1; staying on it after a surplus leave keeps CurrentReach
    // from going negative, which would make XrefNoteKeyword drop its notes.
    if (parent >= 0) xref.CurrentReach = parent;
}

void XrefReportWritten(CrossReference& xref, int column, const std::string& reportName) {
    // Columns count from 1: with FirstModuleOfScan 3, column 2 is module 4. A negative sum wraps
    // to a huge value and fails the bound below.
    const std::size_t module = static_cast<std::size_t>(xref.FirstModuleOfScan + column - 1);
    if (module < xref.Modules.size()) xref.Modules[module].ReportName = reportName;
}

void XrefNoteKeyword(CrossReference& xref, std::string_view name, SeenAs kind, bool function) {
    if (xref.CurrentReach < 0) return;
    CrossReference::Name& entry = xref.Names[static_cast<std::size_t>(XrefName(xref, name))];
    if (kind == SeenAs::Call || kind == SeenAs::Use) {
        // Only the last entry is compared, so the first call or use in a module stands, whichever
        // kind comes later.
        if (entry.Uses.empty() || entry.Uses.back().Module != xref.CurrentModule)
            entry.Uses.push_back({kind, xref.CurrentModule, xref.CurrentReach, xref.CurrentLine});
        return;
    }
    const int file = xref.Reaches[static_cast<std::size_t>(xref.CurrentReach)].File;
    for (CrossReference::Place& place : entry.Places) {
        if (place.Kind == kind && place.Line == xref.CurrentLine &&
            xref.Reaches[static_cast<std::size_t>(place.Reach)].File == file) {
            ++place.Seen;
            AddModule(place.Modules, xref.CurrentModule);
            return;
        }
    }
    // Repeats of a kept place have returned above, even when the list is full; a place not kept
    // counts again at each meeting.
    if (entry.Places.size() >= static_cast<std::size_t>(CrossReference::kMaxPlaces)) {
        ++entry.Unkept;
        return;
    }
    CrossReference::Place& place = entry.Places.emplace_back();
    place.Kind = kind;
    place.Function = function;
    place.Reach = xref.CurrentReach;
    place.Line = xref.CurrentLine;
    place.Modules.push_back(xref.CurrentModule);
}

void XrefNoteUse(CrossReference& xref, std::string_view name) {
    XrefNoteKeyword(xref, name, SeenAs::Use, false);
}

void XrefNoteUnused(CrossReference& xref, int column, std::string_view name, bool defined) {
    xref.Unused.push_back({xref.FirstModuleOfScan + column - 1, XrefName(xref, name), defined});
}

std::vector<ChainLink> XrefChain(const CrossReference& xref, int reach) {
    std::vector<ChainLink> chain;
    int line = 0;
    for (int at = reach; at >= 0;) {
        const CrossReference::Reach& r = xref.Reaches[static_cast<std::size_t>(at)];
        chain.push_back({r.File, line});
        line = r.IncludedAt;
        at = r.Parent;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace tess
