// LINK bridge: running LINK.EXE in a headless DOSBox and getting back what
// DOSBox itself does not hand over (the program's output and exit code).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "names.h"

namespace linkbridge {

// The bridge's own files on the scratch drive. No name a user gives reaches
// that drive (response files are copied there as BRIDGEn.RSP), so LINK cannot
// be told to write over them.
inline constexpr const char* kOutputName = "BRIDGE$.OUT";
inline constexpr const char* kCodeName = "BRIDGE$.RC";
inline constexpr const char* kArgsName = "BRIDGE$.RSP";
inline constexpr const char* kKeyName = "BRIDGE$.KEY";

// DOS cuts a command tail (its leading blank included) at 126 bytes.
inline constexpr size_t kMaxTail = 126;

// The ERRORLEVEL set before LINK.EXE runs. DOSBox leaves ERRORLEVEL alone when
// it cannot load a program, so finding this value with no output means LINK
// never started.
inline constexpr int kNotStartedCode = 26;

// DOSBox 0.74 aborts on an [autoexec] section of about 4 KB or more.
inline constexpr size_t kMaxAutoexec = 3800;

// LINK's output (a few KB even for a large library) is passed on as it comes;
// past this many bytes DOSBox is stopped.
inline constexpr std::uintmax_t kMaxOutputBytes = 1 << 20;

// The words as one command tail, or, when DOS could not carry them on a
// command line, the text of a response file holding them.
struct Tail {
    std::string Text;          // what follows the program name
    std::string ResponseText;  // non-empty: write it as kArgsName, text is "@X:\..."
};
Tail MakeTail(const std::vector<std::string>& words, char scratch_letter);

struct RunPlan {
    std::vector<Drive> Drives;
    std::string Lib;  // DOS directory list, empty for none
    char CwdLetter;
    char ScratchLetter;
    std::string Program;  // DOS path of LINK.EXE
    std::string CommandTail;
    // False: drive X is mounted as m/X/, a link in the scratch directory.
    // True: as the drive's host path, where the host gives no such links.
    bool MountHostPaths = false;
};
// The DOSBox config. Every command is in its [autoexec] section, which DOSBox
// keeps in memory: nothing on a drive LINK can write to is ever run. Host
// paths in it are relative to the scratch directory, where DOSBox starts, so
// whatever that directory is called cannot reach the config's syntax; a host
// path mounted as it is must hold nothing the mount line cannot carry.
std::string MakeConfig(const RunPlan& plan);
// What the key file for the ERRORLEVEL preset holds.
std::string KeyFileText();

// Why a program file DOSBox is to start as LINK.EXE cannot run there, or empty
// when it looks like a DOS program. HEAD is the file's first bytes (up to
// 64 KB), SIZE its length.
std::string DosProgramProblem(std::string_view head, std::uintmax_t size);

// What the bridge says when DOSBox got through its commands (it wrote the code
// file) but LINK.EXE did not run to its end, or ended with nothing to show;
// empty when LINK's own output and code stand. OUTPUT is LINK's whole output,
// or its first bytes when there is more than DOSBox's "Illegal command" line.
std::string EndingProblem(std::string_view program, std::string_view output, int code);

enum class Ending { Exited, TimedOut, Interrupted, Stopped };

}  // namespace linkbridge
