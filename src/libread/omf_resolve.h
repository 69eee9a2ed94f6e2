// Which module of which file LINK will take each routine from, worked out before LINK runs.
// LINK itself cannot be asked, so this is the tool's model of it: names are compared without
// case (LINK without /NOI); the object files are loaded whole, first; then every name still
// unresolved is looked up in the dictionaries of the libraries in their order, and the first
// that holds it gives its module; the names a pulled module needs join those still to be
// resolved; this goes on until nothing changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libread/omf_library.h"

namespace tess {

// One file LINK is given, in LINK's order.
struct LinkInput {
    std::string Name;      // as the run names it (with the directory it was found in)
    bool Library = false;  // false: an object file, loaded whole
    bool Found = true;     // false: not there (a run without LINK goes on to say so)
    OmfFile File;          // what was read of it
};

// Where one routine of External.obj comes from.
struct RoutineSource {
    std::string Name;  // as External.obj names it
    bool Provided = false;
    std::string File;    // the file that provides it; "" when none does
    std::string Module;  // the module's name as its THEADR gives it
    std::uint32_t CodeBytes = 0;
    std::uint32_t DataBytes = 0;
    std::vector<std::string> AlsoIn;  // the other files that hold it too, in LINK's order
};

struct PulledModule {
    std::string File;
    std::string Module;
    std::uint32_t CodeBytes = 0;
    std::uint32_t DataBytes = 0;
};

struct UnreadableFile {
    std::string Name;
    std::string Reason;
};

// What the check found: a plain record, shown after the verdict and carried as it is by
// whatever else reports on a run.
struct LibraryCheck {
    bool AnyLibraryRead = false;          // false: nothing of it is shown
    std::vector<RoutineSource> Routines;  // in External.obj order, each name once
    std::vector<PulledModule> Pulled;     // library modules, in the order they are pulled
    std::uint32_t PulledCode = 0;
    std::uint32_t PulledData = 0;
    std::size_t LibraryModules = 0;  // every module of the libraries read
    std::uint32_t LibraryCode = 0;   // and their sizes
    std::uint32_t LibraryData = 0;
    // Names that pulled modules need and no given file holds, in the order they were met:
    // mostly the compiler's run-time, which LINK takes from the libraries the objects name.
    std::vector<std::string> OtherUnresolved;
    std::vector<UnreadableFile> Unreadable;
    std::vector<std::string> NotFound;
};

// The routines External.obj names, resolved over the inputs in LINK's order.
LibraryCheck ResolveRoutines(const std::vector<std::string>& routines,
                             const std::vector<LinkInput>& inputs);

// The routines of the check that no given file holds.
std::vector<std::string> RoutinesHeldByNone(const LibraryCheck& check);

}  // namespace tess
