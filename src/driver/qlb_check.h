// A look inside the Quick library: which of the program's external routines it holds.
#pragma once

#include <string>
#include <vector>

#include "analysis/tables.h"
#include "libread/qlb.h"

namespace tess {

struct RunState;

// The largest file read as a Quick library; a bigger one is none.
inline constexpr std::size_t kQuickLibraryLimit = 16u << 20;

// The library's bytes read as a Quick library; one that cannot be read is none, with the
// failure's text as the reason.
QuickLibrary LoadQuickLibrary(const std::string& name);

// The external names the program needs (each once, in table order, as External.obj carries
// them: the alias where there is one), and of those the ones the library lacks. Names the
// library's tables never list (B$...) are not held against it.
std::vector<std::string> NeededRoutines(const ProcTable& table);
std::vector<std::string> MissingRoutines(const QuickLibrary& library,
                                         const std::vector<std::string>& needed);

// After LINK ended well and wrote the library: when it is a Quick library that lacks a
// routine of the list file, says which and ends the run with exit code 2 (the file stays as
// LINK wrote it). Returns when it holds them all, or is no Quick library at all.
void CheckQuickLibrary(const RunState& run);

}  // namespace tess
