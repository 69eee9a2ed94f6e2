// The lines of ours that follow a message when the message alone would leave a user stuck,
// as the tests expect them byte for byte.
#pragma once

namespace tess::test {

// After "Cannot find [LINK.EXE]!" with COMSPEC unset, on each host; kLinkNotFoundHint is the
// one of the host the test is built for.
inline constexpr char kLinuxLinkNotFoundHint[] =
    "LINK is looked for on PATH under exactly the name LINK. On Linux put the LINK bridge first "
    "on PATH (tools/bin/LINK of the build, bin/LINK of an install) and set TESSARON_LINK_EXE to "
    "your LINK.EXE; or run tessaron --no-link for the report without LINK.\n";
inline constexpr char kWindowsLinkNotFoundHint[] =
    "LINK is looked for in the PATH directories only (not in the current directory) as LINK.EXE, "
    "LINK.COM, LINK.BAT or LINK.CMD. A 16-bit LINK.EXE does not run on 64-bit Windows: put the "
    "LINK bridge first on PATH (bin\\LINK.exe of the zip, tools\\bin\\LINK.exe of the build) and "
    "set TESSARON_LINK_EXE to your LINK.EXE; or run tessaron --no-link for the report without "
    "LINK.\n";
#ifdef _WIN32
inline constexpr const char* kLinkNotFoundHint = kWindowsLinkNotFoundHint;
#else
inline constexpr const char* kLinkNotFoundHint = kLinuxLinkNotFoundHint;
#endif

// After "X.LIB not found!" with LIB unset.
inline constexpr char kLibraryNotFoundHint[] =
    "Libraries are looked for in the current directory and in the LIB directories (LIB is not "
    "set). Set LIB, or TESSARON_LIBS and TESSARON_SUPPORT_LIB to name your own libraries, or "
    "run tessaron --no-link for the report without LINK.\n";

}  // namespace tess::test
