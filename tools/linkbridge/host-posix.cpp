// LINK bridge: the POSIX host. DOSBox runs in a session of its own, so one
// kill reaches it and whatever it started; a guard process removes the scratch
// directory when the bridge is killed itself.
#include "host.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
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

const char* const kInstallDosBox =
    "install Debian's dosbox package (apt-get install dosbox) or set TESSARON_DOSBOX";

// A longer TMPDIR leaves too little of the host's path length for the names
// below it; the scratch directory then goes to /tmp.
constexpr size_t kMaxScratchBase = 1024;

volatile std::sig_atomic_t stop_signal = 0;

// The guard's end of the pipe, told of DOSBox's process (see StartScratchGuard).
int guard_fd = -1;

// How long past the deadline the guard waits for the bridge to end DOSBox itself.
constexpr double kGuardGraceSeconds = 0.5;

void TellGuard(const char* bytes, size_t size) {
    if (guard_fd < 0) return;
    ssize_t ignored = ::write(guard_fd, bytes, size);
    (void)ignored;
}

void OnStopSignal(int sig) { stop_signal = sig; }

double SecondsUntil(const Deadline& deadline) {
    auto left = deadline.At - std::chrono::steady_clock::now();
    return std::chrono::duration<double>(left).count();
}

bool IsProgram(const fs::path& candidate) {
    std::error_code ec;
    return ::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, ec);
}

}  // namespace

std::string HostEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

const char* const kDosBoxUsage =
    "  TESSARON_DOSBOX        the dosbox program (default: dosbox on PATH)\n";
const char* const kScratchUsage =
    "  TMPDIR                 where the bridge makes its scratch directory (default /tmp)\n";

void UseBinaryOutput() {}

bool HostHasDriveLetters() { return false; }

fs::path FindDosBox() {
    std::string setting = HostEnv("TESSARON_DOSBOX");
    if (!setting.empty()) {
        if (!IsProgram(setting))
            throw BridgeError("dosbox not found: TESSARON_DOSBOX is " + setting + "; " +
                              kInstallDosBox);
        return fs::absolute(setting);
    }
    // No shell is involved, so PATH is searched here as execvp would.
    std::string path = HostEnv("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / "dosbox";
        if (IsProgram(candidate)) return fs::absolute(candidate);
        start = end + 1;
    }
    throw BridgeError(std::string("dosbox not found; ") + kInstallDosBox);
}

// A home that is the system's directory for temporary files (HOME=/tmp, as
// in some containers) holds no one's own files and stays usable. TMPDIR does
// not count: it can name any directory, a home among them.
std::vector<fs::path> HomeDirs() {
    std::vector<fs::path> temporary;
    for (const char* dir : {"/tmp", "/var/tmp"}) {
        std::error_code ec;
        if (fs::path canonical = fs::canonical(dir, ec); !ec) temporary.push_back(canonical);
    }
    std::vector<fs::path> homes;
    auto add = [&homes, &temporary](const fs::path& dir) {
        std::error_code ec;
        fs::path canonical = fs::canonical(dir, ec);
        if (!ec && fs::is_directory(canonical, ec) &&
            std::find(temporary.begin(), temporary.end(), canonical) == temporary.end())
            homes.push_back(canonical);
    };
    if (std::string home = HostEnv("HOME"); !home.empty()) add(home);
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) add(pw->pw_dir);
    add("/root");
    add("/home");
    std::error_code ec;
    for (fs::directory_iterator it("/home", ec), end; !ec && it != end; it.increment(ec))
        add(it->path());
    return homes;
}

fs::path MakeScratchDir() {
    std::string base = HostEnv("TMPDIR");
    if (base.empty() || base.size() > kMaxScratchBase) base = "/tmp";
    base = fs::absolute(base).string();
    std::string pattern = base + "/tessaron-link.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw BridgeError("cannot make a scratch directory in " + base + ": " +
                          std::strerror(errno));
    return pattern;
}

void PrepareMounts(const fs::path& scratch, RunPlan& plan) {
    // The staged drives are directories there already; the scratch drive is a link to its own.
    for (const Drive& drive : plan.Drives) {
        const fs::path at = scratch / "m" / std::string(1, drive.Letter);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(at, ec))) fs::create_directory_symlink(drive.Dir, at);
    }
}

void CopyIn(const fs::path& from, const fs::path& to) {
    auto fail = [&from](int err) {
        throw BridgeError("cannot copy " + from.string() + " for LINK.EXE: " + std::strerror(err));
    };
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) fail(errno);
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(in);
        fail(err);
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = errno;
        ::close(in);
        fail(err);
    }
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int err = errno;
            ::close(in);
            ::close(out);
            fail(err);
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            ssize_t wrote = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) {
                int err = errno;
                ::close(in);
                ::close(out);
                throw BridgeError("cannot copy " + from.string() +
                                  " into the scratch directory: " + std::strerror(err));
            }
            done += wrote;
        }
    }
    ::close(in);
    if (::close(out) != 0)
        throw BridgeError("cannot copy " + from.string() +
                          " into the scratch directory: " + std::strerror(errno));
}

void PutBack(const fs::path& from, const fs::path& dir, const std::string& leaf) {
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) throw BridgeError(std::strerror(errno));
    auto fail = [dir_fd](const std::string& why) {
        ::close(dir_fd);
        throw BridgeError(why);
    };
    // A file new to the host gets 0666 less the umask; one that replaces an
    // old one, the old one's permissions.
    mode_t mode = 0666;
    bool replaces = false;
    struct stat old;
    if (::fstatat(dir_fd, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(old.st_mode)) fail(leaf + " there is a symbolic link");
        if (!S_ISREG(old.st_mode)) fail(leaf + " there is not a regular file");
        if (old.st_uid != ::geteuid()) fail(leaf + " there belongs to another user");
        mode = old.st_mode & 07777;
        replaces = true;
    } else if (errno != ENOENT) {
        fail(std::strerror(errno));
    }
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) fail(std::strerror(errno));
    // A new file of a name of the bridge's own beside the old one, renamed over it.
    std::string temp;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".linkbridge-%d-%d", static_cast<int>(::getpid()),
                      attempt);
        temp = name;
        out = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       replaces ? 0600 : 0666);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        int err = errno;
        ::close(in);
        fail(std::strerror(err));
    }
    bool ok = true;
    int err = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) ok = false, err = errno;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t wrote = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0)
                ok = false, err = errno;
            else
                done += wrote;
        }
        if (!ok) break;
    }
    ::close(in);
    if (ok && replaces && ::fchmod(out, mode) != 0) ok = false, err = errno;
    if (::close(out) != 0 && ok) ok = false, err = errno;
    if (ok && ::renameat(dir_fd, temp.c_str(), dir_fd, leaf.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        fail(std::strerror(err));
    }
    ::close(dir_fd);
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

bool StopRequested() { return stop_signal != 0; }

std::string StopReason() { return "signal " + std::to_string(stop_signal); }

int StoppedExitCode() { return 1; }

int StartScratchGuard(const fs::path& scratch, const Deadline& deadline) {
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
        // The bridge says which DOSBox runs ('P' and its process id) and when
        // it is gone ('D'); a DOSBox still running a moment past the deadline
        // is ended here, as the bridge may be stopped and not ending it
        // itself. A 0 byte releases the guard; the pipe's end means the
        // bridge died.
        pid_t dosbox = 0;
        for (;;) {
            int wait_ms = -1;
            if (dosbox > 0) {
                double left =
                    std::chrono::duration<double>(deadline.At - std::chrono::steady_clock::now())
                        .count() +
                    kGuardGraceSeconds;
                wait_ms = left <= 0 ? 0 : static_cast<int>(std::min(left * 1000 + 1, 3.6e6));
            }
            struct pollfd in = {keep, POLLIN, 0};
            int ready = ::poll(&in, 1, wait_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                if (deadline.Passed()) {
                    ::kill(-dosbox, SIGKILL);
                    dosbox = 0;
                }
                continue;
            }
            char byte = 0;
            ssize_t got = ::read(keep, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got == 1 && byte == 'P') {
                pid_t announced = 0;
                ssize_t more = ::read(keep, &announced, sizeof announced);
                if (more == sizeof announced) dosbox = announced;
                continue;
            }
            if (got == 1 && byte == 'D') {
                dosbox = 0;
                continue;
            }
            if (got == 1) ::_exit(0);  // released: the bridge removed its directory itself
            if (dosbox > 0) ::kill(-dosbox, SIGKILL);
            break;
        }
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
    guard_fd = fds[1];
    return fds[1];
}

void ReleaseScratchGuard(int handle) {
    guard_fd = -1;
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

GrowingFile::~GrowingFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

size_t GrowingFile::Read(char* buffer, size_t size) {
    if (handle_ < 0) handle_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    while (handle_ >= 0) {
        ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    return 0;
}

void WriteLastOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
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
    {
        char message[1 + sizeof pid];
        message[0] = 'P';
        std::memcpy(message + 1, &pid, sizeof pid);
        TellGuard(message, sizeof message);
    }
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
        TellGuard("D", 1);
        throw BridgeError("cannot run " + program + ": " + std::strerror(exec_errno) + "; " +
                          kInstallDosBox);
    }

    for (;;) {
        int status;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            TellGuard("D", 1);
            // Killed at the deadline by the guard while the bridge was stopped.
            if (done == pid && WIFSIGNALED(status) && deadline.Passed()) {
                pump();
                return Ending::TimedOut;
            }
            return pump() ? Ending::Exited : Ending::Stopped;
        }
        bool go_on = pump();
        bool timed_out = deadline.Passed();
        if (!go_on || timed_out || stop_signal) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            TellGuard("D", 1);
            if (stop_signal) return Ending::Interrupted;
            return timed_out ? Ending::TimedOut : Ending::Stopped;
        }
        struct timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace linkbridge
