// The real binary: its prompts, Break and fatal messages in a real terminal (tmux), and the
// same ends with output redirected or with no terminal at all.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/hints.h"
#include "common/run_tool.h"
#include "common/tempdir.h"
#include "common/tmux.h"

namespace tess {
namespace {

// Runs the built tool and checks what its user gets: screen rows, cursor position, output streams
// and exit code. TerminalTest starts a tmux session in a temporary directory, waits for a prompt
// before it sends keys, and captures the screen once the run has ended; Rows and Wrapped bring
// expected text into the shape of such a capture. NoTerminalTest hands over the input up front and
// examines the collected streams. Both fixtures take their environment from CleanEnv. The runs end
// with 0 for an empty module name, 1 for a Break or a fatal message, and 255 for the failure
// report.
const char kBanner[] = "\nTessaron Utility  Version 1.03\n\n";

// Nothing of ours that the run reads may leak into it.
std::map<std::string, std::optional<std::string>> CleanEnv() {
    // A nullopt entry has no value at all, which is not the same as an empty string. TERM is fixed
    // so that the result does not depend on the terminal the tests are started from.
    return {{"LIB", std::nullopt},
            {"TMP", std::nullopt},
            {"INCLUDE", std::nullopt},
            {"COMSPEC", std::nullopt},
            {"TERM", "xterm"}};
}

// The failing open's line is ours to choose; the rest of the report is fixed.
bool IsReportLine(const std::string& line) {
    // The line must come without its line end. The length is tested first, so the last search
    // looks at exactly four characters, and only upper-case hex digits pass: "0000:01AF" is
    // accepted, "0000:01af" is not.
    const std::string head = "File not found in module NAMES at address 0000:";
    return line.size() == head.size() + 4 && line.compare(0, head.size(), head) == 0 &&
           line.find_first_not_of("0123456789ABCDEF", head.size()) == std::string::npos;
}

// Pads the expected rows with empty ones to the 25 of the screen, so that comparing with a whole
// capture also proves that nothing stands below the expected text. A list longer than 25 would be
// cut without notice.
std::vector<std::string> Rows(std::vector<std::string> rows) {
    rows.resize(25);
    return rows;
}

// A line of text as an 80-column terminal wraps it.
std::vector<std::string> Wrapped(std::string text) {
    // Only one final line end is dropped; a line end inside the text would be counted as a column.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<std::string> rows;
    // The cut falls at the column, not between words: 170 characters give rows of 80, 80 and 10.
    // An empty text gives no row.
    for (std::size_t at = 0; at < text.size(); at += 80) {
        std::string row = text.substr(at, 80);
        // Captured rows carry no trailing blanks. For a row of blanks only, the search returns
        // npos, and npos + 1 wraps to 0, so the whole row is erased.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

class TerminalTest : public ::testing::Test {
protected:
    test::TempDir dir_;

    // A skip in SetUp keeps the test body from running, so the tests of this fixture need no check
    // of their own.
    void SetUp() override {
        if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    }

    test::TmuxOptions Options() const {
        test::TmuxOptions options;
        options.Directory = dir_.Path();
        options.Env = CleanEnv();
        return options;
    }

    // Empty files are enough where a test must get past the library search; tests that leave this
    // out expect the search to fail or the run to end earlier.
    void WithLibraries() {
        test::WriteFile(dir_ / "ZED7.LIB", "");
        test::WriteFile(dir_ / "QBXQLB.LIB", "");
    }
};

TEST_F(TerminalTest, FourPromptsThenAnEmptyLine) {
    test::TmuxSession session({test::TessaronBinary(), "PROG"}, Options());
    ASSERT_TRUE(session.Started()) << session.StartError();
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
        ASSERT_TRUE(session.WaitFor([&](const std::vector<std::string>& rows) {
            return rows.size() >= 7 && rows[p.Row - 1] + " " == p.Prompt;
        })) << session.ScreenText();
        // The cursor waits after the blank that ends the prompt.
        EXPECT_EQ(session.Cursor(),
                  (std::pair<int, int>{p.Row, static_cast<int>(std::string(p.Prompt).size()) + 1}));
        session.SendKeys({"Enter"});
    }
    ASSERT_EQ(session.WaitExit(), 1) << session.ScreenText();
    // No library here: the search ends the run after the empty line of the prompts, and the
    // line after the message names the other library missing too and says where libraries
    // come from.
    std::vector<std::string> expected = {"",
                                         "Tessaron Utility  Version 1.03",
                                         "",
                                         "Output Library Name [PROG.QLB]:",
                                         "List File Name [PROG.LST]:",
                                         "Input Libraries [ZED7.LIB]:",
                                         "BQLB## Library Name [QBXQLB.LIB]:",
                                         "",
                                         "",
                                         "ZED7.LIB not found!  Program terminated."};
    for (const std::string& row :
         Wrapped(std::string("QBXQLB.LIB is not found either. ") + test::kLibraryNotFoundHint))
        expected.push_back(row);
    EXPECT_EQ(session.Capture(), Rows(expected)) << session.ScreenText();
}

// The prompts edit like a shell's: an arrow key moves in the answer and never lands in it.
TEST_F(TerminalTest, ArrowKeysEditTheAnswer) {
    test::TmuxSession session({test::TessaronBinary()}, Options());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor("Main Module Name [.BAS]:")) << session.ScreenText();
    session.SendText("CLK");
    // The answer grows step by step: CLK, two steps left and O give COLK; Home and X give XCOLK;
    // End and BSpace leave XCOL; Up and Down change nothing; CK makes XCOLCK.
    session.SendKeys({"Left", "Left"});
    session.SendText("O");
    session.SendKeys({"Right", "Left", "Home"});
    session.SendText("X");
    session.SendKeys({"End", "BSpace", "Up", "Down"});
    session.SendText("CK");
    ASSERT_TRUE(session.WaitFor("Main Module Name [.BAS]: XCOLCK")) << session.ScreenText();
    // DC is tmux's name for the Delete key: it removes the X at the start. Enter is pressed with
    // the cursor still there, and the next prompt shows that the whole answer COLCK was taken.
    session.SendKeys({"Home", "DC", "Enter"});
    ASSERT_TRUE(session.WaitFor("Output Library Name [COLCK.QLB]:")) << session.ScreenText();
    EXPECT_EQ(session.Cursor(), (std::pair<int, int>{5, 34}));
    session.SendKeys({"C-c"});
    ASSERT_EQ(session.WaitExit(), 1) << session.ScreenText();
    const std::vector<std::string> rows = session.Capture();
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(rows[3], "Main Module Name [.BAS]: COLCK");
    EXPECT_EQ(rows[4], "Output Library Name [COLCK.QLB]:");
    EXPECT_EQ(rows[5], "*Break*");
}

TEST_F(TerminalTest, EmptyTailAsksForTheMainModuleAndEnterEndsSilently) {
    test::TmuxSession session({test::TessaronBinary()}, Options());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor("Main Module Name [.BAS]:")) << session.ScreenText();
    // The prompt and its blank take 25 columns.
    EXPECT_EQ(session.Cursor(), (std::pair<int, int>{4, 26}));
    session.SendKeys({"Enter"});
    // Unlike the prompts with a default name, this one has nothing to fall back on, so an empty
    // answer ends the run, with 0 where a Break gives 1.
    ASSERT_EQ(session.WaitExit(), 0) << session.ScreenText();
    EXPECT_EQ(session.Capture(),
              Rows({"", "Tessaron Utility  Version 1.03", "", "Main Module Name [.BAS]:"}))
        << session.ScreenText();
}

TEST_F(TerminalTest, CtrlCAtAPromptIsABreak) {
    test::TmuxSession session({test::TessaronBinary(), "PROG"}, Options());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_TRUE(session.WaitFor("Output Library Name [PROG.QLB]:")) << session.ScreenText();
    session.SendText("ab");
    // Waiting for the echo makes sure the Break arrives when the text is already in the answer.
    ASSERT_TRUE(session.WaitFor("[PROG.QLB]: ab")) << session.ScreenText();
    session.SendKeys({"C-c"});
    ASSERT_EQ(session.WaitExit(), 1) << session.ScreenText();
    const std::vector<std::string> rows = session.Capture();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
              (std::vector<std::string>{"", "Tessaron Utility  Version 1.03", ""}));
    // What follows the typed text is the terminal's business; the Break and nothing after it.
    std::string rest;
    for (std::size_t i = 3; i < rows.size(); ++i) rest += rows[i] + "\n";
    // Drops the empty rows below the last text, so that the end of the string is the last thing
    // shown.
    rest.erase(rest.find_last_not_of('\n') + 1);
    EXPECT_TRUE(rest.rfind("Output Library Name [PROG.QLB]: ab", 0) == 0) << rest;
    // The size test must come first: with fewer than 7 characters the subtraction would wrap and
    // substr would throw.
    EXPECT_TRUE(rest.size() >= 7 && rest.substr(rest.size() - 7) == "*Break*") << rest;
    EXPECT_EQ(rest.find("List File Name"), std::string::npos) << rest;
}

// A status write is clipped at the end of the row; a fatal message longer than the row must
// still be shown whole.
TEST_F(TerminalTest, AMessageLongerThanTheRowIsShownWhole) {
    // 1 + 60 + 4 makes 65 bytes, one more than the limit.
    const std::string library = "X" + std::string(60, 'A') + ".QLB";  // over 64 bytes: not valid
    test::TmuxSession session({test::TessaronBinary(), "PROG," + library + ";"}, Options());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_EQ(session.WaitExit(), 1) << session.ScreenText();
    // The message has 114 characters: the first row takes 80 and ends in "val", the second starts
    // with "id file name!" and holds the other 34.
    const std::string shown = "`" + library + "' is not a valid file name!  Program terminated.";
    EXPECT_EQ(session.Capture(), Rows({"", "Tessaron Utility  Version 1.03", "", "",
                                       shown.substr(0, 80), shown.substr(80)}))
        << session.ScreenText();
}

TEST_F(TerminalTest, OutputToAFileLeavesTheMessageOnTheTerminal) {
    WithLibraries();
    // The argument after the script becomes $0, so the path needs no quoting inside the script.
    // With exec the tool replaces the shell, and the exit code is its own.
    test::TmuxSession session(
        {"/bin/sh", "-c", "exec \"$0\" 'B.OBJ;' > out.txt", test::TessaronBinary()}, Options());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_EQ(session.WaitExit(), 1) << session.ScreenText();
    EXPECT_EQ(session.Capture(), Rows({"No external routines required.  Program terminated."}))
        << session.ScreenText();
    // The bell and the line ends before the message belong to standard output and go to the file;
    // only the message itself reaches the screen.
    EXPECT_EQ(test::ReadFile(dir_ / "out.txt"), std::string(kBanner) + "\a\n\n");
}

// The report names the file it could not open, and nothing waits for a key: a build started
// from a terminal must never hang there.
TEST_F(TerminalTest, FailureReportNamesTheFileAndWaitsForNoKey) {
    test::TmuxSession session({test::TessaronBinary(), "@NOFILE"}, Options());
    ASSERT_TRUE(session.Started()) << session.StartError();
    ASSERT_EQ(session.WaitExit(), 255) << session.ScreenText();
    const std::vector<std::string> rows = session.Capture();
    ASSERT_GE(rows.size(), 7u);
    // The report starts with a line end of its own, which leaves this row empty below the banner.
    EXPECT_EQ(rows[3], "");
    EXPECT_TRUE(IsReportLine(rows[4])) << rows[4];
    EXPECT_EQ(rows[5], "cannot open NOFILE");
    EXPECT_EQ(session.ScreenText().find("Hit any key"), std::string::npos) << session.ScreenText();
}

// No terminal at all: both streams captured.
class NoTerminalTest : public ::testing::Test {
protected:
    test::TempDir dir_;

    // Without the second argument Stdin stays unset, which differs from passing an empty string.
    test::ToolResult Tessaron(std::vector<std::string> args,
                              std::optional<std::string> input = {}) {
        test::ToolOptions options;
        options.Args = std::move(args);
        options.Directory = dir_.Path();
        options.Env = CleanEnv();
        options.Stdin = std::move(input);
        return test::RunTool(options);
    }
};

TEST_F(NoTerminalTest, TerminateWritesItsMessageToStandardError) {
    test::WriteFile(dir_ / "ZED7.LIB", "");
    test::WriteFile(dir_ / "QBXQLB.LIB", "");
    const test::ToolResult result = Tessaron({"B.OBJ;"});
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + "\a\n\n");
    EXPECT_EQ(result.Err, "No external routines required.  Program terminated.\n");
}

TEST_F(NoTerminalTest, PromptsReadPipedAnswersAndEndOfInputIsEnter) {
    test::WriteFile(dir_ / "LIB1.LIB", "");
    // Three lines for four prompts: the second is an empty answer, and the last prompt meets the
    // end of input. Only LIB1.LIB exists, so the message has to name QBXQLB.LIB.
    const test::ToolResult result = Tessaron({"prog"}, "out/x\n\nlib1\n");
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    // Piped answers are written out after their prompts, so the log reads like a session at a
    // terminal.
    EXPECT_EQ(result.Out, std::string(kBanner) +
                              "Output Library Name [PROG.QLB]: out/x\n"
                              "List File Name [PROG.LST]: \n"
                              "Input Libraries [ZED7.LIB]: lib1\n"
                              "BQLB## Library Name [QBXQLB.LIB]: \n"
                              "\n\a\n\n");
    EXPECT_EQ(result.Err, std::string("QBXQLB.LIB not found!  Program terminated.\n") +
                              test::kLibraryNotFoundHint);
}

// Without a terminal an arrow key still arrives as its escape sequence; it is dropped.
TEST_F(NoTerminalTest, EscapeSequencesNeverLandInAnAnswer) {
    // ESC [ D is the Left key and ESC O A is Up in its other form. Left is dropped, not obeyed:
    // moving the cursor would have made CLCKO out of CLOCK. The semicolon then ends the questions.
    const test::ToolResult result = Tessaron({}, "CLO\x1b[DCK\x1bOA\n;\n");
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) +
                              "Main Module Name [.BAS]: CLOCK\n"
                              "Output Library Name [CLOCK.QLB]: ;\n"
                              "\n\a\n\n");
}

TEST_F(NoTerminalTest, FailureReportOnStandardError) {
    const test::ToolResult result = Tessaron({"@NOFILE"});
    EXPECT_EQ(result.ExitCode, 255) << result.Summary();
    EXPECT_EQ(result.Out, kBanner);
    const std::string detail = "\ncannot open NOFILE\n";
    // Guards the subtractions below, which would wrap on a shorter text.
    ASSERT_GE(result.Err.size(), 2u + detail.size());
    EXPECT_EQ(result.Err.front(), '\n');
    EXPECT_EQ(result.Err.substr(result.Err.size() - detail.size()), detail);
    // Takes off the leading line end and the detail, whose own first character ends the report
    // line, so that IsReportLine gets the bare line.
    EXPECT_TRUE(IsReportLine(result.Err.substr(1, result.Err.size() - 1 - detail.size())))
        << result.Err;
}

}  // namespace
}  // namespace tess
