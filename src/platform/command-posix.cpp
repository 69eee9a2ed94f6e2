// The command interpreter on a POSIX host. The only command the tool runs is the link
// command, whose text is in LINK's syntax: ";" ends the libraries field and "\" separates
// directories. A shell would take the first for a command separator and the second for an
// escape, so without COMSPEC no shell is involved: the text is taken apart here the way
// COMMAND.COM takes it apart, and the program is started directly.
#include "platform/command-posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_command.h"
#include "platform/dos_errors.h"
#include "platform/dos_text.h"
#include "platform/names-posix.h"
#include "platform/platform.h"
#include "platform/signals-posix.h"

extern char** environ;

namespace tess {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// On a case-folding file system stat() would find "link" for "LINK"; the name must be an
// entry of its own.
bool DirectoryHoldsExactly(const std::string& directory, const std::string& name) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (name == entry->d_name) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The host path of the program, or "" when there is none. A bare name is looked for in the
// PATH directories only: unlike DOS, not in the current directory first, and an empty PATH
// entry (which a POSIX shell reads as the current directory) is passed over for the same
// reason. A name with a directory in it is taken as a DOS name.
std::string FindProgram(const std::string& name) {
    if (name.find_first_of("\\/:") != std::string::npos) {
        const posix::HostName host = posix::MapDosName(name);
        return host.Failure == nullptr && IsExecutableFile(host.Path) ? host.Path : "";
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string directory(rest.substr(0, colon));
        if (!directory.empty()) {
            const std::string candidate = directory + "/" + name;
            if (IsExecutableFile(candidate) && DirectoryHoldsExactly(directory, name)) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return "";
}

// DOS tells a missing directory from a missing file.
const char* DosTextOf(int error, const std::string& path) {
    if (error == ENOENT) {
        const std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat info;
            if (stat(path.substr(0, slash).c_str(), &info) != 0) return "Path not found";
        }
        return "File not found";
    }
    return DosErrorText(error, ErrorUse::Command);
}

// What a child that did not get as far as the program tells its parent.
enum Stage : int { kStageInput = 1, kStageOutput = 2, kStageExec = 3 };
struct ChildReport {
    int Stage;
    int Error;
};

void ReportFromChild(int pipeFd, Stage stage) {
    const ChildReport report{stage, errno};
    // Nothing more can be done here when the write fails; the parent then sees a start.
    [[maybe_unused]] const ssize_t written = write(pipeFd, &report, sizeof report);
    _exit(127);
}

struct StartResult {
    bool Started = false;
    ChildReport Report{0, 0};
    CommandOutcome Outcome;
};

// Forks and execs. The redirections are opened in the child only, after the program was
// found, and an output file the child made is removed again when exec fails: a file then
// exists only when the program ran, which is how the caller learns whether it did. The
// close-on-exec pipe tells the parent whether exec succeeded.
StartResult Start(const std::string& program, const std::vector<std::string>& args,
                  const HostRedirection& input, const HostRedirection& output,
                  SourceLocation where) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) throw HostFailure(DosTextOf(errno, ""), where);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // Our buffered console text must reach the screen before the program's own.
    std::fflush(nullptr);
    sigset_t mask;
    PosixBlockSignals(&mask);
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        PosixRestoreSignals(&mask);
        close(fds[0]);
        close(fds[1]);
        throw HostFailure(DosTextOf(error, ""), where);
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. A signal that came since the fork
        // waits until the handlers of the tool are gone.
        PosixDefaultSignals();
        PosixRestoreSignals(&mask);
        close(fds[0]);
        if (!input.Path.empty()) {
            const int fd = open(input.Path.c_str(), O_RDONLY);
            if (fd < 0) ReportFromChild(fds[1], kStageInput);
            dup2(fd, 0);
            close(fd);
        }
        bool removeOnFailure = false;
        if (output.Path == "/dev/null") {
            const int fd = open(output.Path.c_str(), O_WRONLY);
            if (fd < 0) ReportFromChild(fds[1], kStageOutput);
            dup2(fd, 1);
            close(fd);
        } else if (!output.Path.empty()) {
            // ">" replaces the file: the old one goes and a new one, owner-only, is made in its
            // place; neither a link nor a file someone else holds open is ever written
            // through. ">>" appends to a file, never through a link.
            int fd = -1;
            if (output.Append) {
                fd = open(output.Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW,
                          0600);
                if (fd >= 0) {
                    removeOnFailure = true;
                } else if (errno == EEXIST) {
                    fd = open(output.Path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW);
                }
            } else {
                struct stat old;
                if (lstat(output.Path.c_str(), &old) == 0 &&
                    (S_ISREG(old.st_mode) || S_ISLNK(old.st_mode))) {
                    unlink(output.Path.c_str());
                }
                fd = open(output.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
                removeOnFailure = fd >= 0;
            }
            if (fd < 0) ReportFromChild(fds[1], kStageOutput);
            dup2(fd, 1);
            close(fd);
        }
        // The tool ignores SIGXFSZ for itself; the program gets the default back.
        signal(SIGXFSZ, SIG_DFL);
        execve(program.c_str(), argv.data(), environ);
        const int error = errno;
        if (removeOnFailure) unlink(output.Path.c_str());
        errno = error;
        ReportFromChild(fds[1], kStageExec);
    }
    PosixRestoreSignals(&mask);
    close(fds[1]);
    // A Break at the terminal reaches the program by itself; one sent to the tool alone, and
    // a termination signal, are passed on. Either way the wait goes on until it has ended.
    // A signal may come at any moment, also before the first wait: the flags are looked at
    // before every wait, and the wait wakes on the byte the handlers write.
    bool breakPassed = false;
    int terminationPassed = 0;
    int status = 0;
    const auto passSignals = [&] {
        if (!breakPassed && PosixBreakPending()) {
            breakPassed = true;
            kill(pid, SIGINT);
        }
        if (const int signalNumber = PosixTerminationPending();
            signalNumber != 0 && terminationPassed == 0) {
            terminationPassed = signalNumber;
            // SIGPIPE means our own output is gone, not the program's: it is asked to end.
            kill(pid, signalNumber == SIGPIPE ? SIGTERM : signalNumber);
        }
    };
    // Until exec has happened or failed. A child stuck before it (an open or an exec that
    // hangs) gets the signal as the program would, and its end closes the pipe.
    StartResult result;
    ChildReport report{0, 0};
    ssize_t got = 0;
    for (;;) {
        passSignals();
        pollfd ready[2] = {{fds[0], POLLIN, 0}, {PosixWakeFd(), POLLIN, 0}};
        const bool passedOn = breakPassed || terminationPassed != 0;
        const nfds_t count = passedOn || ready[1].fd < 0 ? 1 : 2;
        if (poll(ready, count, -1) < 0 && errno != EINTR) {
            ready[0].revents = POLLIN;  // poll failed: the read waits by itself
        }
        if (count == 2 && (ready[1].revents & POLLIN) && !(ready[0].revents & POLLIN) &&
            !PosixBreakPending() && PosixTerminationPending() == 0) {
            char sink[64];
            while (read(ready[1].fd, sink, sizeof sink) > 0) {}  // a stale byte (SIGCHLD)
        }
        if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        got = read(fds[0], &report, sizeof report);
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    close(fds[0]);
    result.Report = report;
    result.Started = got != static_cast<ssize_t>(sizeof report);
    for (;;) {
        passSignals();
        const bool passedOn = breakPassed || terminationPassed != 0;
        // Once a signal is passed on the wake-up byte stays unread: a plain wait then.
        const pid_t ended = waitpid(pid, &status, passedOn ? 0 : WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        if (ended == 0) {
            pollfd wake{PosixWakeFd(), POLLIN, 0};
            if (poll(&wake, wake.fd >= 0 ? 1 : 0, 100) > 0 && (wake.revents & POLLIN)) {
                // A byte with no signal behind it (the handlers set the flag first) is stale.
                if (!PosixBreakPending() && PosixTerminationPending() == 0) {
                    char sink[64];
                    while (read(wake.fd, sink, sizeof sink) > 0) {}
                }
            }
        }
    }
    // The program may have made, renamed or removed any file: names are listed afresh.
    posix::ForgetListings();
    result.Outcome.Started = result.Started;
    result.Outcome.Program = program;
    if (WIFSIGNALED(status)) {
        result.Outcome.Signaled = true;
        result.Outcome.Code = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.Outcome.Code = WEXITSTATUS(status);
    }
    return result;
}

CommandOutcome RunThroughComspec(const std::string& comspec, std::string_view command,
                                 SourceLocation where) {
    const std::string program = comspec.find('/') != std::string::npos
                                    ? (IsExecutableFile(comspec) ? comspec : "")
                                    : FindProgram(comspec);
    // Without its interpreter the command cannot be run at all: that is the user's setting
    // at fault, not a missing LINK.
    if (program.empty()) throw HostFailure("File not found", where);
    const StartResult result = Start(program, {comspec, "/C", std::string(command)}, {}, {}, where);
    if (!result.Started) {
        throw HostFailure(result.Report.Error == ENOMEM ? "Out of memory" : "File not found",
                          where);
    }
    return result.Outcome;
}

}  // namespace

CommandOutcome PosixRunCommand(std::string_view command, SourceLocation where) {
    if (const char* comspec = std::getenv("COMSPEC"); comspec != nullptr && *comspec != '\0') {
        return RunThroughComspec(comspec, command, where);
    }
    const ParsedCommand parsed = ParseCommand(command, where);
    if (parsed.Words.empty()) return {};
    const std::string program = FindProgram(parsed.Words.front());
    // A program that is not there is no failure of ours: its output file is missing, and the
    // caller tells the user what that means.
    if (program.empty()) return {};
    const HostRedirection input =
        MapRedirection(parsed.Input, "/dev/null", posix::MapDosName, where);
    const HostRedirection output =
        MapRedirection(parsed.Output, "/dev/null", posix::MapDosName, where);
    const StartResult result = Start(program, parsed.Words, input, output, where);
    if (result.Started) return result.Outcome;
    switch (result.Report.Stage) {
        case kStageInput: throw HostFailure(DosTextOf(result.Report.Error, input.Path), where);
        case kStageOutput: throw HostFailure(DosTextOf(result.Report.Error, output.Path), where);
        default:
            // Found but not startable (not a program for this host, say): as good as missing.
            if (result.Report.Error == ENOMEM) throw HostFailure("Out of memory", where);
            return {};
    }
}

}  // namespace tess
