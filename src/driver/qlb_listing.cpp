/*
 * Prints what a Quick library contains and, when a program is also named, how well the library
 * covers it. InspectQuickLibrary checks and loads the file, has ShowLibrary list its symbols and
 * segments, then runs the program's analysis to fill the procedure table in the run state. The
 * needed names from that table are matched against the library both ways: routines it lacks, and
 * names it holds that go unused. The exit code depends on the first of these alone.
 */
#include "driver/qlb_listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "driver/names.h"
#include "driver/qlb_check.h"
#include "driver/results.h"
#include "driver/run.h"
#include "driver/run_state.h"
#include "platform/platform.h"
#include "support/fatal.h"
#include "support/filecheck.h"
#include "support/ledger.h"
#include "support/text.h"

namespace tess {

namespace {

constexpr std::size_t kScreenWidth = 78;

void Line(const std::string& text) {
    Platform& host = Host();
    host.Print(text);
    host.PrintLineEnd();
}

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Hex4(unsigned value) {
    // The mask keeps the value to four hex digits, so the text and its terminator fit in the
    // buffer.
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
    // Text already as wide as the column is returned whole, never cut, and the subtraction cannot
    // wrap below zero.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Names in columns, sorted without case and read downwards, as a directory listing is.
void NameColumns(std::vector<std::string> names) {
    // Names that differ only in case fall back to a plain comparison, which keeps their order the
    // same from run to run.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = UpperCase(a), ub = UpperCase(b);
        return ua != ub ? ua < ub : a < b;
    });
    std::size_t longest = 1;
    for (const std::string& name : names) longest = std::max(longest, name.size());
    const std::size_t width = longest + 2;
    // Two columns of the width go to the left margin. With a longest name of 10, width is 12 and
    // 76 / 12 gives 6 columns; 20 names then need (20 + 5) / 6 = 4 rows. A name too long for the
    // screen still gets one column, and an empty list gives no rows.
    const std::size_t columns = std::max<std::size_t>(1, (kScreenWidth - 2) / width);
    const std::size_t rows = (names.size() + columns - 1) / columns;
    for (std::size_t row = 0; row < rows; ++row) {
        std::string text = " ";
        for (std::size_t column = 0; column < columns; ++column) {
            // The index steps by rows from one column to the next: with 4 rows, the first line
            // shows names 0, 4, 8, 12 and 16. Later columns only have higher indexes, so the first
            // one out of range ends the line.
            const std::size_t at = column * rows + row;
            if (at >= names.size()) break;
            text += " " + names[at];
            // Padding is added only when another name follows on this line, so lines carry no
            // trailing blanks. The blank before each name is part of the width, hence the 1 taken
            // off.
            if ((column + 1) * rows + row < names.size()) {
                text += std::string(width - 1 - names[at].size(), ' ');
            }
        }
        Line(text);
    }
}

std::vector<std::string> NamesOf(const std::vector<QlbSymbol>& symbols, bool absolute) {
    std::vector<std::string> names;
    for (const QlbSymbol& symbol : symbols) {
        // The flags must equal kQlbAbsolute exactly; a symbol with any other value goes with the
        // ordinary names.
        if ((symbol.Flags == kQlbAbsolute) == absolute) names.push_back(symbol.Name);
    }
    return names;
}

void ShowLibrary(const std::string& name, const QuickLibrary& library) {
    const std::vector<std::string> code = NamesOf(library.Code, false);
    std::vector<std::string> data = NamesOf(library.Data, false);
    // Absolute symbols are taken out of the data table and listed apart, so the data count
    // excludes them.
    const std::vector<std::string> absolute = NamesOf(library.Data, true);
    std::size_t commons = 0;
    for (const QlbSegment& segment : library.Segments) commons += segment.Common;

    if (library.Product != QlbProduct::Unknown) {
        Line(name + ": a Quick library for " + ProductName(library.Product));
    } else {
        Line(name + ": a Quick library for a product not known (SYMBOL lies " +
             std::to_string(library.Unstored) + " bytes past its header)");
    }
    Line("  " + Plural(code.size(), "code routine", "code routines") + ", " +
         Plural(data.size(), "data name", "data names") + ", " +
         Plural(absolute.size(), "absolute symbol", "absolute symbols"));
    Line("  " + Plural(library.Segments.size(), "segment", "segments") + " (" +
         std::to_string(commons) + " COMMON): code and far data " +
         std::to_string(library.CodeBytes()) + " bytes, DGROUP " +
         std::to_string(library.DgroupBytes()) + " bytes");
    Line("");
    Line("Code routines (" + std::to_string(code.size()) + "):");
    NameColumns(code);
    Line("Data names (" + std::to_string(data.size()) + "):");
    NameColumns(data);
    Line("Absolute symbols (" + std::to_string(absolute.size()) + "):");
    NameColumns(absolute);

    // In memory order; the empty ones (a module's own segment, where its code went into a
    // shared one) only by name.
    std::size_t longest = 7;
    std::vector<std::string> empty;
    for (const QlbSegment& segment : library.Segments) {
        longest = std::max(longest, segment.Name.size());
        if (segment.Size == 0) empty.push_back(segment.Name);
    }
    Line("Segments (" + std::to_string(library.Segments.size() - empty.size()) + "):");
    // longest starts at 7, the length of the heading "Segment", so this subtraction cannot wrap
    // below zero even when the segment names are all shorter.
    Line("  Segment" + std::string(longest - 7 + 2, ' ') + "Address    Bytes");
    for (const QlbSegment& segment : library.Segments) {
        if (segment.Size == 0) continue;
        // A negative size is shown as "?" rather than as a number; such a segment still counts
        // among the non-empty ones.
        const std::string size = segment.Size < 0 ? "?" : std::to_string(segment.Size);
        Line("  " + segment.Name + std::string(longest - segment.Name.size() + 2, ' ') +
             Hex4(segment.Paragraph) + ":" + Hex4(segment.Offset) + RightAligned(size, 8) +
             (segment.Common ? "  COMMON" : ""));
    }
    Line("Empty segments (" + std::to_string(empty.size()) + "):");
    NameColumns(empty);
}

// The program's first field, as a run takes it: the text before the first "," or ";".
std::string ProgramField() {
    const std::string tail = UpperCase(UserText(Host().CommandTail()));
    // Without a separator the search gives npos and substr takes the whole tail. "prog,out;" gives
    // PROG, and a blank tail gives an empty name.
    return TrimBlanks(tail.substr(0, tail.find_first_of(",;")));
}

}  // namespace

// Works in two modes: with no program on the command tail it stops after the listing, otherwise it
// goes on to compare. A bad or missing file ends the run through Terminate before anything is
// listed.
int InspectQuickLibrary(RunState& run, const std::string& typed) {
    if (typed.empty()) {
        Terminate("--inspect needs the name of a Quick library!",
                  "As in: tessaron --inspect PROG.QLB, or tessaron --inspect PROG.QLB PROG to "
                  "compare it with the program PROG.");
    }
    const std::string name = UpperCase(TrimBlanks(UserText(typed)));
    CheckName(name);
    if (FileExists(name) != kTrue) Terminate(name + " not found!");
    // An input like any other: the results file may not take its place.
    NoteInput(FileRole::Library, name);
    const QuickLibrary library = LoadQuickLibrary(name);
    if (!library.Valid) Terminate(name + " is not a Quick library: " + library.Reason + "!");
    ShowLibrary(name, library);

    run.MainModule = ProgramField();
    if (run.MainModule.empty()) return kExitCreated;
    CheckBreak();
    // The table is emptied before ProcessWords runs, since NeededRoutines reads every row up to
    // ProcCount and would count leftover rows as needed.
    run.Procs.ProcCount = 0;
    ProcessWords(run, /*reports=*/false);
    Platform& host = Host();
    host.CursorToColumn(1);

    const std::vector<std::string> needed = NeededRoutines(run.Procs);
    const std::vector<std::string> missing = MissingRoutines(library, needed);
    // Results may be null, and the comparison is then only printed.
    if (run.Results != nullptr) {
        run.Results->AnalysisDone = true;
        NoteLibraryFindings(*run.Results, needed, missing, name);
    }
    // Counts library names the program never asks for, compared without case. If the library holds
    // A, B and C and the program needs a and D, spare is 2 while D is the one missing. Absolute
    // symbols are left out, and a name present in both tables counts once for each.
    std::size_t spare = 0;
    for (const std::vector<QlbSymbol>* table : {&library.Code, &library.Data}) {
        for (const QlbSymbol& symbol : *table) {
            if (symbol.Flags == kQlbAbsolute) continue;
            const std::string key = UpperCase(symbol.Name);
            bool used = false;
            for (const std::string& need : needed) used = used || UpperCase(need) == key;
            spare += !used;
        }
    }
    Line("");
    const std::string program = "Program " + run.MainModule + ": " +
                                Plural(needed.size(), "routine", "routines") + " needed";
    if (missing.empty()) {
        Line(program + (needed.empty() ? "." : ", all in " + name + "."));
    } else {
        // missing is drawn from needed, so the difference is the number not reported missing: 5
        // needed with 2 missing reads "3 of them".
        Line(program + ", " + std::to_string(needed.size() - missing.size()) + " of them in " +
             name + "; it lacks " + std::to_string(missing.size()) + ":");
        for (const std::string& routine : missing) Line("  " + routine);
    }
    Line(name + " holds " + Plural(spare, "routine or data name", "routines and data names") +
         " that the program does not need.");
    // Spare names do not affect the exit code. A missing routine gives kExitLinkFailed even though
    // LINK is not run here, so a calling script can tell the two outcomes apart.
    return missing.empty() ? kExitCreated : kExitLinkFailed;
}

}  // namespace tess
