#include "dosbox.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace linkbridge {

namespace {

// In a batch file (and DOSBox's autoexec, which is one) "%" starts a variable.
std::string DoublePercent(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

volatile std::sig_atomic_t stop_signal = 0;

void OnStopSignal(int sig) { stop_signal = sig; }

}  // namespace

Tail MakeTail(const std::vector<std::string>& words, char scratch_letter) {
    std::string joined;
    for (const std::string& word : words) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    // Redirection and pipe characters would be taken by DOSBox's shell, and
    // control characters do not survive a batch line.
    bool unsafe = false;
    for (char c : joined)
        if (c == '<' || c == '>' || c == '|' || static_cast<unsigned char>(c) < 32)
            unsafe = true;
    if (1 + joined.size() <= kMaxTail && !unsafe)
        return {joined, {}};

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

std::string MakeBatch(const BatchPlan& plan) {
    const std::string scratch{plan.scratch_letter, ':', '\\'};
    std::string bat = "@ECHO OFF\r\n";
    if (!plan.lib.empty())
        bat += "SET LIB=" + plan.lib + "\r\n";
    // LINK puts its work file (VM.TMP) where TMP says; keep it off the user's directory.
    bat += "SET TMP=" + scratch + "\r\n";
    bat += std::string{plan.cwd_letter, ':'} + "\r\n";
    bat += DoublePercent(plan.program + (plan.tail.empty() ? "" : " " + plan.tail)) + " >" +
           scratch + kOutputName + "\r\n";
    // ERRORLEVEL n is true for n and above, so ascending tests leave the exact
    // code; no redirection on these lines, DOS would create the file each time.
    bat += "SET RC=0\r\n";
    for (int n = 1; n <= 255; ++n)
        bat += "IF ERRORLEVEL " + std::to_string(n) + " SET RC=" + std::to_string(n) + "\r\n";
    // The blank before ">" keeps "1>" from reading as a handle number.
    bat += "ECHO %RC% >" + scratch + kCodeName + "\r\n";
    bat += "EXIT\r\n";
    return bat;
}

std::string MakeConfig(const fs::path& scratch, const std::vector<Drive>& drives, char cwd_letter,
                       char scratch_letter) {
    std::string conf =
        "[sdl]\n"
        "waitonerror=false\n"
        "[dosbox]\n"
        "captures=" + (scratch / "captures").string() + "\n"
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
        "[autoexec]\n";
    for (const Drive& drive : drives) {
        // Each drive is mounted through a link in the scratch directory, so the
        // mount line holds only a path the bridge chose, whatever the host
        // directory is called (blanks, quotes, "%", non-ASCII).
        std::string target = (scratch / "m" / std::string(1, drive.letter)).string() + "/";
        conf += "mount " + std::string(1, static_cast<char>(drive.letter - 'A' + 'a')) + " \"" +
                DoublePercent(target) + "\"\n";
    }
    conf += std::string{cwd_letter, ':'} + "\n";
    conf += std::string{scratch_letter, ':', '\\'} + kBatchName + "\n";
    // Reached only if the batch file could not run; the timeout covers the rest.
    conf += "exit\n";
    return conf;
}

void CatchStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
}

int StopSignal() { return stop_signal; }

Ending RunDosBox(const fs::path& dosbox, const fs::path& config, const fs::path& scratch,
                 const fs::path& log, double timeout_seconds) {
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
    for (std::string& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string program = dosbox.string();
    std::string conf_flag = "-conf";
    std::string conf_path = config.string();
    char* argv[] = {program.data(), conf_flag.data(), conf_path.data(), nullptr};
    std::string scratch_dir = scratch.string();

    int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];  // the child reports a failed exec through it
    if (log_fd < 0 || null_fd < 0 || ::pipe2(report, O_CLOEXEC) != 0)
        throw BridgeError(std::string("cannot set up DOSBox: ") + std::strerror(errno));

    pid_t pid = ::fork();
    if (pid < 0)
        throw BridgeError(std::string("cannot start DOSBox: ") + std::strerror(errno));
    if (pid == 0) {
        // Own session: no controlling terminal, and one process group to kill.
        ::setsid();
        ::dup2(null_fd, 0);
        ::dup2(log_fd, 1);
        ::dup2(log_fd, 2);
        if (::chdir(scratch_dir.c_str()) == 0)
            ::execve(argv[0], argv, envp.data());
        int err = errno;
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(log_fd);
    ::close(null_fd);
    int exec_errno = 0;
    ssize_t got;
    do
        got = ::read(report[0], &exec_errno, sizeof exec_errno);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof exec_errno) {
        ::waitpid(pid, nullptr, 0);
        throw BridgeError("cannot run " + program + ": " + std::strerror(exec_errno) +
                          "; install Debian's dosbox package (apt-get install dosbox) or set "
                          "TESSARON_DOSBOX");
    }

    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return Ending::Exited;
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        double elapsed = static_cast<double>(now.tv_sec - start.tv_sec) +
                         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
        bool timed_out = elapsed >= timeout_seconds;
        if (timed_out || stop_signal) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return timed_out ? Ending::TimedOut : Ending::Interrupted;
        }
        struct timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace linkbridge
