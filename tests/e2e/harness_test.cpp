// The shared test harness itself: if running a program or reading a terminal were wrong,
// every end-to-end and screen test built on it would be wrong with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/run_tool.h"
#include "common/tempdir.h"
#include "common/tmux.h"

namespace tess::test {
namespace {

// Wraps a script as sh -c, so a test can spell out the child's behaviour inline; callers fill in
// the other options before RunTool.
ToolOptions Shell(const std::string& script) {
    ToolOptions options;
    options.Program = "/bin/sh";
    options.Args = {"-c", script};
    return options;
}

TEST(RunTool, CapturesStreamsExitCodeStdinDirectoryAndEnvironment) {
    TempDir dir(false);
    // Set in this process so that the std::nullopt below has something to remove; otherwise
    // "unset" would come out even if removal did nothing.
    setenv("TESS_HARNESS_GONE", "still here", 1);
    // ${NAME-unset} gives "unset" for an absent variable but not for an empty one. Opening
    // /dev/tty succeeds only with a controlling terminal, and the subshell keeps a failed exec
    // redirection from ending the script before its exit 3.
    ToolOptions options = Shell(
        "cat; printf 'err' >&2; pwd; printf '%s|%s' \"$TESS_SET\" \"${TESS_HARNESS_GONE-unset}\"; "
        "[ -t 0 ] || [ -t 1 ] && echo tty; (exec 3</dev/tty) 2>/dev/null && echo ctty; exit 3");
    options.Directory = dir.Path();
    // The explicit length 7 keeps the NUL and what follows it; construction from a plain literal
    // would stop after "in".
    options.Stdin = std::string("in\0put\n", 7);
    options.Env = {{"TESS_SET", "a b"}, {"TESS_HARNESS_GONE", std::nullopt}};
    const ToolResult result = RunTool(options);
    unsetenv("TESS_HARNESS_GONE");
    // Nothing may follow "unset": a trailing "tty" or "ctty" would mean the child still had a
    // terminal.
    EXPECT_EQ(result.Out, std::string("in\0put\n", 7) + dir.Path() + "\na b|unset");
    EXPECT_EQ(result.Err, "err");
    EXPECT_EQ(result.ExitCode, 3) << result.Summary();
    EXPECT_FALSE(result.TimedOut);
}

TEST(RunTool, NoStdinReadsEmptyAndLargeOutputIsWhole) {
    // wc prints 0 when its input ends at once. The 300000 bytes exceed the 64 KiB a Linux pipe
    // holds by default, so output has to be drained while the child is still running.
    ToolOptions options = Shell("wc -c; head -c 300000 /dev/zero | tr '\\0' x");
    const ToolResult result = RunTool(options);
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, "0\n" + std::string(300000, 'x'));
}

TEST(RunTool, TimeoutKillsChildAndWhatItStarted) {
    // The background sleep inherits the shell's output. Were the shell alone killed, that sleep
    // would hold the output open for up to 30 seconds, far beyond the 300 ms limit.
    ToolOptions options = Shell("sleep 30 & sleep 30; echo never");
    options.TimeoutMs = 300;
    const ToolResult result = RunTool(options);
    EXPECT_TRUE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, -1);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Summary(), "timed out");
}

TEST(RunTool, SignalAndMissingProgramAreReported) {
    // $$ is the shell's own process id, so the direct child dies of signal 11 (SIGSEGV) and has no
    // exit code to give, which shows as -1.
    const ToolResult killed = RunTool(Shell("kill -SEGV $$"));
    EXPECT_EQ(killed.Signal, 11);
    EXPECT_EQ(killed.ExitCode, -1);
    ToolOptions missing;
    missing.Program = "no-such-program-tess";
    const ToolResult result = RunTool(missing);
    // 127 is also what a shell returns for an unknown command, so the message on Err is what tells
    // the two apart.
    EXPECT_EQ(result.ExitCode, 127);
    EXPECT_EQ(result.Err, "program not found: no-such-program-tess\n");
}

TEST(RunTool, RunsTessaronVersion) {
    ToolOptions options;
    // With Program left unset, RunTool picks the Tessaron binary; RunTessaron in the end-to-end
    // fixture relies on this.
    options.Args = {"--version"};
    const ToolResult result = RunTool(options);
    EXPECT_EQ(result.ExitCode, 0) << TessaronBinary() << ": " << result.Summary();
    EXPECT_EQ(result.Out, "Tessaron Utility  Version 1.03\n");
}

TEST(TempDirTest, EntersAndRemovesItsTree) {
    std::string path;
    const std::filesystem::path before = std::filesystem::current_path();
    {
        // The inner scope ends the TempDir's life before the last two checks, which look at what
        // its destructor did: tree gone, former working directory back.
        TempDir dir;
        path = dir.Path();
        // current_path comes back with symbolic links resolved, so equality needs Path() to be
        // resolved too.
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(path));
        // SUB does not exist yet, so WriteFile has to create it. CR LF and the 0x1A byte, the DOS
        // end-of-file mark, must survive the round trip untranslated.
        WriteFile("SUB/A.BAS", std::string("x\r\n\x1a", 4));
        EXPECT_EQ(ReadFile(dir / "SUB/A.BAS"), std::string("x\r\n\x1a", 4));
        EXPECT_TRUE(HostFileExists(dir / "SUB/A.BAS"));
        EXPECT_FALSE(HostFileExists(dir / "SUB"));
        EXPECT_TRUE(HostDirExists(dir / "SUB"));
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"SUB"});
        EXPECT_THROW(ReadFile("MISSING"), std::runtime_error);
    }
    EXPECT_FALSE(HostDirExists(path));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(Tmux, ShowsScreenTypedLinesCursorAndExitCode) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    TempDir dir(false);
    TmuxOptions options;
    options.Directory = dir.Path();
    // The apostrophe would break a command line quoted carelessly, and TERM must reach the command
    // as given here, not as tmux would set it.
    options.Env = {{"TESS_WORD", "it's"}, {"TERM", "dumb"}};
    TmuxSession session({"/bin/sh", "-c",
                         "printf '%s %s\\n' \"$TESS_WORD\" \"$TERM\"; pwd; read a; "
                         "printf 'got <%s>' \"$a\"; read b; exit 7"},
                        options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    // The path is printed just before the first read, so seeing it means the earlier output is on
    // screen before typing starts.
    ASSERT_TRUE(session.WaitFor(dir.Path())) << session.ScreenText();
    session.TypeLine("x y");
    ASSERT_TRUE(session.WaitFor("got <x y>")) << session.ScreenText();
    const std::vector<std::string> rows = session.Capture();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "it's dumb");
    EXPECT_EQ(rows[1], dir.Path());
    EXPECT_EQ(rows[2], "x y");
    EXPECT_EQ(rows[3], "got <x y>");
    // Row and column count from 1: the text is on rows[3], hence 4, and "got <x y>" fills 9
    // columns, leaving the cursor at 10.
    EXPECT_EQ(session.Cursor(), (std::pair<int, int>{4, 10}));
    EXPECT_EQ(session.WaitExit(200), std::nullopt);  // still waiting for the second line
    session.SendKeys({"Enter"});
    EXPECT_EQ(session.WaitExit(), 7) << session.ScreenText();
}

// C-c must reach the command (its Break) with the command's own handling, and the exit
// code must still be read.
TEST(Tmux, CtrlCReachesCommandAndExitCodeIsKept) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    // In the first script exec puts sleep in the shell's place, so SIGINT ends it and the code is
    // 128 + 2 = 130. The second sleeps in short steps, as a shell runs its trap once the
    // foreground command has ended.
    const struct {
        std::string Script;
        int Code;
    } cases[] = {
        {"echo ready; exec sleep 30", 128 + 2},
        {"trap 'echo caught; exit 5' INT; echo ready; while :; do sleep 0.05; done", 5},
    };
    for (const auto& c : cases) {
        TmuxSession session({"/bin/sh", "-c", c.Script});
        ASSERT_TRUE(session.Started()) << session.StartError();
        // The trap is set before "ready" is printed, so C-c cannot arrive ahead of it.
        ASSERT_TRUE(session.WaitFor("ready")) << session.ScreenText();
        session.SendKeys({"C-c"});
        EXPECT_EQ(session.WaitExit(), c.Code) << c.Script << "\n" << session.ScreenText();
    }
}

TEST(Tmux, RunsTessaronAndKeepsScreenOfACommandThatEndsAtOnce) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    TmuxSession session({TessaronBinary(), "--version"});
    ASSERT_TRUE(session.Started()) << session.StartError();
    // The exit is awaited before the screen is read, so Capture must still work once the command
    // is gone.
    EXPECT_EQ(session.WaitExit(), 0);
    EXPECT_EQ(session.Capture()[0], "Tessaron Utility  Version 1.03");
}

}  // namespace
}  // namespace tess::test
