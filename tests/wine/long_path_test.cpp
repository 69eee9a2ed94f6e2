// Paths near and past MAX_PATH (260 characters) on Windows: a run in a deep directory, a
// module whose .UNR lies past the limit, and a deep TMP. The Windows tessaron.exe under wine
// must read and write the same files, with the same bytes, as the Linux build in the same
// tree; the ANSI file functions stop at MAX_PATH, so that the file beside a module in such a
// directory was "not found" and its .UNR a "Bad file name".
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wine/wine_support.h"

namespace tess::wine {
namespace {

using test::ReadFile;

struct LongPathCase {
    const char* Name;
    std::size_t DirectoryLength;  // of the directory the run is in (Windows form); 0: the top
    std::size_t TmpLength;        // of the directory TMP names; 0: TMP unset
};

void PrintTo(const LongPathCase& c, std::ostream* os) { *os << c.Name; }

// The relative path under a top directory of topLength characters (Windows form) that makes
// the whole length characters long, in elements of at most 50 characters starting with lead.
std::string DeepRelative(std::size_t topLength, std::size_t length, char lead) {
    std::string relative;
    std::size_t total = topLength;
    while (total < length) {
        const std::size_t room = length - total - 1;  // the "\" takes one
        const std::size_t element = room > 60 ? 50 : room;
        relative +=
            (relative.empty() ? "" : "/") + std::string(1, lead) + std::string(element - 1, 'd');
        total += element + 1;
    }
    return relative;
}

class LongPathTest : public ::testing::TestWithParam<LongPathCase> {
protected:
    test::TempDir win_{false};
    test::TempDir linux_{false};

    void SetUp() override {
        if (const std::string why = WhyNot(); !why.empty()) GTEST_SKIP() << why;
    }

    // A directory of this length in both trees (its relative path; "" for the top itself),
    // with the example in it when asked.
    std::string Deep(std::size_t length, char lead, bool example) {
        if (length == 0) length = WindowsPath(win_.Path()).size();
        const std::string deep = DeepRelative(WindowsPath(win_.Path()).size(), length, lead);
        for (const test::TempDir* top : {&win_, &linux_}) {
            const std::string directory = deep.empty() ? top->Path() : *top / deep;
            std::filesystem::create_directories(directory);
            for (const char* name : {"CLOCK.MAK", "CLOCK.BAS", "DOSUTIL.BAS", "DOSINT.BI"}) {
                if (!example) break;
                test::WriteFile(directory + "/" + name,
                                ReadFile(std::string(TESS_SOURCE_DIR) + "/examples/clock/" + name));
            }
        }
        return deep;
    }
    std::string In(const test::TempDir& top, const std::string& relative) const {
        return relative.empty() ? top.Path() : top / relative;
    }

    // Every file under the directory, by relative name, with its bytes.
    static std::map<std::string, std::string> Files(const std::string& top) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            if (entry.is_regular_file()) {
                files[std::filesystem::relative(entry.path(), top).string()] =
                    ReadFile(entry.path().string());
            }
        }
        return files;
    }
};

TEST_P(LongPathTest, FilesPastMaxPathAreTheLinuxBuildsByteForByte) {
    const LongPathCase& c = GetParam();
    const std::string deep = Deep(c.DirectoryLength, 'd', true);
    const std::string tmp = c.TmpLength == 0 ? "" : Deep(c.TmpLength, 't', false);
    if (c.DirectoryLength != 0) {
        ASSERT_EQ(WindowsPath(In(win_, deep)).size(), c.DirectoryLength);
    }
    if (c.TmpLength != 0) {
        ASSERT_EQ(WindowsPath(In(win_, tmp)).size(), c.TmpLength);
    }
    const std::vector<std::string> args = {"--no-link", "CLOCK;"};

    test::ToolOptions linux;
    linux.Program = TESS_LINUX_TESSARON;
    linux.Args = args;
    linux.Directory = In(linux_, deep);
    linux.Env = {{"TMP", tmp.empty() ? std::nullopt : std::optional<std::string>(linux_ / tmp)},
                 {"LIB", std::nullopt},
                 {"INCLUDE", std::nullopt}};
    const test::ToolResult linuxRun = test::RunTool(linux);
    ASSERT_EQ(linuxRun.ExitCode, 0) << linuxRun.Summary() << linuxRun.Out;

    const std::vector<std::string> command = WineCommand(
        WinTessaron(), args,
        {{"TMP", tmp.empty() ? std::nullopt : std::optional<std::string>(WindowsPath(win_ / tmp))},
         {"LIB", std::nullopt},
         {"INCLUDE", std::nullopt}});
    test::ToolOptions windows;
    windows.Program = command[0];
    windows.Args.assign(command.begin() + 1, command.end());
    windows.Directory = In(win_, deep);
    windows.Env = {{"WINEDEBUG", "-all"}};
    windows.TimeoutMs = 60000;
    const test::ToolResult windowsRun = test::RunTool(windows);
    EXPECT_EQ(windowsRun.ExitCode, 0) << windowsRun.Summary() << windowsRun.Out;

    // A TMP is named in the last line, each host in its own form.
    std::string windowsOut = UnixLines(windowsRun.Out);
    std::string linuxOut = linuxRun.Out;
    if (!tmp.empty()) {
        const std::string winTmp = WindowsPath(win_ / tmp) + "\\";
        const std::string linuxTmp = linux_ / (tmp + "/");
        if (const std::size_t at = windowsOut.find(winTmp); at != std::string::npos)
            windowsOut.replace(at, winTmp.size(), "<TMP>");
        if (const std::size_t at = linuxOut.find(linuxTmp); at != std::string::npos)
            linuxOut.replace(at, linuxTmp.size(), "<TMP>");
    }
    EXPECT_EQ(windowsOut, linuxOut);
    EXPECT_EQ(windowsRun.Err, linuxRun.Err);
    EXPECT_EQ(Files(win_.Path()), Files(linux_.Path()));
    EXPECT_TRUE(test::HostFileExists(In(win_, deep) + "/DOSUTIL.UNR"));
    if (!tmp.empty()) {
        EXPECT_TRUE(test::HostFileExists(win_ / (tmp + "/External.obj")));
    }
}

INSTANTIATE_TEST_SUITE_P(PastMaxPath, LongPathTest,
                         ::testing::Values(
                             // DOSUTIL.BAS beside CLOCK.BAS is 261 characters long in full.
                             LongPathCase{"ModuleBesideTheMainModule", 249, 0},
                             // The modules are within the limit, their .UNR files (and the new
                             // files they are written to first) are not.
                             LongPathCase{"ReportsBesideTheModules", 240, 0},
                             // TMP\External.obj is 262 characters long.
                             LongPathCase{"DeepTmp", 0, 249}),
                         [](const ::testing::TestParamInfo<LongPathCase>& info) {
                             return info.param.Name;
                         });

}  // namespace
}  // namespace tess::wine
