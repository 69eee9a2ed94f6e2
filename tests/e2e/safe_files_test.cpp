// What the real binary does to files it did not make and must not spoil: every case plants
// a victim (an old output, an input, a link's target, a file of another run) where a careless
// run would write, and checks the victim byte for byte afterwards, with the run's verdict.
// Runs that must be signalled, limited or made unprivileged are started here with fork and
// exec, their output going to files (no terminal, as through a pipe).
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "platform/child_process.h"

// Checks a command-line program by what it does to the file system. A case fills a directory, sets
// the environment in env_ and runs the binary, either to its end through RunTessaron or
// test::RunTool, or held as a Spawned that can be signalled and watched. Both ways give a
// ToolResult, which is compared with the expected exit code, signal and text, next to the bytes,
// modes and owners of the planted files. The LINK that the run starts is steered by STANDIN_
// variables, and the link-*.txt files it leaves show whether it started and what it was given.
// Cases that act in the middle of a run usually poll first for proof that it has got that far.
// Cases that need a second user or a mount skip themselves unless they run as root.
extern char** environ;

namespace tess::e2e {
namespace {

namespace fs = std::filesystem;
using test::HostFileExists;
using test::ReadFile;
using test::ToolResult;
using test::WriteFile;
using Clock = std::chrono::steady_clock;

// --- helpers --------------------------------------------------------------------------

constexpr char kProg[] = "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\nSUB Unused\r\nEND SUB\r\n";
// 79 blanks and a line end, 80 characters in all. The expected screens of runs whose library was
// not built have it right after the bell, so a change of width here changes several expectations
// at once.
const std::string kBlankRow = std::string(79, ' ') + "\n";

// The effective user id decides, because chown, mknod, mount and the change to another user are
// judged by it. Cases that need one of these skip when this is false, so a run of the tests
// without root shows skips and not failures.
bool IsRoot() { return geteuid() == 0; }

// Calls ready() at least once, even with a timeout of 0, and once more after the last sleep, so a
// condition that becomes true during that sleep still counts. The callback may have effects:
// Spawned::Wait passes one that reaps the process, and another case stores the offset it read.
bool PollUntil(const std::function<bool()>& ready, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready()) {
        // The deadline is looked at only after ready() has said no, so a late success is still a
        // success. Clock is steady_clock, which a change of the system time does not move.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every ".tessaron-" file under the tree: an output written aside and never renamed in.
std::vector<std::string> LeftTemporaries(const std::string& root) {
    // The walk goes into subdirectories, so a file left in a TMP directory under the root is found
    // too. It uses the forms that report through ec: an error ends the walk and returns what was
    // found up to then, and a root that cannot be opened gives an empty list.
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // rfind with position 0 can match only at the start, which makes this a test of the
        // prefix: ".tessaron-Ab12Cd" is taken, "x.tessaron-1" is not.
        if (it->path().filename().string().rfind(".tessaron-", 0) == 0) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// Anything at the name, a dangling link included.
bool Present(const std::string& path) {
    struct stat info {};
    // lstat looks at the name itself. stat would follow a link and report a dangling one as
    // absent, and then a link the run failed to remove would pass for a clean ending.
    return lstat(path.c_str(), &info) == 0;
}

bool IsSymlink(const std::string& path) {
    struct stat info {};
    // The && matters: when lstat fails, info is still all zero and its type says nothing about the
    // name.
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

unsigned ModeBits(const std::string& path) {
    struct stat info {};
    // 0 stands for "nothing there" as well as for a file without permissions. The modes expected
    // in the cases are not 0, so a missing file fails the comparison.
    if (lstat(path.c_str(), &info) != 0) return 0;
    // 07777 keeps the set-id and sticky bits beside the nine permission bits, so a bit that
    // appeared or vanished there is noticed as well.
    return info.st_mode & 07777;
}

// The processes whose current directory is this one: a LINK that outlived the run.
std::vector<int> ProcessesIn(const std::string& dir) {
    std::vector<int> pids;
    // The cwd links under /proc show resolved paths, so the directory must be resolved too, or a
    // temporary directory reached through a link would never compare equal. canonical throws when
    // the directory is not there.
    const fs::path wanted = fs::canonical(dir);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only names made of digits are processes; /proc also holds entries such as "meminfo", on
        // which stoi below would throw.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code cwdError;
        // A process may end between the listing and this look, and another user's link may be
        // unreadable. Both show as cwdError, and the process is then left out rather than ending
        // the scan.
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", cwdError);
        const int pid = std::stoi(name);
        if (!cwdError && cwd == wanted && pid != getpid()) pids.push_back(pid);
    }
    return pids;
}

// The offset at which the process reads the file, -1 when it has no descriptor of it.
long ReadOffset(int pid, const std::string& file) {
    // The links under fd show the resolved path of the open file, so the name is resolved before
    // it is compared with them.
    const std::string target = fs::canonical(file).string();
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
        std::error_code linkError;
        // A descriptor closed in the meantime gives an empty path here, which cannot equal the
        // target, so linkError needs no look of its own.
        if (fs::read_symlink(entry.path(), linkError).string() != target) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                           entry.path().filename().string());
        std::string key;
        long pos = -1;
        // The first line of an fdinfo file has the form "pos: 262144": the word goes to key, the
        // number to pos. If the file is gone by now, the first read fails, the second does
        // nothing, and pos stays -1. The first descriptor found for the file is the one that
        // counts.
        info >> key >> pos;
        return pos;
    }
    return -1;
}

// The CPU time the process has used so far, in clock ticks.
long CpuTicks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The whole line is read before it is taken apart, because the program's name in it may hold
    // blanks and would upset a word-by-word read from the start.
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name stands in parentheses and may itself contain ")", so the last one is the end of it.
    // In "42 (a) b) S 1 ..." the text from close + 2 is "S 1 ...", whose first word is field 3. An
    // empty text, from a process that is gone, has no ")" and gives -1.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long user = 0;
    long system = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    // User and system time are added, because a loop around poll or read spends much of its time
    // in the kernel and would look idle by user time alone.
    return user + system;
}

// LINK has recorded its arguments (the file is made before its bytes are in it).
bool LinkStarted(const std::string& dir) { return !ReadIfThere(dir + "/link-args.txt").empty(); }

// The process is blocked waiting for a child of its own.
bool WaitingForChild(int pid) {
    // The kernel names here the function in which the process sleeps, and shows 0 while it is not
    // asleep in one. A single look can therefore miss a process between two sleeps, which is why
    // the caller polls this.
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    // In the wait for LINK: wait4() itself, or the poll between its looks.
    return std::getline(wchan, where) &&
           (where == "do_wait" || where.find("poll") != std::string::npos);
}

// The failure report without a terminal: "\n<message> in module <M> at address <A>\n",
// then our detail line. Message and detail are "" when the text is not of that form.
struct Report {
    // What stands before " in module " in the report's first line, for example "Disk full".
    std::string Message;
    // Everything after the first line, without the final newline. It may hold a newline of its
    // own: the read-only object module has a detail of two lines.
    std::string Detail;
};

// "\nDisk full in module M at address A\ncannot write MANY.UNR\n" gives the message "Disk full"
// and the detail "cannot write MANY.UNR". On text of another form both stay empty, so the caller's
// comparison fails and prints the raw text instead of a piece cut at the wrong place.
Report ParseReport(const std::string& err) {
    Report report;
    if (err.size() < 2 || err[0] != '\n' || err.back() != '\n') return report;
    // Always found: the text has at least two bytes and ends in a newline, so a newline exists at
    // index 1 or later.
    const std::size_t end = err.find('\n', 1);
    const std::string first = err.substr(1, end - 1);
    // " at address " is looked for only behind " in module ", so a text with the two in the other
    // order is not taken for a report.
    const std::size_t in = first.find(" in module ");
    if (in == std::string::npos || first.find(" at address ", in) == std::string::npos) {
        return report;
    }
    report.Message = first.substr(0, in);
    // From behind the first line up to the last newline, which is left out: the length is size -
    // (end + 1) - 1. When the text has only the one line, end + 1 is the size of the text and the
    // detail is empty.
    report.Detail = err.substr(end + 1, err.size() - end - 2);
    return report;
}

// A run of the binary started in the background, for what RunTool cannot do: signal it while
// it runs, limit it, or run it as nobody. It has a session of its own, like RunTool's child;
// standard output and error go to files.
struct SpawnOptions {
    // The arguments after the program's name. The command tail is passed as one element, such as
    // "X.LST,PROG.QLB;".
    std::vector<std::string> Args;
    // The run changes into it before the limits and the change of user are applied. Left empty,
    // the run stays in the directory of the test process.
    std::string Directory;
    std::map<std::string, std::optional<std::string>> Env;
    std::string Program;  // "" is the binary under test
    // A negative value leaves the limit alone, as it does for the other two limits; 0 would be a
    // real limit. The value is set as soft and hard limit together, so a run without privileges
    // cannot raise it again. It counts for the files that capture standard output and error as
    // well, so what the run prints must fit in it.
    long FileSizeLimit = -1;
    long OpenFilesLimit = -1;
    bool AsNobody = false;      // as `setpriv --reuid=nobody --regid=nogroup --clear-groups`
    bool CloseOutputs = false;  // started as with `>&- 2>&-`
    bool OutputToPipe = false;  // standard output a pipe of 4 KiB that nobody reads
    long CoreLimit = -1;
    // Always applied, so the modes a case expects do not depend on the umask of whoever starts the
    // tests.
    mode_t Umask = 022;
};

// What a run as nobody executes, copied where nobody can reach it: the checkout, and so the
// build, may lie in a directory that nobody cannot enter (a clone under /root, mode 0700).
struct ReachableCopies {
    std::string Tessaron;
    std::string StandinDir;
};

// The copies are made once, at the first run as nobody, and shared by the later ones. dir is
// declared before copies because the lambda uses it, and statics are destroyed in reverse order,
// so the directory outlives the paths that point into it.
const ReachableCopies& CopiesForNobody() {
    static const test::TempDir dir(false);
    static const ReachableCopies copies = [] {
        ReachableCopies made{dir / "tessaron", dir / "standin"};
        test::MakeDirs(made.StandinDir);
        // 0755 lets other users enter and read these directories but not write in them. chmod sets
        // exactly this mode, whatever the umask is.
        for (const std::string& directory : {dir.Path(), made.StandinDir}) {
            chmod(directory.c_str(), 0755);
        }
        fs::copy_file(test::TessaronBinary(), made.Tessaron);
        // The copy must be called LINK: a run as nobody gets this directory as its PATH and finds
        // the linker there by that name.
        fs::copy_file(StandinPath(), made.StandinDir + "/LINK");
        for (const std::string& program : {made.Tessaron, made.StandinDir + "/LINK"}) {
            chmod(program.c_str(), 0755);
        }
        return made;
    }();
    return copies;
}

// One background process and the files that hold its output. The constructor forks and returns at
// once; Running and Wait collect the status, and the destructor ends what is left. The process
// leads a session, and so a process group, of its own: pid_ names the run alone and -pid_ the run
// together with the LINK it started.
class Spawned {
public:
    // Everything that needs memory, such as the paths, the argument list and the environment, is
    // made before fork. The child then makes system calls only, because after a fork from a
    // process with several threads the allocator may be left locked.
    explicit Spawned(const SpawnOptions& options) {
        std::string program = options.Program.empty() ? test::TessaronBinary() : options.Program;
        std::map<std::string, std::optional<std::string>> env = options.Env;
        if (options.AsNobody) {
            // The first call makes the copies, which needs the rights of the test process, so it
            // happens here and not in the child.
            const ReachableCopies& copies = CopiesForNobody();
            if (options.Program.empty()) program = copies.Tessaron;
            // Only a PATH that still names the usual LINK directory is changed to the copy. A case
            // that has put a LINK of its own on the PATH keeps it.
            if (env["PATH"] == StandinDir()) env["PATH"] = copies.StandinDir;
        }
        // Holds the argument and environment arrays that execve reads in the child, so it must be
        // complete before fork.
        test::ChildExec exec(program, options.Args, env);
        outPath_ = capture_ / "out";
        errPath_ = capture_ / "err";
        chmod(capture_.Path().c_str(), 0755);
        int pipeFds[2] = {-1, -1};
        if (options.OutputToPipe) {
            if (pipe(pipeFds) != 0) return;
            fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);  // one page: a short report fills it
        }

        pid_ = fork();
        if (pid_ != 0) {
            // The parent gives up the write end, so the run is the only writer. It keeps the read
            // end open without reading it: if that were closed, a write would end in SIGPIPE or an
            // error, where the case wants a run that blocks on a full pipe.
            if (options.OutputToPipe) {
                close(pipeFds[1]);
                pipeRead_ = pipeFds[0];
            }
            return;
        }
        // The child: only what exec needs.
        setsid();
        // The signal mask survives exec. If the thread that forks had a signal blocked, the run
        // would inherit that and never see the signal a case sends.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec, and shells start background jobs with
        // SIGINT and SIGQUIT ignored. Setting the defaults makes the run begin as one started by
        // hand, and the verdicts on how it ends depend on that.
        for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ}) {
            signal(sig, SIG_DFL);
        }
        const int in = open("/dev/null", O_RDONLY);
        // Opened while the child still has the rights and limits of the test process: a run as
        // nobody need not be able to create files in the capture directory, and a low limit on
        // open files does not count here yet.
        const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // For OutputToPipe standard output becomes the pipe, and the file out is made but stays
        // empty, so ToolResult::Out says nothing about such a run.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 ||
            dup2(options.OutputToPipe ? pipeFds[1] : out, 1) < 0 || dup2(err, 2) < 0) {
            // The child's own failures have codes of their own: 125 for the descriptors, 126 for
            // the directory, 124 for the change of user, 127 for exec. The cases expect 0, 1, 2 or
            // 255 of the run, so a broken setup is not mistaken for a verdict.
            _exit(125);
        }
        // Closed only after dup2 has put files there, so 1 and 2 are free when the program starts
        // and the next files it opens would get those numbers.
        if (options.CloseOutputs) {
            close(1);
            close(2);
        }
        // Nothing of the test process may count against a limit on open files.
        close_range(3, ~0U, 0);
        // Before the change of user, so that a run as nobody can start in a directory whose
        // parents nobody could not walk through.
        if (!options.Directory.empty() && chdir(options.Directory.c_str()) != 0) _exit(126);
        umask(options.Umask);
        if (options.FileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.FileSizeLimit),
                               static_cast<rlim_t>(options.FileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The result of setrlimit is not looked at. The case about core dumps reads the limit that
        // really holds from /proc before it expects a dump.
        if (options.CoreLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.CoreLimit),
                               static_cast<rlim_t>(options.CoreLimit)};
            setrlimit(RLIMIT_CORE, &limit);
        }
        // The limit is one more than the highest number allowed. With 0, 1 and 2 taken, a limit of
        // 4 leaves room for just one more open file, number 3, and the program loader needs one
        // too.
        if (options.OpenFilesLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.OpenFilesLimit),
                               static_cast<rlim_t>(options.OpenFilesLimit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // The order is needed: groups first, then the group id, then the user id, since after
        // setresuid the process may no longer change the other two. Setting the real, effective
        // and saved ids together leaves no way back to root. It comes after the limits and chdir,
        // which may need root's rights.
        if (options.AsNobody &&
            (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
             setresuid(65534, 65534, 65534) != 0)) {
            _exit(124);
        }
        execve(program.c_str(), exec.Argv(), exec.Envp());
        _exit(127);
    }
    // Kills whatever is left in the run's session, a LINK that outlived it included.
    ~Spawned() {
        // Done before the early return, so the descriptor is given back whatever became of the
        // process.
        if (pipeRead_ >= 0) close(pipeRead_);
        // Without this, a pid_ of -1 would turn the kill below into one aimed at process 1.
        if (pid_ <= 0) return;
        // The negative number addresses the process group. It is sent even when the run itself has
        // been reaped, because a LINK that outlived it is still in that group.
        kill(-pid_, SIGKILL);
        // A process can be waited for once only. After Running or Wait has done so, its number may
        // already belong to a stranger.
        if (!reaped_) waitpid(pid_, nullptr, 0);
    }
    // Two copies would kill and reap the same process and close the same pipe end twice.
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    int Pid() const { return pid_; }
    // Goes to the run alone, not to its LINK. Cases that test whether the run passes a signal on
    // must use this; those that imitate Ctrl-C at a terminal use kill with the negative pid, which
    // reaches both.
    void Signal(int sig) const { kill(pid_, sig); }
    // Not a mere question: the call that finds the process ended also reaps it and keeps its
    // status in status_ for Wait and CoreDumped. Later calls answer from reaped_ without touching
    // the pid.
    bool Running() {
        if (reaped_) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        return !reaped_;
    }
    // May return half a line while the run is still writing. Callers therefore poll until the text
    // equals the whole line they expect.
    std::string ErrSoFar() const { return ReadIfThere(errPath_); }
    // The bytes waiting in an OutputToPipe run's standard output.
    int PipeHolds() const {
        int bytes = 0;
        // FIONREAD tells how many bytes lie unread without taking them out, so looking makes no
        // room for the blocked writer. -1 means that the run has no such pipe or that the question
        // failed.
        return pipeRead_ >= 0 && ioctl(pipeRead_, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    // After Wait: whether the signal that ended the run left a core dump.
    bool CoreDumped() const { return reaped_ && WIFSIGNALED(status_) && WCOREDUMP(status_); }

    // Works also after Running has already seen the end, since the stored status is used. When the
    // time is up, the whole group is killed and reaped, so the caller gets a result with TimedOut
    // set and no process is left in the way of the next case.
    ToolResult Wait(int timeoutMs = 20000) {
        ToolResult result;
        if (!PollUntil([&] { return !Running(); }, timeoutMs)) {
            result.TimedOut = true;
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        } else if (WIFEXITED(status_)) {
            // Exactly one of ExitCode and Signal is filled for a run that ended by itself. The
            // cases compare Signal first, because an exit code means nothing for a run ended by a
            // signal.
            result.ExitCode = WEXITSTATUS(status_);
        } else if (WIFSIGNALED(status_)) {
            result.Signal = WTERMSIG(status_);
        }
        // Read after the end of the run, when its last lines are in the files. In the polling loop
        // they could still be cut short.
        result.Out = ReadIfThere(outPath_);
        result.Err = ReadIfThere(errPath_);
        return result;
    }

private:
    // A directory apart from the run's, so the capture files do not turn up where a case lists or
    // searches the run's directory, nor on a disk that a case has filled.
    test::TempDir capture_{false};
    std::string outPath_;
    std::string errPath_;
    int pid_ = -1;
    // The raw status from waitpid, meaningful only once reaped_ is true.
    int status_ = 0;
    // Set by Running or by the time-out in Wait, and never cleared. It guards each later waitpid
    // on the same pid.
    bool reaped_ = false;
    int pipeRead_ = -1;  // the unread end of an OutputToPipe run's standard output
};

// Base of the cases here: a run directory with PROG.BAS in it, ways to start the binary on it, and
// the checks that nothing of the run was left behind. Derived fixtures add their own planted files
// and the row of a table.
class SafeFilesTest : public RunDirTest {
protected:
    SafeFilesTest() {
        // These variables start without a value in env_, and a case assigns the ones it needs. A
        // new variable that steers the run or its LINK belongs in this list too, or a setting in
        // the tester's environment could change the results.
        for (const char* name : {"STANDIN_SLEEP_MS", "STANDIN_LIBRARY", "STANDIN_SIGNAL",
                                 "TESSARON_LIBS", "TESSARON_SUPPORT_LIB"}) {
            env_[name] = std::nullopt;
        }
        WriteFile(Here("PROG.BAS"), kProg);
    }

    // Copies env_ as it is now. A later change to env_ does not reach the options, so variables
    // must be set before this is called, or else in options.Env, as the cases do that give two
    // runs different TMP directories.
    SpawnOptions Options(std::vector<std::string> args) const {
        SpawnOptions options;
        options.Args = std::move(args);
        options.Directory = dir_.Path();
        options.Env = env_;
        return options;
    }
    // For runs that need a limit, a umask or another user but no action while they run. The
    // Spawned is gone on return, so nothing of the run, its LINK included, is alive when the
    // caller looks at the files.
    ToolResult SpawnAndWait(const SpawnOptions& options) {
        Spawned run(options);
        return run.Wait();
    }

    // What an undisturbed run writes for the same inputs, in a directory of its own.
    std::map<std::string, std::string> NormalOutputs(
        const std::map<std::string, std::string>& inputs, const std::string& tail,
        const std::vector<std::string>& outputs) {
        // Away from the run directory, so neither the files planted by the case nor its outputs
        // can influence the run that serves as the yardstick.
        test::TempDir other(false);
        // The link command names these two libraries, so the new directory gets them as well. They
        // are empty here because only the run's own outputs are compared.
        WriteFile(other / "ZED7.LIB", "");
        WriteFile(other / "QBXQLB.LIB", "");
        for (const auto& [name, bytes] : inputs) WriteFile(other / name, bytes);
        test::ToolOptions options;
        options.Args = {tail};
        options.Directory = other.Path();
        options.Env = env_;
        // No wait in LINK, and no TMP: without it the object module is written to the current
        // directory. Callers therefore ask for "External.obj" even when their own run had it under
        // T.
        options.Env["STANDIN_SLEEP_MS"] = std::nullopt;
        options.Env["TMP"] = std::nullopt;
        const ToolResult result = test::RunTool(options);
        // EXPECT and not ASSERT, because gtest allows ASSERT only in functions that return
        // nothing. After a failure the map is still filled, and the caller's comparison may fail
        // as well.
        EXPECT_EQ(result.ExitCode, 0) << "the undisturbed run: " << result.Summary();
        std::map<std::string, std::string> written;
        for (const std::string& name : outputs) written[name] = ReadIfThere(other / name);
        return written;
    }

    void ExpectNoTemporaries() {
        EXPECT_EQ(LeftTemporaries(dir_.Path()), std::vector<std::string>{});
    }
    // The response file lies in the TMP directory when there is one, hence the parameter: a case
    // with such a run passes tmp + "/Kelvorin.rsp". Present is used and not a test for files, so a
    // link left at either name counts as a leftover too.
    void ExpectNoTransients(const std::string& responseFile = "Kelvorin.rsp") {
        EXPECT_FALSE(Present(Here("LinkErr$.Tmp")));
        EXPECT_FALSE(Present(Here(responseFile)));
        ExpectNoTemporaries();
    }
    // Makes the directory (and so the run) open to nobody.
    void OpenToAll(const std::string& dir, mode_t mode = 0777) {
        // chmod and not a mode given at creation, which the umask would cut down. An ASSERT in a
        // helper returns from the helper only: the failure is recorded, but the calling case goes
        // on.
        ASSERT_EQ(chmod(dir.c_str(), mode), 0) << std::strerror(errno);
    }
    // Makes the directory nobody's own, written by nobody else: where a run as nobody may
    // have LINK make its library.
    void GiveToNobody(const std::string& dir) {
        // 0755 matters as much as the owner. The run refuses to have LINK make a library in a
        // directory where others may write, so a case as nobody that is meant to reach that point
        // cannot use a directory of mode 0777.
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0) << std::strerror(errno);
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << std::strerror(errno);
    }
};

// An object-file word of exactly this many characters; with X.LST and PROG.QLB, 39 makes the
// direct command 127 characters long, so that the response file is used.
std::string Obj(std::size_t length) { return std::string(length - 4, 'Q') + ".OBJ"; }
// A run with this tail needs X.LST, which TransientTest writes; the two object files are only
// named and are not made. The expected link-rsp.bin repeats the same words, so both must change
// together.
const std::string kResponseTail = "X.LST A.OBJ " + Obj(39) + ",PROG.QLB;";

// --- 1. outputs: a link is replaced, anything but a file refused, modes kept -------------

enum class Thing { Symlink, DanglingSymlink, Directory, Fifo, Device };

// One thing planted at one output name. Detail does double duty: it is the expected text and also
// the switch between the two halves of the test body.
struct OutputNameCase {
    const char* Name;
    std::string Output;  // host path of the output in the run directory
    Thing What;
    std::string Detail;  // of the failure report; "" when the run goes through
};

// gtest prints a parameter through this function when a case fails. Without it the bytes of the
// struct would be dumped. The other tables below have theirs for the same reason.
void PrintTo(const OutputNameCase& c, std::ostream* os) { *os << c.Name; }

class OutputNameTest : public SafeFilesTest,
                       public ::testing::WithParamInterface<OutputNameCase> {};

// Plants a link, directory, FIFO or device at the name of the report, the list file or the object
// module, then runs. A link has to be replaced by an ordinary file and its target left alone; the
// other kinds have to stop the run with a report and stay what they were.
TEST_P(OutputNameTest, NothingIsWrittenThroughOrIntoWhatStandsAtAnOutputName) {
    const OutputNameCase& c = GetParam();
    if (c.What == Thing::Device && !IsRoot()) GTEST_SKIP() << "mknod needs root";
    // With TMP set, the object module goes to a directory other than the report's and the list
    // file's, so a row can spoil it there and the message has to name T\External.obj.
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    const std::string victim = "victim bytes\r\n";
    WriteFile(Here("elsewhere/victim"), victim);
    const std::string at = Here(c.Output);
    // The name is still free at this point, so a failing call means a fault in the setup and ends
    // the case before the binary is run.
    switch (c.What) {
        case Thing::Symlink:
            ASSERT_EQ(symlink(Here("elsewhere/victim").c_str(), at.c_str()), 0);
            break;
        case Thing::DanglingSymlink:
            ASSERT_EQ(symlink(Here("elsewhere/nothing").c_str(), at.c_str()), 0);
            break;
        case Thing::Directory: test::MakeDirs(at); break;
        case Thing::Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
        case Thing::Device: ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0); break;
    }

    const ToolResult result = RunTessaron({"PROG;"});
    EXPECT_FALSE(result.TimedOut) << "the run hung on " << c.Output;
    // Checked in each row, also where the planted thing does not point to the victim: the bytes
    // must be the same in any event.
    EXPECT_EQ(ReadFile(Here("elsewhere/victim")), victim);
    // Opening a dangling link with O_CREAT makes the file it points to. That file appearing would
    // show that the run wrote through the link.
    EXPECT_FALSE(Present(Here("elsewhere/nothing"))) << "created through the link";
    if (c.Detail.empty()) {
        ASSERT_EQ(result.ExitCode, 0) << result.Summary();
        // Success alone is not enough: the link must be gone and a file with the normal bytes must
        // stand in its place. Without this look, ReadFile would follow a link that was still
        // there.
        EXPECT_FALSE(IsSymlink(at));
        const std::map<std::string, std::string> normal =
            NormalOutputs({{"PROG.BAS", kProg}}, "PROG;", {"PROG.UNR", "PROG.LST", "External.obj"});
        // The undisturbed run has no TMP, so its object module has the plain name. For
        // "T/External.obj" the bytes of "External.obj" are compared; the other outputs have the
        // same name in both.
        const std::string plain = c.Output == "T/External.obj" ? "External.obj" : c.Output;
        EXPECT_EQ(ReadFile(at), normal.at(plain));
    } else {
        EXPECT_EQ(result.ExitCode, 255) << result.Summary();
        const Report report = ParseReport(result.Err);
        EXPECT_EQ(report.Message, "Path/File access error") << result.Err;
        EXPECT_EQ(report.Detail, c.Detail);
        // The thing must still be of its own kind: a run that removed it and wrote a file would
        // pass a mere test for presence. A directory must also still be empty, since a file put
        // inside it would be a wrong place for the output.
        struct stat info {};
        ASSERT_EQ(lstat(at.c_str(), &info), 0);
        if (c.What == Thing::Directory) {
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(test::ListDir(at), std::vector<std::string>{});
        }
        if (c.What == Thing::Fifo) {
            EXPECT_TRUE(S_ISFIFO(info.st_mode));
        }
        if (c.What == Thing::Device) {
            EXPECT_TRUE(S_ISCHR(info.st_mode));
            EXPECT_EQ(info.st_rdev, makedev(1, 3));
        }
        // The refusal has to come before LINK, which would otherwise be started without a complete
        // set of outputs.
        EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    }
    ExpectNoTemporaries();
}

// Five kinds of thing at three names make the fifteen rows. The links, dangling or not, have an
// empty detail and expect success; the messages show the object module with a backslash, as DOS
// would.
INSTANTIATE_TEST_SUITE_P(
    Things, OutputNameTest,
    ::testing::Values(OutputNameCase{"ReportLink", "PROG.UNR", Thing::Symlink, ""},
                      OutputNameCase{"ListLink", "PROG.LST", Thing::Symlink, ""},
                      OutputNameCase{"ObjectLink", "T/External.obj", Thing::Symlink, ""},
                      OutputNameCase{"ReportDanglingLink", "PROG.UNR", Thing::DanglingSymlink, ""},
                      OutputNameCase{"ListDanglingLink", "PROG.LST", Thing::DanglingSymlink, ""},
                      OutputNameCase{"ObjectDanglingLink", "T/External.obj", Thing::DanglingSymlink,
                                     ""},
                      OutputNameCase{"ReportDirectory", "PROG.UNR", Thing::Directory,
                                     "cannot write PROG.UNR: it is a directory, not a file"},
                      OutputNameCase{"ListDirectory", "PROG.LST", Thing::Directory,
                                     "cannot write PROG.LST: it is a directory, not a file"},
                      OutputNameCase{"ObjectDirectory", "T/External.obj", Thing::Directory,
                                     "cannot write T\\External.obj: it is a directory, not a file"},
                      OutputNameCase{"ReportFifo", "PROG.UNR", Thing::Fifo,
                                     "cannot write PROG.UNR: it is a FIFO, not a file"},
                      OutputNameCase{"ListFifo", "PROG.LST", Thing::Fifo,
                                     "cannot write PROG.LST: it is a FIFO, not a file"},
                      OutputNameCase{"ObjectFifo", "T/External.obj", Thing::Fifo,
                                     "cannot write T\\External.obj: it is a FIFO, not a file"},
                      OutputNameCase{"ReportDevice", "PROG.UNR", Thing::Device,
                                     "cannot write PROG.UNR: it is a device, not a file"},
                      OutputNameCase{"ListDevice", "PROG.LST", Thing::Device,
                                     "cannot write PROG.LST: it is a device, not a file"},
                      OutputNameCase{"ObjectDevice", "T/External.obj", Thing::Device,
                                     "cannot write T\\External.obj: it is a device, not a file"}),
    [](const ::testing::TestParamInfo<OutputNameCase>& info) { return info.param.Name; });

TEST_F(SafeFilesTest, RewrittenOutputsKeepTheirPermissionBitsAndNewOnesFollowTheUmask) {
    // T is made by writing the old object module into it. The modes 0640 and 0604 are ones that a
    // new file under umask 022 would not get, so finding them afterwards proves that they were
    // carried over and not set by chance.
    env_["TMP"] = "T";
    WriteFile(Here("PROG.UNR"), "old report\r\n");
    WriteFile(Here("T/External.obj"), "old object");
    ASSERT_EQ(chmod(Here("PROG.UNR").c_str(), 0640), 0);
    ASSERT_EQ(chmod(Here("T/External.obj").c_str(), 0604), 0);
    const ToolResult result = SpawnAndWait(Options({"PROG;"}));  // umask 022
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    // Shows that the report was really rewritten; otherwise an untouched old file would pass the
    // test of the mode below.
    EXPECT_NE(ReadFile(Here("PROG.UNR")), "old report\r\n");
    EXPECT_EQ(ModeBits(Here("PROG.UNR")), 0640u);
    EXPECT_EQ(ModeBits(Here("T/External.obj")), 0604u);
    // Written aside in an owner-only file, but a new output is an ordinary file.
    EXPECT_EQ(ModeBits(Here("PROG.LST")), 0644u);
    ExpectNoTransients();
}

// An old output that nobody may not write, either because it is nobody's own and read-only or
// because it is root's. Each row names the detail line expected for it.
struct ReadOnlyCase {
    const char* Name;
    std::string Output;
    bool OwnedByNobody;  // else root's, mode 0644: not writable by nobody either
    std::string Detail;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.Name; }

class ReadOnlyOutputTest : public SafeFilesTest,
                           public ::testing::WithParamInterface<ReadOnlyCase> {};

// The directories are open to all, so a rename over the old file would succeed whatever the file's
// own mode says. The run has to look at the file's permissions itself and refuse, as a plain write
// into it would.
TEST_P(ReadOnlyOutputTest, AnOutputTheUserMayNotWriteIsNotReplacedBehindItsBack) {
    const ReadOnlyCase& c = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to run the binary as nobody";
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    OpenToAll(dir_.Path());
    OpenToAll(Here("T"));
    const std::string old = "old bytes of " + c.Output + "\r\n";
    WriteFile(Here(c.Output), old);
    // The other row keeps the file as the test process made it: root's, with mode 0644, which the
    // check at the end relies on.
    if (c.OwnedByNobody) {
        ASSERT_EQ(chown(Here(c.Output).c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(Here(c.Output).c_str(), 0444), 0);
    }
    SpawnOptions options = Options({"PROG;"});
    options.AsNobody = true;
    const ToolResult result = SpawnAndWait(options);
    EXPECT_EQ(result.ExitCode, 255) << result.Summary();
    const Report report = ParseReport(result.Err);
    EXPECT_EQ(report.Message, "Permission denied") << result.Err;
    EXPECT_EQ(report.Detail, c.Detail);
    EXPECT_EQ(ReadFile(Here(c.Output)), old);
    // The mode is compared as well as the bytes, since a file replaced by a new one with the same
    // bytes could still have lost its mode.
    EXPECT_EQ(ModeBits(Here(c.Output)), c.OwnedByNobody ? 0444u : 0644u);
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    AsNobody, ReadOnlyOutputTest,
    ::testing::Values(ReadOnlyCase{"ReadOnlyReport", "PROG.UNR", true, "cannot create PROG.UNR"},
                      ReadOnlyCase{"ReadOnlyList", "PROG.LST", true, "cannot create PROG.LST"},
                      ReadOnlyCase{"ReadOnlyObject", "T/External.obj", true,
                                   "cannot create T\\External.obj\nExternal.obj is written to "
                                   "the directory TMP names (TMP is T), where this run may not "
                                   "write it: set TMP to a directory of your own, or unset TMP "
                                   "for the current directory."},
                      ReadOnlyCase{"OthersReport", "PROG.UNR", false, "cannot create PROG.UNR"}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& info) { return info.param.Name; });

// An old library the user may not write, or another user's, is not moved aside for LINK and
// then deleted as replaced: it stays, and the run ends before LINK, as for the other outputs.
struct UnwritableLibraryCase {
    // The three rows keep two reasons apart: a mode that does not let the run write, and an owner
    // who is someone else although the mode does let it.
    const char* Name;
    bool OwnedByNobody;  // the running user's own (read-only), else root's
    mode_t Mode;
    std::string Detail;
};

void PrintTo(const UnwritableLibraryCase& c, std::ostream* os) { *os << c.Name; }

class OldLibraryNotOursTest : public SafeFilesTest,
                              public ::testing::WithParamInterface<UnwritableLibraryCase> {};

TEST_P(OldLibraryNotOursTest, StaysAndLinkIsNotRun) {
    const UnwritableLibraryCase& c = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to run the binary as nobody";
    // The directory must be nobody's own and closed to other writers. In a directory open to all,
    // the run would be stopped for that reason, and this test would not see the one it is about.
    GiveToNobody(dir_.Path());
    const std::string old = "old library\r\n";
    WriteFile(Here("PROG.QLB"), old);
    if (c.OwnedByNobody) {
        ASSERT_EQ(chown(Here("PROG.QLB").c_str(), 65534, 65534), 0);
    }
    // Set for both owners, after the chown, so the final mode is exactly the row's and can be
    // compared at the end.
    ASSERT_EQ(chmod(Here("PROG.QLB").c_str(), c.Mode), 0);
    SpawnOptions options = Options({"PROG;"});
    options.AsNobody = true;
    const ToolResult result = SpawnAndWait(options);
    EXPECT_EQ(result.ExitCode, 255) << result.Summary();
    const Report report = ParseReport(result.Err);
    EXPECT_EQ(report.Message, "Permission denied") << result.Err;
    EXPECT_EQ(report.Detail, c.Detail);
    EXPECT_EQ(ReadFile(Here("PROG.QLB")), old);
    struct stat info {};
    ASSERT_EQ(lstat(Here("PROG.QLB").c_str(), &info), 0);
    // Owner and mode show that the same file was left in place. A copy put back by the run would
    // belong to nobody, even with equal bytes.
    EXPECT_EQ(info.st_uid, c.OwnedByNobody ? 65534u : 0u);
    EXPECT_EQ(info.st_mode & 07777, c.Mode);
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    AsNobody, OldLibraryNotOursTest,
    ::testing::Values(
        UnwritableLibraryCase{"ReadOnly", true, 0444,
                              "cannot write PROG.QLB: this run may not write it (it is "
                              "read-only to it)"},
        UnwritableLibraryCase{"RootsReadOnly", false, 0644,
                              "cannot write PROG.QLB: this run may not write it (it is "
                              "read-only to it)"},
        UnwritableLibraryCase{
            "RootsWritable", false, 0666,
            "cannot write PROG.QLB: it is another user's file, which this run does "
            "not write over"}),
    [](const ::testing::TestParamInfo<UnwritableLibraryCase>& info) { return info.param.Name; });

// An output the user may write but not read cannot be compared with the new bytes: it is
// replaced as a changed one is, keeping its mode (it was refused as "a , not a file").
TEST_F(SafeFilesTest, AnOutputTheUserMayWriteButNotReadIsReplaced) {
    // The files are nobody's own with mode 0222: the run may write them but cannot read the old
    // bytes. The test process is root and can read them anyway, which the checks below depend on.
    if (!IsRoot()) GTEST_SKIP() << "needs root, to run the binary as nobody";
    GiveToNobody(dir_.Path());
    for (const char* name : {"PROG.UNR", "PROG.LST"}) {
        WriteFile(Here(name), "old bytes\r\n");
        ASSERT_EQ(chown(Here(name).c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(Here(name).c_str(), 0222), 0);
    }
    SpawnOptions options = Options({"PROG;"});
    options.AsNobody = true;
    const ToolResult result = SpawnAndWait(options);
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    for (const char* name : {"PROG.UNR", "PROG.LST"}) {
        EXPECT_NE(ReadFile(Here(name)), "old bytes\r\n") << name;
        // 0222 must come through the replacement, although the bytes are new.
        EXPECT_EQ(ModeBits(Here(name)), 0222u) << name;
    }
    ExpectNoTransients();
}

// --- 2. transient files: made new, owner-only, and gone after every ending ---------------

class TransientTest : public SafeFilesTest {
protected:
    // A names list holding one name. With it a run can make an object module and start LINK
    // without reading a BASIC module.
    TransientTest() { WriteFile(Here("X.LST"), "blink\r\n"); }
};

TEST_F(TransientTest, LeftoversAndLinksAtTheTransientNamesAreRemovedNeverFollowed) {
    // A slow LINK, so that the files can be looked at while it runs.
    env_["STANDIN_SLEEP_MS"] = "300";
    // One name gets a link to an existing file, the other a link to nothing. The first would show
    // a write through the link as changed bytes, the second as a file that appears.
    const std::string victim = "another user's file\r\n";
    WriteFile(Here("elsewhere/victim"), victim);
    ASSERT_EQ(symlink(Here("elsewhere/victim").c_str(), Here("LinkErr$.Tmp").c_str()), 0);
    ASSERT_EQ(symlink(Here("elsewhere/nothing").c_str(), Here("Kelvorin.rsp").c_str()), 0);

    Spawned run(Options({kResponseTail}));
    // The existence of link-args.txt is enough here, since its contents do not matter yet. The
    // looks below must fall within the 300 ms for which LINK sleeps; after that the run removes
    // both files.
    ASSERT_TRUE(PollUntil([&] { return HostFileExists(Here("link-args.txt")); }, 10000));
    for (const char* name : {"LinkErr$.Tmp", "Kelvorin.rsp"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(lstat(Here(name).c_str(), &info), 0);
        // lstat reports on the name itself, so a link still standing there fails this check even
        // when its target is a regular file. 0600 keeps other users from reading or changing what
        // LINK is told and what it says.
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    const ToolResult result = run.Wait();
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + kCreated);
    EXPECT_EQ(ReadFile(Here("elsewhere/victim")), victim);
    EXPECT_FALSE(Present(Here("elsewhere/nothing"))) << "created through the link";
    // The bytes of the response file as LINK found it. The words are spread over lines that end in
    // CR LF, and the library list is broken after a "+", so the whole shape is part of what is
    // checked.
    EXPECT_EQ(ReadFile(Here("link-rsp.bin")),
              "/q/noe/seg:512 External.obj A.OBJ " + Obj(39) +
                  ",\r\nPROG.QLB,nul,\r\nZED7.LIB+\r\nQBXQLB.LIB;\r\n");
    ExpectNoTransients();
}

struct StuckCase {
    const char* Name;
    std::string Planted;  // host path, in a sticky world-writable directory
    std::string Message;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.Name; }

class StuckTransientTest : public TransientTest, public ::testing::WithParamInterface<StuckCase> {};

// In a sticky directory only the owner of a file, the owner of the directory or root may remove
// the file. The run as nobody therefore cannot clear the name, although it may make files there,
// and has to stop before LINK is started.
TEST_P(StuckTransientTest, ALeftoverTheRunCannotRemoveEndsTheRunBeforeLink) {
    const StuckCase& c = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to plant a file and run the binary as nobody";
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    OpenToAll(dir_.Path(), 01777);
    OpenToAll(Here("T"), 01777);
    // The names list is rewritten as the list file: it must be nobody's in a sticky directory.
    ASSERT_EQ(chown(Here("X.LST").c_str(), 65534, 65534), 0);
    const std::string planted = "planted by root\r\n";
    WriteFile(Here(c.Planted), planted);
    // Obj(37) and not 39: with TMP set to T the object module is called T\External.obj, two
    // characters longer, so 37 + 2 brings the direct command to the same length as kResponseTail
    // does and the response file is needed.
    SpawnOptions options = Options({"X.LST A.OBJ " + Obj(37) + ",PROG.QLB;"});
    options.AsNobody = true;
    const ToolResult result = SpawnAndWait(options);
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + "\a\n\n");
    EXPECT_EQ(result.Err, c.Message);
    EXPECT_EQ(ReadFile(Here(c.Planted)), planted);
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    // The run may have made one transient file before it met the planted one, and must take it
    // away again. The usual ExpectNoTransients cannot be used, because the planted file is meant
    // to stay.
    const std::string other = c.Planted == "LinkErr$.Tmp" ? "T/Kelvorin.rsp" : "LinkErr$.Tmp";
    EXPECT_FALSE(Present(Here(other)));
    ExpectNoTemporaries();
}

INSTANTIATE_TEST_SUITE_P(
    AsNobody, StuckTransientTest,
    ::testing::Values(
        StuckCase{"LinkOutput", "LinkErr$.Tmp",
                  "Cannot remove the old LinkErr$.Tmp, which another run or user left!  "
                  "Program terminated.\n"},
        StuckCase{"ResponseFile", "T/Kelvorin.rsp",
                  "Cannot remove the old T\\Kelvorin.rsp, which another run or user left!  "
                  "Program terminated.\n"}),
    [](const ::testing::TestParamInfo<StuckCase>& info) { return info.param.Name; });

// A directory or a FIFO at a transient name. Unlike a leftover file or a link, these are not
// removed, and Message is the line the run ends with, without the words that each such ending
// shares.
struct BlockedCase {
    const char* Name;
    std::string At;  // host path
    Thing What;
    std::string Message;
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.Name; }

class BlockedTransientTest : public TransientTest,
                             public ::testing::WithParamInterface<BlockedCase> {};

// Writing the file "inside" also makes the directory around it. That file must survive: it shows
// that the run did not clear the name by removing the directory with its contents.
TEST_P(BlockedTransientTest, ANonFileAtATransientNameEndsTheRunAndStays) {
    const BlockedCase& c = GetParam();
    if (c.What == Thing::Directory) {
        WriteFile(Here(c.At + "/inside"), "kept\r\n");
    } else {
        ASSERT_EQ(mkfifo(Here(c.At).c_str(), 0644), 0);
    }
    const ToolResult result = RunTessaron({kResponseTail});
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Err, c.Message + "  Program terminated.\n");
    if (c.What == Thing::Directory) {
        EXPECT_EQ(ReadIfThere(Here(c.At + "/inside")), "kept\r\n");
    } else {
        struct stat info {};
        EXPECT_TRUE(lstat(Here(c.At).c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    }
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    ExpectNoTemporaries();
}

INSTANTIATE_TEST_SUITE_P(
    Things, BlockedTransientTest,
    ::testing::Values(
        BlockedCase{"LinkOutputDirectory", "LinkErr$.Tmp", Thing::Directory,
                    "LinkErr$.Tmp is a directory, where the run needs a file of its own!"},
        BlockedCase{"LinkOutputFifo", "LinkErr$.Tmp", Thing::Fifo,
                    "LinkErr$.Tmp is a FIFO, where the run needs a file of its own!"},
        BlockedCase{"ResponseFileDirectory", "Kelvorin.rsp", Thing::Directory,
                    "Kelvorin.rsp is a directory, where the run needs a file of its own!"}),
    [](const ::testing::TestParamInfo<BlockedCase>& info) { return info.param.Name; });

// Shared by two tables: root's file met by a run as nobody, and nobody's file met by a run as
// root. The rule is the same in both directions.
const std::string kOthersFile =
    "cannot write T\\External.obj: it is another user's file, which this run does not write over";

// Another user's file at External.obj in a shared sticky TMP: neither written through nor
// replaced.
struct PlantedCase {
    const char* Name;
    bool AsLink;
    std::string Detail;
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.Name; }

class SharedTmpTest : public SafeFilesTest, public ::testing::WithParamInterface<PlantedCase> {};

// Two ways to plant in a directory of mode 01777: a file that everyone may write, and a link to a
// file elsewhere. The two rows expect different details, since the refusal names the owner only
// where a file stands at the name itself.
TEST_P(SharedTmpTest, AnObjectModulePlantedByAnotherUserStaysAsItIs) {
    if (!IsRoot()) GTEST_SKIP() << "needs root, to plant a file and run the binary as nobody";
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    OpenToAll(dir_.Path());
    OpenToAll(Here("T"), 01777);
    const std::string planted = "planted by root\r\n";
    WriteFile(Here("elsewhere/victim"), planted);
    if (GetParam().AsLink) {
        ASSERT_EQ(symlink(Here("elsewhere/victim").c_str(), Here("T/External.obj").c_str()), 0);
    } else {
        WriteFile(Here("T/External.obj"), planted);
        // The mode would let nobody write into the file. The refusal must therefore come from its
        // owner and not from its permission bits.
        ASSERT_EQ(chmod(Here("T/External.obj").c_str(), 0666), 0);
    }
    SpawnOptions options = Options({"PROG;"});
    options.AsNobody = true;
    const ToolResult result = SpawnAndWait(options);
    EXPECT_EQ(result.ExitCode, 255) << result.Summary();
    const Report report = ParseReport(result.Err);
    EXPECT_EQ(report.Message, "Permission denied") << result.Err;
    EXPECT_EQ(report.Detail, GetParam().Detail);
    EXPECT_EQ(ReadFile(Here("elsewhere/victim")), planted);
    EXPECT_EQ(IsSymlink(Here("T/External.obj")), GetParam().AsLink);
    // ReadFile follows the link, so in the row with the link this reads the victim through it; for
    // the file it reads the planted bytes themselves.
    EXPECT_EQ(ReadFile(Here("T/External.obj")), planted);
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    AsNobody, SharedTmpTest,
    ::testing::Values(PlantedCase{"Link", true, "cannot write T\\External.obj"},
                      PlantedCase{"File", false, kOthersFile}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return info.param.Name; });

// Every way a run that reached LINK can end, with leftovers of an earlier run planted first.
struct EndingCase {
    // ExitCode counts only when EndSignal is 0. The two rows ended by a signal of their own leave
    // it at 0, where it is not looked at.
    const char* Name;
    std::map<std::string, std::string> Env;
    bool Complains;
    int SendSignal;  // to the run's process group once LINK has started; 0 for none
    int ExitCode;    // when it exits
    int EndSignal;   // when a signal ends it
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.Name; }

class TransientEndingTest : public TransientTest,
                            public ::testing::WithParamInterface<std::tuple<EndingCase, bool>> {};

// Each ending is tried with the direct command and with the response file, seven times two or
// fourteen cases, because the two ways leave different files to clean up.
TEST_P(TransientEndingTest, NoTransientFileOutlivesTheRun) {
    const auto& [c, throughResponse] = GetParam();
    for (const auto& [name, value] : c.Env) env_[name] = value;
    LinkPrints(c.Complains ? "LINK : fatal error L1093: object not found\r\n" : "");
    WriteFile(Here("LinkErr$.Tmp"), "stale\r\n");
    // Planted only when the run goes through the response file: ExpectNoTransients looks for this
    // name at the end, and a direct run has no response file of its own to make there.
    if (throughResponse) WriteFile(Here("Kelvorin.rsp"), "stale\r\n");
    Spawned run(Options({throughResponse ? kResponseTail : "X.LST,PROG.QLB;"}));
    if (c.SendSignal != 0) {
        ASSERT_TRUE(PollUntil([&] { return LinkStarted(dir_.Path()); }, 10000));
        // Sent to the whole group, as a terminal does on Ctrl-C or when it is closed, so LINK gets
        // the signal directly as well as the run.
        kill(-run.Pid(), c.SendSignal);
    }
    const ToolResult result = run.Wait();
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.Signal, c.EndSignal) << result.Summary();
    if (c.EndSignal == 0) {
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Summary();
    }
    if (c.SendSignal == SIGINT) {
        EXPECT_EQ(result.Out, std::string(kBanner) + "*Break*\n");
    }
    // One argument a line after the program's name. In the direct form the command is cut at its
    // blanks into three arguments; through the response file there is the single argument
    // @Kelvorin.rsp.
    EXPECT_EQ(ReadIfThere(Here("link-args.txt")),
              throughResponse ? "LINK\n@Kelvorin.rsp\n"
                              : "LINK\n/q/noe/seg:512\nExternal.obj,PROG.QLB,nul,ZED7.LIB\n"
                                "QBXQLB.LIB;\n");
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TransientEndingTest,
    ::testing::Combine(
        ::testing::Values(
            EndingCase{"Created", {}, false, 0, 0, 0}, EndingCase{"Complaint", {}, true, 0, 2, 0},
            EndingCase{"NotBuilt", {{"STANDIN_LIBRARY", "none"}}, false, 0, 2, 0},
            EndingCase{"LinkKilled", {{"STANDIN_SIGNAL", "9"}}, false, 0, 2, 0},
            EndingCase{"Break", {{"STANDIN_SLEEP_MS", "2000"}}, false, SIGINT, 1, 0},
            EndingCase{"Sigterm", {{"STANDIN_SLEEP_MS", "2000"}}, false, SIGTERM, 0, SIGTERM},
            EndingCase{"Sighup", {{"STANDIN_SLEEP_MS", "2000"}}, false, SIGHUP, 0, SIGHUP}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<EndingCase, bool>>& info) {
        return std::string(std::get<0>(info.param).Name) +
               (std::get<1>(info.param) ? "ThroughResponseFile" : "Direct");
    });

// --- 3. inputs must be regular files -----------------------------------------------------

struct InputCase {
    const char* Name;
    std::vector<std::string> Fifos;  // made in the run directory; "NAME>TARGET" a link to one
    std::map<std::string, std::string> Files;
    std::string Tail;
    int ExitCode;
    std::string Message;  // the report's message (255), or the first line of stderr
    std::string Detail;   // the report's detail line (255)
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.Name; }

class InputKindTest : public SafeFilesTest, public ::testing::WithParamInterface<InputCase> {};

// Builds the inputs of the row, runs with a time limit and expects a refusal within three seconds.
// Opening a FIFO to read it waits for a writer that does not exist, and reading a device such as
// /dev/zero has no end, so the run must look at the kind of file before it reads.
TEST_P(InputKindTest, AnInputThatIsNoFileIsRefusedAtOnce) {
    const InputCase& c = GetParam();
    std::vector<std::string> fifos;
    for (const std::string& fifo : c.Fifos) {
        // "FIFO.RSP" makes a FIFO of that name. "X.BAS>FF" makes X.BAS a link to FF and then FF a
        // FIFO. "X.BAS>/dev/zero" makes only the link, as the target exists already and is not the
        // test's to make.
        const std::size_t arrow = fifo.find('>');
        if (arrow != std::string::npos) {
            ASSERT_EQ(symlink(fifo.substr(arrow + 1).c_str(), Here(fifo.substr(0, arrow)).c_str()),
                      0);
            if (fifo[arrow + 1] == '/') continue;
            fifos.push_back(fifo.substr(arrow + 1));
        } else {
            fifos.push_back(fifo);
        }
        ASSERT_EQ(mkfifo(Here(fifos.back()).c_str(), 0644), 0);
    }
    for (const auto& [name, bytes] : c.Files) {
        // A name that ends in "/" stands for a directory, and its bytes are ignored.
        if (name.back() == '/') {
            test::MakeDirs(Here(name));
        } else {
            WriteFile(Here(name), bytes);
        }
    }
    test::ToolOptions options;
    options.Args = {c.Tail};
    options.Directory = dir_.Path();
    options.Env = env_;
    options.TimeoutMs = 5000;  // a FIFO opened for reading would block for ever
    const auto start = Clock::now();
    const ToolResult result = test::RunTool(options);
    EXPECT_FALSE(result.TimedOut) << "the run hung";
    // Well under the time limit of five seconds, so a run that hangs and is stopped cannot pass
    // for one that refused at once.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Summary();
    // Two kinds of ending: 255 with the failure report, whose message is the same for each such
    // row and is written out here, so c.Message is not used; or 1, with a first line that must
    // equal c.Message.
    if (c.ExitCode == 255) {
        const Report report = ParseReport(result.Err);
        EXPECT_EQ(report.Message, "Path/File access error") << result.Err;
        EXPECT_EQ(report.Detail, c.Detail);
    } else {
        // Takes the first line with its newline. With no newline in the text, npos + 1 is 0, the
        // piece is empty and the comparison fails, as it should.
        EXPECT_EQ(result.Err.substr(0, result.Err.find('\n') + 1), c.Message) << result.Err;
    }
    // The FIFOs must still be there: a refused input is neither removed nor replaced.
    for (const std::string& fifo : fifos) {
        struct stat info {};
        EXPECT_TRUE(lstat(Here(fifo).c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << fifo;
    }
    ExpectNoTemporaries();
}

// Response files and names lists that are no files end in the report with 255. Modules, include
// files and libraries count as not found and end with 1. A link is judged by what it leads to.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InputKindTest,
    ::testing::Values(
        InputCase{"FifoResponseFile",
                  {"FIFO.RSP"},
                  {},
                  "@FIFO.RSP",
                  255,
                  "",
                  "cannot open FIFO.RSP: it is a FIFO, not a file"},
        InputCase{"DeviceResponseFile",
                  {},
                  {},
                  "@/dev/zero",
                  255,
                  "",
                  "cannot open \\DEV\\ZERO: it is a device, not a file"},
        InputCase{"FifoNamesList",
                  {"FIFO.LST"},
                  {},
                  "FIFO.LST;",
                  255,
                  "",
                  "cannot open FIFO.LST: it is a FIFO, not a file"},
        InputCase{
            "FifoModule", {"X.BAS"}, {}, "X;", 1, "Cannot find X.BAS!  Program terminated.\n", ""},
        InputCase{"FifoInclude",
                  {"INC.BI"},
                  {{"I.BAS", "'$INCLUDE: 'INC.BI'\r\nCALL Blink\r\n"}},
                  "I;",
                  1,
                  "Include file INC.BI not found!  Program terminated.\n",
                  ""},
        InputCase{"FifoLibrary",
                  {"LIBF.LIB"},
                  {},
                  "PROG,,,LIBF.LIB;",
                  1,
                  "LIBF.LIB not found!  Program terminated.\n",
                  ""},
        InputCase{"LinkToFifoModule",
                  {"X.BAS>FF"},
                  {},
                  "X;",
                  1,
                  "Cannot find X.BAS!  Program terminated.\n",
                  ""},
        InputCase{"LinkToDeviceModule",
                  {"X.BAS>/dev/zero"},
                  {},
                  "X;",
                  1,
                  "Cannot find X.BAS!  Program terminated.\n",
                  ""},
        InputCase{"LinkToDeviceNamesList",
                  {"Z.LST>/dev/zero"},
                  {},
                  "Z.LST;",
                  255,
                  "",
                  "cannot open Z.LST: it is a device, not a file"},
        InputCase{"DirectoryModule",
                  {},
                  {{"D.BAS/", ""}},
                  "D;",
                  1,
                  "Cannot find D.BAS!  Program terminated.\n",
                  ""},
        InputCase{"DirectoryInclude",
                  {},
                  {{"INC.BI/", ""}, {"I.BAS", "'$INCLUDE: 'INC.BI'\r\n"}},
                  "I;",
                  1,
                  "Include file INC.BI not found!  Program terminated.\n",
                  ""}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.Name; });

// Contrast to the table above: a FIFO at PROG.MAK does not end the run. The module is then read as
// if there were no list, and the outputs must equal those of a directory without one.
TEST_F(SafeFilesTest, AFifoModuleListIsPassedOverAndTheModuleReadAlone) {
    ASSERT_EQ(mkfifo(Here("PROG.MAK").c_str(), 0644), 0);
    test::ToolOptions options;
    options.Args = {"PROG;"};
    options.Directory = dir_.Path();
    options.Env = env_;
    // Without a limit of its own a run that opened the FIFO would hang for as long as RunTool
    // allows.
    options.TimeoutMs = 5000;
    const ToolResult result = test::RunTool(options);
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Err, "");
    const std::map<std::string, std::string> normal =
        NormalOutputs({{"PROG.BAS", kProg}}, "PROG;", {"PROG.UNR", "PROG.LST"});
    EXPECT_EQ(ReadFile(Here("PROG.UNR")), normal.at("PROG.UNR"));
    EXPECT_EQ(ReadFile(Here("PROG.LST")), normal.at("PROG.LST"));
}

// --- 4. no output over an input or another output ----------------------------------------

struct OverlapCase {
    // A set of files and links, a command tail in which an output meets an input or an earlier
    // output, and the message expected for the pair. Victims is empty where the file at stake is
    // an output of this very run.
    const char* Name;
    std::map<std::string, std::string> Files;
    std::vector<std::string> Links;  // "NAME TARGET": a symbolic link; "NAME =TARGET": a hard link
    std::string Tail;
    std::string Message;
    std::vector<std::string> Victims;  // byte-identical afterwards (as they were, or as noted)
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.Name; }

class OverlapTest : public SafeFilesTest, public ::testing::WithParamInterface<OverlapCase> {};

// The run has to notice that two names are one file, whether they are spelt alike, differ in case,
// or are joined by a symbolic or a hard link, and has to stop before the second one is written.
TEST_P(OverlapTest, AnOutputThatWouldOverwriteAnInputEndsTheRun) {
    const OverlapCase& c = GetParam();
    for (const auto& [name, bytes] : c.Files) WriteFile(Here(name), bytes);
    for (const std::string& link : c.Links) {
        // "OTHER.LST =PROG.BAS" gives the name OTHER.LST and the target "=PROG.BAS", which makes a
        // hard link to PROG.BAS. "PROG.UNR PROG.BAS" makes a symbolic link, whose relative target
        // is found because both lie in the same directory.
        const std::string name = link.substr(0, link.find(' '));
        const std::string target = link.substr(link.find(' ') + 1);
        if (target[0] == '=') {
            ASSERT_EQ(::link(Here(target.substr(1)).c_str(), Here(name).c_str()), 0);
        } else {
            ASSERT_EQ(symlink(target.c_str(), Here(name).c_str()), 0);
        }
    }
    // Read after the links are made and before the run, so a victim that is reached through two
    // names is compared by its own bytes.
    std::map<std::string, std::string> before;
    for (const std::string& victim : c.Victims) before[victim] = ReadIfThere(Here(victim));
    const ToolResult result = RunTessaron({c.Tail});
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Err, c.Message + "  Program terminated.\n");
    EXPECT_GE(result.Out.size(), 3u);
    // The bell and two line ends are the last thing on standard output before the message on
    // standard error. Only the end is compared, because some rows have shown part of a report by
    // then.
    EXPECT_EQ(result.Out.substr(result.Out.size() - 3), "\a\n\n");
    for (const std::string& victim : c.Victims) {
        EXPECT_EQ(ReadIfThere(Here(victim)), before[victim]) << victim;
    }
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    ExpectNoTransients();
}

// The messages show names from the command line in capitals, such as LOWER.BAS for lower.bas,
// while the object module keeps the spelling External.obj. Rows with an output library are stopped
// late, when the report and the list file may already have been written.
INSTANTIATE_TEST_SUITE_P(
    Overlaps, OverlapTest,
    ::testing::Values(
        OverlapCase{"ListOverModule",
                    {},
                    {},
                    "PROG,,PROG.BAS;",
                    "List file PROG.BAS would overwrite the module PROG.BAS!",
                    {"PROG.BAS"}},
        OverlapCase{"ListOverLibrary",
                    {{"ZED7.LIB", "library bytes"}},
                    {},
                    "PROG,,ZED7.LIB;",
                    "List file ZED7.LIB would overwrite the library ZED7.LIB!",
                    {"ZED7.LIB"}},
        OverlapCase{"ReportOverModule",
                    {{"NOTES.UNR", kProg}},
                    {},
                    "NOTES.UNR;",
                    "Report file NOTES.UNR would overwrite the module NOTES.UNR!",
                    {"NOTES.UNR"}},
        OverlapCase{"ListOverObjectFile",
                    {{"EXTRA.OBJ", "object bytes"}},
                    {},
                    "PROG EXTRA.OBJ,,EXTRA.OBJ;",
                    "List file EXTRA.OBJ would overwrite the object file EXTRA.OBJ!",
                    {"EXTRA.OBJ"}},
        // The report this run wrote stays as written.
        OverlapCase{"ListOverReport",
                    {{"PROG.UNR", "old report\r\n"}},
                    {},
                    "PROG,,PROG.UNR;",
                    "List file PROG.UNR would overwrite the report file PROG.UNR!",
                    {}},
        OverlapCase{"ListOverObjectModule",
                    {{"External.obj", "old object"}},
                    {},
                    "PROG,,External.obj;",
                    "List file EXTERNAL.OBJ would overwrite the object module External.obj!",
                    {"External.obj"}},
        OverlapCase{"OutputLibraryOverModule",
                    {},
                    {},
                    "PROG,PROG.BAS;",
                    "Output library PROG.BAS would overwrite the module PROG.BAS!",
                    {"PROG.BAS"}},
        OverlapCase{"ReportLinkedToModule",
                    {},
                    {"PROG.UNR PROG.BAS"},
                    "PROG;",
                    "Report file PROG.UNR would overwrite the module PROG.BAS!",
                    {"PROG.BAS"}},
        OverlapCase{"ListLinkedToModule",
                    {},
                    {"LINKED.LST PROG.BAS"},
                    "PROG,,LINKED.LST;",
                    "List file LINKED.LST would overwrite the module PROG.BAS!",
                    {"PROG.BAS"}},
        OverlapCase{"ListHardLinkedToModule",
                    {},
                    {"OTHER.LST =PROG.BAS"},
                    "PROG,,OTHER.LST;",
                    "List file OTHER.LST would overwrite the module PROG.BAS!",
                    {"PROG.BAS"}},
        OverlapCase{"OutputLibraryOverList",
                    {},
                    {},
                    "PROG,PROG.LST;",
                    "Output library PROG.LST would overwrite the list file PROG.LST!",
                    {}},
        OverlapCase{"OutputLibraryOverObjectModule",
                    {},
                    {},
                    "PROG,External.obj;",
                    "Output library EXTERNAL.OBJ would overwrite the object module External.obj!",
                    {}},
        OverlapCase{"OutputLibraryOverReport",
                    {},
                    {},
                    "PROG,PROG.UNR;",
                    "Output library PROG.UNR would overwrite the report file PROG.UNR!",
                    {}},
        OverlapCase{"OutputLibraryHardLinkedToLibrary",
                    {{"ZED7.LIB", "library bytes"}},
                    {"HARD.QLB =ZED7.LIB"},
                    "PROG,HARD.QLB;",
                    "Output library HARD.QLB would overwrite the library ZED7.LIB!",
                    {"ZED7.LIB"}},
        OverlapCase{"OutputLibraryOverListOfTheSameName",
                    {},
                    {},
                    "PROG,PROG.QLB,PROG.QLB;",
                    "Output library PROG.QLB would overwrite the list file PROG.QLB!",
                    {}},
        OverlapCase{"ListOverModuleList",
                    {{"PROG.MAK", "PROG.BAS\r\n"}},
                    {},
                    "PROG,,PROG.MAK;",
                    "List file PROG.MAK would overwrite the module list PROG.MAK!",
                    {"PROG.MAK"}},
        OverlapCase{
            "ListOverInclude",
            {{"I.BAS", "'$INCLUDE: 'INC.BI'\r\nCALL Blink\r\n"}, {"INC.BI", "DECLARE SUB Foo\r\n"}},
            {},
            "I,,INC.BI;",
            "List file INC.BI would overwrite the include file INC.BI!",
            {"INC.BI"}},
        OverlapCase{"ListOverResponseFile",
                    {{"R.RSP", "PROG,,R.RSP;\r\n"}},
                    {},
                    "@R.RSP",
                    "List file R.RSP would overwrite the response file R.RSP!",
                    {"R.RSP"}},
        // A later word reads what an earlier one wrote.
        OverlapCase{"ModuleIsAReportOfThisRun",
                    {},
                    {},
                    "PROG PROG.UNR;",
                    "Module PROG.UNR is the report file PROG.UNR that this run wrote!",
                    {}},
        // A lower-case host file is the module all the same.
        OverlapCase{"ListOverModuleOfOtherCase",
                    {{"lower.bas", kProg}},
                    {},
                    "LOWER,,lower.bas;",
                    "List file LOWER.BAS would overwrite the module LOWER.BAS!",
                    {"lower.bas"}}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return info.param.Name; });

// A run without LINK reads no library for LINK, but an output of its own may still name one:
// the list file, or the results file, must not take the place of the user's library.
struct NoLinkOverlapCase {
    // A command line with --no-link or --no-write, given as separate arguments before the tail,
    // and the message expected for it.
    const char* Name;
    std::vector<std::string> Args;
    std::string Message;
};

void PrintTo(const NoLinkOverlapCase& c, std::ostream* os) { *os << c.Name; }

class NoLinkOverlapTest : public SafeFilesTest,
                          public ::testing::WithParamInterface<NoLinkOverlapCase> {};

// Both libraries get bytes of their own here, so a run that replaced one of them would be seen.
// Neither ExitCode nor the message alone would show whether the file was spared.
TEST_P(NoLinkOverlapTest, AnOutputOverALibraryOfTheFieldsEndsTheRun) {
    const NoLinkOverlapCase& c = GetParam();
    WriteFile(Here("MINE.LIB"), "library bytes");
    WriteFile(Here("QBXQLB.LIB"), "support bytes");
    const ToolResult result = RunTessaron(c.Args);
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Err, c.Message + "  Program terminated.\n");
    EXPECT_EQ(ReadFile(Here("MINE.LIB")), "library bytes");
    EXPECT_EQ(ReadFile(Here("QBXQLB.LIB")), "support bytes");
    ExpectNoTemporaries();
}

INSTANTIATE_TEST_SUITE_P(
    Overlaps, NoLinkOverlapTest,
    ::testing::Values(
        NoLinkOverlapCase{"ListOverInputLibrary",
                          {"--no-link", "PROG,,MINE.LIB,MINE.LIB;"},
                          "List file MINE.LIB would overwrite the library MINE.LIB!"},
        NoLinkOverlapCase{"ListOverSupportLibrary",
                          {"--no-link", "PROG,,QBXQLB.LIB,MINE.LIB;"},
                          "List file QBXQLB.LIB would overwrite the library QBXQLB.LIB!"},
        NoLinkOverlapCase{"ResultsOverInputLibrary",
                          {"--no-link", "--json", "MINE.LIB", "PROG,,,MINE.LIB;"},
                          "Results file MINE.LIB would overwrite the library MINE.LIB!"},
        NoLinkOverlapCase{"ResultsOverLibraryWithoutWriting",
                          {"--no-write", "--json", "MINE.LIB", "PROG,,,MINE.LIB;"},
                          "Results file MINE.LIB would overwrite the library MINE.LIB!"}),
    [](const ::testing::TestParamInfo<NoLinkOverlapCase>& info) { return info.param.Name; });

// The run stops at the list file, but by then it has written its report. That report must be
// complete and equal to an undisturbed run's, not the old one and not a list of names.
TEST_F(SafeFilesTest, AListFileNamedAsTheReportKeepsTheReportThisRunWrote) {
    WriteFile(Here("PROG.UNR"), "old report\r\n");
    const ToolResult result = RunTessaron({"PROG,,PROG.UNR;"});
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    const std::map<std::string, std::string> normal =
        NormalOutputs({{"PROG.BAS", kProg}}, "PROG;", {"PROG.UNR"});
    EXPECT_EQ(ReadFile(Here("PROG.UNR")), normal.at("PROG.UNR"));
}

// The input PROG.LST is also the name of the list file, and this is the one overlap that is
// allowed: the names come back sorted and in capitals. LINK's record of the names in the object
// module must agree with the file.
TEST_F(SafeFilesTest, ANamesListIsRewrittenAsTheListFile) {
    WriteFile(Here("PROG.LST"), "zeta\r\nalpha\r\n");
    const ToolResult result = RunTessaron({"PROG.LST;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + kCreated);
    EXPECT_EQ(ReadFile(Here("PROG.LST")), "ALPHA\r\nZETA\r\n");
    EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), "ALPHA\nZETA\n");
    ExpectNoTransients();
}

// The names are read through the link, but the rewritten list takes the link's place. The file
// elsewhere keeps its old order and case, and PROG.LST is an ordinary file afterwards.
TEST_F(SafeFilesTest, ANamesListThroughALinkIsRewrittenBesideItsTarget) {
    WriteFile(Here("elsewhere/names.lst"), "zeta\r\nalpha\r\n");
    ASSERT_EQ(symlink(Here("elsewhere/names.lst").c_str(), Here("PROG.LST").c_str()), 0);
    const ToolResult result = RunTessaron({"PROG.LST;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(ReadFile(Here("elsewhere/names.lst")), "zeta\r\nalpha\r\n");
    EXPECT_FALSE(IsSymlink(Here("PROG.LST")));
    EXPECT_EQ(ReadFile(Here("PROG.LST")), "ALPHA\r\nZETA\r\n");
    ExpectNoTransients();
}

struct LibraryNameCase {
    const char* Name;
    Thing What;
    std::string Message;
};

void PrintTo(const LibraryNameCase& c, std::ostream* os) { *os << c.Name; }

class OutputLibraryNameTest : public SafeFilesTest,
                              public ::testing::WithParamInterface<LibraryNameCase> {};

// The library is written by LINK and not by the run, so a link at its name cannot simply be
// replaced as for the run's own outputs. The run stops with exit code 1 and leaves whatever stands
// there.
TEST_P(OutputLibraryNameTest, LinkIsNotRunOverALinkOrANonFileAtTheLibraryName) {
    const LibraryNameCase& c = GetParam();
    WriteFile(Here("X.LST"), "blink\r\n");
    const std::string victim = "someone's library\r\n";
    WriteFile(Here("elsewhere/victim.qlb"), victim);
    const std::string at = Here("PROG.QLB");
    if (c.What == Thing::Symlink) {
        ASSERT_EQ(symlink(Here("elsewhere/victim.qlb").c_str(), at.c_str()), 0);
    } else if (c.What == Thing::Directory) {
        test::MakeDirs(at);
    } else {
        ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
    }
    const ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Err, c.Message + "  Program terminated.\n");
    EXPECT_EQ(ReadFile(Here("elsewhere/victim.qlb")), victim);
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    Things, OutputLibraryNameTest,
    ::testing::Values(
        LibraryNameCase{"Symlink", Thing::Symlink,
                        "Output library PROG.QLB is a symbolic link; LINK would write through it!"},
        LibraryNameCase{"Directory", Thing::Directory,
                        "Output library PROG.QLB is a directory, not a file!"},
        LibraryNameCase{"Fifo", Thing::Fifo, "Output library PROG.QLB is a FIFO, not a file!"}),
    [](const ::testing::TestParamInfo<LibraryNameCase>& info) { return info.param.Name; });

// --- 5. a "/" in a .MAK line is a "\" ----------------------------------------------------

TEST_F(SafeFilesTest, ASlashInAModuleListLineSeparatesDirectoriesForTheReportToo) {
    // The second module lies in a directory with a dot in its name. A run that looked for the
    // extension before it split off the directory would cut "v1.2/util.bas" at the first dot and
    // write its report as V1.UNR.
    WriteFile(Here("PROG.MAK"), "PROG.BAS\r\nv1.2/util.bas\r\n");
    WriteFile(Here("v1.2/util.bas"), "SUB Helper\r\nEND SUB\r\nCALL Other\r\n");
    // An old report of another case: rewritten under its own name.
    WriteFile(Here("v1.2/UTIL.UNR"), "old report\r\n");
    const ToolResult result = RunTessaron({"PROG;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    const std::string helperLine =
        "   HELPER                         is an unused BASIC procedure.";
    // On the screen the module's name stands between line feeds alone, while the report file has
    // CR LF; the text is the same. The slash of the module list appears as a backslash in both.
    EXPECT_NE(result.Out.find("\nv1.2\\util.bas\n" + helperLine + "\n"), std::string::npos)
        << result.Out;
    EXPECT_EQ(ReadFile(Here("v1.2/UTIL.UNR")), "v1.2\\util.bas\r\n" + helperLine + "\r\n");
    // Exactly two entries: the old UTIL.UNR was used for the report, and no util.unr was made
    // beside it, which Linux would have allowed.
    EXPECT_EQ(test::ListDir(Here("v1.2")), (std::vector<std::string>{"UTIL.UNR", "util.bas"}));
    // Not cut at the first ".": no V1.UNR of any case.
    for (std::string name : test::ListDir(dir_.Path())) {
        // Put in capitals first, so that one comparison covers v1.unr, V1.UNR and mixtures. The
        // directory v1.2 itself begins the same way and is excepted.
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(name.rfind("V1.", 0) != 0 || name == "V1.2") << name;
    }
    EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), "BLINK\nOTHER\n");
}

// --- 6. runs that share directories take turns -------------------------------------------

class TwoRunsTest : public SafeFilesTest {
protected:
    // Two directories with a TMP of both: each its own names list.
    void MakeTwoDirectories() {
        // Each directory gets the two libraries, since the run looks from its own current
        // directory, and a names list with another name. The name tells later whose object module
        // LINK has read.
        for (const auto& [sub, name] : {std::pair{"a", "alpha"}, std::pair{"b", "beta"}}) {
            WriteFile(Here(std::string(sub) + "/ZED7.LIB"), "");
            WriteFile(Here(std::string(sub) + "/QBXQLB.LIB"), "");
            WriteFile(Here(std::string(sub) + "/X.LST"), std::string(name) + "\r\n");
        }
        test::MakeDirs(Here("T"));
        // Relative to the run's directory: from a and from b alike, ../T is the same directory,
        // and the two runs meet at its External.obj.
        env_["TMP"] = "../T";
    }
    // Starts from Options, so env_ must be complete, and replaces only the directory.
    SpawnOptions In(const std::string& sub, const std::string& tail) const {
        SpawnOptions options = Options({tail});
        options.Directory = Here(sub);
        return options;
    }
};

// The line of a run that waits for the run of this process id.
std::string WaitingFor(int pid, const std::string& object = "../T/External.obj") {
    // The object module is given as the run prints it: "../T/External.obj" when TMP is ../T, but
    // "T\External.obj" when TMP is T. The comparison is with the whole line, process number
    // included.
    return "Waiting for another run (process " + std::to_string(pid) + ") to finish with " +
           object + " and LinkErr$.Tmp...\n";
}

TEST_F(TwoRunsTest, TwoDirectoriesSharingTmpEachLinkTheirOwnObjectModule) {
    MakeTwoDirectories();
    // Long enough for the second run to arrive while the first one's LINK still sleeps. Without
    // turns, the later run would write over External.obj before the other LINK has read it.
    env_["STANDIN_SLEEP_MS"] = "700";
    // Which of the two gets there first is left open. The checks below therefore count the waiting
    // runs and do not name one.
    Spawned a(In("a", "X.LST;"));
    Spawned b(In("b", "X.LST;"));
    const ToolResult ra = a.Wait();
    const ToolResult rb = b.Wait();
    for (const auto& [sub, result, names] :
         {std::tuple{"a", ra, "ALPHA\n"}, std::tuple{"b", rb, "BETA\n"}}) {
        SCOPED_TRACE(sub);
        EXPECT_EQ(result.ExitCode, 0) << result.Summary();
        EXPECT_EQ(result.Out, std::string(kBanner) + "\nX.QLB Created.\n");
        EXPECT_EQ(ReadIfThere(Here(std::string(sub) + "/link-extdefs.txt")), names);
        EXPECT_FALSE(Present(Here(std::string(sub) + "/LinkErr$.Tmp")));
    }
    // The second waited, visibly; the first did not.
    EXPECT_EQ((ra.Err == WaitingFor(b.Pid())) + (rb.Err == WaitingFor(a.Pid())), 1)
        << ra.Err << rb.Err;
    // Together with the check above: one run printed the waiting line and nothing more, the other
    // printed nothing at all. Two waits or none would both give another sum.
    EXPECT_EQ((ra.Err.empty()) + (rb.Err.empty()), 1) << ra.Err << rb.Err;
    ExpectNoTemporaries();
}

// Both runs share External.obj and LinkErr$.Tmp in one directory and differ only in their library.
// If they did not take turns, one would remove the files the other still needs.
TEST_F(TwoRunsTest, TwoRunsInOneDirectoryBothCreateTheirLibrary) {
    WriteFile(Here("X.LST"), "blink\r\n");
    env_["STANDIN_SLEEP_MS"] = "700";
    Spawned a(Options({"X.LST,ONE.QLB;"}));
    Spawned b(Options({"X.LST,TWO.QLB;"}));
    const ToolResult ra = a.Wait();
    const ToolResult rb = b.Wait();
    EXPECT_EQ(ra.ExitCode, 0) << ra.Summary();
    EXPECT_EQ(rb.ExitCode, 0) << rb.Summary();
    EXPECT_EQ(ra.Out, std::string(kBanner) + "\nONE.QLB Created.\n");
    EXPECT_EQ(rb.Out, std::string(kBanner) + "\nTWO.QLB Created.\n");
    EXPECT_EQ((ra.Err == WaitingFor(b.Pid(), "External.obj")) +
                  (rb.Err == WaitingFor(a.Pid(), "External.obj")),
              1)
        << ra.Err << rb.Err;
    // The line of a run that misses an input. It would appear if one run read X.LST at a moment
    // when the other had taken it away to rewrite it.
    EXPECT_EQ(ra.Err.find("Cannot find"), std::string::npos);
    EXPECT_EQ(rb.Err.find("Cannot find"), std::string::npos);
    ExpectNoTransients();
}

// Each run's current directory is the other's TMP: both directories are locked by both, in
// one order, or the two would wait for each other for ever.
TEST_F(TwoRunsTest, CrossedDirectoriesDoNotDeadlock) {
    MakeTwoDirectories();
    env_["STANDIN_SLEEP_MS"] = "300";
    // a runs in a with its TMP in b, and b the other way round. If each locked its own directory
    // first, each would hold what the other wants. A common order lets one of them take both.
    SpawnOptions inA = In("a", "X.LST;");
    inA.Env["TMP"] = "../b";
    SpawnOptions inB = In("b", "X.LST;");
    inB.Env["TMP"] = "../a";
    Spawned a(inA);
    Spawned b(inB);
    // The shorter limit turns a deadlock into a time-out of this case. Two turns of 300 ms each
    // are far below it.
    const ToolResult ra = a.Wait(10000);
    const ToolResult rb = b.Wait(10000);
    EXPECT_EQ(ra.ExitCode, 0) << ra.Summary();
    EXPECT_EQ(rb.ExitCode, 0) << rb.Summary();
    EXPECT_EQ(ReadIfThere(Here("a/link-extdefs.txt")), "ALPHA\n");
    EXPECT_EQ(ReadIfThere(Here("b/link-extdefs.txt")), "BETA\n");
    ExpectNoTemporaries();
}

// One LinkErr$.Tmp for both, though each has a TMP of its own.
TEST_F(TwoRunsTest, OneDirectoryWithTwoTmpDirectoriesStillTakesTurns) {
    // The TMP directories differ, so the object modules cannot collide. What the runs still share
    // is the current directory with LinkErr$.Tmp, and that alone has to make them wait.
    WriteFile(Here("X.LST"), "blink\r\n");
    test::MakeDirs(Here("T1"));
    test::MakeDirs(Here("T2"));
    env_["STANDIN_SLEEP_MS"] = "500";
    SpawnOptions one = Options({"X.LST,ONE.QLB;"});
    one.Env["TMP"] = "T1";
    SpawnOptions two = Options({"X.LST,TWO.QLB;"});
    two.Env["TMP"] = "T2";
    Spawned a(one);
    Spawned b(two);
    const ToolResult ra = a.Wait();
    const ToolResult rb = b.Wait();
    EXPECT_EQ(ra.Out, std::string(kBanner) + "\nONE.QLB Created.\n") << ra.Summary();
    EXPECT_EQ(rb.Out, std::string(kBanner) + "\nTWO.QLB Created.\n") << rb.Summary();
    // Only the beginning of the line is compared, as the rest depends on which run waited and on
    // its TMP.
    const auto waited = [](const ToolResult& r) {
        return r.Err.rfind("Waiting for another run (process ", 0) == 0;
    };
    EXPECT_EQ(waited(ra) + waited(rb), 1) << ra.Err << rb.Err;
    ExpectNoTransients();
}

// ExitCode counts only when EndSignal is 0. Shown is what stands on standard output after the
// banner.
struct WaitEndCase {
    const char* Name;
    int Signal;
    int ExitCode;   // when it exits
    int EndSignal;  // when the signal ends it
    std::string Shown;
};

void PrintTo(const WaitEndCase& c, std::ostream* os) { *os << c.Name; }

class WaitingRunTest : public TwoRunsTest, public ::testing::WithParamInterface<WaitEndCase> {};

// A run that waits for its turn has not started LINK, and a signal must end it there and then,
// without disturbing the run that holds the directories.
TEST_P(WaitingRunTest, ASignalEndsARunThatWaitsForAnother) {
    const WaitEndCase& c = GetParam();
    MakeTwoDirectories();
    env_["STANDIN_SLEEP_MS"] = "1500";
    Spawned a(In("a", "X.LST;"));
    // b is started only when a has reached LINK, so it is certain that a holds the lock and b is
    // the one that waits.
    ASSERT_TRUE(PollUntil([&] { return HostFileExists(Here("a/link-args.txt")); }, 10000));
    Spawned b(In("b", "X.LST;"));
    // The complete line is the proof that b is in its wait. A signal sent earlier might meet it
    // while it is still starting.
    ASSERT_TRUE(PollUntil([&] { return b.ErrSoFar() == WaitingFor(a.Pid()); }, 5000))
        << b.ErrSoFar();
    b.Signal(c.Signal);
    const ToolResult rb = b.Wait(5000);
    // a sleeps for 1.5 seconds in its LINK. If it is still running when b is done, b was ended by
    // the signal and not by getting its turn.
    EXPECT_TRUE(a.Running()) << "the waiting run ended only when the other was done";
    EXPECT_EQ(rb.Signal, c.EndSignal) << rb.Summary();
    if (c.EndSignal == 0) {
        EXPECT_EQ(rb.ExitCode, c.ExitCode) << rb.Summary();
    }
    EXPECT_EQ(rb.Out, std::string(kBanner) + c.Shown);
    EXPECT_FALSE(HostFileExists(Here("b/link-args.txt")));
    EXPECT_FALSE(HostFileExists(Here("b/X.QLB")));
    // The other run must come through unharmed, with its own names in the object module.
    const ToolResult ra = a.Wait();
    EXPECT_EQ(ra.ExitCode, 0) << ra.Summary();
    EXPECT_EQ(ReadFile(Here("a/link-extdefs.txt")), "ALPHA\n");
    ExpectNoTemporaries();
}

INSTANTIATE_TEST_SUITE_P(Signals, WaitingRunTest,
                         ::testing::Values(WaitEndCase{"CtrlC", SIGINT, 1, 0, "*Break*\n"},
                                           WaitEndCase{"Sigterm", SIGTERM, 0, SIGTERM, ""}),
                         [](const ::testing::TestParamInfo<WaitEndCase>& info) {
                             return info.param.Name;
                         });

// Another user's process holding one of the run's locks on its directory: a name in the
// abstract socket namespace, or flock() on a directory it may read.
enum class Squat { Listening, BoundOnly, Flock };

// A child process that becomes nobody, takes the lock in one of three ways and then sleeps until
// it is killed. The parent learns through a pipe whether that worked, so a case never starts its
// run before the lock is held.
class Squatter {
public:
    // The device and inode numbers are taken before the fork, while the process is still root.
    // They make up the name in the socket namespace, so nobody can bind it without any access to
    // the directory itself.
    Squatter(Squat how, const std::string& dir) {
        struct stat info {};
        if (stat(dir.c_str(), &info) != 0) return;
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ != 0) {
            // The parent gives up its write end first. If the child exits before it writes, the
            // read then returns 0 and ready_ stays false; with the end open here, the read would
            // wait for ever.
            close(ready[1]);
            char byte = 0;
            ready_ = read(ready[0], &byte, 1) == 1 && byte == 'y';
            close(ready[0]);
            return;
        }
        close(ready[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0) {
            _exit(1);
        }
        bool held = false;
        if (how == Squat::Flock) {
            const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            // LOCK_NB makes a lock held by someone else show at once as "n", instead of a child
            // that blocks and a parent that waits for its byte. Opening the directory for reading
            // is enough for the lock.
            held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        } else {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name =
                "tessaron-run-" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino);
            // An abstract name begins with a zero byte, which the {} above has put at sun_path[0],
            // so the text goes behind it. It has no terminating zero: the length given to bind is
            // what ends it. For device 2049 and inode 77 the text has 20 characters, and the
            // length is 2 + 1 + 20 = 23.
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            held =
                fd >= 0 &&
                bind(fd, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) ==
                    0 &&
                (how == Squat::BoundOnly || listen(fd, 1) == 0);
        }
        const char byte = held ? 'y' : 'n';
        [[maybe_unused]] const ssize_t told = write(ready[1], &byte, 1);
        // The lock and the name last as long as the descriptor, so the child must stay alive and
        // never return into the test's own code.
        for (;;) pause();
    }
    ~Squatter() { Stop(); }
    Squatter(const Squatter&) = delete;
    Squatter& operator=(const Squatter&) = delete;

    bool Ready() const { return ready_; }
    int Pid() const { return pid_; }
    // May be called twice: a case calls it to let the run go on, and the destructor calls it again
    // and finds pid_ at -1. The waitpid makes sure the child has ended, and with it the lock,
    // before the caller goes on.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int pid_ = -1;
    bool ready_ = false;
};

// The row decides how nobody holds the lock and what the directory's mode is. Waits is true just
// for the rows with mode 0777, where nobody could make files in the directory.
struct SquatCase {
    const char* Name;
    Squat How;
    mode_t DirMode;
    bool Waits;  // the squatter could write to the directory itself
};

void PrintTo(const SquatCase& c, std::ostream* os) { *os << c.Name; }

class SquatTest : public SafeFilesTest, public ::testing::WithParamInterface<SquatCase> {};

// Binding a name needs no rights to the directory, and flock needs only the right to read it. If
// either were enough to stop a run, a user without access could hold it up for ever, so the run
// goes on unless the holder may also write there.
TEST_P(SquatTest, OnlyAHolderThatMayWriteTheDirectoryMakesARunWait) {
    const SquatCase& c = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to hold the lock as nobody";
    WriteFile(Here("X.LST"), "blink\r\n");
    // The TMP directory is the one held: a library is never made in a directory for all.
    OpenToAll(dir_.Path(), 0755);
    test::MakeDirs(Here("T"));
    OpenToAll(Here("T"), c.DirMode);
    env_["TMP"] = "T";
    Squatter squatter(c.How, Here("T"));
    ASSERT_TRUE(squatter.Ready()) << "nobody could not take the lock";
    // Kept here because Stop sets the pid to -1, and the waiting line is compared with it again
    // after that.
    const int holder = squatter.Pid();
    Spawned run(Options({"X.LST,PROG.QLB;"}));
    if (c.Waits) {
        const std::string waiting = WaitingFor(holder, "T\\External.obj");
        ASSERT_TRUE(PollUntil([&] { return run.ErrSoFar() == waiting; }, 5000)) << run.ErrSoFar();
        // The line alone does not prove the wait. After 200 ms more the run must still be there
        // and LINK must not have been started.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(run.Running()) << "did not wait";
        EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
        squatter.Stop();
    }
    // In the rows that do not wait, the squatter still holds its lock during this whole run and
    // until the end of the case.
    const ToolResult result = run.Wait(5000);
    EXPECT_FALSE(result.TimedOut) << "the run waited for nobody's " << c.Name;
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + kCreated);
    // Exactly one waiting line or no text at all: a run that passes over a holder says nothing
    // about it.
    EXPECT_EQ(result.Err, c.Waits ? WaitingFor(holder, "T\\External.obj") : "");
    EXPECT_EQ(ReadIfThere(Here("link-extdefs.txt")), "BLINK\n");
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    AsNobody, SquatTest,
    ::testing::Values(SquatCase{"NameInAPrivateDirectory", Squat::Listening, 0700, false},
                      SquatCase{"NameBoundButNotListening", Squat::BoundOnly, 0700, false},
                      SquatCase{"FlockOnAReadableDirectory", Squat::Flock, 0755, false},
                      SquatCase{"NameInADirectoryForAll", Squat::Listening, 0777, true},
                      SquatCase{"FlockInADirectoryForAll", Squat::Flock, 0777, true}),
    [](const ::testing::TestParamInfo<SquatCase>& info) { return info.param.Name; });

// --- 7. the verdict: Created only for a library this run's LINK wrote --------------------

struct VerdictCase {
    // Shown and Err are complete, so each row fixes the whole of both outputs. ExitCode 0 goes
    // with "Created", 2 with a library that was not built.
    const char* Name;
    std::map<std::string, std::string> Env;
    std::string OldLibrary;  // PROG.QLB there before the run; "" for none
    bool ShellLink;          // LINK is a shell script that writes nothing
    int ExitCode;
    std::string Shown;  // stdout after the banner
    std::string Err;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.Name; }

class VerdictTest : public SafeFilesTest, public ::testing::WithParamInterface<VerdictCase> {};

const std::string kLinkLines = "LINK says hi\r\n";
// The bell, a row of blanks and then LINK's own lines with a plain line feed. A LINK that prints
// nothing leaves just the bell and the blank row.
const std::string kNotBuiltScreen = "\a" + kBlankRow + "LINK says hi\n";

// The verdict must follow from the library and not from LINK's exit code alone: code 3 with a
// library is a success, code 0 without one is not.
TEST_P(VerdictTest, TheLastLineTellsWhetherThisRunBuiltTheLibrary) {
    const VerdictCase& c = GetParam();
    WriteFile(Here("X.LST"), "blink\r\n");
    LinkPrints(kLinkLines);
    for (const auto& [name, value] : c.Env) env_[name] = value;
    if (!c.OldLibrary.empty()) {
        WriteFile(Here("PROG.QLB"), c.OldLibrary);
        // A file of the past: a rewrite by LINK shows in its times.
        const timespec times[2] = {{1577836800, 0}, {1577836800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Here("PROG.QLB").c_str(), times, 0), 0);
    }
    // A LINK of another kind, found through a PATH of its own. It prints no lines and ignores the
    // STANDIN_ variables, so its row expects a screen without kLinkLines.
    if (c.ShellLink) {
        WriteFile(Here("shlink/LINK"), "#!/bin/sh\nexit 0\n");
        test::MakeExecutable(Here("shlink/LINK"));
        env_["PATH"] = Here("shlink");
    }
    const ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Summary();
    EXPECT_EQ(result.Out, kBanner + c.Shown);
    EXPECT_EQ(result.Err, c.Err);
    // When the run reports failure, the old library must be there unchanged. The row that rewrites
    // it alike succeeds and is left out here.
    if (!c.OldLibrary.empty() && c.ExitCode != 0) {
        EXPECT_EQ(ReadFile(Here("PROG.QLB")), c.OldLibrary);
    }
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, VerdictTest,
    ::testing::Values(
        VerdictCase{"LinkKilledItself",
                    {{"STANDIN_SIGNAL", "11"}},
                    "",
                    false,
                    2,
                    kNotBuiltScreen,
                    "PROG.QLB was not built: LINK was ended by SIGSEGV.\n"},
        VerdictCase{"LinkCouldNotStart",
                    {{"STANDIN_EXIT", "127"}, {"STANDIN_LIBRARY", "none"}},
                    "",
                    false,
                    2,
                    kNotBuiltScreen,
                    "PROG.QLB was not built: LINK could not be started (exit code 127).\n"},
        VerdictCase{"NoLibraryWritten",
                    {{"STANDIN_LIBRARY", "none"}},
                    "",
                    false,
                    2,
                    kNotBuiltScreen,
                    "PROG.QLB was not built: LINK ended without writing it (exit code 0).\n"},
        VerdictCase{"OldLibraryLeftAlone",
                    {{"STANDIN_LIBRARY", "none"}},
                    "old library\r\n",
                    false,
                    2,
                    kNotBuiltScreen,
                    "PROG.QLB was not built: LINK ended without writing it (exit code 0).\n"},
        // Same bytes, same size, same inode: only the times show that LINK wrote it.
        VerdictCase{"OldLibraryRewrittenAlike", {}, "QLB stand-in\n", false, 0, kCreated, ""},
        VerdictCase{
            "ExitCodeThreeWithLibrary", {{"STANDIN_EXIT", "3"}}, "", false, 0, kCreated, ""},
        VerdictCase{"ShellScriptLink",
                    {},
                    "",
                    true,
                    2,
                    "\a" + kBlankRow,
                    "PROG.QLB was not built: LINK ended without writing it (exit code 0).\n"}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.Name; });

// --- 8. SIGTERM and SIGHUP ---------------------------------------------------------------

struct SignalCase {
    // One signal that a user or the system may send, used by three tests: during LINK, with a LINK
    // that ignores it, and during the scan of a module.
    const char* Name;
    int Signal;
    bool Core = false;  // the signal's own end dumps core, which the user asked for
};

// The soft limit on core files of a running process, as /proc shows it ("0", "unlimited").
std::string CoreLimitOf(int pid) {
    // The line reads like "Max core file size   0   unlimited   bytes". The title holds blanks, so
    // it is cut off by its length, and the first word after it is the soft limit.
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) != 0) continue;
        std::istringstream fields(line.substr(std::strlen("Max core file size")));
        std::string soft;
        fields >> soft;
        return soft;
    }
    return "";
}

// Whether a core dump of a process here leaves a file (a pipe to a collector may refuse it).
bool CoresAreFiles() {
    std::ifstream pattern("/proc/sys/kernel/core_pattern");
    std::string text;
    // A pattern that starts with "|" hands the dump to a program, which may take it or not, so
    // nothing is expected of the dump in that case.
    return std::getline(pattern, text) && !text.empty() && text[0] != '|';
}

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.Name; }

class TerminationTest : public SafeFilesTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminationTest, DuringLinkTheRunEndsBySignalAfterLinkWithWholeOutputs) {
    const SignalCase& c = GetParam();
    // Four seconds against the limit of two below: a run that only waited for LINK to finish by
    // itself could not be in time.
    env_["STANDIN_SLEEP_MS"] = "4000";
    WriteFile(Here("PROG.UNR"), "old report\r\n");
    WriteFile(Here("PROG.LST"), "OLD\r\n");
    SpawnOptions options = Options({"PROG;"});
    options.CoreLimit = 1L << 40;  // as good as no limit
    Spawned run(options);
    // Signalled once the run waits for LINK: the signal it has to pass on.
    ASSERT_TRUE(
        PollUntil([&] { return LinkStarted(dir_.Path()) && WaitingForChild(run.Pid()); }, 10000));
    // A sanitizer lowers the run's own core limit to nothing.
    const bool coresAllowed = CoresAreFiles() && CoreLimitOf(run.Pid()) != "0";
    const auto sent = Clock::now();
    // Sent to the run alone. LINK can hear of it only if the run passes it on, which the checks on
    // the time and on remaining processes rely on.
    run.Signal(c.Signal);
    const ToolResult result = run.Wait();
    // LINK was told too, not left to sleep its four seconds.
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(2000));
    // The parent must see the run ended by this very signal and not by an exit code, so that a
    // shell or make can tell why it stopped.
    EXPECT_EQ(result.Signal, c.Signal) << result.Summary();
    if (coresAllowed) {
        // Both directions are checked: SIGQUIT and SIGXCPU dump core by default and must do so
        // here, and the others must not.
        EXPECT_EQ(run.CoreDumped(), c.Core);
    }
    // LINK runs in the run's directory, so a LINK still alive would show up as a process whose
    // current directory this is.
    EXPECT_EQ(ProcessesIn(dir_.Path()), std::vector<int>{}) << "LINK outlived the run";
    EXPECT_FALSE(HostFileExists(Here("PROG.QLB")));
    const std::map<std::string, std::string> normal =
        NormalOutputs({{"PROG.BAS", kProg}}, "PROG;", {"PROG.UNR", "PROG.LST", "External.obj"});
    // The three outputs were finished before LINK started. They must be the complete new ones, not
    // the old bytes and not a part.
    for (const auto& [name, bytes] : normal) EXPECT_EQ(ReadFile(Here(name)), bytes) << name;
    ExpectNoTransients();
}

TEST_P(TerminationTest, ALinkThatIgnoresTheSignalIsWaitedFor) {
    const SignalCase& c = GetParam();
    WriteFile(Here("X.LST"), "blink\r\n");
    // The script ignores the signal, and so does the sleep it starts, since an ignored signal
    // stays ignored across exec. It writes link-args.txt so that LinkStarted works for it too, and
    // names /bin/sleep in full because the PATH holds nothing but this directory.
    WriteFile(Here("slow/LINK"),
              "#!/bin/sh\ntrap '' TERM HUP INT " + std::to_string(c.Signal) +
                  "\necho started > link-args.txt\n/bin/sleep 0.5\n: > link-done.txt\n");
    test::MakeExecutable(Here("slow/LINK"));
    env_["PATH"] = Here("slow");
    Spawned run(Options({"X.LST,PROG.QLB;"}));
    ASSERT_TRUE(PollUntil([&] { return LinkStarted(dir_.Path()); }, 10000));
    run.Signal(c.Signal);
    const ToolResult result = run.Wait();
    EXPECT_EQ(result.Signal, c.Signal) << result.Summary();
    // The file is made after the sleep. Its presence right after the end of the run shows that the
    // run stayed until LINK had finished.
    EXPECT_TRUE(HostFileExists(Here("link-done.txt"))) << "the run ended before LINK";
    ExpectNoTransients();
}

TEST_P(TerminationTest, DuringTheScanOfABigModuleTheOldOutputsStayWhole) {
    const SignalCase& c = GetParam();
    std::string big = "DECLARE SUB Blink (N%)\r\nCALL Blink(1)\r\n";
    // Two million lines of 11 bytes make about 22 MB, enough for the scan to be still under way
    // when the signal is sent. The unused procedure comes last, so a report could be complete only
    // after the whole file.
    for (int i = 0; i < 2000000; ++i) big += "X = X + 1\r\n";
    big += "SUB Unused\r\nEND SUB\r\n";
    WriteFile(Here("BIG.BAS"), big);
    WriteFile(Here("BIG.UNR"), "old report\r\n");
    WriteFile(Here("BIG.LST"), "OLD\r\n");
    Spawned run(Options({"BIG;"}));
    long at = -1;
    // Past the first chunks: the scan itself, not a first look at the file.
    ASSERT_TRUE(
        PollUntil([&] { return (at = ReadOffset(run.Pid(), Here("BIG.BAS"))) > 200000; }, 10000))
        << "never read";
    run.Signal(c.Signal);
    // Checks the test and not the run: the offset seen at the signal must lie in the first half,
    // about 11 million, or the scan might have ended before the signal counted. It stands after
    // the signal so that it does not delay it.
    ASSERT_LT(at, static_cast<long>(big.size()) / 2) << "the scan was nearly done";
    const ToolResult result = run.Wait();
    EXPECT_EQ(result.Signal, c.Signal) << result.Summary();
    // The old report and list are untouched, because nothing may be written over them before the
    // scan is complete. No object module exists, as there was none before.
    EXPECT_EQ(ReadFile(Here("BIG.UNR")), "old report\r\n");
    EXPECT_EQ(ReadFile(Here("BIG.LST")), "OLD\r\n");
    EXPECT_FALSE(Present(Here("External.obj")));
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationTest,
    ::testing::Values(SignalCase{"Sigterm", SIGTERM}, SignalCase{"Sighup", SIGHUP},
                      SignalCase{"Sigquit", SIGQUIT, true}, SignalCase{"Sigusr1", SIGUSR1},
                      SignalCase{"Sigusr2", SIGUSR2}, SignalCase{"Sigalrm", SIGALRM},
                      SignalCase{"Sigvtalrm", SIGVTALRM}, SignalCase{"Sigxcpu", SIGXCPU, true},
                      SignalCase{"Sigpoll", SIGPOLL}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.Name; });

// --- 9. a full disk, a file size limit, too few file handles -----------------------------

// A names list whose list file and object module are both well over 1 KB.
std::string LongNamesList() {
    // Each line has 15 + 4 characters and CR LF, 21 bytes, so the 100 lines make 2100 bytes, twice
    // the limit of 1024 used below.
    std::string list;
    for (int i = 0; i < 100; ++i) {
        list += "routine_number_" + std::to_string(1000 + i) + "\r\n";
    }
    return list;
}

// A module of many unused procedures, whose report is well over 1 KB.
std::string ManyUnused() {
    std::string module = "CALL Blink\r\n";
    // Each of the 40 procedures is declared and never called, which gives one line of some 60
    // bytes in the report, more than 2 KB in all.
    for (int i = 0; i < 40; ++i) module += "SUB Unused" + std::to_string(i) + "\r\nEND SUB\r\n";
    return module;
}

// Files holds the inputs and the old outputs together, since both must be unchanged at the end.
// Detail names the file whose writing failed.
struct LimitCase {
    const char* Name;
    std::map<std::string, std::string> Files;  // the old files, byte-identical afterwards
    std::string Tail;
    std::string Detail;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }

class FileSizeLimitTest : public SafeFilesTest, public ::testing::WithParamInterface<LimitCase> {};

// A write beyond the limit raises SIGXFSZ, whose default ends the process at once. The run has to
// survive that and treat the failed write as a full disk, with its files aside removed and the old
// ones in place.
TEST_P(FileSizeLimitTest, AFileSizeLimitIsADiskFullAndTheOldFilesStayWhole) {
    const LimitCase& c = GetParam();
    for (const auto& [name, bytes] : c.Files) WriteFile(Here(name), bytes);
    SpawnOptions options = Options({c.Tail});
    // Below the size of each output that is meant to fail, but large enough for the error report,
    // which goes to a file under the same limit.
    options.FileSizeLimit = 1024;
    const ToolResult result = SpawnAndWait(options);
    EXPECT_EQ(result.Signal, 0) << "ended by SIGXFSZ";
    EXPECT_EQ(result.ExitCode, 255) << result.Summary();
    const Report report = ParseReport(result.Err);
    EXPECT_EQ(report.Message, "Disk full") << result.Err;
    EXPECT_EQ(report.Detail, c.Detail);
    for (const auto& [name, bytes] : c.Files) EXPECT_EQ(ReadFile(Here(name)), bytes) << name;
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FileSizeLimitTest,
    ::testing::Values(LimitCase{"NamesListRewritten",
                                {{"PROG.LST", LongNamesList()}, {"External.obj", "old object"}},
                                "PROG.LST;",
                                "cannot write External.obj"},
                      LimitCase{"Report",
                                {{"MANY.BAS", ManyUnused()}, {"MANY.UNR", "old report\r\n"}},
                                "MANY;",
                                "cannot write MANY.UNR"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.Name; });

TEST_F(SafeFilesTest, AFullFileSystemIsADiskFullAndTheOldFilesStayWhole) {
    if (!IsRoot()) GTEST_SKIP() << "needs root, to mount a small tmpfs";
    // Only an empty directory for the parent. The file system is mounted on it in the child, so
    // nothing written there is seen from here and the results must come back as text.
    const std::string disk = Here("disk");
    test::MakeDirs(disk);
    const std::string list = LongNamesList();
    const SpawnOptions options = [&] {
        SpawnOptions o = Options({"PROG.LST;"});
        o.Directory = disk;
        return o;
    }();
    // The mount lives in a mount namespace of a child of its own, and goes with it; the
    // child reports what it saw.
    const std::string seen = test::InChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) return "SKIP unshare: " + std::string(std::strerror(errno));
        // Marking the mounts private comes first. On systems where they are shared, the tmpfs
        // would otherwise appear in the namespace of the test process as well and stay after the
        // child.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            // A machine may forbid namespaces or mounts even to root, for example in a container.
            // The prefix "SKIP " tells the parent to skip the case and not to fail it.
            return "SKIP mount: " + std::string(std::strerror(errno));
        }
        WriteFile(disk + "/ZED7.LIB", "");
        WriteFile(disk + "/QBXQLB.LIB", "");
        WriteFile(disk + "/PROG.LST", list);
        WriteFile(disk + "/External.obj", "old object");
        {
            // The block ends before the run starts, which closes the file and gives up its last
            // buffered bytes. Each block is flushed so that the first one without room ends the
            // loop.
            std::ofstream fill(disk + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (fill.write(block.data(), block.size())) fill.flush();
        }
        // Started from within the child, so the run inherits its mount namespace and sees the full
        // disk. The capture files lie in another directory and still have room.
        Spawned run(options);
        const ToolResult result = run.Wait();
        std::string report = "signal " + std::to_string(result.Signal) + "\nexit " +
                             std::to_string(result.ExitCode) + "\nmessage " +
                             ParseReport(result.Err).Message + "\n";
        report += std::string("list ") +
                  (ReadIfThere(disk + "/PROG.LST") == list ? "whole" : "spoilt") + "\n";
        report += "object " + ReadIfThere(disk + "/External.obj") + "\n";
        // The complete listing is part of the answer, so a file left aside under any name would
        // change the text and fail the comparison.
        for (const std::string& name : test::ListDir(disk)) report += "entry " + name + "\n";
        return report;
    });
    if (seen.rfind("SKIP ", 0) == 0) GTEST_SKIP() << seen.substr(5);
    EXPECT_EQ(seen,
              "signal 0\nexit 255\nmessage Disk full\nlist whole\nobject old object\n"
              "entry External.obj\nentry PROG.LST\nentry QBXQLB.LIB\nentry ZED7.LIB\n"
              "entry filler\n");
}

TEST_F(SafeFilesTest, TooFewFileHandlesLeaveTheOldObjectModuleWhole) {
    WriteFile(Here("X.LST"), "blink\r\n");
    const std::string normal =
        NormalOutputs({{"X.LST", "blink\r\n"}}, "X.LST;", {"External.obj"}).at("External.obj");
    int refused = 0;
    int sanitizerStopped = 0;
    // From one spare descriptor (limit 4, with 0 to 2 in use) up to six (limit 9). Where exactly
    // the run fails depends on how it is built, so a range is tried and the result is judged each
    // time.
    for (long limit = 4; limit <= 9; ++limit) {
        SCOPED_TRACE("open files limit " + std::to_string(limit));
        // Written anew in each round, because a round that succeeds leaves the new module in its
        // place.
        WriteFile(Here("External.obj"), "old object");
        SpawnOptions options = Options({"X.LST;"});
        options.OpenFilesLimit = limit;
        const ToolResult result = SpawnAndWait(options);
        const std::string object = ReadFile(Here("External.obj"));
        // Whatever the verdict, the module is entirely old or entirely new. The branches below
        // then tie each of the two to its exit code.
        EXPECT_TRUE(object == "old object" || object == normal) << "a spoilt object module";
        // A sanitizer checks memory through a pipe of its own, and with no handle left it
        // stops the run on a false alarm, past any cleaning up.
        if (result.Err.find("runtime error: ") != std::string::npos) {
            ++sanitizerStopped;
            continue;
        }
        EXPECT_EQ(result.Signal, 0) << result.Summary();
        if (result.ExitCode == 0) {
            EXPECT_EQ(object, normal);
        } else {
            EXPECT_EQ(result.ExitCode, 255) << result.Summary();
            // Other failures with 255 are accepted too, since the handles may run out at a place
            // that reports them in another way, but they do not count as proof.
            if (ParseReport(result.Err).Message == "Too many files") ++refused;
            EXPECT_EQ(object, "old object");
        }
        ExpectNoTransients();
        // The next round starts without a library again, like the first one.
        test::RemoveFile(Here("X.QLB"));
    }
    if (refused == 0 && sanitizerStopped > 0) {
        GTEST_SKIP() << "the sanitizer stopped every run that ran out of file handles";
    }
    // If no limit had made the run fail for want of handles, the loop would have proved nothing,
    // so that is a failure of its own.
    EXPECT_GT(refused, 0) << "no limit made the run run out of file handles";
}

// --- 10. TMP that the link command cannot carry ------------------------------------------

struct TmpCase {
    // Shown is the path that the message puts in quotes: the value of TMP, a backslash if it has
    // none at its end, and External.obj.
    const char* Name;
    std::string Tmp;
    std::string Shown;  // in the message
};

void PrintTo(const TmpCase& c, std::ostream* os) { *os << c.Name; }

class UncarriedTmpTest : public SafeFilesTest, public ::testing::WithParamInterface<TmpCase> {};

TEST_P(UncarriedTmpTest, EndsTheRunBeforeAnyFileIsWritten) {
    const TmpCase& c = GetParam();
    env_["TMP"] = c.Tmp;
    // The directory exists, so the only thing wrong with TMP is a character in its name.
    test::MakeDirs(Here(c.Tmp));
    WriteFile(Here("PROG.UNR"), "old report\r\n");
    const ToolResult result = RunTessaron({"PROG;"});
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + "\a\n\n");
    EXPECT_EQ(result.Err, "TMP gives `" + c.Shown +
                              "', which the link command cannot carry (a blank, <, >, |, a "
                              "comma, ; or +)!  Program terminated.\n");
    EXPECT_EQ(ReadFile(Here("PROG.UNR")), "old report\r\n");
    // With TMP as "t,PROG.BAS," the command would read t,PROG.BAS,\External.obj, and LINK would
    // take t as the object module and PROG.BAS as the library to write.
    EXPECT_EQ(ReadFile(Here("PROG.BAS")), kProg) << "LINK wrote over the module";
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    EXPECT_FALSE(Present(Here("PROG.LST")));
    EXPECT_EQ(test::ListDir(Here(c.Tmp)), std::vector<std::string>{});
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UncarriedTmpTest,
    ::testing::Values(TmpCase{"Blank", "a b", "a b\\External.obj"},
                      TmpCase{"BlankWithSeparator", "a b\\", "a b\\External.obj"},
                      TmpCase{"Greater", "x>y", "x>y\\External.obj"},
                      TmpCase{"Less", "x<y", "x<y\\External.obj"},
                      TmpCase{"Bar", "p|q", "p|q\\External.obj"},
                      // LINK's own separators: the output field would be PROG.BAS.
                      TmpCase{"CommaFields", "t,PROG.BAS,", "t,PROG.BAS,\\External.obj"},
                      TmpCase{"Semicolon", "t;u", "t;u\\External.obj"},
                      TmpCase{"Plus", "t+u", "t+u\\External.obj"}),
    [](const ::testing::TestParamInfo<TmpCase>& info) { return info.param.Name; });

// --- 11. a shorter object module leaves no tail of the longer one ------------------------

TEST_F(SafeFilesTest, AShorterObjectModuleInALongTmpHasNoStaleTail) {
    // The 60 characters make the link command too long to be passed directly, so both runs go
    // through the response file, which the check on link-rsp.bin confirms.
    const std::string tmp(60, 't');
    env_["TMP"] = tmp;
    test::MakeDirs(Here(tmp));
    WriteFile(Here("X.LST"), LongNamesList());
    ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    ASSERT_FALSE(ReadIfThere(Here("link-rsp.bin")).empty()) << "no response file was used";
    // The size left by 100 names. The second run writes a module with a single name over this
    // file.
    const std::size_t longer = ReadFile(Here(tmp + "/External.obj")).size();

    WriteFile(Here("X.LST"), "blink\r\n");
    result = RunTessaron({"X.LST,PROG.QLB;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    const std::string normal =
        NormalOutputs({{"X.LST", "blink\r\n"}}, "X.LST,PROG.QLB;", {"External.obj"})
            .at("External.obj");
    // Makes sure that the case can show something: only if the new module is shorter could an old
    // tail remain behind it.
    ASSERT_LT(normal.size(), longer);
    EXPECT_EQ(ReadFile(Here(tmp + "/External.obj")), normal);
    EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), "BLINK\n");
    // The response file was in the TMP directory, so that is where it must be gone from.
    ExpectNoTransients(tmp + "/Kelvorin.rsp");
}

// Findings: these fail against the tool as it is. Paste at the end of safe_files_test.cpp,
// inside its namespaces (they use its helpers, LongNamesList and ManyUnused included).

// F1: an output whose directory takes no new file is written in place, emptied at once.
struct InPlaceCase {
    // Inputs lists what the run reads, and Old is an output from earlier that lies in a directory
    // closed to the run. The Report row has its list file elsewhere, in the open run directory.
    const char* Name;
    std::map<std::string, std::string> Inputs;
    std::string Old;  // host path of the old output, in "src", where nobody may make no file
    std::string Tail;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.Name; }

class InPlaceTest : public SafeFilesTest, public ::testing::WithParamInterface<InPlaceCase> {};

// nobody owns the old file and may write into it, but can make no new file beside it, so writing
// aside and renaming is not possible there. The limit of 1024 bytes makes the new output fail, and
// the test asks that the old bytes are still there then.
TEST_P(InPlaceTest, AnOldOutputInADirectoryThatTakesNoNewFileStaysWholeOnAFailure) {
    const InPlaceCase& c = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to run the binary as nobody";
    OpenToAll(dir_.Path());
    for (const auto& [name, bytes] : c.Inputs) WriteFile(Here(name), bytes);
    test::MakeDirs(Here("src"));  // root's, 0755
    const std::string old = "old bytes\r\n";
    WriteFile(Here(c.Old), old);
    // Only the file is given away. The directory stays root's with mode 0755, and that difference
    // is what the case is about.
    ASSERT_EQ(chown(Here(c.Old).c_str(), 65534, 65534), 0);  // the file itself nobody may write
    SpawnOptions options = Options({c.Tail});
    options.AsNobody = true;
    options.FileSizeLimit = 1024;
    const ToolResult result = SpawnAndWait(options);
    EXPECT_EQ(result.ExitCode, 255) << result.Summary();
    EXPECT_EQ(ParseReport(result.Err).Message, "Disk full") << result.Err;
    EXPECT_EQ(ReadFile(Here(c.Old)), old);
}

INSTANTIATE_TEST_SUITE_P(
    AsNobody, InPlaceTest,
    ::testing::Values(
        InPlaceCase{"ListFile", {{"BIG.LST", LongNamesList()}}, "src/R.LST", "BIG.LST,,src/R.LST;"},
        InPlaceCase{
            "Report", {{"src/MANY.BAS", ManyUnused()}}, "src/MANY.UNR", "src/MANY,,M.LST;"}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return info.param.Name; });

// F2: a file of the run at the name of LinkErr$.Tmp or the response file is removed as a
// leftover of another run.
struct TransientNameCase {
    // Victim is set when the file at the transient name is an input, whose bytes can be compared.
    // Where it is an output of the run, only the refusal is checked.
    const char* Name;
    std::map<std::string, std::string> Files;
    std::string Tail;
    std::string Victim;   // host path of the input that must stay; "" for none
    std::string Message;  // before "  Program terminated."
};

void PrintTo(const TransientNameCase& c, std::ostream* os) { *os << c.Name; }

class TransientNameTest : public SafeFilesTest,
                          public ::testing::WithParamInterface<TransientNameCase> {};

// A module, a response file, a list file or a library has the name that the run uses for LINK's
// output or for its response file. The run must end with a message before LINK, and an input must
// keep its bytes.
TEST_P(TransientNameTest, AFileOfTheRunAtATransientNameIsNotDeleted) {
    const TransientNameCase& c = GetParam();
    for (const auto& [name, bytes] : c.Files) WriteFile(Here(name), bytes);
    const std::string before = c.Victim.empty() ? "" : ReadFile(Here(c.Victim));
    const ToolResult result = RunTessaron({c.Tail});
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Err, c.Message + "  Program terminated.\n");
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    if (!c.Victim.empty()) {
        EXPECT_EQ(ReadIfThere(Here(c.Victim)), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, TransientNameTest,
    ::testing::Values(
        TransientNameCase{"ModuleAtLinkOutput",
                          {{"LinkErr$.Tmp", kProg}},
                          "LinkErr$.Tmp;",
                          "LinkErr$.Tmp",
                          "LinkErr$.Tmp is the module LINKERR$.TMP of this run, where LINK needs a "
                          "file of its own!"},
        TransientNameCase{"ResponseFileAtLinkOutput",
                          {{"X.LST", "blink\r\n"}, {"LinkErr$.Tmp", "X.LST,PROG.QLB;\r\n"}},
                          "@LinkErr$.Tmp",
                          "LinkErr$.Tmp",
                          "LinkErr$.Tmp is the response file LINKERR$.TMP of this run, where LINK "
                          "needs a file of its own!"},
        TransientNameCase{"ModuleAtResponseFile",
                          {{"Kelvorin.rsp", kProg}},
                          "Kelvorin.rsp A.OBJ " + Obj(39) + ",PROG.QLB;",
                          "Kelvorin.rsp",
                          "Kelvorin.rsp is the module KELVORIN.RSP of this run, where LINK needs a "
                          "file of its own!"},
        TransientNameCase{"ListFileAtLinkOutput",
                          {{"X.LST", "blink\r\n"}},
                          "X.LST,PROG.QLB,LinkErr$.Tmp;",
                          "",
                          "LinkErr$.Tmp is the list file LINKERR$.TMP of this run, where LINK "
                          "needs a file of its own!"},
        TransientNameCase{"ListFileAtResponseFile",
                          {{"X.LST", "blink\r\n"}},
                          "X.LST A.OBJ " + Obj(39) + ",PROG.QLB,Kelvorin.rsp;",
                          "",
                          "Kelvorin.rsp is the list file KELVORIN.RSP of this run, where LINK "
                          "needs a file of its own!"},
        // LINK would write the library over its own output, then the run would delete it.
        TransientNameCase{"LibraryAtLinkOutput",
                          {{"X.LST", "blink\r\n"}},
                          "X.LST,LinkErr$.Tmp;",
                          "",
                          "Output library LINKERR$.TMP would overwrite the file of LINK's output "
                          "LinkErr$.Tmp!"},
        TransientNameCase{"LibraryAtResponseFile",
                          {{"X.LST", "blink\r\n"}},
                          "X.LST A.OBJ " + Obj(39) + ",Kelvorin.rsp;",
                          "",
                          "Output library KELVORIN.RSP would overwrite the linker response file "
                          "Kelvorin.rsp!"}),
    [](const ::testing::TestParamInfo<TransientNameCase>& info) { return info.param.Name; });

// F3: a termination signal that comes after LINK was started but before the run waits for it
// is not passed on: LINK runs to its end (and writes the library) while the run waits.
TEST_F(SafeFilesTest, ASignalRightAfterLinkStartsIsPassedOnToLink) {
    WriteFile(Here("X.LST"), "blink\r\n");
    // Three seconds, while the run must be gone within two: the time alone shows whether LINK was
    // told.
    env_["STANDIN_SLEEP_MS"] = "3000";
    Spawned run(Options({"X.LST,PROG.QLB;"}));
    // LinkErr$.Tmp is made by the child between fork and exec; looked for without a pause,
    // so that the signal comes while the run still waits to hear that LINK has started.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!Present(Here("LinkErr$.Tmp")) && Clock::now() < deadline) {}
    // Separates a run that never came so far within ten seconds from one that did but reacted
    // wrongly.
    ASSERT_TRUE(Present(Here("LinkErr$.Tmp")));
    const auto sent = Clock::now();
    // To the run alone, at the moment when LINK has only just been started. The expected end is
    // the same as for a signal that comes later: LINK stops, no library is made, and the run dies
    // by SIGTERM.
    run.Signal(SIGTERM);
    const ToolResult result = run.Wait();
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(2000)) << "LINK was not told";
    EXPECT_EQ(result.Signal, SIGTERM) << result.Summary();
    EXPECT_FALSE(HostFileExists(Here("PROG.QLB")));
    EXPECT_FALSE(Present(Here("LinkErr$.Tmp")));
}

// F4: a TMP directory the user may write but not read (mode 1733) cannot be opened for the
// lock, and is silently not locked: two runs share External.obj at once.
TEST_F(SafeFilesTest, ATmpDirectoryThatCannotBeReadStillTakesTurns) {
    if (!IsRoot()) GTEST_SKIP() << "needs root, to run the binary as nobody";
    OpenToAll(dir_.Path());
    // Each directory becomes nobody's own, because LINK makes the library there. X.LST must be
    // nobody's too, since the run rewrites it as its list file and does not write over another
    // user's file.
    for (const auto& [sub, name] : {std::pair{"a", "alpha"}, std::pair{"b", "beta"}}) {
        const std::string d = Here(sub);
        WriteFile(d + "/ZED7.LIB", "");
        WriteFile(d + "/QBXQLB.LIB", "");
        WriteFile(d + "/X.LST", std::string(name) + "\r\n");
        ASSERT_EQ(chown((d + "/X.LST").c_str(), 65534, 65534), 0);
        GiveToNobody(d);
    }
    test::MakeDirs(Here("T"));
    // 01733 lets others make files in the directory and enter it, but not list it or open it for
    // reading. The two runs still meet there at External.obj.
    OpenToAll(Here("T"), 01733);
    env_["TMP"] = "../T";
    env_["STANDIN_SLEEP_MS"] = "700";
    SpawnOptions inA = Options({"X.LST;"});
    inA.Directory = Here("a");
    inA.AsNobody = true;
    // A copy, so both runs have the same user and environment and differ only in the directory set
    // next.
    SpawnOptions inB = inA;
    inB.Directory = Here("b");
    Spawned a(inA);
    Spawned b(inB);
    const ToolResult ra = a.Wait();
    const ToolResult rb = b.Wait();
    EXPECT_EQ(ra.ExitCode, 0) << ra.Summary();
    EXPECT_EQ(rb.ExitCode, 0) << rb.Summary();
    // Each LINK must have seen its own name. ALPHA in both places, or BETA, would mean that one
    // run wrote the shared module before the other's LINK had read it.
    EXPECT_EQ(ReadIfThere(Here("a/link-extdefs.txt")), "ALPHA\n");
    EXPECT_EQ(ReadIfThere(Here("b/link-extdefs.txt")), "BETA\n");
}

// --- 11. files another user planted, and the library LINK makes ------------------------

void ChownToNobody(const std::string& path) {
    // lchown changes the entry itself and would not follow a link to its target. As with the other
    // helpers, the ASSERT ends this function and not the case that calls it.
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path << ": " << std::strerror(errno);
}

// RunsBytes covers the tempting shortcut: a file that already holds the right bytes needs no
// writing, yet it still belongs to someone who can change it later.
struct OthersOutputCase {
    const char* Name;
    std::string Planted;  // host path of nobody's file
    bool RunsBytes;       // it holds exactly what the run would write there
    std::string Detail;
};

void PrintTo(const OthersOutputCase& c, std::ostream* os) { *os << c.Name; }

class OthersOutputTest : public SafeFilesTest,
                         public ::testing::WithParamInterface<OthersOutputCase> {};

// In a shared sticky TMP, nobody leaves a file that anyone may write at an output's name: a
// run as root must not take it over (its owner could rewrite it while LINK reads it), not
// even when it already holds the run's bytes, not under another case of the name.
TEST_P(OthersOutputTest, AnotherUsersFileIsNeverAnOutput) {
    const OthersOutputCase& c = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to plant a file of nobody's";
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    OpenToAll(Here("T"), 01777);
    // In that row the bytes come from a real undisturbed run and not from a constant, so they stay
    // right when the format of the object module changes.
    const std::string planted =
        c.RunsBytes
            ? NormalOutputs({{"PROG.BAS", kProg}}, "PROG;", {"External.obj"}).at("External.obj")
            : std::string("nobody's bytes\r\n");
    WriteFile(Here(c.Planted), planted);
    ChownToNobody(Here(c.Planted));
    ASSERT_EQ(chmod(Here(c.Planted).c_str(), 0666), 0);
    const ToolResult result = SpawnAndWait(Options({"PROG;"}));
    EXPECT_EQ(result.ExitCode, 255) << result.Summary();
    const Report report = ParseReport(result.Err);
    EXPECT_EQ(report.Message, "Permission denied") << result.Err;
    EXPECT_EQ(report.Detail, c.Detail);
    struct stat info {};
    ASSERT_EQ(lstat(Here(c.Planted).c_str(), &info), 0);
    // Owner, mode and bytes together show that the file was neither replaced, nor taken over, nor
    // written into.
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadFile(Here(c.Planted)), planted);
    // Nothing was made under the name as LINK would be told it.
    if (c.Planted == "T/EXTERNAL.OBJ") {
        EXPECT_FALSE(Present(Here("T/External.obj")));
    }
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    PlantedByNobody, OthersOutputTest,
    ::testing::Values(
        OthersOutputCase{"ObjectModule", "T/External.obj", false, kOthersFile},
        OthersOutputCase{"ObjectModuleWithTheRunsBytes", "T/External.obj", true, kOthersFile},
        OthersOutputCase{"ObjectModuleInAnotherCase", "T/EXTERNAL.OBJ", false, kOthersFile},
        OthersOutputCase{"Report", "PROG.UNR", false,
                         "cannot write PROG.UNR: it is another user's file, which this run does "
                         "not write over"}),
    [](const ::testing::TestParamInfo<OthersOutputCase>& info) { return info.param.Name; });

// With a umask that lets everyone write, the new outputs still let only their owner write.
TEST_F(SafeFilesTest, NewOutputsHaveNoGroupOrOtherWriteWhateverTheUmask) {
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    // LINK sleeps so that the mode of LinkErr$.Tmp can be read while it exists. It must be 0600
    // even with a umask that takes nothing away.
    env_["STANDIN_SLEEP_MS"] = "300";
    SpawnOptions options = Options({"PROG;"});
    options.Umask = 0;
    Spawned run(options);
    ASSERT_TRUE(PollUntil([&] { return LinkStarted(dir_.Path()); }, 10000));
    EXPECT_EQ(ModeBits(Here("LinkErr$.Tmp")), 0600u);
    const ToolResult result = run.Wait();
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    for (const char* name : {"PROG.UNR", "PROG.LST", "T/External.obj"}) {
        // With a umask of 0, a file created in the ordinary way would have mode 0666. 0644 shows
        // that the write bits for others were withheld by the run itself.
        EXPECT_EQ(ModeBits(Here(name)), 0644u) << name;
    }
    ExpectNoTransients();
}

// The mode and the owners of the directory OUT, in which the library is to be made.
struct LibraryDirectoryCase {
    const char* Name;
    mode_t Mode;
    unsigned Owner;  // of the directory
    unsigned Group;
};

void PrintTo(const LibraryDirectoryCase& c, std::ostream* os) { *os << c.Name; }

class LibraryDirectoryTest : public SafeFilesTest,
                             public ::testing::WithParamInterface<LibraryDirectoryCase> {};

// Where another user may make files beside the library, that user could put a link or a file
// of theirs at its name while LINK runs: the run ends before LINK, the old library as it was.
TEST_P(LibraryDirectoryTest, NoLinkWhereOthersMayWriteTheLibrarysDirectory) {
    const LibraryDirectoryCase& c = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to give the directory to another user";
    WriteFile(Here("X.LST"), "blink\r\n");
    // Writing the old library makes the directory OUT as well. The tail names it "out", so the run
    // must find it in another case, and its message shows the name as OUT\PROG.QLB.
    WriteFile(Here("OUT/PROG.QLB"), "old library\r\n");
    ASSERT_EQ(chown(Here("OUT").c_str(), c.Owner, c.Group), 0);
    ASSERT_EQ(chmod(Here("OUT").c_str(), c.Mode), 0);
    const ToolResult result = SpawnAndWait(Options({"X.LST,out/PROG.QLB;"}));
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + "\a\n\n");
    EXPECT_EQ(result.Err,
              "Other users may write in the directory of OUT\\PROG.QLB, where LINK is to make "
              "it!  Program terminated.\nBuild the library in a directory that only you may "
              "write (not group- or world-writable, and yours).\n");
    EXPECT_EQ(ReadFile(Here("OUT/PROG.QLB")), "old library\r\n");
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    ExpectNoTransients();
}

// Each row gives one reason of its own: everyone may write, everyone may write but the directory
// is sticky, another group may write, or another user owns it and could change its mode. The
// sticky bit does not excuse the second.
INSTANTIATE_TEST_SUITE_P(
    Directories, LibraryDirectoryTest,
    ::testing::Values(LibraryDirectoryCase{"WorldWritable", 0777, 0, 0},
                      LibraryDirectoryCase{"SharedSticky", 01777, 0, 0},
                      LibraryDirectoryCase{"AnotherGroupMayWrite", 0775, 0, 65534},
                      LibraryDirectoryCase{"AnotherUsers", 0755, 65534, 65534}),
    [](const ::testing::TestParamInfo<LibraryDirectoryCase>& info) { return info.param.Name; });

// A hard link at the library's name leads to a library of the user's elsewhere: LINK makes a
// new file at the name, and the other stays as it was.
TEST_F(SafeFilesTest, AHardLinkAtTheLibrarysNameIsNotWrittenThrough) {
    WriteFile(Here("X.LST"), "blink\r\n");
    WriteFile(Here("keep/precious.qlb"), "precious\r\n");
    // Both names are one file now. Had LINK opened PROG.QLB and written into it, the bytes under
    // keep would have changed with it.
    ASSERT_EQ(link(Here("keep/precious.qlb").c_str(), Here("PROG.QLB").c_str()), 0);
    const ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + kCreated);
    EXPECT_EQ(ReadFile(Here("keep/precious.qlb")), "precious\r\n");
    EXPECT_EQ(ReadFile(Here("PROG.QLB")), "QLB stand-in\n");
    struct stat info {};
    ASSERT_EQ(lstat(Here("PROG.QLB").c_str(), &info), 0);
    // One name only: PROG.QLB is a new file and no longer the one shared with keep/precious.qlb.
    EXPECT_EQ(info.st_nlink, 1u);
    ExpectNoTransients();
}

enum class Plant { Nothing, Symlink, HardLink, OthersFile };

// How LINK ends or what is planted while it runs, and the message expected. Err is compared only
// in the rows without a signal to send.
struct OldLibraryCase {
    const char* Name;
    std::map<std::string, std::string> Env;
    std::string Prints;  // LINK's lines
    Plant During;        // put at the library's name while LINK runs
    std::string Err;
    int SendSignal = 0;  // to the run's process group once LINK has started
    int EndSignal = 0;   // the signal that ends the run; 0: it exits with 2
};

void PrintTo(const OldLibraryCase& c, std::ostream* os) { *os << c.Name; }

class OldLibraryTest : public SafeFilesTest,
                       public ::testing::WithParamInterface<OldLibraryCase> {};

// Whatever LINK leaves or finds at the library's name, the old library is whole again unless
// the run reports the library created; and what stands there then is no library of the run.
TEST_P(OldLibraryTest, TheOldLibraryComesBackUnlessCreated) {
    const OldLibraryCase& c = GetParam();
    if (c.During == Plant::OthersFile && !IsRoot()) GTEST_SKIP() << "needs root, to chown";
    WriteFile(Here("X.LST"), "blink\r\n");
    WriteFile(Here("PROG.QLB"), "old library\r\n");
    const std::string victim = "elsewhere\r\n";
    WriteFile(Here("elsewhere/victim.qlb"), victim);
    LinkPrints(c.Prints);
    for (const auto& [name, value] : c.Env) env_[name] = value;
    if (c.During != Plant::Nothing) {
        env_["STANDIN_SLEEP_MS"] = "800";
        // In the rows that plant something, LINK writes no library, so what the run finds at the
        // name is the planted thing. The 800 ms are the time in which it has to be planted.
        env_["STANDIN_LIBRARY"] = "none";
    }
    if (c.SendSignal != 0) env_["STANDIN_SLEEP_MS"] = "2000";
    Spawned run(Options({"X.LST,PROG.QLB;"}));
    if (c.SendSignal != 0) {
        ASSERT_TRUE(PollUntil([&] { return LinkStarted(dir_.Path()); }, 10000));
        // To the whole group, as a terminal would do it, so LINK ends by itself and the run has
        // only to put the old library back.
        kill(-run.Pid(), c.SendSignal);
    }
    if (c.During != Plant::Nothing) {
        ASSERT_TRUE(PollUntil([&] { return LinkStarted(dir_.Path()); }, 10000));
        const std::string at = Here("PROG.QLB");
        if (c.During == Plant::Symlink) {
            // symlink and link fail when the name is taken. That they succeed here also shows that
            // the old library has been moved away from its name before LINK runs.
            ASSERT_EQ(symlink(Here("elsewhere/victim.qlb").c_str(), at.c_str()), 0);
        } else if (c.During == Plant::HardLink) {
            ASSERT_EQ(link(Here("elsewhere/victim.qlb").c_str(), at.c_str()), 0);
        } else {
            WriteFile(at, "nobody's library\r\n");
            // The file is made by root and then given away, so its owner differs from the user of
            // the run.
            ChownToNobody(at);
        }
    }
    const ToolResult result = run.Wait();
    EXPECT_EQ(result.Signal, c.EndSignal) << result.Summary();
    if (c.EndSignal == 0) {
        // A Break ends the run with 1; a library that was not built ends it with 2.
        EXPECT_EQ(result.ExitCode, c.SendSignal == SIGINT ? 1 : 2);
    }
    if (c.SendSignal == 0) {
        EXPECT_EQ(result.Err, c.Err);
    }
    // Before the bytes are read: ReadFile would follow a link, and the old library must stand at
    // the name itself again.
    EXPECT_FALSE(IsSymlink(Here("PROG.QLB")));
    EXPECT_EQ(ReadFile(Here("PROG.QLB")), "old library\r\n");
    EXPECT_EQ(ReadFile(Here("elsewhere/victim.qlb")), victim);
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, OldLibraryTest,
    ::testing::Values(
        OldLibraryCase{"LinkComplainedAfterWritingIt",
                       {{"STANDIN_EXIT", "2"}},
                       "LINK : fatal error L1093: object not found\r\n",
                       Plant::Nothing,
                       "PROG.QLB was not built: LINK complained (its lines are on standard "
                       "output).\n"},
        OldLibraryCase{"LinkKilledAfterWritingIt",
                       {{"STANDIN_SIGNAL", "9"}},
                       "",
                       Plant::Nothing,
                       "PROG.QLB was not built: LINK was ended by SIGKILL.\n"},
        OldLibraryCase{"SymlinkPlantedDuringLink",
                       {},
                       "",
                       Plant::Symlink,
                       "PROG.QLB was not built: a symbolic link stands at its name after LINK.\n"},
        OldLibraryCase{"HardLinkPlantedDuringLink",
                       {},
                       "",
                       Plant::HardLink,
                       "PROG.QLB was not built: the file at its name has other names (hard "
                       "links) after LINK.\n"},
        OldLibraryCase{"OthersFilePlantedDuringLink",
                       {},
                       "",
                       Plant::OthersFile,
                       "PROG.QLB was not built: the file at its name is another user's after "
                       "LINK.\n"},
        OldLibraryCase{"SigtermDuringLink", {}, "", Plant::Nothing, "", SIGTERM, SIGTERM},
        OldLibraryCase{"BreakDuringLink", {}, "", Plant::Nothing, "", SIGINT, 0}),
    [](const ::testing::TestParamInfo<OldLibraryCase>& info) { return info.param.Name; });

// The object module LINK is told of is the one the run wrote: a file made under that name
// exactly while LINK runs, beside the run's own in another case, is no module of the run.
TEST_F(SafeFilesTest, AnObjectModuleMadeBesideOursDuringLinkIsNoCreated) {
    if (!IsRoot()) GTEST_SKIP() << "needs root, to plant a file of nobody's";
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    OpenToAll(Here("T"), 01777);
    // The run writes its object module under the name that is already there, in capitals.
    // T/External.obj is therefore still free and can be made by someone else while LINK runs.
    WriteFile(Here("T/EXTERNAL.OBJ"), "old object");
    WriteFile(Here("X.LST"), "blink\r\n");
    env_["STANDIN_SLEEP_MS"] = "800";
    Spawned run(Options({"X.LST,PROG.QLB;"}));
    ASSERT_TRUE(PollUntil([&] { return LinkStarted(dir_.Path()); }, 10000));
    // From now on two files answer to the same DOS name. LINK was told T\External.obj, so the run
    // can no longer vouch for what LINK has read, and it must not report the library as created.
    WriteFile(Here("T/External.obj"), "nobody's object");
    ChownToNobody(Here("T/External.obj"));
    const ToolResult result = run.Wait();
    EXPECT_EQ(result.ExitCode, 2) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + "\a" + kBlankRow);
    EXPECT_EQ(result.Err,
              "PROG.QLB was not built: T\\External.obj is no longer the file this run wrote.\n");
    ExpectNoTransients();
}

// Either the library's directory or the whole run directory lies on the small disk. In the second
// row LinkErr$.Tmp is there as well, so LINK's messages have no room either.
struct FullDiskCase {
    const char* Name;
    bool RunOnTheDisk;  // the run's directory (and so LinkErr$.Tmp) is on the full disk
    std::string Tail;
    std::string Err;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.Name; }

class FullDiskAfterLinkTest : public SafeFilesTest,
                              public ::testing::WithParamInterface<FullDiskCase> {};

// LINK ran out of space writing the library and ended with an error code; its complaint may
// be lost with it: no "Created". The disk is a small tmpfs that the library fills.
TEST_P(FullDiskAfterLinkTest, AFullDiskAfterAFailedLinkIsNoCreated) {
    const FullDiskCase& c = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to mount a tmpfs";
    const std::string disk = Here("FULL");
    test::MakeDirs(disk);
    const std::string run = c.RunOnTheDisk ? disk : dir_.Path();
    // 200000 bytes do not fit into the 64 KB of the tmpfs, so LINK's write of the library fails.
    // The exit code is set apart from that, since LINK must report an error as well.
    env_["STANDIN_LIBRARY_SIZE"] = "200000";
    env_["STANDIN_EXIT"] = "4";
    const SpawnOptions options = [&] {
        SpawnOptions o = Options({c.Tail});
        o.Directory = run;
        return o;
    }();
    const std::string seen = test::InChild([&]() -> std::string {
        // As in the earlier case with a full disk: a mount namespace in a child, made private
        // before the mount, and an answer as text. mode=0755 is needed because a tmpfs is
        // otherwise open to all, and the run would refuse to have a library made there.
        if (unshare(CLONE_NEWNS) != 0) return "SKIP unshare: " + std::string(std::strerror(errno));
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            return "SKIP mount: " + std::string(std::strerror(errno));
        }
        for (const char* name : {"X.LST", "ZED7.LIB", "QBXQLB.LIB"}) {
            // Written to wherever the run will start. On the tmpfs they have to be made inside the
            // child, since the mount hides what the directory held before.
            WriteFile(run + "/" + name, std::string(name) == "X.LST" ? "blink\r\n" : "");
        }
        Spawned spawned(options);
        const ToolResult result = spawned.Wait();
        return "exit " + std::to_string(result.ExitCode) + "\nout " + result.Out + "\nerr " +
               result.Err;
    });
    if (seen.rfind("SKIP ", 0) == 0) GTEST_SKIP() << seen.substr(5);
    EXPECT_EQ(seen, "exit 2\nout " + std::string(kBanner) + "\a" + kBlankRow + "\nerr " + c.Err);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDiskAfterLinkTest,
    ::testing::Values(FullDiskCase{"LibrarysDisk", false, "X.LST,FULL/PROG.QLB;",
                                   "FULL\\PROG.QLB was not built: the disk is full after LINK "
                                   "(exit code 4), and LINK's messages may be lost.\n"},
                      FullDiskCase{"RunsDisk", true, "X.LST,PROG.QLB;",
                                   "PROG.QLB was not built: the disk is full after LINK (exit "
                                   "code 4), and LINK's messages may be lost.\n"}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.Name; });

struct ObjectCaseCase {
    const char* Name;
    std::vector<std::string> Args;
};

void PrintTo(const ObjectCaseCase& c, std::ostream* os) { *os << c.Name; }

class ObjectModuleCaseTest : public SafeFilesTest,
                             public ::testing::WithParamInterface<ObjectCaseCase> {};

// The object module under TMP and a list file in another case of its name, neither there yet:
// one file to DOS, which the run must not write twice (on Linux they would be two files side
// by side, and LINK would be told of the one that DOS would not have).
TEST_P(ObjectModuleCaseTest, AListFileThatIsTheObjectModuleInAnotherCaseEndsTheRun) {
    // TMP is the run directory by its full path, so the object module and the list file get there
    // by different paths. The run must see that they are one file although neither exists yet and
    // the names differ in case.
    env_["TMP"] = dir_.Path();
    const ToolResult result = RunTessaron(GetParam().Args);
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Err, "List file EXTERNAL.OBJ would overwrite the object module " +
                              dir_.Path() + "/External.obj!  Program terminated.\n");
    // Neither spelling may have been made: the clash must be found before the first of the two is
    // written.
    EXPECT_FALSE(Present(Here("External.obj")));
    EXPECT_FALSE(Present(Here("EXTERNAL.OBJ")));
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ObjectModuleCaseTest,
    ::testing::Values(ObjectCaseCase{"WithLink", {"PROG,,EXTERNAL.OBJ;"}},
                      ObjectCaseCase{"NoLink", {"--no-link", "PROG,,EXTERNAL.OBJ;"}}),
    [](const ::testing::TestParamInfo<ObjectCaseCase>& info) { return info.param.Name; });

// Removed is what must have become of the file after the run. Kind says what else, beside the
// name, is special about it.
struct LeftAsideCase {
    const char* Name;
    std::string At;  // host path
    enum Kind { Left, LockedByALiveRun, Nobodys } What;
    bool Removed;
};

// Files aside left by a killed run are removed by the next run in the directories it writes;
// one a live run holds, another user's, and names of other forms stay.
TEST_F(SafeFilesTest, FilesAsideThatAKilledRunLeftAreRemoved) {
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    // Three forms of name that a run leaves behind, one held by a lock, one of another user, and
    // two names that must not match: an old library set aside, which may be the only copy of it,
    // and a name with a tail of another form.
    const std::vector<LeftAsideCase> cases = {
        {"LeftInTheRunsDirectory", ".tessaron-Ab12Cd", LeftAsideCase::Left, true},
        {"LeftInTmp", "T/.tessaron-x9Y8z7", LeftAsideCase::Left, true},
        {"LeftUnderAPidName", ".tessaron-4242-7", LeftAsideCase::Left, true},
        {"HeldByALiveRun", "T/.tessaron-Zz99Yy", LeftAsideCase::LockedByALiveRun, false},
        {"Nobodys", ".tessaron-Nb0dy1", LeftAsideCase::Nobodys, false},
        {"AnOldLibraryAside", ".tessaron-old-Qq12Ww", LeftAsideCase::Left, false},
        {"AnotherName", ".tessaron-notes", LeftAsideCase::Left, false},
    };
    std::vector<int> held;
    for (const LeftAsideCase& c : cases) {
        // The row needs a chown. The loop at the end has the same condition, and the two must stay
        // alike, or a file that was never made would be missed there.
        if (c.What == LeftAsideCase::Nobodys && !IsRoot()) continue;
        WriteFile(Here(c.At), "aside\r\n");
        if (c.What == LeftAsideCase::Nobodys) ChownToNobody(Here(c.At));
        if (c.What == LeftAsideCase::LockedByALiveRun) {
            // The lock belongs to this open file and lasts until the test closes it, so the file
            // looks like one that a live run still writes. Spawned closes the inherited copy in
            // the child, which does not release it.
            const int fd = open(Here(c.At).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
    }
    const ToolResult result = SpawnAndWait(Options({"PROG;"}));
    // Closed only now, after the run has made its decisions.
    for (const int fd : held) close(fd);
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    for (const LeftAsideCase& c : cases) {
        if (c.What == LeftAsideCase::Nobodys && !IsRoot()) continue;
        EXPECT_EQ(Present(Here(c.At)), !c.Removed) << c.Name;
    }
}

// A names list rewritten as the list file in a directory that takes no new file would be
// rewritten in place, where a kill in the write leaves it empty: the run ends before writing.
TEST_F(SafeFilesTest, ANamesListIsNeverRewrittenInPlace) {
    if (!IsRoot()) GTEST_SKIP() << "needs root, to run the binary as nobody";
    OpenToAll(dir_.Path(), 0755);  // root's: nobody may make no file in it
    env_["TMP"] = "T";
    test::MakeDirs(Here("T"));
    // TMP is made fit for the object module, so the only obstacle is the directory of the names
    // list. The list itself is nobody's and could be written in place, which is just what must not
    // happen.
    GiveToNobody(Here("T"));
    WriteFile(Here("NAMES.LST"), "blink\r\n");
    ChownToNobody(Here("NAMES.LST"));
    SpawnOptions options = Options({"NAMES.LST;"});
    options.AsNobody = true;
    const ToolResult result = SpawnAndWait(options);
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(result.Err,
              "List file NAMES.LST is the names list NAMES.LST, and its directory takes no new "
              "file to replace it with!  Program terminated.\nA names list is never rewritten in "
              "place. Name another list file, or let the directory take new files.\n");
    EXPECT_EQ(ReadFile(Here("NAMES.LST")), "blink\r\n");
    // The run has to see the obstacle before it writes its first output, and so before LINK.
    EXPECT_FALSE(Present(Here("T/External.obj")));
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
}

// --- 12. a Break or a signal ends the run, whatever it reads or writes --------------------

struct EndCase {
    // ExitCode counts only when EndSignal is 0. Used by the two tests that signal a run while it
    // reads or writes without pause.
    const char* Name;
    int Signal;
    int ExitCode;   // when it exits
    int EndSignal;  // when the signal ends it
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }

const auto kEndCaseName = [](const ::testing::TestParamInfo<EndCase>& info) {
    return std::string(info.param.Name);
};

// The ASSERT leaves this helper on a time-out, where the other values would say nothing, but the
// calling case goes on with its own checks.
void ExpectEnd(const EndCase& c, const ToolResult& result) {
    ASSERT_FALSE(result.TimedOut) << "the run did not end";
    EXPECT_EQ(result.Signal, c.EndSignal) << result.Summary();
    if (c.EndSignal == 0) {
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Summary();
    }
}

class NulRunTest : public SafeFilesTest, public ::testing::WithParamInterface<EndCase> {};

// A sparse module of 100 GiB is NUL bytes only: the reader drops them and no line ever ends,
// so a look for the Break between lines would come only after the whole file.
TEST_P(NulRunTest, ALongRunOfNulBytesDoesNotHoldTheRun) {
    const EndCase& c = GetParam();
    {
        const int fd = open(Here("HUGE.BAS").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Only the length is set, so the file takes hardly any space on the disk and still reads
        // as 100 GiB of zero bytes. A file system that cannot have such a file ends the case here.
        ASSERT_EQ(ftruncate(fd, 100LL << 30), 0) << std::strerror(errno);
        close(fd);
    }
    Spawned run(Options({"HUGE;"}));
    ASSERT_TRUE(
        PollUntil([&] { return ReadOffset(run.Pid(), Here("HUGE.BAS")) > (16L << 20); }, 10000))
        << "never read";
    const auto sent = Clock::now();
    run.Signal(c.Signal);
    const ToolResult result = run.Wait(5000);
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(2000));
    ExpectEnd(c, result);
    // The Break is announced on standard output, the other signal ends the run without a word.
    EXPECT_EQ(result.Out, std::string(kBanner) + (c.Signal == SIGINT ? "*Break*\n" : ""));
    EXPECT_FALSE(Present(Here("HUGE.UNR")));
    EXPECT_FALSE(Present(Here("HUGE.LST")));
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(Signals, NulRunTest,
                         ::testing::Values(EndCase{"CtrlC", SIGINT, 1, 0},
                                           EndCase{"Sigterm", SIGTERM, 0, SIGTERM}),
                         kEndCaseName);

class FullPipeTest : public SafeFilesTest, public ::testing::WithParamInterface<EndCase> {};

// The report of 290 modules is more than the pipe holds: with nobody reading it, the run
// waits in its write, and a signal must end it there, not let it write the other reports.
TEST_P(FullPipeTest, ARunBlockedOnAFullPipeEndsAtASignal) {
    const EndCase& c = GetParam();
    std::string modules;
    // Each module has one unused procedure, so it adds its name and one line to the screen, about
    // 80 bytes, and writes a report file of its own. The pipe takes about 50 of them, far fewer
    // than 290.
    for (int i = 1000; i < 1290; ++i) {
        const std::string name = "MODULE" + std::to_string(i);
        WriteFile(Here(name + ".BAS"), "SUB Unused" + std::to_string(i) + "\r\nEND SUB\r\n");
        modules += name + ".BAS\r\n";
    }
    WriteFile(Here("PROG.MAK"), modules);
    SpawnOptions options = Options({"PROG;"});
    options.OutputToPipe = true;
    Spawned run(options);
    // Counts the report files written so far, which shows how far the run has come while its
    // output is stuck.
    const auto reports = [&] {
        int count = 0;
        for (const std::string& name : test::ListDir(dir_.Path())) {
            count += name.size() > 4 && name.substr(name.size() - 4) == ".UNR";
        }
        return count;
    };
    // Full, and the run waits for room in it.
    ASSERT_TRUE(PollUntil([&] { return run.PipeHolds() >= 4000; }, 10000)) << run.PipeHolds();
    // A full pipe may be one that the run is just leaving with its last words. Still running after
    // 200 ms, it is blocked in the write.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(run.Running()) << "the report did not fill the pipe";
    const int before = reports();
    // There must be enough modules left, so that a run which went on after the signal would be
    // seen by its further report files.
    ASSERT_LT(before, 250) << "the pipe took nearly all of the report";
    run.Signal(c.Signal);
    const ToolResult result = run.Wait(5000);
    ExpectEnd(c, result);
    // The report being written when the signal came may be finished; no other.
    EXPECT_LE(reports(), before + 1);
    EXPECT_FALSE(Present(Here("PROG.LST")));
    ExpectNoTransients();
}

INSTANTIATE_TEST_SUITE_P(Signals, FullPipeTest,
                         ::testing::Values(EndCase{"CtrlC", SIGINT, 1, 0},
                                           EndCase{"Sigterm", SIGTERM, 0, SIGTERM},
                                           EndCase{"Sighup", SIGHUP, 0, SIGHUP}),
                         kEndCaseName);

// Started with standard output and error closed, the run's first descriptors would be its
// own wake-up pipe: its messages went into the pipe, and a waiting run spun on it.
TEST_F(TwoRunsTest, ARunWithoutStandardOutputWaitsQuietly) {
    MakeTwoDirectories();
    // a holds the directories for 1.5 seconds. The two pauses below take 0.8 seconds together, so
    // b is watched only while it waits.
    env_["STANDIN_SLEEP_MS"] = "1500";
    Spawned a(In("a", "X.LST;"));
    ASSERT_TRUE(PollUntil([&] { return LinkStarted(Here("a")); }, 10000));
    SpawnOptions closed = In("b", "X.LST;");
    closed.CloseOutputs = true;
    Spawned b(closed);
    // Waiting for a: well past its start, before a's LINK is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(b.Running());
    std::error_code ec;
    for (const char* fd : {"1", "2"}) {
        // The run must have filled the closed descriptors with /dev/null before it opened anything
        // else. Otherwise a file or pipe of its own would have number 1 or 2 and receive its
        // messages.
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(b.Pid()) + "/fd/" + fd, ec),
                  "/dev/null")
            << fd;
    }
    const long ticks = CpuTicks(b.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long spent = CpuTicks(b.Pid()) - ticks;
    EXPECT_TRUE(b.Running()) << "it did not wait";
    // With 100 ticks a second the limit is 10 ticks, a tenth of a second, out of the half second
    // watched. A run that spins would use up to 50.
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 10) << "a waiting run spins";
    const ToolResult rb = b.Wait();
    EXPECT_EQ(rb.ExitCode, 0) << rb.Summary();
    // After its turn b does its work as usual, although nobody can read what it prints.
    EXPECT_EQ(ReadIfThere(Here("b/link-extdefs.txt")), "BETA\n");
    EXPECT_EQ(a.Wait().ExitCode, 0);
    ExpectNoTemporaries();
}

}  // namespace
}  // namespace tess::e2e
