// The Windows host's own behaviour that a test program can reach: LINK found on PATH and
// started without cmd.exe, a .BAT wrapper given every argument as typed, the tool's own
// redirections, exit codes, a program Windows cannot start, prompt input from a pipe, the
// Break, the console's close event, screening of redirected output, the command tail, the
// environment and free memory under a job's limit. The console itself (status line, cursor,
// line editing) is tested in tmux under wine by the end-to-end cases.
//
// This program is its own stand-in: started with TESSARON_WIN32_STANDIN set it is the LINK a
// case runs (copied under the name the case needs), and with TESSARON_WIN32_CHILD set it is a
// child that does one thing with the host and ends, so that the test process keeps its own
// console handler, standard handles and job.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/tempdir.h"
#include "platform/command-win32.h"
#include "platform/platform.h"
#include "platform/signals-win32.h"

namespace tess {
namespace {

std::string Variable(const char* name) {
    char value[4096];
    const DWORD size = GetEnvironmentVariableA(name, value, sizeof value);
    return size > 0 && size < sizeof value ? std::string(value, size) : std::string();
}

void WriteBytes(const std::string& path, const std::string& bytes, bool append = false) {
    if (FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

std::string ReadBytes(HANDLE handle) {
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

// --- the stand-in LINK -------------------------------------------------------------------

// A LINK run in a DOS machine that ends it on a console event, as a DOS LINK stopped by
// Ctrl-Break ends: with exit code 0, which tells the tool nothing.
BOOL WINAPI StandInEvent(DWORD event) {
    WriteBytes(Variable("TESSARON_STANDIN_RECORD"), "event " + std::to_string(event) + "\n", true);
    ExitProcess(0);
}

// Records its arguments as the C runtime gave them (one a line, in the file the case names),
// says which copy it is, copies standard input to standard output when asked, waits as long
// as asked (ended by a console event), and exits with the code asked for.
[[noreturn]] void StandInLink() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string record;
    for (int i = 0; i < __argc; ++i) record += std::string(__argv[i]) + "\n";
    const std::string file = Variable("TESSARON_STANDIN_RECORD");
    if (!file.empty()) WriteBytes(file, record);
    if (const std::string wait = Variable("TESSARON_STANDIN_WAIT_MS"); !wait.empty()) {
        SetConsoleCtrlHandler(StandInEvent, TRUE);
        Sleep(std::strtoul(wait.c_str(), nullptr, 10));
        WriteBytes(file, "waited\n", true);
    }
    std::string out = "stand-in " + std::string(self, length) + "\r\n";
    if (Variable("TESSARON_STANDIN_INPUT") == "1") {
        out += ReadBytes(GetStdHandle(STD_INPUT_HANDLE));
    }
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &wrote,
              nullptr);
    ExitProcess(
        static_cast<UINT>(std::strtoul(Variable("TESSARON_STANDIN_EXIT").c_str(), nullptr, 0)));
}

// --- children that use the host ----------------------------------------------------------

void Result(const std::string& text) { WriteBytes(Variable("TESSARON_CHILD_RESULT"), text, true); }

[[noreturn]] void Child(const std::string& mode) {
    InitHost(__argc, __argv);
    Platform& host = NativeHost();
    if (mode == "read-lines") {
        // Answers from a pipe: one line each, "\r" before "\n" stripped, nothing taken past
        // the line, each echoed with a line end, end of input as Enter.
        std::string seen = host.ReadLine() + "|";
        seen += std::to_string(host.PollKey()) + "|";  // never eats piped input
        seen += host.ReadLine() + "|";
        char rest[5] = {};
        DWORD got = 0;
        ReadFile(GetStdHandle(STD_INPUT_HANDLE), rest, 4, &got, nullptr);
        seen += std::string(rest, got) + "|";
        seen += host.ReadLine() + "|";
        host.WaitKey();  // returns at once without a console
        host.Print("done");
        std::fflush(stdout);
        Result(seen);
    } else if (mode == "break-in-read") {
        // The pipe stays open with "AB" in it: only the Break ends the wait.
        const unsigned long event =
            std::strtoul(Variable("TESSARON_CHILD_EVENT").c_str(), nullptr, 0);
        std::thread ctrlC([event] {
            Sleep(300);
            Win32ConsoleEvent(event);
        });
        const std::string line = host.ReadLine();
        ctrlC.join();
        std::string seen = line + "|" + (host.BreakPressed() ? "break" : "none");
        seen += std::string("|") + (host.BreakPressed() ? "again" : "once");
        Result(seen);
    } else if (mode == "break-during-link") {
        // A Break while LINK runs: the wait goes on until LINK has ended, the Break is passed
        // on to LINK's group, and the run sees the Break, however LINK ended.
        SetEnvironmentVariableA("TESSARON_WIN32_STANDIN", "1");  // for LINK, not this child
        std::thread ctrlC([] {
            Sleep(500);
            Win32ConsoleEvent(CTRL_C_EVENT);
        });
        CommandOutcome outcome;
        try {
            outcome = host.RunCommand("LINK > NUL");
        } catch (const HostFailure& failure) {
            Result(failure.Message + "|");
        }
        ctrlC.join();
        Result(std::to_string(outcome.Code) + "|" + (host.BreakPressed() ? "break" : "none"));
    } else if (mode == "close") {
        // What the run does when its console is closed: it stops at its next step, removes its
        // transient file and ends by the signal, all while the handler holds the process.
        WriteBytes("LINKERR$.TMP", "LINK's output so far\r\n");
        const unsigned long event =
            std::strtoul(Variable("TESSARON_CHILD_EVENT").c_str(), nullptr, 0);
        std::thread system([event] {
            Win32ConsoleEvent(event);
            // Windows ends the process as soon as the handler returns.
            Result("handler returned before the run ended|");
            ExitProcess(99);
        });
        system.detach();
        for (int waited = 0; host.TerminationSignal() == 0 && waited < 5000; waited += 10)
            Sleep(10);
        Sleep(500);  // the run's way to its end takes a while
        const bool removed = host.RemoveFile("LINKERR$.TMP");
        Result("signal " + std::to_string(host.TerminationSignal()) +
               (removed ? "|removed" : "|kept"));
        EndBySignal(host.TerminationSignal());
    } else if (mode == "screen") {
        // Redirected output: bytes that would act on a terminal are shown as stand-ins, a
        // line ends with CR LF, the bell is byte 7, and nothing of the status line is drawn.
        host.Print(
            "A\x1b[2JB\x01"
            "C");
        host.PrintLineEnd();
        host.Bell();
        host.CursorToColumn(11);
        host.WriteAtCursor("STATUS", 0x1E);
        host.PrintError(
            "to\x1b"
            "err\n");
        std::fflush(stdout);
        Result(std::string(host.OutputIsTerminal() ? "terminal" : "redirected") + "|" +
               (host.StatusVisible() ? "visible" : "hidden") + "|" +
               (host.InputIsTerminal() ? "console input" : "redirected input"));
    } else if (mode == "command-tail") {
        Result(host.CommandTail());
    } else if (mode == "job-memory") {
        // A job with a process memory limit of 256 MB; the child cannot leave it again.
        const unsigned long long before = host.FreeMemory();
        const HANDLE job = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limit.ProcessMemoryLimit = 256u << 20;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
        const bool limited =
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit) &&
            AssignProcessToJobObject(job, GetCurrentProcess()) &&
            QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &kept,
                                      sizeof kept, nullptr) &&
            (kept.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0;
        const unsigned long long after = host.FreeMemory();
        Result(std::string(limited ? "limited" : "no limit kept") + "|" + std::to_string(before) +
               "|" + std::to_string(after));
    }
    std::fflush(nullptr);
    ExitProcess(0);
}

// Before GoogleTest's main: a stand-in or a child does its part and ends here.
[[maybe_unused]] const bool kStartedAsHelper = [] {
    if (!Variable("TESSARON_WIN32_STANDIN").empty()) StandInLink();
    if (const std::string mode = Variable("TESSARON_WIN32_CHILD"); !mode.empty()) Child(mode);
    return false;
}();

// --- helpers of the test process ---------------------------------------------------------

bool UnderWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::string SelfPath() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    return std::string(self, length);
}

std::string Backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Sets a variable for one scope and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        char old[8192];
        const DWORD size = GetEnvironmentVariableA(name, old, sizeof old);
        wasSet_ = size > 0 && size < sizeof old;
        if (wasSet_) old_.assign(old, size);
        SetEnvironmentVariableA(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableA(name_, wasSet_ ? old_.c_str() : nullptr); }

private:
    const char* name_;
    std::string old_;
    bool wasSet_ = false;
};

struct ChildRun {
    DWORD ExitCode = 0;
    std::string Result;  // what the child wrote as its result
    std::string Out;     // its standard output
    std::string Err;     // its standard error
};

// Runs this program as a child in the mode, with standard input from a pipe holding `input`
// (closed after it unless `keepInputOpen`), standard output and error into files, and `words`
// after its name on its command line (UTF-16, as Windows keeps the command line).
ChildRun RunChild(const test::TempDir& dir, const char* mode, const std::string& input,
                  bool keepInputOpen = false, const std::wstring& words = L"tessaron") {
    const std::string result = Backslashed(dir / "result.txt");
    const std::string out = Backslashed(dir / "out.txt");
    const std::string err = Backslashed(dir / "err.txt");
    WriteBytes(result, "");
    ScopedVariable childMode("TESSARON_WIN32_CHILD", mode);
    ScopedVariable resultFile("TESSARON_CHILD_RESULT", result.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE outFile = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                       CREATE_ALWAYS, 0, nullptr);
    const HANDLE errFile = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                       CREATE_ALWAYS, 0, nullptr);
    DWORD wrote = 0;
    WriteFile(writeEnd, input.data(), static_cast<DWORD>(input.size()), &wrote, nullptr);
    if (!keepInputOpen) {
        CloseHandle(writeEnd);
        writeEnd = nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    PROCESS_INFORMATION started{};
    wchar_t self[MAX_PATH];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self, selfLength) + L"\" " + words;
    ChildRun run;
    if (CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started)) {
        WaitForSingleObject(started.hProcess, 30000);
        GetExitCodeProcess(started.hProcess, &run.ExitCode);
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
    } else {
        run.Result = "CreateProcess failed";
    }
    for (HANDLE handle : {readEnd, writeEnd, outFile, errFile}) {
        if (handle != nullptr) CloseHandle(handle);
    }
    if (run.Result.empty()) run.Result = test::ReadFile(result);
    run.Out = test::ReadFile(out);
    run.Err = test::ReadFile(err);
    return run;
}

std::string FailureOf(std::string_view command) {
    try {
        NativeHost().RunCommand(command);
    } catch (const HostFailure& failure) {
        return failure.Message;
    }
    return "";
}

// --- LINK on PATH --------------------------------------------------------------------------

// A case in a fresh directory (the current one) with its own PATH and the stand-in's record.
class CommandTest : public ::testing::Test {
protected:
    CommandTest()
        : standIn_("TESSARON_WIN32_STANDIN", "1"),
          record_("TESSARON_STANDIN_RECORD", Backslashed(dir_ / "record.txt").c_str()),
          exit_("TESSARON_STANDIN_EXIT", "0"),
          input_("TESSARON_STANDIN_INPUT", nullptr) {}

    std::string Here(const std::string& relative) const { return Backslashed(dir_ / relative); }
    void StandIn(const std::string& relative) {
        test::MakeDirs(Here(relative.substr(0, relative.find_last_of('\\'))));
        ASSERT_TRUE(CopyFileA(SelfPath().c_str(), Here(relative).c_str(), FALSE)) << relative;
    }
    std::string Record() const {
        return test::HostFileExists(Here("record.txt")) ? test::ReadFile(Here("record.txt")) : "";
    }
    void SetPath(const std::string& path) { SetEnvironmentVariableA("PATH", path.c_str()); }

    test::TempDir dir_;
    ScopedVariable path_{"PATH", nullptr};
    ScopedVariable standIn_;
    ScopedVariable record_;
    ScopedVariable exit_;
    ScopedVariable input_;
};

// The first PATH directory that holds LINK in any of its forms wins; within a directory
// LINK.EXE comes before LINK.COM, LINK.BAT and LINK.CMD. Nothing else is looked at: no
// current directory, no directory of that name, no empty entry.
TEST_F(CommandTest, LinkIsFoundOnPathInItsFormsAndOrder) {
    struct Case {
        const char* Name;
        std::vector<const char*> Files;  // stand-ins made under these names (a trailing "\" a
                                         // directory)
        const char* Path;                // {dir} is the case's directory
        const char* Ran;                 // relative to it; "" when nothing may run
    };
    const Case cases[] = {
        {"ExeBeforeCom", {"a\\LINK.COM", "a\\LINK.EXE"}, "{dir}\\a", "a\\LINK.EXE"},
        {"ComAlone", {"a\\LINK.COM"}, "{dir}\\a", "a\\LINK.COM"},
        {"FirstDirectoryWins", {"b\\LINK.EXE", "a\\LINK.COM"}, "{dir}\\a;{dir}\\b", "a\\LINK.COM"},
        {"DirectoryNamedLinkExeIsPassedOver",
         {"a\\LINK.EXE\\", "b\\LINK.EXE"},
         "{dir}\\a;{dir}\\b",
         "b\\LINK.EXE"},
        {"CurrentDirectoryIsNotSearched", {"LINK.EXE"}, "{dir}\\a", ""},
        {"EmptyEntriesArePassedOver", {"LINK.EXE", "a\\LINK.EXE"}, ";;{dir}\\a;", "a\\LINK.EXE"},
        {"QuotedEntry", {"a;b\\LINK.EXE"}, "\"{dir}\\a;b\"", "a;b\\LINK.EXE"},
        {"TrailingSeparatorInEntry", {"a\\LINK.EXE"}, "{dir}\\a\\", "a\\LINK.EXE"},
        {"LowerCaseNameIsShownAsListed", {"a\\link.exe"}, "{dir}\\a", "a\\link.exe"},
        {"NoPath", {"LINK.EXE"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempDir caseDir;  // entered: the case's current directory
        const std::string root = Backslashed(caseDir.Path());
        for (const char* file : c.Files) {
            const std::string name = root + "\\" + file;
            if (name.back() == '\\') {
                test::MakeDirs(name.substr(0, name.size() - 1));
            } else {
                test::MakeDirs(name.substr(0, name.find_last_of('\\')));
                ASSERT_TRUE(CopyFileA(SelfPath().c_str(), name.c_str(), FALSE)) << name;
            }
        }
        std::string path = c.Path;
        for (std::size_t at; (at = path.find("{dir}")) != std::string::npos;) {
            path.replace(at, 5, root);
        }
        SetPath(path);
        const CommandOutcome outcome = NativeHost().RunCommand("LINK X.OBJ; > OUT.TXT");
        if (*c.Ran == '\0') {
            EXPECT_FALSE(outcome.Started);
            EXPECT_EQ(outcome.Program, "");
            EXPECT_FALSE(test::HostFileExists(root + "\\OUT.TXT"));
            continue;
        }
        const std::string ran = root + "\\" + c.Ran;
        EXPECT_TRUE(outcome.Started);
        EXPECT_EQ(outcome.Program, ran);
        EXPECT_EQ(test::ReadFile(root + "\\OUT.TXT"), "stand-in " + ran + "\r\n");
        EXPECT_EQ(Record(), "LINK\nX.OBJ;\n");
    }
}

// Windows always sets COMSPEC; it is never the way LINK is run.
TEST_F(CommandTest, ComspecIsNotUsed) {
    StandIn("bin\\LINK.EXE");
    StandIn("shell\\CMD.EXE");
    SetPath(Here("bin"));
    ScopedVariable comspec("COMSPEC", Here("shell\\CMD.EXE").c_str());
    const CommandOutcome outcome = NativeHost().RunCommand("LINK A&B.OBJ; > OUT.TXT");
    EXPECT_EQ(outcome.Program, Here("bin\\LINK.EXE"));
    EXPECT_EQ(Record(), "LINK\nA&B.OBJ;\n");
}

// The LINK that ran is named in the hint after a complaint: a PATH entry written with "/" does
// not give C:/tools/bin\LINK.EXE.
TEST_F(CommandTest, TheProgramFoundIsNamedWithTheHostsSeparator) {
    StandIn("my tools\\bin\\LINK.EXE");
    std::string entry = Here("my tools\\bin");
    for (char& c : entry) {
        if (c == '\\') c = '/';
    }
    for (const std::string& path : {entry, entry + "/"}) {
        SCOPED_TRACE(path);
        SetPath(path);
        const CommandOutcome outcome = NativeHost().RunCommand("LINK A.OBJ; > OUT.TXT");
        EXPECT_EQ(outcome.Program, Here("my tools\\bin\\LINK.EXE"));
    }
}

// A word that has an extension or a directory is taken as it is, a DOS name.
TEST_F(CommandTest, NameWithExtensionOrDirectoryIsTakenAsItIs) {
    StandIn("a\\LINK.EXE");
    StandIn("tools\\MYLINK.EXE");
    SetPath(Here("a"));
    CommandOutcome outcome = NativeHost().RunCommand("LINK.EXE A.OBJ > OUT.TXT");
    EXPECT_EQ(outcome.Program, Here("a\\LINK.EXE"));
    outcome = NativeHost().RunCommand("tools\\MYLINK B.OBJ > OUT.TXT");
    EXPECT_EQ(outcome.Program, Here("tools\\MYLINK.EXE"));
    EXPECT_EQ(Record(), "tools\\MYLINK\nB.OBJ\n");
    outcome = NativeHost().RunCommand("LINK.COM A.OBJ > OUT.TXT");  // there is none
    EXPECT_FALSE(outcome.Started);
}

// Arguments reach a Windows LINK as the words of the command, split only at blanks, whatever
// quotes and backslashes they hold (the C runtime's rules), and LINK's exit code comes back.
TEST_F(CommandTest, ArgumentsAndExitCodesReachAndLeaveTheProgram) {
    StandIn("bin\\LINK.EXE");
    SetPath(Here("bin"));
    struct Case {
        const char* Words;
        const char* Record;
        const char* Exit;
        int Code;
    };
    const Case cases[] = {
        {"/q/noe/seg:512 X.OBJ,LIB.QLB,nul,ZED7.LIB   QBXQLB.LIB;",
         "/q/noe/seg:512\nX.OBJ,LIB.QLB,nul,ZED7.LIB\nQBXQLB.LIB;\n", "0", 0},
        {"A\"B.OBJ C:\\DIR\\ D\\\"E", "A\"B.OBJ\nC:\\DIR\\\nD\\\"E\n", "2", 2},
        {"&^%PATH%()!.OBJ", "&^%PATH%()!.OBJ\n", "255", 255},
        {"X.OBJ", "X.OBJ\n", "0xC0000005", static_cast<int>(0xC0000005u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Words);
        SetEnvironmentVariableA("TESSARON_STANDIN_EXIT", c.Exit);
        const CommandOutcome outcome =
            NativeHost().RunCommand(std::string("LINK ") + c.Words + " > OUT.TXT");
        EXPECT_TRUE(outcome.Started);
        EXPECT_FALSE(outcome.Signaled);
        EXPECT_EQ(outcome.Code, c.Code);
        EXPECT_EQ(Record(), std::string("LINK\n") + c.Record);
    }
}

// LINK ended with STATUS_CONTROL_C_EXIT was stopped from the console (a Ctrl-Break that
// reached it directly, before the tool's handler had run): that is the run's Break.
TEST_F(CommandTest, LinkEndedFromTheConsoleIsTheBreak) {
    StandIn("bin\\LINK.EXE");
    SetPath(Here("bin"));
    for (const char* exit : {"0", "0xC000013A", "0"}) {
        SCOPED_TRACE(exit);
        SetEnvironmentVariableA("TESSARON_STANDIN_EXIT", exit);
        const CommandOutcome outcome = NativeHost().RunCommand("LINK > OUT.TXT");
        EXPECT_EQ(outcome.Code, static_cast<int>(std::strtoul(exit, nullptr, 0)));
        EXPECT_EQ(NativeHost().BreakPressed(), std::string(exit) != "0");
        EXPECT_FALSE(NativeHost().BreakPressed());
    }
}

// A Break while LINK runs reaches LINK through the tool, as Ctrl-Break to LINK's own process
// group, after the run has raised it; the wait lasts until LINK has ended.
TEST_F(CommandTest, BreakWhileLinkRunsIsPassedOnAndWaitedFor) {
    StandIn("bin\\LINK.EXE");
    SetPath(Here("bin"));
    ScopedVariable wait("TESSARON_STANDIN_WAIT_MS", "4000");
    ScopedVariable child("TESSARON_WIN32_STANDIN", nullptr);
    const ChildRun run = RunChild(dir_, "break-during-link", "");
    EXPECT_EQ(run.Result, "0|break") << run.ExitCode << " " << run.Out << run.Err;
    const std::string record = Record();
    if (UnderWine()) {
        // wine (8.0) generates no Ctrl-Break, and without a terminal no console event at all:
        // LINK waits its time out. The wine console cases show the Break passed on as Ctrl-C.
        EXPECT_EQ(record, "LINK\nwaited\n");
        GTEST_SKIP() << "wine differs: it cannot pass a Ctrl-Break on to LINK's group";
    }
    EXPECT_EQ(record, "LINK\nevent 1\n");
}

// The tool's own redirections: ">" makes the file new, ">>" appends, "<" gives the program a
// file as its input, NUL takes the output away; a name that cannot be opened is the DOS
// failure, and then nothing runs and no output file is left.
TEST_F(CommandTest, RedirectionsAreTheToolsOwn) {
    StandIn("bin\\LINK.EXE");
    SetPath(Here("bin"));
    const std::string banner = "stand-in " + Here("bin\\LINK.EXE") + "\r\n";
    test::WriteFile(Here("OUT.TXT"), std::string(200, 'x'));
    NativeHost().RunCommand("LINK > OUT.TXT");
    EXPECT_EQ(test::ReadFile(Here("OUT.TXT")), banner);
    NativeHost().RunCommand("LINK >> OUT.TXT");
    NativeHost().RunCommand("LINK >>NEW.TXT");
    EXPECT_EQ(test::ReadFile(Here("OUT.TXT")), banner + banner);
    EXPECT_EQ(test::ReadFile(Here("NEW.TXT")), banner);

    test::WriteFile(Here("IN.TXT"), "typed\r\n");
    SetEnvironmentVariableA("TESSARON_STANDIN_INPUT", "1");
    NativeHost().RunCommand("LINK <IN.TXT > sub\\..\\OUT.TXT");
    EXPECT_EQ(test::ReadFile(Here("OUT.TXT")), banner + "typed\r\n");
    const CommandOutcome outcome = NativeHost().RunCommand("LINK < IN.TXT > NUL");
    EXPECT_TRUE(outcome.Started);
    EXPECT_FALSE(test::HostFileExists(Here("NUL")));

    struct Case {
        const char* Command;
        const char* Message;
    };
    const Case cases[] = {
        {"LINK < MISSING.TXT > FAIL.TXT", "File not found"},
        {"LINK > NODIR\\FAIL.TXT", "Path not found"},
        {"LINK >", "Bad file name"},
        {"LINK a | LINK b > FAIL.TXT", "Illegal function call"},
    };
    test::RemoveFile(Here("record.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        EXPECT_EQ(FailureOf(c.Command), c.Message);
        EXPECT_FALSE(test::HostFileExists(Here("FAIL.TXT")));
        EXPECT_EQ(Record(), "");
    }
}

// No program, no output file: that is how the caller learns that LINK did not run.
TEST_F(CommandTest, NoProgramMeansNoOutputFileAndNoFailure) {
    test::MakeDirs(Here("bin"));
    SetPath(Here("bin"));
    EXPECT_EQ(FailureOf("LINK a > OUT.TXT"), "");
    EXPECT_FALSE(test::HostFileExists(Here("OUT.TXT")));
}

// A LINK.EXE that Windows will not start: the output file holds the line that says why, for
// the caller to show before its verdict, and the outcome says it could not be started. A
// 16-bit DOS LINK.EXE (what QuickBASIC came with) gets the way to the bridge.
TEST_F(CommandTest, ProgramWindowsCannotStartLeavesItsReason) {
    // The smallest DOS program: an MZ header and "mov ax,4C00h; int 21h".
    std::string dos = "MZ";
    const unsigned char header[] = {0x25, 0, 1, 0, 0, 0, 2, 0, 0, 0,    0xFF, 0xFF, 0,
                                    0,    0, 1, 0, 0, 0, 0, 0, 0, 0x1C, 0,    0,    0};
    dos.append(reinterpret_cast<const char*>(header), sizeof header);
    dos.resize(32, '\0');
    dos += "\xB8\x00\x4C\xCD\x21";
    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Line;  // {path} is the program's
    };
    const Case cases[] = {
        {"DosProgram", dos,
         "{path} is a 16-bit DOS program, which 64-bit Windows cannot run. Put the LINK bridge "
         "(LINK.exe, tools\\bin\\LINK.exe of the build) first on PATH and set TESSARON_LINK_EXE "
         "to {path}; the bridge runs it in DOSBox.\r\n"},
        {"NoProgramAtAll", "this is no program\r\n",
         "{path} is no program this Windows can run.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempDir caseDir;
        const std::string root = Backslashed(caseDir.Path());
        test::WriteFile(root + "\\bin\\LINK.EXE", c.Bytes);
        SetPath(root + "\\bin");
        const CommandOutcome outcome = NativeHost().RunCommand("LINK X.OBJ; > LinkErr$.Tmp");
        EXPECT_FALSE(outcome.Started);
        EXPECT_EQ(outcome.Code, 126);
        EXPECT_EQ(outcome.Program, "");
        std::string line = c.Line;
        for (std::size_t at; (at = line.find("{path}")) != std::string::npos;) {
            line.replace(at, 6, root + "\\bin\\LINK.EXE");
        }
        EXPECT_EQ(test::ReadFile(root + "\\LinkErr$.Tmp"), line);
    }
}

// --- a .BAT wrapper through cmd.exe ------------------------------------------------------

// The wrapper writes what it got as %* (delayed expansion stays off, so that "!" is plain)
// and hands it on to a Windows program, as wrappers do: cmd.exe reads the arguments a second
// time there.
constexpr char kForwardingWrapper[] =
    "@echo off\r\n"
    "setlocal DisableDelayedExpansion\r\n"
    "set ARGS=%*\r\n"
    "set ARGS> \"%~dp0wrapper-args.txt\"\r\n"
    "\"%~dp0REALLINK.EXE\" %*\r\n"
    "exit /b 3\r\n";

struct WrapperCase {
    const char* Name;
    const char* Words;        // after LINK: what the program behind the wrapper must get
    const char* Parameters;   // what %* holds: each word, in quotes where cmd.exe would act
    const char* WineDiffers;  // why wine's cmd.exe gives something else, or nullptr
};

void PrintTo(const WrapperCase& c, std::ostream* out) { *out << c.Name; }

class WrapperTest : public CommandTest, public ::testing::WithParamInterface<WrapperCase> {};

// Every character that cmd.exe would act on reaches the wrapper and the program it starts as
// typed. The quoting is for Windows' cmd.exe, whose rules wine's reimplementation does not
// follow for "%".
TEST_P(WrapperTest, WrapperAndItsProgramGetEveryArgumentAsTyped) {
    const WrapperCase& c = GetParam();
    if (c.WineDiffers != nullptr && UnderWine()) GTEST_SKIP() << "wine differs: " << c.WineDiffers;
    // Blanks, parentheses and "&" in the wrapper's own path too.
    const std::string bin = Here("Program Files (x86)\\Q&B");
    test::WriteFile(bin + "\\LINK.BAT", kForwardingWrapper);
    ASSERT_TRUE(CopyFileA(SelfPath().c_str(), (bin + "\\REALLINK.EXE").c_str(), FALSE));
    SetPath(bin);
    const CommandOutcome outcome =
        NativeHost().RunCommand(std::string("LINK ") + c.Words + " > OUT.TXT");
    EXPECT_TRUE(outcome.Started);
    EXPECT_EQ(outcome.Program, bin + "\\LINK.BAT");
    EXPECT_EQ(outcome.Code, 3);
    EXPECT_EQ(test::ReadFile(bin + "\\wrapper-args.txt"),
              std::string("ARGS=") + c.Parameters + "\r\n");
    std::string words = std::string(c.Words) + "\n";
    for (char& ch : words) {
        if (ch == ' ') ch = '\n';
    }
    EXPECT_EQ(Record(), bin + "\\REALLINK.EXE\n" + words);
    EXPECT_EQ(test::ReadFile(Here("OUT.TXT")), "stand-in " + bin + "\\REALLINK.EXE\r\n");
}

constexpr char kWinePercent[] =
    "its cmd.exe takes the /C line as a batch file's line: %% is one %, a lone % goes, and "
    "%cd:~,% is not the empty piece of %CD%";

INSTANTIATE_TEST_SUITE_P(
    Characters, WrapperTest,
    ::testing::Values(
        WrapperCase{"LinkSyntax", "/q/noe/seg:512 X.OBJ,LIB.QLB,nul,ZED7.LIB QBXQLB.LIB;",
                    "/q/noe/seg:512 X.OBJ,LIB.QLB,nul,ZED7.LIB QBXQLB.LIB;", nullptr},
        WrapperCase{"Ampersand", "X.OBJ A&B.OBJ,A&B.QLB;", "X.OBJ \"A&B.OBJ,A&B.QLB;\"", nullptr},
        WrapperCase{"Caret", "A^B.OBJ ^^", "\"A^B.OBJ\" \"^^\"", nullptr},
        WrapperCase{"Parentheses", "(A).OBJ,B(1).QLB", "\"(A).OBJ,B(1).QLB\"", nullptr},
        WrapperCase{"Exclamation", "A!B!.OBJ", "\"A!B!.OBJ\"", nullptr},
        WrapperCase{"Quote", "A\"B&C.OBJ", "\"A\"\"B&C.OBJ\"", nullptr},
        WrapperCase{"BackslashAtTheEnd", "C:\\A&B\\ D.OBJ", "\"C:\\A&B\\\\\" D.OBJ", nullptr},
        WrapperCase{"AllButPercent", "&^()!.OBJ,(X)&Y^.QLB; LIB.QLB",
                    "\"&^()!.OBJ,(X)&Y^.QLB;\" LIB.QLB", nullptr},
        WrapperCase{"LonePercent", "100%.OBJ", "\"100%.OBJ\"", kWinePercent},
        WrapperCase{"PercentPairNamingAVariable", "%PATH%.OBJ", "\"%PATH%.OBJ\"", kWinePercent},
        WrapperCase{"DoublePercent", "A%%B.OBJ", "\"A%%B.OBJ\"", kWinePercent},
        WrapperCase{"AllAtOnce", "&^()!%.OBJ,(X)&Y^.QLB;%%", "\"&^()!%.OBJ,(X)&Y^.QLB;%%\"",
                    kWinePercent}),
    [](const ::testing::TestParamInfo<WrapperCase>& info) { return info.param.Name; });

// --- prompts, Break, close, screen ---------------------------------------------------------

TEST(Win32Host, ReadLineFromAPipeTakesOneLineAndEchoesIt) {
    test::TempDir dir;
    const ChildRun run = RunChild(dir, "read-lines", "first\r\nsecond\nrest");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(run.Result, "first|-1|second|rest||");
    EXPECT_EQ(run.Out, "first\r\nsecond\r\n\r\ndone");
}

// The pipe is not closed: only the Break can end the wait, and it is reported once. Ctrl-C
// and Ctrl-Break are both the Break.
TEST(Win32Host, BreakDuringAPipedPromptReturnsWhatWasReadSoFar) {
    for (const char* event : {"0" /* CTRL_C_EVENT */, "1" /* CTRL_BREAK_EVENT */}) {
        SCOPED_TRACE(event);
        test::TempDir dir;
        ScopedVariable which("TESSARON_CHILD_EVENT", event);
        const ChildRun run = RunChild(dir, "break-in-read", "AB", true);
        EXPECT_EQ(run.Result, "AB|break|once");
        EXPECT_EQ(run.Out, "AB\r\n");
    }
}

// A closed console window, a logoff or a shutdown: the handler holds the process until the
// run has removed its transient file and ended itself, with the code a process ended from its
// console has. wine cannot close a console, so the test calls the handler as Windows would.
TEST(Win32Host, CloseEventsEndTheRunCleanlyWhileTheHandlerHoldsTheProcess) {
    for (const char* event :
         {"2" /* CTRL_CLOSE_EVENT */, "5" /* CTRL_LOGOFF_EVENT */, "6" /* CTRL_SHUTDOWN_EVENT */}) {
        SCOPED_TRACE(event);
        test::TempDir dir;
        ScopedVariable which("TESSARON_CHILD_EVENT", event);
        const ChildRun run = RunChild(dir, "close", "");
        EXPECT_EQ(run.Result, "signal 1|removed");
        EXPECT_EQ(run.ExitCode, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
        EXPECT_FALSE(test::HostFileExists(dir / "LINKERR$.TMP"));
    }
}

TEST(Win32Host, RedirectedOutputIsScreenedAndDrawsNoStatus) {
    test::TempDir dir;
    const ChildRun run = RunChild(dir, "screen", "");
    EXPECT_EQ(run.Result, "redirected|hidden|redirected input");
    EXPECT_EQ(run.Out, "A.[2JB.C\r\n\x07");
    EXPECT_EQ(run.Err, "to.err\r\n");
}

// --- system --------------------------------------------------------------------------------

// The command tail is the command line's own words (UTF-16) joined with one blank, less the
// options main takes off. The C runtime's argv would give a character the ANSI code page
// lacks as a look-alike ("OMEGA;" for Omega, "CLOCK;" for full-width letters), naming another
// program's files; here it is "?", which ends the run as a bad name. Each case is a child
// started with that command line.
TEST(Win32Host, CommandTailIsTheCommandLinesWordsWithoutBestFit) {
    struct Case {
        const wchar_t* Words;
        const char* Tail;
    };
    const Case cases[] = {
        {L"", ""},
        {L"prog;", "prog;"},
        {L"src/Prog a.obj, Lib ;", "src/Prog a.obj, Lib ;"},
        {L"\"  lead\" \"trail  \"", "lead trail  "},
        {L"\"\" \"\" x", "x"},
        {L"\"PROG ,, x\"", "PROG ,, x"},
        // The options, as main takes them: --no-link anywhere, another --word only in front.
        {L"--no-link --x PROG; --no-link --y", "PROG; --y"},
        {L"\u03A9MEGA;", "?MEGA;"},
        {L"\uFF23\uFF2C\uFF2F\uFF23\uFF2B;", "?????;"},
        {L"--\u03A9 P;", "P;"},
        {L"\uFF0D\uFF0Dno-link P;", "??no-link P;"},
    };
    // The UTF-8 code page has bytes for every character.
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8: nothing is lost";
    test::TempDir dir;
    std::string tails, expected;
    for (const Case& c : cases) {
        tails += "[" + RunChild(dir, "command-tail", "", false, c.Words).Result + "]";
        expected += std::string("[") + c.Tail + "]";
    }
    EXPECT_EQ(tails, expected);
    // A character the code page has passes as its byte.
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    EXPECT_EQ(RunChild(dir, "command-tail", "", false, L"\u00C9T\u00C9;").Result, "\xC9T\xC9;");
}

// The short form of a directory: its 8.3 names (the separator at the end kept, a name the
// same directory under both), the name as given for one that is not there. wine makes up a
// short name for every element that is not 8.3; a volume with short names off, which gives
// the long name back with a hint, cannot be had under wine.
TEST(Win32Host, ShortDirectoryNameGivesTheDirectorysEightDotThreeForm) {
    test::TempDir dir;
    const std::string base = Backslashed(dir.Path());
    ASSERT_TRUE(CreateDirectoryA((base + "\\my tmp dir").c_str(), nullptr));
    for (const char* end : {"", "\\"}) {
        SCOPED_TRACE(end);
        const ShortName found = NativeHost().ShortDirectoryName(base + "\\my tmp dir" + end);
        if (!found.Hint.empty()) GTEST_SKIP() << "short names are off here: " << found.Hint;
        EXPECT_EQ(found.Name.find(' '), std::string::npos) << found.Name;
        EXPECT_TRUE(found.Name.ends_with(end)) << found.Name;
        const std::string probe = found.Name + (*end == '\0' ? "\\" : "") + "probe.txt";
        WriteBytes(probe, "x");
        EXPECT_TRUE(test::HostFileExists(dir / "my tmp dir/probe.txt")) << probe;
        DeleteFileA(probe.c_str());
    }
    const ShortName missing = NativeHost().ShortDirectoryName(base + "\\not here\\");
    EXPECT_EQ(missing.Name, base + "\\not here\\");
    EXPECT_EQ(missing.Hint, "");
}

// Names of variables are the host's: any case. COMSPEC is never the run's business here.
TEST(Win32Host, EnvFoldsTheNameAndHidesComspec) {
    ScopedVariable value("TESSARON_TEST_VALUE", "C:\\TEMP");
    ScopedVariable comspec("COMSPEC", "C:\\Windows\\system32\\cmd.exe");
    EXPECT_EQ(NativeHost().Env("TESSARON_TEST_VALUE"), "C:\\TEMP");
    EXPECT_EQ(NativeHost().Env("tessaron_test_value"), "C:\\TEMP");
    EXPECT_EQ(NativeHost().Env("COMSPEC"), "");
    EXPECT_EQ(NativeHost().Env("ComSpec"), "");
    SetEnvironmentVariableA("TESSARON_TEST_VALUE", std::string(3000, 'v').c_str());
    EXPECT_EQ(NativeHost().Env("TESSARON_TEST_VALUE"), std::string(3000, 'v'));
    // Read in UTF-16: a character the ANSI code page lacks is "?", not the look-alike that
    // GetEnvironmentVariableA gives (TMP=Omega-T would be the directory OT).
    const wchar_t loneSurrogate[] = {0xD800, L'T', 0};  // no character in any code page
    SetEnvironmentVariableW(L"TESSARON_TEST_VALUE", loneSurrogate);
    EXPECT_EQ(NativeHost().Env("TESSARON_TEST_VALUE"), "?T");
    if (GetACP() != CP_UTF8) {  // which has bytes for every character
        SetEnvironmentVariableW(L"TESSARON_TEST_VALUE", L"\u03A9T\\\uFF2C");
        EXPECT_EQ(NativeHost().Env("TESSARON_TEST_VALUE"), "?T\\?");
    }
    if (GetACP() == 1252) {
        SetEnvironmentVariableW(L"TESSARON_TEST_VALUE", L"\u00C9T");
        EXPECT_EQ(NativeHost().Env("TESSARON_TEST_VALUE"), "\xC9T");
    }
    SetEnvironmentVariableA("TESSARON_TEST_VALUE", nullptr);
    EXPECT_EQ(NativeHost().Env("TESSARON_TEST_VALUE"), "");
}

TEST(Win32Host, FreeMemoryIsLoweredByAJobsLimit) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    const double expected =
        static_cast<double>(std::min<unsigned long long>(status.ullAvailPhys, 0xFFFFFFFFULL));
    EXPECT_NEAR(static_cast<double>(NativeHost().FreeMemory()), expected, 256.0 * 1024 * 1024);

    test::TempDir dir;
    const ChildRun run = RunChild(dir, "job-memory", "");
    if (run.Result.rfind("no limit kept", 0) == 0) {
        GTEST_SKIP() << "wine differs: it keeps no memory limit of a job (" << run.Result << ")";
    }
    unsigned long long before = 0, after = 0;
    ASSERT_EQ(std::sscanf(run.Result.c_str(), "limited|%llu|%llu", &before, &after), 2)
        << run.Result;
    EXPECT_LE(after, 256ull << 20);
    EXPECT_GT(after, 200ull << 20);  // the test program itself commits far less than 56 MB
}

}  // namespace
}  // namespace tess
