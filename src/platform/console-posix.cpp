// The POSIX host: console and terminal, keyboard, the command tail and environment, memory.
// Its files are files-posix.cpp's (through host.cpp), its signals signals-posix.cpp's.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command-posix.h"
#include "platform/files-posix.h"
#include "platform/host.h"
#include "platform/names-posix.h"
#include "platform/platform.h"
#include "platform/run_memo-posix.h"
#include "platform/screen.h"
#include "platform/signals-posix.h"

namespace tess {

namespace {

// --- the terminal mode, restored however the run ends --------------------------------

termios gOriginalMode;  // the terminal mode of stdin as the run found it
volatile std::sig_atomic_t gModeChanged = 0;

void RestoreTerminalMode() {
    if (gModeChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &gOriginalMode);
        gModeChanged = 0;
    }
}

// A descriptor 0, 1 or 2 that the run was started without would be taken by the first file
// the run opens (the Break pipe, a module), and the console's text would go into that file.
void OpenMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void InstallHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    PosixInstallSignalHandlers();
    std::atexit(RestoreTerminalMode);
}

// --- the console streams ----------------------------------------------------------------

// A write to the console waits for its reader for as long as the run goes on, and not at all
// once the run is to end (a Break taken or waiting, a termination signal): a full pipe or a
// stopped terminal then holds the run no longer, and what its reader does not take at once is
// dropped. False when the descriptor refuses the bytes (the console is gone).
bool WriteConsoleBytes(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const bool ending = PosixInterrupted() || PosixBreakTaken();
        pollfd fds[2] = {{fd, POLLOUT, 0}, {PosixWakeFd(), POLLIN, 0}};
        const nfds_t count = ending || PosixWakeFd() < 0 ? 1 : 2;
        const int ready = poll(fds, count, ending ? 0 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return true;
        if (ready > 0 && fds[0].revents == 0) {
            // Only the Break pipe: a signal is seen at the next look; a byte without one (the
            // end of LINK) would wake every poll, and goes.
            if (!PosixInterrupted()) PosixDrainWakePipe();
            continue;
        }
        // Writable (at least PIPE_BUF bytes fit a pipe), or poll refused the descriptor: then
        // the write tells.
        const std::size_t chunk = size < PIPE_BUF ? size : PIPE_BUF;
        const ssize_t wrote = write(fd, data, chunk);
        if (wrote > 0) {
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
        } else if (!(wrote < 0 && (errno == EINTR || errno == EAGAIN))) {
            return false;
        }
    }
    return true;
}

ssize_t WriteConsoleStream(void* cookie, const char* data, std::size_t size) {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    return WriteConsoleBytes(fd, data, size) ? static_cast<ssize_t>(size) : 0;
}

// Standard output and error as the run writes them: buffered as the C streams are, written
// by WriteConsoleBytes.
FILE* gOut = stdout;
FILE* gErr = stderr;

void OpenConsoleStreams() {
    const cookie_io_functions_t functions{nullptr, WriteConsoleStream, nullptr, nullptr};
    if (FILE* out =
            fopencookie(reinterpret_cast<void*>(std::intptr_t{STDOUT_FILENO}), "w", functions)) {
        std::fflush(stdout);
        if (isatty(STDOUT_FILENO) == 1) setvbuf(out, nullptr, _IOLBF, BUFSIZ);
        gOut = out;
    }
    if (FILE* err =
            fopencookie(reinterpret_cast<void*>(std::intptr_t{STDERR_FILENO}), "w", functions)) {
        setvbuf(err, nullptr, _IONBF, 0);
        gErr = err;
    }
}

// --- screen bytes: see screen.h ---------------------------------------------------------

void WriteAll(int fd, std::string_view bytes) {
    // A failure leaves nothing to do: the screen is gone, and the status line is only a view.
    WriteConsoleBytes(fd, bytes.data(), bytes.size());
}

// --- memory ----------------------------------------------------------------------------

// The first number after "key:" in a /proc file, in kB; -1 when absent. No heap: it is
// asked when memory may be short.
long long ProcValue(const char* file, const char* key) {
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[8192];
    std::size_t size = 0;
    ssize_t got;
    while (size < sizeof text - 1 && (got = read(fd, text + size, sizeof text - 1 - size)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    close(fd);
    text[size] = '\0';
    const std::size_t keyLength = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            return std::strtoll(line + keyLength + 1, nullptr, 10);
        }
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) break;
        line = end + 1;
    }
    return -1;
}

// --- the host --------------------------------------------------------------------------

class PosixPlatform final : public HostPlatform {
public:
    PosixPlatform() {
        stdinIsTerminal_ = isatty(STDIN_FILENO) == 1;
        stdoutIsTerminal_ = isatty(STDOUT_FILENO) == 1;
    }

    void Init(int argc, char** argv) override {
        OpenMissingStandardDescriptors();
        arguments_.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
        stdinIsTerminal_ = isatty(STDIN_FILENO) == 1;
        stdoutIsTerminal_ = isatty(STDOUT_FILENO) == 1;
        if (stdinIsTerminal_ && !keyMode_)
            keysUsable_ = tcgetattr(STDIN_FILENO, &gOriginalMode) == 0;
        InstallHandlers();
        if (gOut == stdout) OpenConsoleStreams();
        if (tty_ < 0) tty_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (tty_ >= 0) {
            // Only the controlling terminal itself answers with our session.
            const pid_t session = getsid(0);
            stdoutOnTty_ = stdoutIsTerminal_ && tcgetsid(STDOUT_FILENO) == session;
            stderrOnTty_ = isatty(STDERR_FILENO) == 1 && tcgetsid(STDERR_FILENO) == session;
            width_ = TerminalWidth();
        }
    }

    void RunBegins() override { posix::BeginRunMemo(); }
    void RunEnds() override { posix::EndRunMemo(); }
    std::unique_ptr<TextWriter> CreateClaimedText(
        std::string_view dosName, const std::function<void(const FileIdentity&)>& claim,
        SourceLocation where) override {
        return WithDetail("cannot create ", dosName,
                          [&] { return host::CreateClaimedTextFile(dosName, claim, where); });
    }

    // --- console -------------------------------------------------------------------------
    void Print(std::string_view text) override {
        std::string screened;
        text = Screened(text, screened);
        std::fwrite(text.data(), 1, text.size(), gOut);
        if (stdoutOnTty_) screenColumn_ = AdvanceColumn(screenColumn_, text, width_);
    }

    void PrintLineEnd() override { Print("\n"); }

    void Bell() override { std::fputc(7, gOut); }

    void PrintError(std::string_view text) override {
        std::string screened;
        text = Screened(text, screened);
        std::fflush(gOut);
        std::fwrite(text.data(), 1, text.size(), gErr);
        std::fflush(gErr);
        if (stderrOnTty_) screenColumn_ = AdvanceColumn(screenColumn_, text, width_);
    }

    std::string ReadLine() override {
        std::fflush(gOut);
        std::string line;
        if (stdinIsTerminal_ && stdoutOnTty_ && keysUsable_ && TermUsable()) {
            line = EditLine();
        } else if (stdinIsTerminal_) {
            LeaveKeyMode();
            // Canonical mode: the terminal echoes and edits; a read gives a whole line.
            char chunk[512];
            bool enter = false;
            while (!Interrupted()) {
                if (!WaitForInput(-1)) break;
                const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
                if (got > 0) {
                    line.append(chunk, static_cast<std::size_t>(got));
                    if (line.back() == '\n') {
                        line.pop_back();
                        enter = true;
                        break;
                    }
                } else if (got < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;  // Ctrl-D, or the terminal is gone: Enter
                }
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line = WithoutEscapeSequences(line);
            // The terminal echoed Enter; anything else still needs its line end.
            if (enter) {
                screenColumn_ = 1;
            } else {
                PrintLineEnd();
            }
        } else {
            // One byte at a time, so that nothing after the line is taken from a pipe.
            while (!Interrupted()) {
                if (!WaitForInput(-1)) break;
                char byte;
                const ssize_t got = read(STDIN_FILENO, &byte, 1);
                if (got == 1) {
                    if (byte == '\n') break;
                    line += byte;
                } else if (!(got < 0 && errno == EINTR)) {
                    break;  // end of input counts as Enter
                }
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line = WithoutEscapeSequences(line);
            Print(line);
            PrintLineEnd();
        }
        return line;
    }

    int PollKey() override {
        if (!stdinIsTerminal_ || !keysUsable_) return -1;
        // Asked before every source line: one poll() each would cost more than the line's
        // analysis. A key typed is still seen within a few milliseconds; the clock read is
        // no system call.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        if (keysPolled_ && ms - lastPollMs_ < kPollIntervalMs) return -1;
        keysPolled_ = true;
        lastPollMs_ = ms;
        EnterKeyMode();
        pollfd waiting{STDIN_FILENO, POLLIN, 0};
        if (poll(&waiting, 1, 0) <= 0 || !(waiting.revents & POLLIN)) return -1;
        unsigned char key;
        return read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
    }

    void DiscardKeys() override {
        if (stdinIsTerminal_) tcflush(STDIN_FILENO, TCIFLUSH);
    }

    void WaitKey() override {
        if (!stdinIsTerminal_ || !keysUsable_) return;
        std::fflush(gOut);
        EnterKeyMode();
        while (!Interrupted()) {
            if (!WaitForInput(-1)) return;
            unsigned char key;
            const ssize_t got = read(STDIN_FILENO, &key, 1);
            if (got == 1 || !(got < 0 && errno == EINTR)) return;
        }
    }

    void CursorToColumn(int column) override {
        if (!StatusVisible()) return;
        std::fflush(gOut);
        if (column < 1) column = 1;
        std::string out = "\r";
        if (column > 1) out += "\x1b[" + std::to_string(column - 1) + 'C';
        WriteAll(tty_, out);
        width_ = TerminalWidth();
        screenColumn_ = column < width_ ? column : width_;
    }

    void WriteAtCursor(std::string_view text, int colour) override {
        if (!StatusVisible()) return;
        std::fflush(gOut);
        width_ = TerminalWidth();
        // A terminal cannot wrap without scrolling at the bottom row: clip at the row's end.
        const int room = screenColumn_ <= width_ ? width_ - screenColumn_ + 1 : 0;
        const std::size_t shown = text.size() < static_cast<std::size_t>(room)
                                      ? text.size()
                                      : static_cast<std::size_t>(room);
        std::string out =
            "\x1b"
            "7";
        const bool keepAttributes = (colour & 0xFF) == 0xFF;
        if (!keepAttributes) out += AttributeCodes(colour & 0xFF);
        for (std::size_t i = 0; i < shown; ++i)
            AppendScreenByte(out, static_cast<unsigned char>(text[i]));
        if (!keepAttributes) out += "\x1b[0m";
        out +=
            "\x1b"
            "8";
        WriteAll(tty_, out);
    }

    bool OutputIsTerminal() override { return stdoutIsTerminal_; }
    bool InputIsTerminal() override { return stdinIsTerminal_; }

    // Only when standard output is the terminal: with it sent to a log or a pager, status
    // text drawn on the terminal would land above the banner or over the messages.
    bool StatusVisible() override { return tty_ >= 0 && stdoutOnTty_ && TermUsable(); }

    bool BreakPressed() override { return PosixTakeBreak(); }

    int TerminationSignal() override { return PosixTerminationPending(); }
    bool InterruptPending() override { return Interrupted(); }

    // --- system --------------------------------------------------------------------------
    std::string CommandTail() override {
        std::string tail;
        for (std::size_t i = 0; i < arguments_.size(); ++i) {
            if (i > 0) tail += ' ';
            tail += arguments_[i];
        }
        const std::size_t first = tail.find_first_not_of(' ');
        tail.erase(0, first == std::string::npos ? tail.size() : first);
        return tail;
    }

    // No short names on POSIX: a name with a blank stays as it is.
    ShortName ShortDirectoryName(std::string_view dosDirectory) override {
        return {std::string(dosDirectory), ""};
    }

    std::string Env(std::string_view name) override {
        const char* value = std::getenv(std::string(name).c_str());
        return value == nullptr ? std::string() : std::string(value);
    }

    CommandOutcome RunCommand(std::string_view command, SourceLocation where) override {
        std::fflush(gOut);
        LeaveKeyMode();  // the linker gets the terminal as the user left it
        return WithDetail("cannot run ", command, [&] { return PosixRunCommand(command, where); });
    }

    std::uint32_t FreeMemory() override {
        long long available = ProcValue("/proc/meminfo", "MemAvailable");
        if (available >= 0) {
            available *= 1024;
        } else {
            available = static_cast<long long>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
        }
        rlimit limit;
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            const long long used = ProcValue("/proc/self/status", "VmSize");
            long long room = static_cast<long long>(limit.rlim_cur) - (used > 0 ? used * 1024 : 0);
            if (room < 0) room = 0;
            if (room < available) available = room;
        }
        if (available < 0) available = 0;
        if (available > 0xFFFFFFFFLL) available = 0xFFFFFFFFLL;
        return static_cast<std::uint32_t>(available);
    }

private:
    static bool TermUsable() {
        const char* term = std::getenv("TERM");
        return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
    }

    // The answer line, edited as in a shell: left and right, Home and End, Backspace and
    // Delete, Ctrl-A/E/B/F/K/U; an escape sequence is a key, never text. The line is redrawn
    // from the column where the answer starts.
    std::string EditLine() {
        EnterKeyMode();
        const int start = screenColumn_;
        std::string line;
        std::size_t cursor = 0;
        const auto redraw = [&] {
            std::string out = "\r";
            if (start > 1) out += "\x1b[" + std::to_string(start - 1) + 'C';
            {
                std::string screened;
                out += Screened(line, screened);
            }
            out += "\x1b[K\r";
            const std::size_t at = static_cast<std::size_t>(start - 1) + cursor;
            if (at > 0) out += "\x1b[" + std::to_string(at) + 'C';
            WriteAll(STDOUT_FILENO, out);
        };
        std::string pending;  // bytes of an escape sequence not yet complete
        bool done = false;
        while (!done && !Interrupted()) {
            if (!WaitForInput(-1)) break;
            unsigned char byte;
            const ssize_t got = read(STDIN_FILENO, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1) break;  // the terminal is gone: Enter
            if (!pending.empty() || byte == 0x1b) {
                pending += static_cast<char>(byte);
                const int key = EscapeKey(pending);
                if (key == 0) continue;  // more to come
                pending.clear();
                switch (key) {
                    case 'D':
                        if (cursor > 0) --cursor;
                        break;
                    case 'C':
                        if (cursor < line.size()) ++cursor;
                        break;
                    case 'H': cursor = 0; break;
                    case 'F': cursor = line.size(); break;
                    case 'X':
                        if (cursor < line.size()) line.erase(cursor, 1);
                        break;
                    default: break;  // up, down and the rest: nothing to do in one line
                }
                redraw();
                continue;
            }
            switch (byte) {
                case '\r':
                case '\n': done = true; break;
                case 127:
                case 8:
                    if (cursor > 0) line.erase(--cursor, 1);
                    break;
                case 1: cursor = 0; break;
                case 5: cursor = line.size(); break;
                case 2:
                    if (cursor > 0) --cursor;
                    break;
                case 6:
                    if (cursor < line.size()) ++cursor;
                    break;
                case 11: line.erase(cursor); break;
                case 21:
                    line.erase(0, cursor);
                    cursor = 0;
                    break;
                case 4:
                    if (line.empty()) {
                        done = true;  // end of input counts as Enter
                    } else if (cursor < line.size()) {
                        line.erase(cursor, 1);
                    }
                    break;
                default:
                    if (byte >= 32) line.insert(cursor++, 1, static_cast<char>(byte));
                    break;
            }
            if (!done) redraw();
        }
        cursor = line.size();
        redraw();
        WriteAll(STDOUT_FILENO, "\r\n");
        screenColumn_ = 1;
        return line;
    }

    // The key an escape sequence stands for: 'C', 'D', 'H', 'F' (right, left, Home, End), 'X'
    // (Delete), '?' for any other complete sequence, 0 while it is incomplete.
    static int EscapeKey(const std::string& sequence) {
        if (sequence.size() < 2) return 0;
        const char kind = sequence[1];
        if (kind != '[' && kind != 'O') return '?';  // ESC and one key (Alt+key)
        if (sequence.size() < 3) return 0;
        const unsigned char last = static_cast<unsigned char>(sequence.back());
        if (last < 0x40 || last > 0x7e) return sequence.size() > 16 ? '?' : 0;
        const std::string params = sequence.substr(2, sequence.size() - 3);
        switch (last) {
            case 'C': return 'C';
            case 'D': return 'D';
            case 'H': return 'H';
            case 'F': return 'F';
            case '~':
                if (params == "1" || params == "7") return 'H';
                if (params == "4" || params == "8") return 'F';
                if (params == "3") return 'X';
                return '?';
            default: return '?';
        }
    }

    // An answer read without the editor: an arrow key typed there arrives as its escape
    // sequence, which is no part of a file name.
    static std::string WithoutEscapeSequences(const std::string& line) {
        if (line.find('\x1b') == std::string::npos) return line;
        std::string kept;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\x1b') {
                kept += line[i];
                continue;
            }
            std::size_t end = i + 1;
            if (end < line.size() && (line[end] == '[' || line[end] == 'O')) {
                ++end;
                while (end < line.size() && (static_cast<unsigned char>(line[end]) < 0x40 ||
                                             static_cast<unsigned char>(line[end]) > 0x7e)) {
                    ++end;
                }
            }
            i = end < line.size() ? end : line.size();
        }
        return kept;
    }

    int TerminalWidth() const {
        winsize size;
        if (tty_ >= 0 && ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
        return 80;
    }

    // Single keys without echo; ISIG stays, so Ctrl-C is still the Break. Done once, so
    // that the poll before every source line costs no terminal call.
    void EnterKeyMode() {
        if (keyMode_) return;
        termios keys = gOriginalMode;
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        gModeChanged = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &keys);
        keyMode_ = true;
    }

    void LeaveKeyMode() {
        if (!keyMode_) return;
        RestoreTerminalMode();
        keyMode_ = false;
    }

    static bool Interrupted() { return PosixInterrupted(); }

    // Waits until stdin can be read; false when a Break or a termination signal came first.
    static bool WaitForInput(int timeout) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {PosixWakeFd(), POLLIN, 0}};
        const nfds_t count = PosixWakeFd() >= 0 ? 2 : 1;
        for (;;) {
            if (Interrupted()) return false;
            const int ready = poll(fds, count, timeout);
            if (ready < 0 && errno == EINTR) continue;
            if (Interrupted()) return false;
            // Ready, or poll itself failed: the read tells what stdin has.
            return true;
        }
    }

    std::vector<std::string> arguments_;
    bool stdinIsTerminal_ = false;
    bool stdoutIsTerminal_ = false;
    bool keysUsable_ = false;   // the terminal mode of stdin could be read
    bool keysPolled_ = false;   // PollKey has asked the terminal at least once
    long long lastPollMs_ = 0;  // when it last did
    static constexpr long long kPollIntervalMs = 4;
    bool keyMode_ = false;      // stdin is in single-key mode
    int tty_ = -1;              // the controlling terminal, for the status line
    bool stdoutOnTty_ = false;  // printed text moves the terminal's cursor
    bool stderrOnTty_ = false;
    int width_ = 80;
    // The terminal cursor's column: placed by CursorToColumn, moved by what stdout and stderr
    // print when they are that terminal. Clipping the status line needs nothing else.
    int screenColumn_ = 1;
};

PosixPlatform& Posix() {
    static PosixPlatform host;
    return host;
}

}  // namespace

HostPlatform& NativePlatform() { return Posix(); }

std::string CommandLineJsonFile() { return ""; }

void EndBySignal(int signalNumber) {
    std::fflush(nullptr);
    RestoreTerminalMode();
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

}  // namespace tess
