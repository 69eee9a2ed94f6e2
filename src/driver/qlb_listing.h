// --inspect: what a Quick library holds, and what a program would miss in it.
#pragma once

#include <string>

namespace tess {

struct RunState;

// Lists the library's routines, segments and product; with a program in the command tail
// (its first field, as a run takes it), also the routines the program needs that the library
// lacks. Runs no LINK and writes no file. Returns the run's exit code: 0, or 2 when the
// program needs a routine the library lacks.
int InspectQuickLibrary(RunState& run, const std::string& library);

}  // namespace tess
