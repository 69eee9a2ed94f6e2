// The POSIX command interpreter, called directly with the stand-in LINK: the words the program
// gets, the redirections, where the program is looked for, and COMSPEC.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/child_process.h"
#include "platform/command-posix.h"
#include "platform/platform.h"

namespace tess::e2e {
namespace {

using test::HostFileExists;
using test::ReadFile;
using test::WriteFile;

// The environment belongs to the whole process, so the fixture saves the variables it touches,
// gives each test a known set, and puts the old values back at the end.
class CommandTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // An empty optional means the variable was not set, which is not the same as set to "": the
    // first is unset again, the second restored.
    std::map<std::string, std::optional<std::string>> saved_;

    CommandTest() {
        for (const char* name :
             {"PATH", "COMSPEC", "STANDIN_OUTPUT", "STANDIN_EXIT", "STANDIN_STDIN"}) {
            const char* value = std::getenv(name);
            saved_[name] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
            // All are cleared first, so a COMSPEC from the machine running the tests cannot take
            // over the commands.
            unsetenv(name);
        }
        setenv("PATH", StandinDir().c_str(), 1);
        WriteFile(dir_ / "standin/output.txt", "linker text\r\n");
        setenv("STANDIN_OUTPUT", (dir_ / "standin/output.txt").c_str(), 1);
        // Whatever LINK's exit code, the interpreter does not look at it.
        setenv("STANDIN_EXIT", "7", 1);
    }
    ~CommandTest() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    static void Run(const std::string& command) {
        PosixRunCommand(command, SourceLocation::current());
    }
    // The DOS message of the failure the command ends with, "" when it ends normally.
    static std::string FailureOf(const std::string& command) {
        try {
            Run(command);
        } catch (const HostFailure& failure) {
            return failure.Message;
        }
        return "";
    }
    // The host path of a file in the test's directory, which is also where the relative names in
    // the commands end up.
    std::string Here(const std::string& relative) const { return dir_ / relative; }
};

TEST_F(CommandTest, WordsReachTheProgramUntouchedWithNoShellBetween) {
    // A shell would glob the "*", expand "$HOME" and the backquotes, strip the quotes, cut the
    // command at ";" and eat the backslashes.
    WriteFile(Here("A1"), "");
    // Only blanks separate words. Several in a row count as one, those before ">" make no empty
    // word, and ";" and "," stay inside their word.
    Run("LINK  /q/noe;x   a\\b\\\\c $HOME * 'q' \"r\" `id` %PATH%,@y;   > OUT.TXT");
    EXPECT_EQ(ReadFile(Here("link-args.txt")),
              "LINK\n/q/noe;x\na\\b\\\\c\n$HOME\n*\n'q'\n\"r\"\n`id`\n%PATH%,@y;\n");
    EXPECT_EQ(ReadFile(Here("OUT.TXT")), "linker text\r\n");
}

struct RedirectCase {
    const char* Name;
    std::string Command;
    std::map<std::string, std::string> Before;  // host files there first
    std::string Args;                           // what the program got
    std::map<std::string, std::string> After;   // host files and their bytes afterwards
    std::vector<std::string> Listing;           // the whole directory afterwards
};

// googletest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.Name; }

class RedirectTest : public CommandTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, RedirectionsAreCarriedOutByTheInterpreter) {
    const RedirectCase& c = GetParam();
    // Written before the command runs, so a case can show whether an existing file is replaced,
    // added to or read.
    for (const auto& [name, bytes] : c.Before) WriteFile(Here(name), bytes);
    // Only where "<" gives it a file: our own standard input may be a terminal.
    if (c.Command.find('<') != std::string::npos) setenv("STANDIN_STDIN", "1", 1);
    Run(c.Command);
    EXPECT_EQ(ReadFile(Here("link-args.txt")), c.Args);
    for (const auto& [name, bytes] : c.After) EXPECT_EQ(ReadFile(Here(name)), bytes) << name;
    // The whole directory is compared, so a file made under a wrong name is caught too, such as a
    // second OUT.TXT beside out.txt or a file called NUL.
    EXPECT_EQ(test::ListDir(dir_.Path()), c.Listing);
}

const std::string kOut = "linker text\r\n";
// Both constants must stand above the suite below, which copies them while the namespace's objects
// are set up from top to bottom. The names are in the order ListDir gives them.
const std::vector<std::string> kOutAndArgs = {"OUT.TXT", "link-args.txt", "link-extdefs.txt",
                                              "standin"};

INSTANTIATE_TEST_SUITE_P(
    Forms, RedirectTest,
    ::testing::Values(
        RedirectCase{"NameRightAfterTheArrow",
                     "LINK a>OUT.TXT",
                     {},
                     "LINK\na\n",
                     {{"OUT.TXT", kOut}},
                     kOutAndArgs},
        RedirectCase{"BlanksAroundTheName",
                     "LINK a >   OUT.TXT   b",
                     {},
                     "LINK\na\nb\n",
                     {{"OUT.TXT", kOut}},
                     kOutAndArgs},
        RedirectCase{"RedirectionBeforeTheProgram",
                     "> OUT.TXT LINK a",
                     {},
                     "LINK\na\n",
                     {{"OUT.TXT", kOut}},
                     kOutAndArgs},
        RedirectCase{"SingleArrowReplaces",
                     "LINK > OUT.TXT",
                     {{"OUT.TXT", "old line\r\n"}},
                     "LINK\n",
                     {{"OUT.TXT", kOut}},
                     kOutAndArgs},
        RedirectCase{"DoubleArrowAppends",
                     "LINK >> OUT.TXT",
                     {{"OUT.TXT", "old line\r\n"}},
                     "LINK\n",
                     {{"OUT.TXT", "old line\r\n" + kOut}},
                     kOutAndArgs},
        RedirectCase{
            "DoubleArrowCreates", "LINK>>OUT.TXT", {}, "LINK\n", {{"OUT.TXT", kOut}}, kOutAndArgs},
        RedirectCase{"InputFeedsStandardInput",
                     "LINK x <IN.TXT>OUT.TXT",
                     {{"IN.TXT", "typed\r\n\x1A"}},
                     "LINK\nx\n",
                     {{"OUT.TXT", kOut}, {"link-stdin.bin", "typed\r\n\x1A"}},
                     {"IN.TXT", "OUT.TXT", "link-args.txt", "link-extdefs.txt", "link-stdin.bin",
                      "standin"}},
        // The names are DOS names: another case finds the file there, "\" separates.
        RedirectCase{"DosNamesFoldCase",
                     "LINK > OUT.TXT < in.txt",
                     {{"out.txt", "old"}, {"IN.TXT", "x"}},
                     "LINK\n",
                     {{"out.txt", kOut}, {"link-stdin.bin", "x"}},
                     {"IN.TXT", "link-args.txt", "link-extdefs.txt", "link-stdin.bin", "out.txt",
                      "standin"}},
        RedirectCase{"DosNamesWithDirectory",
                     "LINK > SUB\\OUT.TXT",
                     {{"sub/keep", ""}},
                     "LINK\n",
                     {{"sub/OUT.TXT", kOut}},
                     {"link-args.txt", "link-extdefs.txt", "standin", "sub"}},
        RedirectCase{"NulDevice",
                     "LINK > NUL",
                     {},
                     "LINK\n",
                     {},
                     {"link-args.txt", "link-extdefs.txt", "standin"}}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return info.param.Name; });

// The bytes alone do not make a program that can run, so the execute permission is set as well.
void CopyStandin(const std::string& hostPath) {
    WriteFile(hostPath, ReadFile(StandinPath()));
    test::MakeExecutable(hostPath);
}

// Each case is a reason for LINK not to be found or started, though some of them put a file very
// like it within reach.
struct NotFoundCase {
    const char* Name;
    std::string Path;  // "{bin}" stands for an empty directory of the test
    // A plain function pointer, so the lambdas below cannot capture anything. The test's directory
    // comes in as root, and its "bin" is there before the call.
    void (*Prepare)(const std::string& root);
};

void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.Name; }

class NotFoundTest : public CommandTest, public ::testing::WithParamInterface<NotFoundCase> {};

// No program, no output file: that is how the caller learns that LINK did not run.
TEST_P(NotFoundTest, NoProgramMeansNoOutputFileAndNoFailure) {
    const NotFoundCase& c = GetParam();
    test::MakeDirs(Here("bin"));
    c.Prepare(dir_.Path());
    std::string path = c.Path;
    // Replaces each "{bin}", 5 characters long, until none is left. In "::{bin}:" the colons stay,
    // which leaves two empty entries before the directory and one after it.
    for (std::size_t at; (at = path.find("{bin}")) != std::string::npos;) {
        path.replace(at, 5, Here("bin"));
    }
    setenv("PATH", path.c_str(), 1);
    // "" means that the command ended normally: a program that is not found is no failure here,
    // unlike a bad redirection.
    EXPECT_EQ(FailureOf("LINK a > OUT.TXT"), "");
    EXPECT_FALSE(HostFileExists(Here("OUT.TXT")));
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Lookup, NotFoundTest,
    ::testing::Values(
        NotFoundCase{"EmptyDirectory", "{bin}", [](const std::string&) {}},
        NotFoundCase{"LowerCaseLinkIsAnotherProgram", "{bin}",
                     [](const std::string& root) { CopyStandin(root + "/bin/link"); }},
        NotFoundCase{"CurrentDirectoryIsNotSearched", "{bin}",
                     [](const std::string& root) { CopyStandin(root + "/LINK"); }},
        NotFoundCase{"EmptyPathEntryIsNotTheCurrentDirectory",
                     "::{bin}:", [](const std::string& root) { CopyStandin(root + "/LINK"); }},
        NotFoundCase{"NotExecutable", "{bin}",
                     [](const std::string& root) {
                         // The right bytes under the right name, but without the execute
                         // permission.
                         WriteFile(root + "/bin/LINK", ReadFile(StandinPath()));
                     }},
        NotFoundCase{"DirectoryNamedLink", "{bin}",
                     [](const std::string& root) { test::MakeDirs(root + "/bin/LINK"); }},
        // Executable but no program: a shell would run it as a script; exec refuses it.
        NotFoundCase{"CannotBeStarted", "{bin}",
                     [](const std::string& root) {
                         // Run as a script, this would write "hello" to OUT.TXT, which the test
                         // expects not to exist.
                         WriteFile(root + "/bin/LINK", "echo hello > OUT.TXT\n");
                         test::MakeExecutable(root + "/bin/LINK");
                     }}),
    [](const ::testing::TestParamInfo<NotFoundCase>& info) { return info.param.Name; });

// The first directory holds only "link" in lower case. It neither counts as LINK nor stops the
// search, so the one in the next directory runs.
TEST_F(CommandTest, LaterPathDirectoryIsSearchedPastALowerCaseLink) {
    CopyStandin(Here("first/link"));
    setenv("PATH", (Here("first") + ":" + StandinDir()).c_str(), 1);
    Run("LINK a > OUT.TXT");
    EXPECT_EQ(ReadFile(Here("link-args.txt")), "LINK\na\n");
    EXPECT_EQ(ReadFile(Here("OUT.TXT")), kOut);
}

// A PATH that is not set behaves like one without LINK in it: the command ends normally and writes
// nothing.
TEST_F(CommandTest, NoPathFindsNothing) {
    unsetenv("PATH");
    EXPECT_EQ(FailureOf("LINK a > OUT.TXT"), "");
    EXPECT_FALSE(HostFileExists(Here("OUT.TXT")));
}

TEST_F(CommandTest, CommandsTheInterpreterCannotTakeAreFailures) {
    struct Case {
        const char* Command;
        const char* Message;
    };
    // The texts are the DOS messages for the failures. A pipe is refused as a whole, even though
    // its program and its output file would be usable by themselves.
    const Case cases[] = {
        {"LINK < MISSING.TXT > OUT.TXT", "File not found"},
        {"LINK > NODIR\\OUT.TXT", "Path not found"},
        {"LINK >", "Bad file name"},
        {"LINK a | LINK b > OUT.TXT", "Illegal function call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        EXPECT_EQ(FailureOf(c.Command), c.Message);
        // A failing command must leave nothing behind. In the first case the missing input is
        // noticed before OUT.TXT is made, and in none of them does LINK start.
        EXPECT_FALSE(HostFileExists(Here("OUT.TXT")));
        EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    }
}

TEST_F(CommandTest, ComspecGetsSlashCAndTheTextAsItIs) {
    // Neither "<" of a missing file nor "|" is ours to carry out then.
    const std::string command = "LINK a;b  c\\d | x < NOPE.TXT > OUT.TXT";
    setenv("COMSPEC", StandinPath().c_str(), 1);
    Run(command);
    // The command interpreter gets three words: its own path as COMSPEC gives it, "/C", and the
    // complete text as one word, with the two blanks and the redirections still in it.
    EXPECT_EQ(ReadFile(Here("link-args.txt")), StandinPath() + "\n/C\n" + command + "\n");
    // A bare name is looked for on PATH.
    unsetenv("STANDIN_OUTPUT");
    setenv("COMSPEC", "LINK", 1);
    Run("LINK x");
    EXPECT_EQ(ReadFile(Here("link-args.txt")), "LINK\n/C\nLINK x\n");
    setenv("COMSPEC", Here("nothing-here").c_str(), 1);
    // With COMSPEC set, an interpreter that does not exist is a failure, whereas a program missing
    // from PATH ends the command quietly.
    EXPECT_EQ(FailureOf("LINK x"), "File not found");
}

// Until exec has happened the run waits to hear from the child whether it did. A child stuck
// before it (here in the open of a FIFO that nobody writes) must not hold a run that is asked
// to end: the signal reaches the child, as it would reach the program.
TEST_F(CommandTest, ASignalEndsAChildStuckBeforeItsProgramStarts) {
    ASSERT_EQ(mkfifo(Here("IN.FIFO").c_str(), 0600), 0);
    const std::string result = test::InChild([] {
        char name[] = "tessaron";
        char* argv[] = {name, nullptr};
        InitHost(1, argv);
        const pid_t run = getpid();
        const pid_t sender = fork();
        if (sender == 0) {
            usleep(300 * 1000);
            kill(run, SIGTERM);
            sleep(5);
            // Still held: the FIFO lets the child go on, and the test sees the run killed.
            close(open("IN.FIFO", O_WRONLY | O_NONBLOCK));
            kill(run, SIGKILL);
            _exit(0);
        }
        const CommandOutcome outcome = PosixRunCommand("LINK < IN.FIFO", SourceLocation::current());
        kill(sender, SIGKILL);
        waitpid(sender, nullptr, 0);
        return std::string(outcome.Signaled ? "signal " : "exit ") + std::to_string(outcome.Code);
    });
    EXPECT_EQ(result, "signal " + std::to_string(SIGTERM));
    EXPECT_FALSE(HostFileExists(Here("link-args.txt"))) << "LINK ran";
}

}  // namespace
}  // namespace tess::e2e
