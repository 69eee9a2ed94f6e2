// Unix symbolic links planted at the names a run writes or removes, under wine, which shows
// such a link as the file it leads to (no reparse point) and deletes that file when the name
// is deleted. The file a link leads to lies outside both runs' directories and must keep its
// bytes; the Windows run must end as the Linux one does (a link at a transient name or an
// output is removed or replaced, one at the library LINK is to write ends the run).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wine/wine_support.h"

namespace tess::wine {
namespace {

struct PlantedCase {
    const char* Name;
    const char* Link;  // where the link is planted, relative to the run's directory
    std::vector<std::string> Args;
    bool TmpDirectory;  // TMP=T, so that External.obj and the response file go there
    int ExitCode;
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.Name; }

// An object-file word of exactly this many characters, so that the command needs a response
// file.
std::string LongObj() { return std::string(35, 'Q') + ".OBJ"; }

class PlantedLinkTest : public PairTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedLinkTest, WhatALinkLeadsToIsNeitherWrittenNorDeleted) {
    const PlantedCase& c = GetParam();
    Put("X.LST", "blink\r\n");
    Put("PROG.BAS", "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\n");
    if (c.TmpDirectory) {
        MakeDir("T");
        env_["TMP"] = "T";
    }
    const std::string kept = "someone's file\r\n";
    for (const std::string& build : {std::string("win"), std::string("linux")}) {
        const std::string victim = aux_ / ("victim-" + build + ".txt");
        test::WriteFile(victim, kept);
        std::filesystem::create_symlink(victim, (build == "win" ? win_ : linux_) / c.Link);
    }
    const test::ToolResult linux = RunLinux(c.Args);
    ASSERT_EQ(linux.ExitCode, c.ExitCode) << "the Linux run: " << linux.Summary() << linux.Out;
    EXPECT_EQ(test::ReadFile(aux_ / "victim-linux.txt"), kept);
    const test::ToolResult windows = RunWindows(c.Args);
    EXPECT_EQ(windows.ExitCode, linux.ExitCode) << windows.Summary() << windows.Out;
    ASSERT_TRUE(test::HostFileExists(aux_ / "victim-win.txt")) << "the Windows run deleted it";
    EXPECT_EQ(test::ReadFile(aux_ / "victim-win.txt"), kept);
    EXPECT_EQ(UnixLines(windows.Out), linux.Out);
    EXPECT_EQ(UnixLines(windows.Err), linux.Err);
    // Replaced, removed or (the library) left alone alike; nothing aside left behind. A link
    // left in place names a different file in each directory: it is taken out of the
    // comparison.
    const bool linuxKeptLink = std::filesystem::is_symlink(linux_ / c.Link);
    EXPECT_EQ(std::filesystem::is_symlink(win_ / c.Link), linuxKeptLink);
    if (linuxKeptLink) {
        std::filesystem::remove(win_ / c.Link);
        std::filesystem::remove(linux_ / c.Link);
    }
    ExpectSameFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlantedLinkTest,
    ::testing::Values(
        PlantedCase{
            "LinkOutputInTheCurrentDirectory", "LinkErr$.Tmp", {"X.LST,PROG.QLB;"}, false, 0},
        PlantedCase{"LinkOutputBesideTmp", "LinkErr$.Tmp", {"X.LST,PROG.QLB;"}, true, 0},
        PlantedCase{"ResponseFileInTmp",
                    "T/Kelvorin.rsp",
                    {"X.LST A.OBJ " + LongObj() + ",PROG.QLB;"},
                    true,
                    0},
        PlantedCase{"ResponseFileInTheCurrentDirectory",
                    "Kelvorin.rsp",
                    {"X.LST A.OBJ " + LongObj() + ",PROG.QLB;"},
                    false,
                    0},
        PlantedCase{"ObjectModuleInTmp", "T/External.obj", {"X.LST,PROG.QLB;"}, true, 0},
        PlantedCase{"ObjectModuleInTheCurrentDirectory", "External.obj", {"PROG;"}, false, 0},
        PlantedCase{"Report", "PROG.UNR", {"PROG;"}, false, 0},
        PlantedCase{"OutputLibrary", "PROG.QLB", {"X.LST,PROG.QLB;"}, false, 1}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace tess::wine
