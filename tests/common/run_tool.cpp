/*
 * Starts a child process, feeds its standard input and gathers both output streams until it ends
 * or its time is up. Arguments, environment and program path are prepared before the fork, and the
 * child only adjusts its session, signals, directory and descriptors before exec. The parent then
 * serves all pipes from one poll loop, which also checks for the child's end and the deadline. A
 * second loop waits for a child that closed its outputs early, and at the end the whole process
 * group is killed. The process id stays the key to that group throughout.
 */
#include "common/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tess::test {

namespace {

using Clock = std::chrono::steady_clock;

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& name, const std::string& path) {
    std::size_t start = 0;
    // An empty element means the current directory, so "a::b" tries a, "." and b. Allowing start
    // to equal the size gives a trailing colon its turn too.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = end > start ? path.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

// A bare name is looked up on the PATH the child gets, then on this process's PATH, so that
// a test can hand the child a PATH of stand-ins and still start a system program.
std::string ResolveProgram(const std::string& program,
                           const std::map<std::string, std::string>& env) {
    // A name with a slash is taken as it is. When it is relative, the child resolves it after its
    // chdir, so it counts from the Directory option.
    if (program.find('/') != std::string::npos) return program;
    if (const auto found = env.find("PATH"); found != env.end()) {
        if (std::string hit = SearchPath(program, found->second); !hit.empty()) return hit;
    }
    if (const char* own = std::getenv("PATH")) return SearchPath(program, own);
    return "";
}

// With SIGPIPE ignored, writing to a child that has closed its input fails with EPIPE instead of
// ending the test process. The static makes this happen once per process, and it stays in force
// afterwards.
void IgnoreSigpipeOnce() {
    static const bool done = [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
        return true;
    }();
    (void)done;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void ChildFail(const char* what) {
    // Fetched before the first write, which could change errno.
    const char* reason = std::strerror(errno);
    (void)!write(2, what, std::strlen(what));
    (void)!write(2, ": ", 2);
    (void)!write(2, reason, std::strlen(reason));
    (void)!write(2, "\n", 1);
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(127);
}

void DecodeStatus(int status, ToolResult& result) {
    if (WIFEXITED(status)) {
        result.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.Signal = WTERMSIG(status);
    }
}

}  // namespace

std::string ToolResult::Summary() const {
    std::string text;
    if (TimedOut) {
        text = "timed out";
    } else if (Signal != 0) {
        text = "signal " + std::to_string(Signal);
    } else {
        text = "exit " + std::to_string(ExitCode);
    }
    if (!Err.empty()) text += "; stderr:\n" + Err;
    return text;
}

std::string TessaronBinary() {
    if (const char* bin = std::getenv("TESSARON_BIN"); bin != nullptr && *bin != '\0') return bin;
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "tessaron";
    std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "tessaron";
}

ChildExec::ChildExec(const std::string& program0, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& envChanges) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) env_[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : envChanges) {
        if (value) {
            env_[name] = *value;
        } else {
            env_.erase(name);
        }
    }
    argStrings_.push_back(program0);
    argStrings_.insert(argStrings_.end(), args.begin(), args.end());
    // Pointers are taken only after the last string is in place; a growing vector would move its
    // strings and leave earlier pointers dangling. The same order holds for the environment below.
    for (std::string& arg : argStrings_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
    for (const auto& [name, value] : env_) envStrings_.push_back(name + "=" + value);
    for (std::string& entry : envStrings_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
}

ToolResult RunTool(const ToolOptions& options) {
    IgnoreSigpipeOnce();
    ToolResult result;

    // Everything the child needs is built before fork.
    const std::string wanted = options.Program.empty() ? TessaronBinary() : options.Program;
    ChildExec exec(wanted, options.Args, options.Env);
    const std::string program = ResolveProgram(wanted, exec.Env());
    if (program.empty()) {
        result.ExitCode = 127;
        result.Err = "program not found: " + wanted + "\n";
        return result;
    }
    const char* directory = options.Directory.empty() ? nullptr : options.Directory.c_str();

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec drops the child's original pipe ends at exec, while the copies dup2 makes on
    // 0, 1 and 2 stay open. An extra write end left in the program would keep its reader from
    // seeing the end of the data.
    if ((options.Stdin && pipe2(inPipe, O_CLOEXEC) != 0) || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Makes the child the leader of a new process group whose id is its pid, which is what
        // kill(-pid) relies on later.
        setsid();
        // Blocked and ignored signals survive exec, so the child would otherwise inherit the
        // ignored SIGPIPE set above.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
            sigaction(sig, &plain, nullptr);
        }
        if (directory != nullptr && chdir(directory) != 0) ChildFail("chdir");
        int input = inPipe[0];
        if (input < 0) {
            input = open("/dev/null", O_RDONLY);
            if (input < 0) ChildFail("/dev/null");
        }
        if (dup2(input, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) {
            ChildFail("dup2");
        }
        execve(program.c_str(), exec.Argv(), exec.Envp());
        ChildFail(program.c_str());
    }

    // The parent must give up the child's ends: while it held a write end itself, read would never
    // report the end of the output.
    CloseFd(inPipe[0]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    int toChild = inPipe[1];
    int fromOut = outPipe[0];
    int fromErr = errPipe[0];
    const std::string input = options.Stdin.value_or("");
    std::size_t written = 0;
    if (toChild >= 0) {
        // A blocking write of more than the pipe holds could stall here while the child stalls on
        // its own full output pipe.
        fcntl(toChild, F_SETFL, fcntl(toChild, F_GETFL) | O_NONBLOCK);
        // An empty Stdin gives the child an immediate end of input.
        if (input.empty()) CloseFd(toChild);
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(options.TimeoutMs);
    int status = 0;
    bool reaped = false;
    std::optional<Clock::time_point> drainUntil;  // set once the child itself has ended
    char buffer[65536];
    while (fromOut >= 0 || fromErr >= 0) {
        const auto now = Clock::now();
        if (now >= deadline) {
            // If the child has already ended, the deadline only cuts the draining short and the
            // run does not count as timed out.
            result.TimedOut = !reaped;
            break;
        }
        // Something the child left running may hold the pipes open; give it a moment only.
        if (drainUntil && now >= *drainUntil) break;
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            drainUntil = now + std::chrono::milliseconds(500);
        }
        pollfd fds[3];
        int count = 0;
        for (const int fd : {fromOut, fromErr}) {
            if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
        }
        if (toChild >= 0) fds[count++] = {toChild, POLLOUT, 0};
        // The 20 ms limit brings the loop back to the checks for the child's end and the deadline
        // even when no pipe has news.
        const int ready = poll(fds, static_cast<nfds_t>(count), 20);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            const int fd = fds[i].fd;
            if (fd == toChild) {
                const ssize_t n = write(fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A write may take only part of the input, so the count carries over to the next
                // round. The pipe is closed when all is written or the child no longer reads.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    CloseFd(toChild);
                }
                continue;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (fd == fromOut ? result.Out : result.Err)
                    .append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                CloseFd(fd == fromOut ? fromOut : fromErr);
            }
        }
    }
    CloseFd(toChild);
    CloseFd(fromOut);
    CloseFd(fromErr);

    // Reached with the child still running when it closed both outputs early or when the deadline
    // broke the loop above; in the latter case a child still alive is killed here on the first
    // pass.
    while (!reaped) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            reaped = true;
        } else if (done < 0 && errno != EINTR) {
            break;
        } else if (Clock::now() >= deadline) {
            result.TimedOut = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            reaped = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    kill(-pid, SIGKILL);  // whatever the child left behind in its session
    // After a timeout ExitCode stays -1 and Signal 0, so our own SIGKILL is not reported as the
    // child's fate.
    if (!result.TimedOut) DecodeStatus(status, result);
    return result;
}

}  // namespace tess::test
