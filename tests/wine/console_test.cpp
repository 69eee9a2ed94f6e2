// The Windows console of tessaron.exe under wine in a real terminal (tmux): wine gives the
// program a Win32 console there, drawn on the pane, so the prompts, the status line written at
// the cursor and Ctrl-C can be read back with capture-pane and set beside the Linux build's
// screen on the same fixtures. (wine draws its console on the terminal with escape
// sequences; a Windows console window is not a terminal, so what is compared is the text and
// the cursor, not how they got there.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wine/wine_support.h"

namespace tess::wine {
namespace {

using test::HostFileExists;
using test::ReadFile;

const std::string kProgram = "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\nSUB Unused\r\nEND SUB\r\n";

class ConsoleTest : public PairTest {
protected:
    void SetUp() override {
        PairTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    }

    test::TmuxOptions WinOptions() const {
        test::TmuxOptions options;
        options.Directory = win_.Path();
        options.Env = {{"WINEDEBUG", "-all"}, {"TERM", "xterm"}};
        return options;
    }
    test::TmuxOptions LinuxOptions() const {
        test::TmuxOptions options;
        options.Directory = linux_.Path();
        options.Env = env_;
        options.Env["PATH"] = linuxPath_;
        options.Env["TERM"] = "xterm";
        return options;
    }
    std::vector<std::string> WinCommand(const std::vector<std::string>& args) const {
        return WineCommand(WinTessaron(), args, WinEnv());
    }
    std::vector<std::string> LinuxCommand(const std::vector<std::string>& args) const {
        std::vector<std::string> command = {TESS_LINUX_TESSARON};
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }

    // A scan that keeps the status line up for a while: every unused name PRINTA<n> starts
    // like each word of the lines, so each line is searched for all of them; B.BI, included
    // from A.BI, holds one line.
    void SlowProgram() {
        std::string declarations;
        std::string uses = "X = 0";
        for (int i = 1; i <= 290; ++i) {
            declarations += "DECLARE FUNCTION PRINTA" + std::to_string(i) + "\r\n";
            uses += " + PRINTA" + std::to_string(i);
        }
        std::string slow;
        for (int i = 0; i < 60000; ++i) slow += "PRINT PRINT PRINT PRINT PRINT PRINT PRINT PRINT\r\n";
        Put("PROG.BAS", declarations + "'$INCLUDE: 'A.BI'\r\n" + slow + uses + "\r\n");
        Put("A.BI", "'$INCLUDE: 'B.BI'\r\n" + slow);
        Put("B.BI", "CALL INNER\r\n");
    }
};

// The four prompts one under the other, the cursor after each, Enter taking the defaults, and
// the whole screen at the end: as the Linux build shows them.
TEST_F(ConsoleTest, PromptsAndTheirCursorAsOnLinux) {
    Put("PROG.BAS", kProgram);
    test::TmuxSession windows(WinCommand({"PROG"}), WinOptions());
    test::TmuxSession linux(LinuxCommand({"PROG"}), LinuxOptions());
    ASSERT_TRUE(windows.Started()) << windows.StartError();
    ASSERT_TRUE(linux.Started()) << linux.StartError();
    const struct {
        const char* Prompt;
        int Row;
    } prompts[] = {
        {"Output Library Name [PROG.QLB]: ", 4},
        {"List File Name [PROG.LST]: ", 5},
        {"Input Libraries [ZED7.LIB]: ", 6},
        {"BQLB## Library Name [QBXQLB.LIB]: ", 7},
    };
    for (const auto& p : prompts) {
        for (test::TmuxSession* session : {&linux, &windows}) {
            ASSERT_TRUE(session->WaitFor(
                [&](const std::vector<std::string>& rows) {
                    return rows[p.Row - 1] + " " == p.Prompt;
                },
                15000))
                << (session == &windows ? "windows:\n" : "linux:\n") << session->ScreenText();
        }
        EXPECT_EQ(windows.Cursor(), linux.Cursor()) << p.Prompt << windows.ScreenText();
        EXPECT_EQ(windows.Capture(), linux.Capture());
        windows.SendKeys({"Enter"});
        linux.SendKeys({"Enter"});
    }
    ASSERT_EQ(linux.WaitExit(), 0) << linux.ScreenText();
    ASSERT_EQ(windows.WaitExit(20000), 0) << windows.ScreenText();
    EXPECT_EQ(windows.Capture(), linux.Capture()) << windows.ScreenText();
    EXPECT_NE(windows.ScreenText().find("PROG.QLB Created."), std::string::npos)
        << windows.ScreenText();
    ExpectSameFiles();
}

// "Examining ..." is written at column 11 of the row the cursor stood on, and the cursor stays
// there; the row is clean once the scan is over.
TEST_F(ConsoleTest, StatusLineAtTheCursorWithoutMovingIt) {
    SlowProgram();
    test::TmuxSession session(WinCommand({"PROG;"}), WinOptions());
    ASSERT_TRUE(session.Started()) << session.StartError();
    const std::string inner = "Examining Include File: B.BI";
    int statusRow = -1;
    ASSERT_TRUE(session.WaitFor(
        [&](const std::vector<std::string>& rows) {
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (rows[r] == inner) statusRow = static_cast<int>(r);
            }
            return statusRow >= 0;
        },
        30000))
        << session.ScreenText();
    EXPECT_EQ(statusRow, 3) << "the row after the banner\n" << session.ScreenText();
    EXPECT_EQ(session.Cursor(), (std::pair<int, int>{statusRow + 1, 11})) << session.ScreenText();
    ASSERT_TRUE(session.WaitFor("Examining PROG.BAS", 30000)) << session.ScreenText();
    EXPECT_EQ(session.Cursor(), (std::pair<int, int>{statusRow + 1, 11})) << session.ScreenText();
    ASSERT_EQ(session.WaitExit(60000), 0) << session.ScreenText();
    for (const std::string& row : session.Capture()) {
        EXPECT_EQ(row.find("Examining"), std::string::npos) << session.ScreenText();
    }
}

// Ctrl-C during the scan, and while LINK runs (which gets it too, from the same console): the
// Break of the run, "*Break*" on a row of its own, exit code 1, no library reported.
TEST_F(ConsoleTest, CtrlCIsTheBreak) {
    SlowProgram();
    {
        test::TmuxSession session(WinCommand({"PROG;"}), WinOptions());
        ASSERT_TRUE(session.Started()) << session.StartError();
        ASSERT_TRUE(session.WaitFor("Examining", 30000)) << session.ScreenText();
        session.SendKeys({"C-c"});
        ASSERT_EQ(session.WaitExit(20000), 1) << session.ScreenText();
        const std::vector<std::string> rows = session.Capture();
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "*Break*"), 1) << session.ScreenText();
    }
    Put("PROG.BAS", kProgram);
    env_["STANDIN_SLEEP_MS"] = "8000";
    test::TmuxSession session(WinCommand({"PROG;"}), WinOptions());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor(
        [&](const std::vector<std::string>&) { return HostFileExists(win_ / "link-args.txt"); },
        20000))
        << session.ScreenText();
    session.SendKeys({"C-c"});
    ASSERT_EQ(session.WaitExit(20000), 1) << session.ScreenText();
    const std::vector<std::string> rows = session.Capture();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "*Break*"), 1) << session.ScreenText();
    EXPECT_EQ(session.ScreenText().find("Created."), std::string::npos) << session.ScreenText();
    EXPECT_FALSE(HostFileExists(win_ / "LinkErr$.Tmp"));
}

// Standard output sent to a file from a console: nothing is drawn on the console, not even
// while LINK runs, and the file holds the run's own lines only, as the Linux build writes them
// to a pipe.
TEST_F(ConsoleTest, OutputToAFileGetsNoStatusBytes) {
    Put("PROG.BAS", kProgram);
    env_["STANDIN_SLEEP_MS"] = "1500";
    const test::ToolResult linux = RunLinux({"PROG;"});
    ASSERT_EQ(linux.ExitCode, 0) << linux.Summary();
    std::vector<std::string> command = {"/bin/sh", "-c", "\"$@\" > log.txt", "sh"};
    for (const std::string& word : WinCommand({"PROG;"})) command.push_back(word);
    test::TmuxSession session(command, WinOptions());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor(
        [&](const std::vector<std::string>&) { return HostFileExists(win_ / "link-args.txt"); },
        20000))
        << session.ScreenText();
    // LINK is running: the "Creating" status would stand on the console now.
    for (const std::string& row : session.Capture()) EXPECT_EQ(row, "") << session.ScreenText();
    ASSERT_EQ(session.WaitExit(20000), 0) << session.ScreenText();
    for (const std::string& row : session.Capture()) EXPECT_EQ(row, "") << session.ScreenText();
    EXPECT_EQ(UnixLines(ReadFile(win_ / "log.txt")), linux.Out);
}

}  // namespace
}  // namespace tess::wine
