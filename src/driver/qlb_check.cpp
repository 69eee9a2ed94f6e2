/*
 * Compares the external routines a program's table asks for with the symbols a Quick library
 * holds. LoadQuickLibrary turns a file into a QuickLibrary or a reason for failure, NeededRoutines
 * draws names from the table, and MissingRoutines subtracts what the library has.
 * CheckQuickLibrary chains the three for a finished run and prints the shortfall.
 */
#include "driver/qlb_check.h"

#include "driver/run_state.h"
#include "objout/extobj.h"
#include "platform/platform.h"
#include "support/fatal.h"
#include "support/text.h"

namespace tess {

QuickLibrary LoadQuickLibrary(const std::string& name) {
    std::string bytes;
    try {
        // One byte past the limit tells a file that is too big from one that just fits.
        bytes = Host().ReadBytes(name, kQuickLibraryLimit + 1);
    } catch (const HostFailure& failure) {
        // Only Reason is filled in: callers test Valid, so a fresh QuickLibrary has to count as
        // not valid.
        QuickLibrary none;
        none.Reason = failure.Detail.empty() ? failure.Message : failure.Detail;
        return none;
    }
    if (bytes.size() > kQuickLibraryLimit) {
        QuickLibrary none;
        none.Reason = "the file is bigger than a Quick library can be";
        return none;
    }
    return ReadQuickLibrary(bytes);
}

std::vector<std::string> NeededRoutines(const ProcTable& table) {
    std::vector<std::string> needed;
    std::vector<std::string> folded;  // the same, upper-cased: a name listed twice counts once
    // Rows count from 1 up to and including ProcCount. Only those whose State is 0 yield a name,
    // and the first spelling wins: Foo followed by FOO leaves just Foo.
    for (int row = 1; row <= table.ProcCount; ++row) {
        const ProcEntry& entry = table.Row(row);
        if (entry.State.Get() != 0) continue;
        std::string name = ExternalName(entry);
        std::string key = UpperCase(name);
        bool seen = false;
        for (const std::string& other : folded) seen = seen || other == key;
        if (seen) continue;
        folded.push_back(std::move(key));
        needed.push_back(std::move(name));
    }
    return needed;
}

std::vector<std::string> MissingRoutines(const QuickLibrary& library,
                                         const std::vector<std::string>& needed) {
    // The result keeps the order of needed and is never longer, so callers may subtract the two
    // sizes.
    std::vector<std::string> missing;
    for (const std::string& name : needed) {
        if (!IsUnlistedName(name) && FindSymbol(library, name) == nullptr) missing.push_back(name);
    }
    return missing;
}

bool CheckQuickLibrary(const RunState& run) {
    const QuickLibrary library = LoadQuickLibrary(run.OutputLibrary);
    // A file that is no Quick library (a stand-in's few bytes) cannot be looked into: the
    // verdict stays LINK's.
    if (!library.Valid) return true;
    const std::vector<std::string> needed = NeededRoutines(run.Procs);
    const std::vector<std::string> missing = MissingRoutines(library, needed);
    if (missing.empty()) return true;

    Platform& host = Host();
    host.Bell();
    host.CursorToColumn(1);
    // Blanks overwrite whatever text the line still shows; 79 of them stop short of wrapping on an
    // 80-column screen.
    host.Print(std::string(79, ' '));
    host.PrintLineEnd();
    // With one routine needed, the missing one must be it, so no count is given; otherwise it
    // reads like "2 of the 5 routines".
    const std::string count = needed.size() == 1 ? "the routine"
                                                 : std::to_string(missing.size()) + " of the " +
                                                       std::to_string(needed.size()) + " routines";
    host.Print(run.OutputLibrary + " lacks " + count + " in " + run.ListFile + ":");
    host.PrintLineEnd();
    std::string names;
    for (const std::string& name : missing) {
        host.Print("  " + name);
        host.PrintLineEnd();
        names += (names.empty() ? "" : " ") + name;
    }
    host.Print("LINK wrote it without them; the file stays as LINK wrote it.");
    host.PrintLineEnd();
    // With output redirected, the verdict is repeated on the error stream as one line.
    if (!host.OutputIsTerminal()) {
        host.PrintError(run.OutputLibrary + " is not complete: it lacks " + names + ".\n");
    }
    return false;
}

}  // namespace tess
