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

// While LINK runs, "Creating PROG.QLB" stands on the row the cursor is on, the cursor where
// it was; afterwards the row is blank again: the screen and the cursor as the Linux build
// shows them at the same moments.
TEST_F(ConsoleTest, StatusLineAtTheCursorAsOnLinux) {
    Put("PROG.BAS", kProgram);
    env_["STANDIN_SLEEP_MS"] = "3000";
    test::TmuxSession windows(WinCommand({"PROG;"}), WinOptions());
    test::TmuxSession linux(LinuxCommand({"PROG;"}), LinuxOptions());
    ASSERT_TRUE(windows.Started()) << windows.StartError();
    ASSERT_TRUE(linux.Started()) << linux.StartError();
    // The screen and the cursor are read by two calls: a reading counts when the screen was
    // the same before and after the cursor was read.
    struct Moment {
        std::vector<std::string> Rows;
        std::pair<int, int> Cursor;
    };
    const auto whileLinkRuns = [](test::TmuxSession& session, const std::string& dir) {
        Moment moment;
        const bool seen = session.WaitFor(
            [&](const std::vector<std::string>& rows) {
                if (!HostFileExists(dir + "/link-args.txt")) return false;
                moment.Cursor = session.Cursor();
                moment.Rows = rows;
                return session.Capture() == rows &&
                       std::find(rows.begin(), rows.end(), "Creating PROG.QLB") != rows.end();
            },
            20000);
        EXPECT_TRUE(seen) << session.ScreenText();
        return moment;
    };
    const Moment onLinux = whileLinkRuns(linux, linux_.Path());
    const Moment onWindows = whileLinkRuns(windows, win_.Path());
    EXPECT_EQ(onWindows.Rows, onLinux.Rows);
    EXPECT_EQ(onWindows.Cursor, onLinux.Cursor);
    ASSERT_EQ(linux.WaitExit(20000), 0) << linux.ScreenText();
    ASSERT_EQ(windows.WaitExit(20000), 0) << windows.ScreenText();
    EXPECT_EQ(windows.Capture(), linux.Capture()) << windows.ScreenText();
    EXPECT_EQ(windows.Cursor(), linux.Cursor());
}

// Ctrl-C at a prompt and while LINK runs: the Break of the run, "*Break*" on a row of its own,
// exit code 1, no library reported, whatever order the console's Ctrl-C reaches the processes
// in. LINK runs in a process group of its own and is stopped by the Break the tool passes on
// (under wine as Ctrl-C, which the stand-in takes as the bridge does): it writes no library.
// Under wine the terminal itself echoes "^C" at the cursor (wine leaves the tty's echo on
// while nothing is read); a Windows console shows nothing for it, so the row is "*Break*"
// there.
int BreakRows(const std::vector<std::string>& rows) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row == "*Break*" || row == "^C*Break*";
    }));
}

TEST_F(ConsoleTest, CtrlCIsTheBreak) {
    Put("PROG.BAS", kProgram);
    {
        test::TmuxSession session(WinCommand({"PROG"}), WinOptions());
        ASSERT_TRUE(session.Started()) << session.StartError();
        ASSERT_TRUE(session.WaitFor("Output Library Name [PROG.QLB]:", 20000))
            << session.ScreenText();
        session.SendKeys({"C-c"});
        ASSERT_EQ(session.WaitExit(20000), 1) << session.ScreenText();
        EXPECT_EQ(BreakRows(session.Capture()), 1) << session.ScreenText();
        EXPECT_FALSE(HostFileExists(win_ / "External.obj"));
    }
    env_["STANDIN_SLEEP_MS"] = "8000";
    test::TmuxSession session(WinCommand({"PROG;"}), WinOptions());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor(
        [&](const std::vector<std::string>&) { return HostFileExists(win_ / "link-args.txt"); },
        20000))
        << session.ScreenText();
    session.SendKeys({"C-c"});
    ASSERT_EQ(session.WaitExit(20000), 1) << session.ScreenText();
    EXPECT_EQ(BreakRows(session.Capture()), 1) << session.ScreenText();
    EXPECT_EQ(session.ScreenText().find("Created."), std::string::npos) << session.ScreenText();
    EXPECT_FALSE(HostFileExists(win_ / "LinkErr$.Tmp"));
    EXPECT_FALSE(HostFileExists(win_ / "PROG.QLB")) << "LINK ran on to its end";
}

// An answer typed with a character that code page 1252 lacks (an Omega) is read in UTF-16 and
// made "?", not the console's best fit of it (O), which would name another program's files:
// the run ends as with a bad name and OMEGA's files stay as they were. The terminal speaks
// UTF-8 (LANG), which wine's console turns into the UTF-16 a Windows console would give.
TEST_F(ConsoleTest, AnAnswerTheCodePageCannotCarryIsABadName) {
    Put("OMEGA.BAS", "CALL Blink\r\n");
    Put("OMEGA.UNR", "someone else's\r\n");
    test::TmuxOptions options = WinOptions();
    options.Env["LANG"] = "C.UTF-8";
    options.Env["LC_ALL"] = "C.UTF-8";
    test::TmuxSession session(WinCommand({}), options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor("Main Module Name [.BAS]:", 20000)) << session.ScreenText();
    // (A ";" at the end of what tmux is told to type would be taken as tmux's own separator.)
    session.TypeLine("\u03A9MEGA");
    for (const char* prompt :
         {"Output Library Name [?MEGA.QLB]:", "List File Name [?MEGA.LST]:",
          "Input Libraries [ZED7.LIB]:", "BQLB## Library Name [QBXQLB.LIB]:"}) {
        ASSERT_TRUE(session.WaitFor(prompt, 20000)) << session.ScreenText();
        session.SendKeys({"Enter"});
    }
    ASSERT_EQ(session.WaitExit(20000), 1) << session.ScreenText();
    EXPECT_NE(session.ScreenText().find("`?MEGA.QLB' is not a valid file name!  Program "
                                        "terminated."),
              std::string::npos)
        << session.ScreenText();
    EXPECT_EQ(ReadFile(win_ / "OMEGA.UNR"), "someone else's\r\n");
    EXPECT_FALSE(HostFileExists(win_ / "OMEGA.LST"));
    EXPECT_FALSE(HostFileExists(win_ / "link-args.txt"));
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
