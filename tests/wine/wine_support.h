// What the wine cases share: the Windows build's programs, host paths as a Windows program
// under wine sees them, and a pair of fresh directories in which the Windows tessaron.exe
// (under wine) and the Linux tessaron run on the same fixtures, each with its own stand-in
// LINK alone on PATH, so that their outputs can be compared byte for byte.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run_tool.h"
#include "common/tempdir.h"
#include "common/tmux.h"

namespace tess::wine {

std::string WinTessaron();    // build-win/tessaron.exe
std::string WinStandinDir();  // the directory holding the Windows stand-in LINK.EXE
std::string WinRun();         // build-win/tests/wine/winrun.exe
std::string LinuxStandinDir();
// Why the cases cannot run here ("" when they can): no wine, or the Windows build is missing
// the programs (a build directory that was given must have them: that is a failure).
std::string WhyNot();

// A host path as a program under wine names it: wine shows the Unix root as drive Z:.
std::string WindowsPath(const std::string& hostPath);

// The arguments of `wine winrun.exe ...` that start PROGRAM (a Windows path) with ARGS in an
// environment with these changes (nullopt removes the variable).
std::vector<std::string> WineCommand(
    const std::string& program, const std::vector<std::string>& args,
    const std::map<std::string, std::optional<std::string>>& winEnv);

// Line ends as the Linux build writes them to the console, so that the two builds' console
// output compares: every CR LF becomes LF.
std::string UnixLines(std::string text);

// One directory per build, the same fixtures in each.
class PairTest : public ::testing::Test {
protected:
    test::TempDir win_{false};
    test::TempDir linux_{false};
    test::TempDir aux_{false};  // the stand-ins' instructions, apart from the runs' files
    // Settings for both runs (TMP, LIB, STANDIN_EXIT, ...): a value sets, nullopt removes.
    std::map<std::string, std::optional<std::string>> env_;
    // Each run's PATH (the Windows one in Windows form): the stand-in's directory by default.
    std::string winPath_;
    std::string linuxPath_;
    // Both builds start LINK as "LINK"; a wrapper's program sees its own path there instead.
    bool sameLinkName_ = true;

    PairTest();
    void SetUp() override;

    // The same file (relative name, host form) in both directories.
    void Put(const std::string& relative, const std::string& bytes);
    void MakeDir(const std::string& relative);
    void Remove(const std::string& relative);
    void PutFromSource(const std::string& sourceRelative, const std::string& name);
    // The stand-ins print these bytes (each host gets the path in its own form).
    void LinkPrints(const std::string& bytes);

    test::ToolResult RunWindows(const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt);
    test::ToolResult RunLinux(const std::vector<std::string>& args,
                              std::optional<std::string> input = std::nullopt);
    // The Windows run's environment changes as winrun applies them.
    std::map<std::string, std::optional<std::string>> WinEnv() const;

    // Both directories hold the same names (case too, subdirectories too) with the same
    // bytes; the stand-in's record of its arguments without its first line (the program's
    // name) when sameLinkName_ is false.
    void ExpectSameFiles();
};

}  // namespace tess::wine
