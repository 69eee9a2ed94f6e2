/*
 * Starts a program as a child process, gathers its standard output through a pipe and reports how
 * it ended, for tests that judge it from outside. RunBridge does the work in one order:
 * environment and arguments are built, the child is forked, the output is read, then the child is
 * reaped and the helper threads are joined. RunAtOnce runs several such calls side by side.
 * ProcessUnder and WaitFor let a test watch /proc for processes that linger, and TempDir gives it
 * a directory to run in.
 */
#include "run_bridge.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace bridgetest {

namespace {

// The "=" belongs to each name, so LIB=x matches but LIBPATH=x does not; TESSARON_ is a bare
// prefix and takes in every variable that begins with it.
bool IsBridgeSetting(std::string_view entry) {
    for (const char* name : {"LIB=", "TMPDIR=", "TMP=", "INCLUDE=", "COMSPEC="})
        if (entry.starts_with(name)) return true;
    return entry.starts_with("TESSARON_");
}

}  // namespace

Outcome RunBridge(const Invocation& run) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (!IsBridgeSetting(*e)) env_strings.emplace_back(*e);
    for (const auto& [name, value] : run.env) {
        const std::string prefix = name + "=";
        // Erasing before adding keeps one entry per name, and is the whole job when the value is
        // nullopt.
        std::erase_if(env_strings,
                      [&prefix](const std::string& s) { return s.starts_with(prefix); });
        if (value) env_strings.push_back(name + "=" + *value);
    }
    // These pointers reach into env_strings, which must not change from here on. All of this is
    // built before fork, since a child forked from a threaded process should not allocate.
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = run.program;
    std::vector<std::string> arg_strings = run.args;
    std::vector<char*> argv{program.data()};
    for (std::string& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string cwd = run.cwd.string();

    int out[2];
    // Close-on-exec keeps children forked by other threads from holding this write end, which
    // would delay end of file here. The copy dup2 makes on descriptor 1 loses the flag and
    // survives execve.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        // Reached past only when chdir or execve fails, so code 126 can mean the program never
        // ran.
        if (::chdir(cwd.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
        ::_exit(126);
    }
    ::close(out[1]);
    std::thread stopper;
    if (run.signal_after_ms > 0)
        stopper = std::thread([pid, ms = run.signal_after_ms, sig = run.signal] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::kill(pid, sig);
        });
    std::thread watcher;
    if (run.during) watcher = std::thread([pid, &run] { run.during(static_cast<int>(pid)); });
    Outcome outcome;
    char buffer[4096];
    ssize_t got;
    // The limit is tested between reads, so output can pass it: with 5000, two full reads leave
    // 8192 bytes.
    while ((run.close_after_bytes == 0 || outcome.out.size() < run.close_after_bytes) &&
           (got = ::read(out[0], buffer, sizeof buffer)) > 0)
        outcome.out.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (stopper.joinable()) stopper.join();
    if (watcher.joinable()) watcher.join();
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::vector<Outcome> RunAtOnce(const std::vector<Invocation>& runs) {
    std::vector<std::future<Outcome>> pending;
    for (const Invocation& run : runs)
        pending.push_back(std::async(std::launch::async, [&run] { return RunBridge(run); }));
    std::vector<Outcome> outcomes;
    // Collected in the order of the runs, whichever ends first; get() rethrows what a run threw.
    for (auto& p : pending) outcomes.push_back(p.get());
    return outcomes;
}

bool ProcessUnder(const fs::path& dir) {
    const std::string prefix = dir.string();
    auto under = [&prefix](const std::string& path) {
        // The added "/" keeps /tmp/a from matching /tmp/ab.
        return path == prefix || path.starts_with(prefix + "/");
    };
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        // A link that cannot be read gives an empty path, which does not match, so the scan goes
        // on.
        if (under(fs::read_symlink(it->path() / "cwd", link_ec).string())) return true;
        // Read by hand: a process that ends meanwhile makes read() fail, which
        // a stream would throw for.
        std::string cmdline;
        int fd = ::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
                cmdline.append(buffer, static_cast<size_t>(got));
            ::close(fd);
        }
        if (cmdline.find(prefix) != std::string::npos) return true;
    }
    return false;
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // Asked once more at the deadline, so a change during the last sleep still counts.
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TempDir::TempDir() {
    std::string pattern = "/tmp/bridge-test.XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace bridgetest
