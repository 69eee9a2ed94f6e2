// The library check: before LINK runs, the files it will be given are read and each routine
// of External.obj is traced to the library and module LINK will take it from; the report is
// shown after the verdict (or after the line of a run without LINK).
#pragma once

#include <string>
#include <vector>

#include "libread/omf_resolve.h"

namespace tess {

struct RunState;

// The object words, the input libraries in the order of their field and the support
// library, looked for as the name search looks for them (the current directory, then LIB),
// each read when found. Never ends the run: a file missing or unreadable is named in the
// check.
std::vector<LinkInput> GatherLinkInputs(const RunState& run);

// A run that does not link notes the libraries of its fields that are there as its inputs,
// as the name search of a linking run does, so that none of its outputs (the list file, the
// results file) is written over one. Never ends the run for a library that is not there.
void NoteLibraryInputs(const RunState& run);

// The check over the run's External.obj routines.
LibraryCheck CheckLibraries(const RunState& run);

// The report, on standard output; nothing at all when not one library could be read.
void ShowLibraryReport(const LibraryCheck& check);

}  // namespace tess
