// The POSIX host's system side and its terminal: the command tail, Break, prompt input from a
// pipe, free memory, and the status-line bytes written to a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "common/tempdir.h"
#include "platform/platform.h"

namespace tess {
namespace {

using test::InChild;

// Builds an argument vector like the one main receives: pointers into the strings, then a null
// entry that the count leaves out. The strings are gone once Init returns, so anything the host
// needs from them later has to be taken during InitHost.
void Init(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    InitHost(static_cast<int>(words.size()), argv.data());
}

TEST(PosixHost, CommandTailJoinsTheArgumentsWithOneBlank) {
    struct Case {
        std::vector<std::string> Argv;
        const char* Tail;
    };
    // The fourth row drops the blanks in front of the first argument but keeps those after the
    // last. In the fifth, empty arguments leave no blanks before "x".
    const Case cases[] = {
        {{"tessaron"}, ""},
        {{"tessaron", "prog;"}, "prog;"},
        {{"tessaron", "src/Prog", "a.obj,", "Lib", ";"}, "src/Prog a.obj, Lib ;"},
        {{"tessaron", "  lead", "trail  "}, "lead trail  "},
        {{"tessaron", "", "", "x"}, "x"},
        {{"tessaron", "PROG ,, x"}, "PROG ,, x"},
    };
    // One child runs Init for every row, so each call has to replace the tail left by the one
    // before. The brackets keep empty tails and outer blanks visible in the joined result.
    const std::string result = InChild([&] {
        std::string tails;
        for (const Case& c : cases) {
            Init(c.Argv);
            tails += "[" + NativeHost().CommandTail() + "]";
        }
        return tails;
    });
    std::string expected;
    for (const Case& c : cases) expected += std::string("[") + c.Tail + "]";
    EXPECT_EQ(result, expected);
}

// Runs in the test process itself, without Init. The lower-case name is unset first so that an
// inherited variable cannot hide a lookup that ignores case.
TEST(PosixHost, EnvReadsTheExactNameAndEmptyWhenUnset) {
    setenv("TESSARON_TEST_VALUE", "C:\\TEMP", 1);
    unsetenv("tessaron_test_value");
    EXPECT_EQ(NativeHost().Env("TESSARON_TEST_VALUE"), "C:\\TEMP");
    EXPECT_EQ(NativeHost().Env("tessaron_test_value"), "");
    unsetenv("TESSARON_TEST_VALUE");
    EXPECT_EQ(NativeHost().Env("TESSARON_TEST_VALUE"), "");
}

TEST(PosixHost, BreakIsReportedOnceAfterEachSigint) {
    const std::string result = InChild([] {
        Init({"tessaron"});
        std::string seen;
        seen += NativeHost().BreakPressed() ? '1' : '0';
        // The default action of SIGINT ends the process, so the host's handler must be in place by
        // now. raise returns after the handler has run, so the next poll needs no delay.
        raise(SIGINT);
        seen += NativeHost().BreakPressed() ? '1' : '0';
        seen += NativeHost().BreakPressed() ? '1' : '0';
        // Two signals with no poll between them count as one Break: the last two polls give 1 and
        // then 0.
        raise(SIGINT);
        raise(SIGINT);
        seen += NativeHost().BreakPressed() ? '1' : '0';
        seen += NativeHost().BreakPressed() ? '1' : '0';
        return seen;
    });
    EXPECT_EQ(result, "01010");
}

// Prompt answers from a pipe: one line each, "\r" before "\n" stripped, nothing taken past
// the line (a later program may read the rest), the answer echoed so that a transcript reads
// like the screen, end of input as Enter.
TEST(PosixHost, ReadLineFromAPipeTakesOneLineAndEchoesIt) {
    test::TempDir dir;
    const std::string transcript = dir / "screen.txt";
    const std::string result = InChild([&] {
        int input[2];
        if (pipe(input) != 0) return std::string("pipe");
        const std::string typed = "first\r\nsecond\nrest";
        // All 18 bytes fit in the pipe's buffer, so this write finishes although nobody is reading
        // yet.
        if (write(input[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
            return std::string("write");
        // Without this close the pipe would stay open for writing, and the last ReadLine would
        // wait for more input instead of meeting its end.
        close(input[1]);
        // Both redirections come before Init, so the host finds the pipe and the transcript file
        // already in place when it starts.
        dup2(input[0], STDIN_FILENO);
        const int screen = open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(screen, STDOUT_FILENO);
        Init({"tessaron"});
        Platform& host = NativeHost();
        std::string seen = host.ReadLine() + "|";
        seen += std::to_string(host.PollKey()) + "|";  // never eats piped input
        seen += host.ReadLine() + "|";
        char rest[16] = {};
        // Reads the descriptor directly, bypassing the host. Getting "rest" here proves that
        // ReadLine left the bytes after the second line feed in the pipe and not in a buffer of
        // its own.
        seen += std::string(rest, static_cast<std::size_t>(read(STDIN_FILENO, rest, sizeof rest))) +
                "|";
        // The pipe is now empty and closed, so this answer is an empty string. Its echo is still a
        // line end, which gives the blank line before "done" in the transcript.
        seen += host.ReadLine() + "|";
        host.WaitKey();  // returns at once without a terminal
        host.Print("done");
        std::fflush(nullptr);  // the host's own console streams too
        return seen;
    });
    EXPECT_EQ(result, "first|-1|second|rest||");
    // "rest" is missing here because the direct read took it without an echo, and the carriage
    // return of the first line is gone as well.
    EXPECT_EQ(test::ReadFile(transcript), "first\nsecond\n\ndone");
}

TEST(PosixHost, BreakDuringAPromptReturnsWhatWasReadSoFar) {
    const std::string result = InChild([] {
        int input[2];
        if (pipe(input) != 0) return std::string("pipe");
        if (write(input[1], "AB", 2) != 2) return std::string("write");
        dup2(input[0], STDIN_FILENO);  // the write end stays open: no end of input
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        Init({"tessaron"});
        // The delay gives ReadLine time to take "AB" and block. The signal is sent to the whole
        // process and may be handled on either thread, so the prompt has to end even when the
        // handler runs on this one.
        std::thread ctrlC([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(getpid(), SIGINT);
        });
        const std::string line = NativeHost().ReadLine();
        ctrlC.join();
        // Cutting the prompt short does not use up the Break; the program can still ask for it
        // afterwards.
        return line + "|" + (NativeHost().BreakPressed() ? "break" : "none");
    });
    EXPECT_EQ(result, "AB|break");
}

// Scans a /proc file word by word for the key with its colon and returns the number after it, in
// kB, so callers multiply by 1024. A missing key or a file that cannot be opened gives -1, which
// the check for a positive value in the test below catches.
long long KiloBytes(const char* file, const char* key) {
    std::ifstream in(file);
    std::string word;
    while (in >> word) {
        if (word == std::string(key) + ":") {
            long long value = 0;
            in >> value;
            return value;
        }
    }
    return -1;
}

TEST(PosixHost, FreeMemoryIsLoweredByAnAddressSpaceLimit) {
    const long long available = KiloBytes("/proc/meminfo", "MemAvailable") * 1024;
    ASSERT_GT(available, 0);
    // FreeMemory is expected to stop at the largest 32-bit value, so a machine with 16 GB
    // available should report 4294967295.
    const long long expected = available > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : available;
    const long long unlimited = NativeHost().FreeMemory();
    // Other processes change the available memory between the two readings, hence the wide
    // tolerance.
    EXPECT_NEAR(static_cast<double>(unlimited), static_cast<double>(expected), 256.0 * 1024 * 1024);

    // 100 MB of room left under the limit; and none when the limit lies below the size.
    const std::string result = InChild([] {
        // VmSize is the address space already in use, the quantity RLIMIT_AS restricts. The limit
        // is set in a child so that the rest of the test run keeps its memory.
        const long long size = KiloBytes("/proc/self/status", "VmSize") * 1024;
        const long long room = 100LL * 1024 * 1024;
        const rlimit limit{static_cast<rlim_t>(size + room), static_cast<rlim_t>(size + room)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit");
        const long long free = NativeHost().FreeMemory();
        // Nothing may be allocated while the limit is below the size.
        const rlimit below{static_cast<rlim_t>(size / 2), static_cast<rlim_t>(size + room)};
        if (setrlimit(RLIMIT_AS, &below) != 0) return std::string("setrlimit below");
        const long long none = NativeHost().FreeMemory();
        // Lifts the limit before the strings below are built, since they may need memory.
        setrlimit(RLIMIT_AS, &limit);
        // The child may map a little more after its size was read, so up to 8 MB may be missing:
        // with 104857600 bytes of room, any result above 96468992 and up to the room itself
        // passes.
        const bool near = free <= room && free > room - 8LL * 1024 * 1024;
        return std::string(near ? "near" : "off by " + std::to_string(room - free)) + "|" +
               std::to_string(none);
    });
    EXPECT_EQ(result, "near|0");
}

// --- the terminal --------------------------------------------------------------------------

// A child with a pseudo-terminal of the given width as its controlling terminal and stdin;
// stdout goes to the terminal too when asked, else to /dev/null. Returns the body's text
// and, in `screen`, every byte that reached the terminal.
std::string OnTerminal(int width, bool stdoutOnTerminal,
                       const std::function<std::string(int master)>& body, std::string& screen) {
    // O_NOCTTY keeps the test process from gaining a controlling terminal here. The slave side can
    // be opened only after grantpt and unlockpt. A failure returns a text that matches no expected
    // result, so the calling test fails with the reason.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
    const std::string slaveName = ptsname(master);
    const std::string result = InChild([&] {
        // Opening a terminal makes it the controlling one only for a session leader that has none
        // yet, so setsid must come before the open. Ctrl-C typed at the master depends on this to
        // reach the child as SIGINT.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
        if (slave < 0) return std::string("cannot open the terminal");
        winsize size{};
        size.ws_row = 25;
        size.ws_col = static_cast<unsigned short>(width);
        // The width is set before Init and before the body runs, so clipping is measured against
        // it from the first write.
        ioctl(slave, TIOCSWINSZ, &size);
        dup2(slave, STDIN_FILENO);
        dup2(stdoutOnTerminal ? slave : open("/dev/null", O_WRONLY), STDOUT_FILENO);
        Init({"tessaron"});
        // The body runs in the child but holds the inherited master, through which it can type
        // keys at its own terminal.
        std::string seen = body(master);
        std::fflush(nullptr);
        return seen;
    });
    screen.clear();
    char chunk[4096];
    ssize_t got;
    // The parent did not open the slave, so once the child is gone the master delivers the bytes
    // still buffered and then fails or reports the end, which stops the loop.
    while ((got = read(master, chunk, sizeof chunk)) > 0)
        screen.append(chunk, static_cast<std::size_t>(got));
    close(master);
    return result;
}

// ESC 7 saves the cursor position and ESC 8 restores it. Each literal is split because a hex
// escape takes in every hex digit that follows, so the 7 or 8 would become part of it.
const std::string kSave =
    "\x1b"
    "7";
const std::string kRestore =
    "\x1b"
    "8";

TEST(PosixTerminal, StatusGoesToTheTerminalAtTheCursorClippedAtTheRowsEnd) {
    std::string screen;
    const std::string result = OnTerminal(
        40, true,
        [](int) {
            // OnTerminal has already called Init, so a TERM set here takes effect only if the host
            // looks it up later.
            setenv("TERM", "xterm", 1);
            Platform& host = NativeHost();
            host.CursorToColumn(1);
            host.WriteAtCursor("Examining ", -1);
            host.CursorToColumn(11);
            // Columns 11 to 40 leave room for 30 of the 50 letters. The cursor is restored after
            // each write, so the next one starts at column 11 again.
            host.WriteAtCursor(std::string(50, 'M'), -1);
            // The length is given because the text contains a zero byte. Both control characters
            // come out as dots, 0xC4 as a horizontal line in UTF-8 and the zero as a blank; the
            // attribute 0x1F becomes bright white on blue, reset after the text.
            host.WriteAtCursor(std::string("A\x07\x1b\xC4\0Z", 6), 0x1F);
            host.CursorToColumn(45);  // past the row: the terminal stops at column 40
            // One cell is left at column 40, so only "X" is written. Attribute 255 adds no colour
            // codes, just like -1.
            host.WriteAtCursor("XYZ", 255);
            host.CursorToColumn(1);
            host.WriteAtCursor(std::string(78, ' '), -1);
            return std::string(host.StatusVisible() ? "visible" : "hidden");
        },
        screen);
    EXPECT_EQ(result, "visible");
    EXPECT_EQ(screen, "\r" + kSave + "Examining " + kRestore + "\r\x1b[10C" + kSave +
                          std::string(30, 'M') + kRestore + kSave +
                          "\x1b[0;97;44m"
                          "A..\xE2\x94\x80 Z"
                          "\x1b[0m" +
                          kRestore + "\r\x1b[44C" + kSave + "X" + kRestore + "\r" + kSave +
                          std::string(40, ' ') + kRestore);
}

// With standard output sent elsewhere (a log, a pager) nothing is drawn on the terminal:
// status text would land above the banner or over the messages there.
TEST(PosixTerminal, NoStatusWhenStandardOutputIsRedirected) {
    std::string screen;
    const std::string result = OnTerminal(
        40, false,
        [](int) {
            setenv("TERM", "xterm", 1);
            Platform& host = NativeHost();
            host.Print("to the log");
            host.CursorToColumn(11);
            host.WriteAtCursor("Examining ", -1);
            return std::string(host.StatusVisible() ? "visible" : "hidden");
        },
        screen);
    EXPECT_EQ(result, "hidden");
    EXPECT_EQ(screen, "");
}

TEST(PosixTerminal, PrintedTextMovesTheColumnWhenStdoutIsTheTerminal) {
    std::string screen;
    const std::string result = OnTerminal(
        40, true,
        [](int) {
            setenv("TERM", "xterm-256color", 1);
            Platform& host = NativeHost();
            host.Print("Creating ");
            // "Creating " fills 9 columns, so 31 of the 40 letters fit.
            host.WriteAtCursor(std::string(40, 'L'), -1);
            host.PrintLineEnd();
            host.Bell();
            // The line end put the column back to 1 and the bell does not move it, so the full row
            // of 40 is available.
            host.WriteAtCursor(std::string(50, 'W'), -1);
            return std::string(host.OutputIsTerminal() && host.InputIsTerminal() ? "terminal"
                                                                                 : "not");
        },
        screen);
    EXPECT_EQ(result, "terminal");
    // The terminal turns the line end into CR LF.
    EXPECT_EQ(screen, "Creating " + kSave + std::string(31, 'L') + kRestore + "\r\n\x07" + kSave +
                          std::string(40, 'W') + kRestore);
}

TEST(PosixTerminal, NoStatusWithoutTermOrWithADumbOne) {
    std::string screen;
    const std::string result = OnTerminal(
        80, false,
        [](int) {
            std::string seen;
            for (const char* term : {"dumb", ""}) {
                // The entry without characters stands for TERM being absent, which setenv cannot
                // produce.
                if (*term != '\0') {
                    setenv("TERM", term, 1);
                } else {
                    unsetenv("TERM");
                }
                NativeHost().CursorToColumn(11);
                NativeHost().WriteAtCursor("Examining ", -1);
                seen += NativeHost().StatusVisible() ? "visible|" : "hidden|";
            }
            return seen;
        },
        screen);
    EXPECT_EQ(result, "hidden|hidden|");
    EXPECT_EQ(screen, "");
}

TEST(PosixTerminal, NoStatusWithoutAControllingTerminal) {
    const std::string result = InChild([] {
        setsid();  // leaves any controlling terminal behind
        setenv("TERM", "xterm", 1);
        Init({"tessaron"});
        return std::string(NativeHost().StatusVisible() ? "visible" : "hidden");
    });
    EXPECT_EQ(result, "hidden");
}

// Describes the line settings of the terminal on standard input: "canon" when it gathers whole
// lines, "keys" when bytes arrive singly, then whether it echoes and whether Ctrl-C raises a
// signal. They belong to the terminal, so this shows what the host's last call left behind.
std::string Modes() {
    termios mode;
    tcgetattr(STDIN_FILENO, &mode);
    std::string text;
    text += (mode.c_lflag & ICANON) ? "canon" : "keys";
    text += (mode.c_lflag & ECHO) ? "+echo" : "";
    text += (mode.c_lflag & ISIG) ? "+isig" : "";
    return text;
}

// PollKey returns -1 at once when no key is there, so this retries for about a second before
// giving up. The key it returns has been consumed.
int WaitForKey() {
    for (int tries = 0; tries < 200; ++tries) {
        const int key = NativeHost().PollKey();
        if (key >= 0) return key;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// Runs on a second thread while the test blocks in ReadLine or WaitKey. The delay lets the host
// set the terminal's mode first, since that mode decides how the bytes are treated on arrival.
void TypeLater(int master, std::string keys) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    [[maybe_unused]] const ssize_t wrote = write(master, keys.data(), keys.size());
}

TEST(PosixTerminal, KeysPolledSinglyAndLinesReadWithEchoAndBreak) {
    std::string screen;
    const std::string result = OnTerminal(
        80, false,
        [](int master) {
            Platform& host = NativeHost();
            // One step per statement: the operands of + have no order of their own.
            std::vector<std::string> seen;
            seen.push_back(Modes());
            // The terminal still gathers lines, so "k" without a line end becomes readable only
            // when PollKey switches the mode; 107 is its code.
            if (write(master, "k", 1) != 1) return std::string("write");
            seen.push_back(std::to_string(WaitForKey()));
            seen.push_back(Modes());
            seen.push_back(std::to_string(host.PollKey()));

            // ReadLine has to bring back line mode with echo after the polling. The terminal turns
            // the carriage return into a line feed, which ends the line.
            std::thread typist(TypeLater, master, "typed\r");
            seen.push_back(host.ReadLine());
            typist.join();
            seen.push_back(Modes());

            std::thread ctrlD(TypeLater, master, "\x04");  // end of input counts as Enter
            seen.push_back("[" + host.ReadLine() + "]");
            ctrlD.join();

            // The terminal turns this byte into SIGINT instead of input, so the prompt returns
            // empty and the Break is left for BreakPressed.
            std::thread ctrlC(TypeLater, master, "\x03");
            seen.push_back("[" + host.ReadLine() + "]");
            ctrlC.join();
            seen.push_back(host.BreakPressed() ? "break" : "none");

            if (write(master, "zz", 2) != 2) return std::string("write");
            // Gives both bytes time to arrive; any that came after DiscardKeys would be picked up
            // by the poll.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            host.DiscardKeys();
            seen.push_back(std::to_string(host.PollKey()));

            std::thread key(TypeLater, master, "w");
            host.WaitKey();
            key.join();
            // -1 shows that WaitKey consumed the "w" instead of leaving it for the next poll.
            seen.push_back(std::to_string(host.PollKey()));
            seen.push_back(Modes());
            std::string joined;
            for (const std::string& step : seen) joined += step + "|";
            return joined;
        },
        screen);
    EXPECT_EQ(
        result,
        "canon+echo+isig|107|keys+isig|-1|typed|canon+echo+isig|[]|[]|break|-1|-1|keys+isig|");
}

}  // namespace
}  // namespace tess
