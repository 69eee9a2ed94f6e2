#include "dosbox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace linkbridge {

namespace {

// In a batch file (and DOSBox's autoexec, which is one) "%" starts a variable.
std::string DoublePercent(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// CHOICE sets ERRORLEVEL to the position of the key read in its list; the
// key file holds the last letter.
constexpr const char* kChoiceList = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(kNotStartedCode == 26, "the CHOICE list has 26 letters");

volatile std::sig_atomic_t stop_signal = 0;

void OnStopSignal(int sig) { stop_signal = sig; }

unsigned Word(std::string_view bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

double SecondsUntil(const Deadline& deadline) {
    auto left = deadline.at - std::chrono::steady_clock::now();
    return std::chrono::duration<double>(left).count();
}

}  // namespace

Tail MakeTail(const std::vector<std::string>& words, char scratch_letter) {
    std::string joined;
    for (const std::string& word : words) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // Redirection and pipe characters would be taken by DOSBox's shell, a '"'
    // makes it read a later ">" as text, and control characters do not
    // survive a command line.
    bool unsafe = false;
    for (char c : joined)
        if (c == '<' || c == '>' || c == '|' || c == '"' || static_cast<unsigned char>(c) < 32 ||
            c == 127)
            unsafe = true;
    if (1 + joined.size() <= kMaxTail && !unsafe) return {joined, {}};

    // LINK continues a line that ends in "+" and takes a line end after ","
    // as that comma's own, so breaking after those keeps the meaning while
    // keeping lines short.
    std::string text;
    size_t line = 0;
    for (size_t i = 0; i < joined.size(); ++i) {
        text += joined[i];
        ++line;
        if ((joined[i] == ',' || joined[i] == '+') && line >= 64 && i + 1 < joined.size()) {
            text += "\r\n";
            line = 0;
        }
    }
    text += "\r\n";
    return {std::string{'@', scratch_letter, ':', '\\'} + kArgsName, text};
}

std::string KeyFileText() { return std::string(1, kChoiceList[kNotStartedCode - 1]); }

std::string MakeConfig(const RunPlan& plan) {
    const std::string scratch{plan.scratch_letter, ':', '\\'};
    std::string conf =
        "[sdl]\n"
        "waitonerror=false\n"
        "[dosbox]\n"
        "captures=captures\n"
        "[cpu]\n"
        "cycles=max\n"
        "[mixer]\n"
        "nosound=true\n"
        "[midi]\n"
        "mpu401=none\n"
        "[sblaster]\n"
        "sbtype=none\n"
        "[dos]\n"
        "keyboardlayout=none\n"
        "[autoexec]\n"
        "@ECHO OFF\n";
    for (const Drive& drive : plan.drives) {
        // Each drive is mounted through a link in the scratch directory, so the
        // mount line holds only a name the bridge chose, whatever the host
        // directory is called (blanks, quotes, "%", line ends, any length).
        conf += "mount " + std::string(1, static_cast<char>(drive.letter - 'A' + 'a')) + " \"m/" +
                std::string(1, drive.letter) + "/\"\n";
    }
    if (!plan.lib.empty()) conf += "SET LIB=" + plan.lib + "\n";
    // LINK puts its work file (VM.TMP) where TMP says; keep it off the user's directory.
    conf += "SET TMP=" + scratch + "\n";
    conf += std::string("CHOICE /N /C:") + kChoiceList + " <" + scratch + kKeyName + " >NUL\n";
    conf += std::string{plan.cwd_letter, ':'} + "\n";
    conf += DoublePercent(plan.program + (plan.tail.empty() ? "" : " " + plan.tail)) + " >" +
            scratch + kOutputName + "\n";
    // ERRORLEVEL n is true for n and above, so ascending tests leave the exact
    // code: first its tens, then, with the tens put in front of each digit,
    // its last digit ("IF ERRORLEVEL %T%3" tests 123 when T is 12). DOSBox
    // takes the number modulo 256, so 256 to 259 are never asked. No
    // redirection on these lines, DOS would create the file each time.
    conf += "SET T=0\n";
    for (int n = 1; n <= 25; ++n)
        conf += "IF ERRORLEVEL " + std::to_string(n * 10) + " SET T=" + std::to_string(n) + "\n";
    conf += "SET U=0\n";
    for (int n = 1; n <= 9; ++n)
        conf += std::string(n > 5 ? "IF NOT ERRORLEVEL 250 " : "") + "IF ERRORLEVEL %T%" +
                std::to_string(n) + " SET U=" + std::to_string(n) + "\n";
    // The blank before ">" keeps "1>" from reading as a handle number.
    conf += "ECHO %T%%U% >" + scratch + kCodeName + "\n";
    conf += "EXIT\n";
    if (conf.size() - conf.find("[autoexec]") > kMaxAutoexec)
        throw BridgeError("the DOSBox commands came to more than " + std::to_string(kMaxAutoexec) +
                          " bytes, more than DOSBox keeps");
    return conf;
}

std::string DosProgramProblem(std::string_view head, std::uintmax_t size) {
    if (size == 0) return "it is an empty file";
    if (head.starts_with("\x7f"
                         "ELF"))
        return "it is a Linux program";
    if (head.starts_with("#!")) return "it is a script";
    if (head.starts_with("MZ") || head.starts_with("ZM")) {
        if (size < 28 || head.size() < 28) return "its EXE header is cut short";
        const unsigned last_page = Word(head, 2), pages = Word(head, 4),
                       header_paras = Word(head, 8), min_paras = Word(head, 10),
                       reloc_at = Word(head, 0x18);
        if (reloc_at >= 0x40 && head.size() >= 0x40) {
            const std::uintmax_t pe = Word(head, 0x3C) | (std::uintmax_t{Word(head, 0x3E)} << 16);
            if (pe + 4 <= head.size() &&
                head.substr(static_cast<size_t>(pe), 4) == std::string_view("PE\0\0", 4))
                return "it is a Windows program (its DOS part only says \"This program cannot "
                       "be run in DOS mode.\")";
        }
        if (pages == 0 || last_page > 511) return "its EXE header is damaged";
        const std::uintmax_t image_end =
            std::uintmax_t{pages} * 512 - (last_page ? 512 - last_page : 0);
        const std::uintmax_t header = std::uintmax_t{header_paras} * 16;
        if (header > image_end || header > size) return "its EXE header is damaged";
        // The program, its PSP and the memory it asks for must fit below 640 KB.
        const std::uintmax_t needed = image_end - header + 256 + std::uintmax_t{min_paras} * 16;
        if (needed > 640 * 1024)
            return "it needs " + std::to_string((needed + 1023) / 1024) +
                   " KB of memory, more than DOS has";
        return {};
    }
    // Without an EXE header DOS loads the file as a .COM program into one segment.
    if (size > 0xFF00) return "it has no EXE header and is too large for a .COM program";
    bool text = true;
    for (char c : head) {
        unsigned char b = static_cast<unsigned char>(c);
        if (!(b >= 32 && b < 127) && b != '\t' && b != '\r' && b != '\n' && b != '\f' && b != 26)
            text = false;
    }
    if (text) return "it is a text file";
    return {};
}

std::string EndingProblem(std::string_view program, std::string_view output, int code) {
    if (output == "Illegal command: " + std::string(program) + ".\r\n")
        return "DOSBox could not find LINK.EXE as " + std::string(program) +
               " (it said \"Illegal command\")";
    if (output.empty() && code == kNotStartedCode)
        return "DOSBox did not start LINK.EXE (" + std::string(program) +
               "): it printed nothing and left the exit code the bridge had set before it; is "
               "TESSARON_LINK_EXE a DOS program that fits in DOS memory?";
    if (output.empty() && code != 0)
        return "LINK.EXE ended with exit code " + std::to_string(code) + " and printed nothing";
    return {};
}

void CatchStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGPIPE too: a reader that goes away (LINK ... | head) must not kill the
    // bridge before it has stopped DOSBox and removed its scratch directory.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(sig, &action, nullptr);
}

int StopSignal() { return stop_signal; }

int StartScratchGuard(const fs::path& scratch) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw BridgeError(std::string("cannot set up the scratch directory: ") +
                          std::strerror(errno));
    std::string path = scratch.string();
    pid_t pid = ::fork();
    if (pid < 0)
        throw BridgeError(std::string("cannot set up the scratch directory: ") +
                          std::strerror(errno));
    if (pid == 0) {
        // Out of the bridge's session and deaf to its signals, holding none of
        // its files (a reader waiting for the end of LINK's output must not
        // wait for this process too).
        ::setsid();
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
        int keep = fds[0];
        if (keep != 3) {
            ::dup2(keep, 3);
            keep = 3;
        }
        int null_fd = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            if (null_fd >= 0 && null_fd != fd) ::dup2(null_fd, fd);
        if (::close_range(4, ~0U, 0) != 0)
            for (int fd = 4; fd < 1024; ++fd) ::close(fd);
        char byte;
        ssize_t got;
        do got = ::read(keep, &byte, 1);
        while (got < 0 && errno == EINTR);
        if (got == 1) ::_exit(0);  // released: the bridge removed its directory itself
        // The bridge is gone; DOSBox dies with it, and may still be writing
        // for a moment, so try a few times.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::error_code ec;
            fs::remove_all(path, ec);
            if (!fs::exists(fs::symlink_status(path, ec))) break;
            struct timespec pause = {0, 20 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    return fds[1];
}

void ReleaseScratchGuard(int handle) {
    char byte = 0;
    ssize_t ignored = ::write(handle, &byte, 1);
    (void)ignored;
    ::close(handle);
}

bool WriteOut(std::string_view data, const Deadline& deadline) {
    while (!data.empty()) {
        double left = SecondsUntil(deadline);
        if (left <= 0) return false;
        struct pollfd out = {1, POLLOUT, 0};
        int ready = ::poll(&out, 1, static_cast<int>(std::min(left * 1000 + 1, 100.0)));
        if (ready < 0 && errno != EINTR) return false;
        if (stop_signal) return false;
        if (ready <= 0) continue;
        if (out.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        // No more than a pipe takes at once, so a ready pipe does not block.
        ssize_t wrote = ::write(1, data.data(), std::min<size_t>(data.size(), PIPE_BUF));
        if (wrote < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(wrote));
    }
    return true;
}

Ending RunDosBox(const fs::path& dosbox, const fs::path& scratch, const fs::path& log,
                 const Deadline& deadline, const std::function<bool()>& pump) {
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with("HOME=") || entry.starts_with("SDL_VIDEODRIVER=") ||
            entry.starts_with("SDL_AUDIODRIVER="))
            continue;
        env_strings.emplace_back(entry);
    }
    // DOSBox writes ~/.dosbox/... into HOME, and without the dummy drivers it
    // opens a window or paints the terminal with escape codes.
    env_strings.push_back("HOME=" + (scratch / "home").string());
    env_strings.push_back("SDL_VIDEODRIVER=dummy");
    env_strings.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string program = dosbox.string();
    std::string conf_flag = "-conf";
    std::string conf_path = "dosbox.conf";
    char* argv[] = {program.data(), conf_flag.data(), conf_path.data(), nullptr};
    std::string scratch_dir = scratch.string();

    int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];  // the child reports a failed exec through it
    if (log_fd < 0 || null_fd < 0 || ::pipe2(report, O_CLOEXEC) != 0)
        throw BridgeError(std::string("cannot set up DOSBox: ") + std::strerror(errno));

    const pid_t bridge = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw BridgeError(std::string("cannot start DOSBox: ") + std::strerror(errno));
    if (pid == 0) {
        // Own session: no controlling terminal, and one process group to kill.
        ::setsid();
#ifdef __linux__
        // And no DOSBox left spinning when the bridge dies of SIGKILL.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != bridge) ::_exit(127);
#endif
        ::dup2(null_fd, 0);
        ::dup2(log_fd, 1);
        ::dup2(log_fd, 2);
        if (::chdir(scratch_dir.c_str()) == 0) ::execve(argv[0], argv, envp.data());
        int err = errno;
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    (void)bridge;
    ::close(report[1]);
    ::close(log_fd);
    ::close(null_fd);
    int exec_errno = 0;
    ssize_t got;
    do got = ::read(report[0], &exec_errno, sizeof exec_errno);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof exec_errno) {
        ::waitpid(pid, nullptr, 0);
        throw BridgeError("cannot run " + program + ": " + std::strerror(exec_errno) +
                          "; install Debian's dosbox package (apt-get install dosbox) or set "
                          "TESSARON_DOSBOX");
    }

    for (;;) {
        int status;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return pump() ? Ending::Exited : Ending::Stopped;
        bool go_on = pump();
        bool timed_out = deadline.Passed();
        if (!go_on || timed_out || stop_signal) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            if (stop_signal) return Ending::Interrupted;
            return timed_out ? Ending::TimedOut : Ending::Stopped;
        }
        struct timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace linkbridge
