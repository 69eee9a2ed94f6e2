// The typical run from BASIC source to the Quick library: PROG.BAS declares and calls BLINK
// and defines UNUSED. Every file and every line it produces, byte for byte, through a pipe
// and on a real terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/omf_reader.h"
#include "common/tmux.h"
#include "e2e/e2e_support.h"
#include "objout/object_bytes.h"

namespace tess::e2e {
namespace {

using namespace std::string_literals;
using test::HostFileExists;
using test::ReadFile;
using test::WriteFile;

const std::string kNote =
    "Note: The following procedures have been declared or defined but never used.";
const std::string kUnusedLine =
    "   UNUSED" + std::string(24, ' ') + " is an unused BASIC procedure.";

class TypicalRunTest : public RunDirTest {
protected:
    TypicalRunTest() {
        WriteFile(Here("PROG.BAS"),
                  "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\nSUB Unused\r\nEND SUB\r\n");
    }
};

TEST_F(TypicalRunTest, FromTheSourceToTheCreatedLibrary) {
    const test::ToolResult result = RunTessaron({"PROG;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, kBanner + "\n"s + kNote + "\nPROG.BAS\n" + kUnusedLine + "\n" + kCreated);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(ReadFile(Here("PROG.UNR")), kNote + "\r\nPROG.BAS\r\n" + kUnusedLine + "\r\n");
    EXPECT_EQ(ReadFile(Here("PROG.LST")), "BLINK\r\n");
    // The fixed header and trailer around one EXTDEF record holding BLINK.
    const std::string object = ReadFile(Here("External.obj"));
    const std::string extdef = "\x8C\x08\x00\x05"s + "BLINK" + "\x00\xF7"s;
    EXPECT_EQ(object, test::kObjHeader + extdef + test::kObjTrailer);
    EXPECT_EQ(test::ReadOmf(object).Error, "");
    EXPECT_EQ(ReadFile(Here("link-args.txt")),
              "LINK\n/q/noe/seg:512\nExternal.obj,PROG.QLB,nul,ZED7.LIB\nQBXQLB.LIB;\n");
    EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), "BLINK\n");
    EXPECT_FALSE(HostFileExists(Here("LinkErr$.Tmp")));
}

struct ScreenCase {
    const char* Name;
    std::string LinkOutput;
    std::vector<std::string> LastRows;  // from the row the "Creating" status stood on
    int ExitCode;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.Name; }

class TypicalScreenTest : public TypicalRunTest,
                          public ::testing::WithParamInterface<ScreenCase> {};

// In a terminal the status rows are drawn and cleared again: the "Creating" row is blanked
// before the verdict, whichever it is.
TEST_P(TypicalScreenTest, TheScreenInATerminal) {
    if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    const ScreenCase& c = GetParam();
    LinkPrints(c.LinkOutput);
    test::TmuxOptions options;
    options.Directory = dir_.Path();
    options.Env = env_;
    options.Env["TERM"] = "xterm";
    test::TmuxSession session({test::TessaronBinary(), "PROG;"}, options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_EQ(session.WaitExit(), c.ExitCode) << session.ScreenText();
    std::vector<std::string> expected = {
        "", "Tessaron Utility  Version 1.03", "", "", kNote, "PROG.BAS", kUnusedLine};
    expected.insert(expected.end(), c.LastRows.begin(), c.LastRows.end());
    // After a complaint: which LINK said it, since any program of that name on PATH would.
    // And what became of the library, which LINK /Q writes even when it complains.
    if (c.ExitCode == 2) {
        expected.push_back("(The LINK that ran: " + StandinPath() + ")");
        expected.push_back("PROG.QLB was written, but LINK reported errors.");
    }
    expected.resize(25);
    EXPECT_EQ(session.Capture(), expected) << session.ScreenText();
}

// Ctrl-C while LINK runs stops LINK too: the run ends as a Break, not with the empty output of
// a stopped LINK taken for a created library.
TEST_F(TypicalRunTest, CtrlCWhileLinkRunsIsABreak) {
    if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    test::TmuxOptions options;
    options.Directory = dir_.Path();
    options.Env = env_;
    options.Env["TERM"] = "xterm";
    options.Env["STANDIN_SLEEP_MS"] = "5000";
    test::TmuxSession session({test::TessaronBinary(), "PROG;"}, options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor("Creating PROG.QLB")) << session.ScreenText();
    ASSERT_TRUE(session.WaitFor([&](const std::vector<std::string>&) {
        return !ReadIfThere(Here("link-args.txt")).empty();
    })) << session.ScreenText();
    session.SendKeys({"C-c"});
    ASSERT_EQ(session.WaitExit(), 1) << session.ScreenText();
    const std::string screen = session.ScreenText();
    // "*Break*" on a row of its own: beside the status text ("^C*Break*PROG.QLB") it would
    // read as if the library was made.
    const std::vector<std::string> rows = session.Capture();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "*Break*"), 1) << screen;
    EXPECT_EQ(screen.find("PROG.QLB"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Created."), std::string::npos) << screen;
    EXPECT_FALSE(HostFileExists(Here("LinkErr$.Tmp")));
}

// With standard output sent to a pipe (| tee log, | less) nothing is drawn on the terminal,
// not even while LINK runs: the terminal shows what the pipe carries, and the log holds the
// run's own lines only.
TEST_F(TypicalRunTest, NoStatusOnTheTerminalWhenOutputGoesToAPipe) {
    if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    test::TmuxOptions options;
    options.Directory = dir_.Path();
    options.Env = env_;
    options.Env["TERM"] = "xterm";
    options.Env["STANDIN_SLEEP_MS"] = "1500";
    test::TmuxSession session(
        {"/bin/sh", "-c", "\"$0\" 'PROG;' | /bin/cat > log.txt", test::TessaronBinary()}, options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor([&](const std::vector<std::string>&) {
        return !ReadIfThere(Here("link-args.txt")).empty();
    })) << session.ScreenText();
    // LINK is running: the "Creating" status would stand on the terminal now.
    for (const std::string& row : session.Capture()) EXPECT_EQ(row, "") << session.ScreenText();
    ASSERT_EQ(session.WaitExit(), 0) << session.ScreenText();
    for (const std::string& row : session.Capture()) EXPECT_EQ(row, "") << session.ScreenText();
    EXPECT_EQ(ReadFile(Here("log.txt")),
              kBanner + "\n"s + kNote + "\nPROG.BAS\n" + kUnusedLine + "\n" + kCreated);
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, TypicalScreenTest,
    ::testing::Values(ScreenCase{"Created", "", {"", "PROG.QLB Created."}, 0},
                      ScreenCase{
                          "Complaint",
                          "\r\nMicrosoft (R) Segmented-Executable Linker  Version 5.10\r\n\r\n"
                          "LINK : fatal error L1093: ZED7.LIB : object not found\r\n",
                          {"", "LINK : fatal error L1093: ZED7.LIB : object not found"},
                          2}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace tess::e2e
