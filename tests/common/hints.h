// The lines of ours that follow a message when the message alone would leave a user stuck,
// as the tests expect them byte for byte.
#pragma once

namespace tess::test {

inline constexpr char kLinkNotFoundHint[] =
    "LINK is looked for on PATH under exactly the name LINK. On Linux put the LINK bridge first "
    "on PATH (tools/bin/LINK of the build, bin/LINK of an install) and set TESSARON_LINK_EXE to "
    "your LINK.EXE; or run tessaron --no-link for the report without LINK.\n";

// After "X.LIB not found!" with LIB unset.
inline constexpr char kLibraryNotFoundHint[] =
    "Libraries are looked for in the current directory and in the LIB directories (LIB is not "
    "set). Set LIB, or TESSARON_LIBS and TESSARON_SUPPORT_LIB to name your own libraries, or "
    "run tessaron --no-link for the report without LINK.\n";

}  // namespace tess::test
