// The POSIX host: console and terminal, keyboard, Break, files through DOS names, memory.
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
#include "platform/lock_holders-posix.h"
#include "platform/names-posix.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace tess {

namespace {

// --- state the signal handlers share ---------------------------------------------------

std::atomic<bool> gBreak{false};
std::atomic<int> gTermination{0};  // the first of kEndingSignals to come
int gBreakPipe[2] = {-1, -1};      // the handlers write a byte, so a wait for input can wake
termios gOriginalMode;             // the terminal mode of stdin as the run found it
volatile std::sig_atomic_t gModeChanged = 0;

void RestoreTerminalMode() {
    if (gModeChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &gOriginalMode);
        gModeChanged = 0;
    }
}

void OnBreak(int) {
    const int saved = errno;
    gBreak.store(true);
    if (gBreakPipe[1] >= 0) {
        const char mark = 'B';
        [[maybe_unused]] const ssize_t ignored = write(gBreakPipe[1], &mark, 1);
    }
    errno = saved;
}

// Asked to end: the run stops at its next step, as at a Break, with its files in order,
// and then ends by the same signal.
void OnTermination(int signalNumber) {
    const int saved = errno;
    int none = 0;
    gTermination.compare_exchange_strong(none, signalNumber);
    if (gBreakPipe[1] >= 0) {
        const char mark = 'T';
        [[maybe_unused]] const ssize_t ignored = write(gBreakPipe[1], &mark, 1);
    }
    errno = saved;
}

// LINK has ended: the wait for it wakes at once instead of at its next look.
void OnChildEnded(int) {
    const int saved = errno;
    if (gBreakPipe[1] >= 0) {
        const char mark = 'C';
        [[maybe_unused]] const ssize_t ignored = write(gBreakPipe[1], &mark, 1);
    }
    errno = saved;
}

void DrainBreakPipe() {
    char sink[64];
    while (gBreakPipe[0] >= 0 && read(gBreakPipe[0], sink, sizeof sink) > 0) {}
}

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPOLL};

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
    if (pipe2(gBreakPipe, O_CLOEXEC | O_NONBLOCK) != 0) gBreakPipe[0] = gBreakPipe[1] = -1;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read waiting for a key returns EINTR
    sigaction(SIGINT, &action, nullptr);
    // Every signal whose default would end the process with LINK still running and the
    // transient files left behind ends the run in order instead; SIGQUIT and SIGXCPU then end
    // it by themselves, with the core dump they ask for. The crash signals stay as they are.
    action.sa_handler = OnTermination;
    for (const int ending : kEndingSignals) sigaction(ending, &action, nullptr);
    action.sa_handler = OnChildEnded;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    // A file-size limit then reads as a full disk instead of killing the run mid-write.
    signal(SIGXFSZ, SIG_IGN);
    std::atexit(RestoreTerminalMode);
}

// --- the console streams ----------------------------------------------------------------

std::atomic<bool> gBreakTaken{false};  // a Break was reported: the run is on its way out

// A write to the console waits for its reader for as long as the run goes on, and not at all
// once the run is to end (a Break taken or waiting, a termination signal): a full pipe or a
// stopped terminal then holds the run no longer, and what its reader does not take at once is
// dropped. False when the descriptor refuses the bytes (the console is gone).
bool WriteConsoleBytes(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const bool ending = gBreak.load() || gTermination.load() != 0 || gBreakTaken.load();
        pollfd fds[2] = {{fd, POLLOUT, 0}, {gBreakPipe[0], POLLIN, 0}};
        const nfds_t count = ending || gBreakPipe[0] < 0 ? 1 : 2;
        const int ready = poll(fds, count, ending ? 0 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return true;
        if (ready > 0 && fds[0].revents == 0) {
            // Only the Break pipe: a signal is seen at the next look; a byte without one (the
            // end of LINK) would wake every poll, and goes.
            if (!gBreak.load() && gTermination.load() == 0) DrainBreakPipe();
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

class PosixPlatform final : public Platform {
public:
    PosixPlatform() {
        stdinIsTerminal_ = isatty(STDIN_FILENO) == 1;
        stdoutIsTerminal_ = isatty(STDOUT_FILENO) == 1;
    }

    void Init(int argc, char** argv) {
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

    bool BreakPressed() override {
        if (!gBreak.exchange(false)) return false;
        gBreakTaken.store(true);
        if (gTermination.load() == 0) DrainBreakPipe();
        return true;
    }

    int TerminationSignal() override { return gTermination.load(); }
    bool InterruptPending() override { return Interrupted(); }

    // --- files ---------------------------------------------------------------------------
    bool FindFirst(std::string_view dosName) override { return posix::FindRegularFile(dosName); }

    std::unique_ptr<TextReader> OpenText(std::string_view dosName, SourceLocation where) override {
        return WithDetail("cannot open ", dosName,
                          [&] { return posix::OpenTextFile(dosName, where); });
    }

    std::string ReadBytes(std::string_view dosName, std::size_t limit,
                          SourceLocation where) override {
        return WithDetail("cannot open ", dosName,
                          [&] { return posix::ReadFileBytes(dosName, limit, where); });
    }

    std::unique_ptr<TextWriter> CreateText(std::string_view dosName,
                                           SourceLocation where) override {
        return WithDetail("cannot create ", dosName,
                          [&] { return posix::CreateTextFile(dosName, where); });
    }

    std::unique_ptr<BinaryWriter> CreateBinary(std::string_view dosName,
                                               SourceLocation where) override {
        return WithDetail("cannot create ", dosName,
                          [&] { return posix::CreateBinaryFile(dosName, where); });
    }

    std::unique_ptr<TextWriter> CreateTransientText(std::string_view dosName,
                                                    SourceLocation where) override {
        return WithDetail("cannot create ", dosName,
                          [&] { return posix::CreateTransientTextFile(dosName, where); });
    }

    void Delete(std::string_view dosName, SourceLocation where) override {
        WithDetail("cannot delete ", dosName, [&] {
            posix::DeleteFile(dosName, where);
            return 0;
        });
    }

    bool RemoveFile(std::string_view dosName) override { return posix::RemoveHostFile(dosName); }

    FileIdentity Identify(std::string_view dosName) override {
        return posix::IdentifyFile(dosName);
    }

    std::unique_ptr<BinaryWriter> CreateHostBinary(std::string_view hostPath,
                                                   SourceLocation where) override {
        return WithDetail("cannot create ", hostPath,
                          [&] { return posix::CreateHostBinaryFile(hostPath, where); });
    }

    FileIdentity IdentifyHostPath(std::string_view hostPath) override {
        return posix::IdentifyHostFile(hostPath);
    }

    std::string CurrentDirectory() override { return posix::CurrentDirectoryPath(); }

    DirectoryLook LookAtDirectory(std::string_view dosName) override {
        return posix::LookAtDirectory(dosName);
    }

    std::unique_ptr<AsideFile> MoveAside(std::string_view dosName, SourceLocation where) override {
        return WithDetail("cannot move aside ", dosName,
                          [&] { return posix::MoveAside(dosName, where); });
    }

    std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count) override;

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

    static bool Interrupted() { return gBreak.load() || gTermination.load() != 0; }

    // Waits until stdin can be read; false when a Break or a termination signal came first.
    static bool WaitForInput(int timeout) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gBreakPipe[0], POLLIN, 0}};
        const nfds_t count = gBreakPipe[0] >= 0 ? 2 : 1;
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

// Each directory is held twice over, and the kernel drops both when the process ends however
// it ends, so no lock file is ever left behind: by a name in the abstract socket namespace made
// of the directory's device and inode numbers (taken by every run, whether or not it may read
// the directory: a drop directory of mode 1733 can be written but not opened), and by flock()
// on the directory itself where it can be opened (which also holds across network
// namespaces). Directories are taken in the order of their device and inode numbers, the same
// for every run, so that two runs never wait for each other crosswise.
//
// Any user can bind such a name or flock() a directory it may read; only a holder that could
// itself write to the directory makes a run wait. The name's holder listens on it, so that a
// waiter learns its credentials from the connection (SO_PEERCRED); the directory lock's owner
// is found in /proc/locks. A holder that cannot write there, or that tells nothing of itself,
// is passed over: the run goes on with the other lock.
class DirectoryRunLock final : public RunLock {
public:
    struct Directory {
        int Fd;  // -1 when the directory cannot be opened
        struct stat Info;
        int Socket = -1;
        int Peer = -1;       // connected to the name's holder while the run waits for it
        bool Named = false;  // the name is held, or passed over
        bool Held = false;
    };

    explicit DirectoryRunLock(std::vector<Directory> directories)
        : directories_(std::move(directories)) {}
    ~DirectoryRunLock() override {
        for (const Directory& directory : directories_) {
            if (directory.Fd >= 0) close(directory.Fd);
            if (directory.Socket >= 0) close(directory.Socket);
            if (directory.Peer >= 0) close(directory.Peer);
        }
    }

    bool Acquire(int waitMs) override {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (Directory& directory : directories_) {
            while (!directory.Held) {
                const int taken = Take(directory);
                if (taken > 0) break;
                if (taken < 0) continue;  // interrupted: try again at once
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const long long spent =
                    (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
                if (spent >= waitMs) return false;
                if (gBreak.load() || gTermination.load() != 0) return false;
                // Neither kind of lock wakes a waiter; short naps, cut by the Break pipe. A byte
                // there without a signal behind it would cut every nap: it goes.
                pollfd wake{gBreakPipe[0], POLLIN, 0};
                const long long left = waitMs - spent;
                if (poll(&wake, gBreakPipe[0] >= 0 ? 1 : 0,
                         static_cast<int>(left < 50 ? left : 50)) > 0 &&
                    !gBreak.load() && gTermination.load() == 0) {
                    DrainBreakPipe();
                }
            }
        }
        return true;
    }

    int HolderProcess() const override { return holder_; }

private:
    // 1 when the directory is now held, 0 when another run holds it, -1 to try again.
    int Take(Directory& directory) {
        if (!directory.Named) {
            const int named = TakeName(directory);
            if (named <= 0) return named;
        }
        if (directory.Fd >= 0 && flock(directory.Fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) return -1;
            if (errno == EWOULDBLOCK) {
                const posix::LockHolder holder =
                    posix::FlockHolder(directory.Info.st_dev, directory.Info.st_ino);
                if (posix::MayWriteDirectory(holder, directory.Info)) {
                    holder_ = holder.Pid;
                    return 0;
                }
                // Locked by one who may not write here: the name alone serializes.
            }
            // A file system without locks: the name alone serializes.
        }
        directory.Held = true;
        return 1;
    }

    // The name of the directory: 1 when it is held or passed over, 0 when a run that may
    // write to the directory holds it, -1 to try again.
    int TakeName(Directory& directory) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "tessaron-run-" + std::to_string(directory.Info.st_dev) + "-" +
                                 std::to_string(directory.Info.st_ino);
        std::memcpy(address.sun_path + 1, name.data(), name.size());  // [0] NUL: abstract
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const auto* at = reinterpret_cast<const sockaddr*>(&address);
        // A holder binds before it listens: a name that refuses a connection is looked at a
        // few times more before it counts as no run's.
        for (int look = 0; look < 20; ++look) {
            if (directory.Socket < 0) {
                directory.Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (directory.Socket < 0) break;  // no socket of that kind: the directory lock
            }
            if (bind(directory.Socket, at, length) == 0) {
                // Waiters learn who holds it by connecting; none is ever accepted.
                listen(directory.Socket, SOMAXCONN);
                if (directory.Peer >= 0) close(directory.Peer);
                directory.Peer = -1;
                directory.Named = true;
                return 1;
            }
            if (errno == EINTR) return -1;
            if (errno != EADDRINUSE) break;  // the directory lock alone serializes
            // One connection for the whole wait: each look need not take another place in
            // the holder's queue. Closed once the holder has gone.
            if (directory.Peer >= 0) {
                pollfd gone{directory.Peer, POLLIN, 0};
                if (poll(&gone, 1, 0) != 0) {
                    close(directory.Peer);
                    directory.Peer = -1;
                }
            }
            if (directory.Peer < 0) {
                directory.Peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (directory.Peer >= 0 && connect(directory.Peer, at, length) != 0) {
                    const int error = errno;
                    close(directory.Peer);
                    directory.Peer = -1;
                    if (error == EINTR) return -1;
                    if (error == ECONNREFUSED) {
                        const timespec pause{0, 1000000};
                        nanosleep(&pause, nullptr);
                        continue;
                    }
                    break;  // its queue is full, or it cannot be reached: it tells nothing
                }
            }
            if (directory.Peer < 0) break;
            const posix::LockHolder holder = posix::SocketPeer(directory.Peer);
            if (posix::MayWriteDirectory(holder, directory.Info)) {
                holder_ = holder.Pid;
                return 0;
            }
            break;
        }
        // Held by one who may not write here, or one that tells nothing of itself.
        if (directory.Peer >= 0) close(directory.Peer);
        directory.Peer = -1;
        directory.Named = true;
        return 1;
    }

    std::vector<Directory> directories_;
    int holder_ = 0;  // the process id of the run last waited for, 0 when not known
};

PosixPlatform& Posix() {
    static PosixPlatform host;
    return host;
}

std::unique_ptr<RunLock> PosixPlatform::LockDirectories(const std::string* dosNames, int count) {
    std::vector<DirectoryRunLock::Directory> directories;
    for (int i = 0; i < count; ++i) {
        const FileIdentity file = posix::IdentifyFile(dosNames[i]);
        if (file.HostPath.empty()) continue;
        const std::size_t slash = file.HostPath.find_last_of('/');
        const std::string directory = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : file.HostPath.substr(0, slash);
        // A directory that cannot be opened (one that may be written but not read) is still
        // locked by its name; one that cannot even be looked at cannot be written either.
        struct stat info;
        if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool seen = std::any_of(directories.begin(), directories.end(), [&](const auto& d) {
            return d.Info.st_dev == info.st_dev && d.Info.st_ino == info.st_ino;
        });
        if (seen) {
            if (fd >= 0) close(fd);
            continue;
        }
        directories.push_back({fd, info});
    }
    std::sort(directories.begin(), directories.end(), [](const auto& a, const auto& b) {
        return a.Info.st_dev != b.Info.st_dev ? a.Info.st_dev < b.Info.st_dev
                                              : a.Info.st_ino < b.Info.st_ino;
    });
    return std::make_unique<DirectoryRunLock>(std::move(directories));
}

Platform* gActive = nullptr;
unsigned gGeneration = 0;

}  // namespace

Platform& Host() { return gActive != nullptr ? *gActive : Posix(); }

void SetHost(Platform* platform) {
    gActive = platform;
    ++gGeneration;
}

unsigned HostGeneration() { return gGeneration; }

Platform& NativeHost() { return Posix(); }

void InitHost(int argc, char** argv) { Posix().Init(argc, argv); }

std::string CommandLineJsonFile() { return ""; }

bool PosixBreakPending() { return gBreak.load(); }

int PosixTerminationPending() { return gTermination.load(); }

int PosixWakeFd() { return gBreakPipe[0]; }

void PosixDefaultSignals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    for (const int ending : kEndingSignals) signal(ending, SIG_DFL);
}

void PosixBlockSignals(sigset_t* saved) {
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGCHLD);
    for (const int ending : kEndingSignals) sigaddset(&handled, ending);
    sigprocmask(SIG_BLOCK, &handled, saved);
}

void PosixRestoreSignals(const sigset_t* saved) { sigprocmask(SIG_SETMASK, saved, nullptr); }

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
