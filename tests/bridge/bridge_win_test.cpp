// The Windows bridge (LINK.exe) under wine, against the Linux dosbox through
// the test shim dosbox.exe (dosbox_shim.cpp), with STANDIN.COM in LINK.EXE's
// place (its header in standin.asm says what it prints).
//
// What these runs show is the Windows side of the bridge: PATH and
// TESSARON_DOSBOX, the CreateProcess of dosbox.exe and its command line, the
// job that ends it, the scratch directory in %TEMP%, Windows paths in the
// mount lines, LINK's output and exit code coming back. What they cannot show
// is a real DOSBox for Windows: the shim stands in for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/tempdir.h"

namespace fs = std::filesystem;

namespace {

// The build's paths come from CMake as Unix paths; under wine "/" is drive Z:.
fs::path FromUnix(std::string unix) {
    std::replace(unix.begin(), unix.end(), '/', '\\');
    return fs::path("Z:" + unix);
}

const fs::path kBridge = FromUnix(LINKBRIDGE_EXE);
const fs::path kTessaron = FromUnix(TESSARON_EXE);
const fs::path kShimDir = FromUnix(SHIM_DIR);

// The tests' common file helpers (common/tempdir.h) by path; ReadFile gives "" for a file
// that is not there.
void WriteFile(const fs::path& path, const std::string& bytes) {
    tess::test::WriteFile(path.string(), bytes);
}
std::string ReadFile(const fs::path& path) { return tess::test::ReadIfThere(path.string()); }
std::vector<std::string> Listing(const fs::path& dir) { return tess::test::ListDir(dir.string()); }

struct Outcome {
    std::string out;
    DWORD code = 9999;
    double seconds = 0;
};

// Windows names its variables without regard to case.
bool IsNamed(std::string_view entry, std::string_view name) {
    return entry.size() >= name.size() && _strnicmp(entry.data(), name.data(), name.size()) == 0;
}

bool IsBridgeSetting(std::string_view entry) {
    for (const char* name : {"LIB=", "TMP=", "TEMP=", "PATH=", "TESSARON_", "COMSPEC="})
        if (IsNamed(entry, name)) return true;
    return false;
}

std::wstring WideFromUtf8(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(std::max(size, 0)));
    return wide;
}

// Runs the bridge in CWD with the command line "LINK" ARGS (as Windows takes
// it, quotes and all) and ENV added to the test's environment, without the
// bridge's settings and with PATH, TMP and TEMP of the test's choosing. ENV's
// values are UTF-8 and reach the bridge in UTF-16, as a value the ANSI code
// page lacks reaches a program from a Unicode shell.
Outcome RunBridge(const fs::path& cwd, const std::string& args,
                  const std::map<std::string, std::string>& env,
                  const std::function<void(HANDLE)>& before_reading = {},
                  const fs::path& program = kBridge) {
    std::string kept;
    if (char* strings = GetEnvironmentStringsA()) {
        for (const char* e = strings; *e; e += std::strlen(e) + 1) {
            bool replaced = false;
            for (const auto& entry : env) replaced = replaced || IsNamed(e, entry.first + "=");
            if (!IsBridgeSetting(e) && !replaced) kept.append(e).push_back('\0');
        }
        FreeEnvironmentStringsA(strings);
    }
    std::wstring block(kept.size(), L'\0');
    if (!kept.empty()) {
        const int size = MultiByteToWideChar(CP_ACP, 0, kept.data(), static_cast<int>(kept.size()),
                                             block.data(), static_cast<int>(block.size()));
        block.resize(static_cast<size_t>(std::max(size, 0)));
    }
    for (const auto& [name, value] : env)
        block.append(WideFromUtf8(name + "=" + value)).push_back(L'\0');
    block.push_back(L'\0');

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command = "LINK " + args;
    PROCESS_INFORMATION process{};
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    if (!CreateProcessA(program.string().c_str(), command.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), cwd.string().c_str(), &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
        CloseHandle(read_end);
        CloseHandle(write_end);
        CloseHandle(null_in);
        return outcome;
    }
    CloseHandle(write_end);
    CloseHandle(null_in);
    if (before_reading) before_reading(process.hProcess);
    char buffer[4096];
    DWORD got;
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        outcome.out.append(buffer, got);
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &outcome.code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

// A Linux process by its pid, seen through wine's Z: drive: running, or gone
// (no longer listed, or a zombie waiting for its parent).
bool LinuxProcessRuns(const std::string& pid) {
    std::string stat = ReadFile("Z:\\proc\\" + pid + "\\stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// The pid of the Linux dosbox the shim started, waiting up to SECONDS for
// it; empty when it did not start. Once it runs, the bridge has its stop
// handlers and its job, so a test's Ctrl-C or kill tests those.
std::string LinuxDosBoxPid(const fs::path& record, int seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
        std::string pid = ReadFile(record / "dosbox.pid");
        if (pid.ends_with('\n')) return pid.substr(0, pid.find('\n'));
        Sleep(50);
    }
    return {};
}

// The Linux dosbox the shim started has ended, or ends within a few seconds.
void ExpectLinuxDosBoxEnded(const fs::path& record) {
    std::string pid = LinuxDosBoxPid(record, 1);
    ASSERT_FALSE(pid.empty()) << "the shim did not start the Linux dosbox";
    bool ended = false;
    for (int i = 0; i < 100 && !(ended = !LinuxProcessRuns(pid)); ++i) Sleep(50);
    EXPECT_TRUE(ended) << "the Linux dosbox (pid " << pid << ") still runs";
}

class WinBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::strlen(STANDIN_COM) == 0)
            GTEST_SKIP() << "nasm was not found when the build was configured, so there is no "
                            "DOS stand-in for LINK.EXE (apt-get install nasm)";
        if (std::strlen(DOSBOX_PROGRAM) == 0)
            GTEST_SKIP() << "dosbox was not found when the build was configured "
                            "(apt-get install dosbox)";
        if (!GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"))
            GTEST_SKIP() << "these tests run the Linux dosbox through wine; on Windows itself "
                            "put a real dosbox.exe on PATH and run LINK by hand";
        // Named by the process: CTest runs the cases at once, each in a process of its own.
        root = fs::temp_directory_path() / ("bwt-" + std::to_string(GetCurrentProcessId()));
        std::error_code ec;
        fs::remove_all(root, ec);
        ASSERT_TRUE(fs::create_directory(root)) << root;
        fs::create_directories(root / "temp");
        fs::create_directories(root / "record");
        // Blanks, "&", "(" and "%" in the directories on the way: cmd.exe would
        // take them, DOSBox's mount line must not.
        qb = root / "qb 4.5 & (x86)";
        fs::create_directories(qb);
        fs::copy_file(FromUnix(STANDIN_COM), qb / "LINK.COM");
        work = root / "work";
        fs::create_directories(work);
    }
    void TearDown() override {
        // Also after a skip in the test itself, which comes after SetUp made the directories.
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    // What every run gets: the stand-in as LINK.EXE, the shim on PATH, the
    // scratch directory under the test's own TMP.
    std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) {
        std::map<std::string, std::string> env = {
            {"TESSARON_LINK_EXE", (qb / "LINK.COM").string()},
            {"TESSARON_SHIM_RECORD", (root / "record").string()},
            {"TESSARON_SHIM_DOSBOX", DOSBOX_PROGRAM},
            {"PATH", kShimDir.string() + ";C:\\windows\\system32;C:\\windows"},
            {"TMP", (root / "temp").string()},
            {"TEMP", (root / "temp").string()}};
        for (auto& [name, value] : more) env[name] = value;
        return env;
    }
    fs::path root, qb, work;
};

TEST_F(WinBridgeTest, ALinkWritesItsLibraryAndItsOutputAndCodeComeBack) {
    // Catches: a wrong dosbox.exe command line, mounts that do not reach the
    // directories, output lost or turned into other line ends, LINK's code not
    // passed on, scratch files left behind.
    WriteFile(work / "X.OBJ", "");
    WriteFile(root / "lib" / "QBX.LIB", "");
    const struct {
        std::string marker;
        DWORD code;
        std::string last;
    } cases[] = {
        {"", 0, ""},
        {"/XRC:7", 7, ""},
        {"/XERR/XRC:2", 2, "STANDIN : error L0001: failure asked for\r\n"},
    };
    for (const auto& c : cases) {
        fs::remove(work / "OUT.QLB");
        const std::string fields = "X.OBJ,OUT.QLB,nul," + (root / "lib" / "QBX.LIB").string() + ";";
        Outcome outcome = RunBridge(work, "/q" + c.marker + " " + fields, Env());
        // C: current directory, D: LINK.EXE's, E: scratch, F: the library's.
        EXPECT_EQ(outcome.out, "tail: [ /q" + c.marker +
                                   " X.OBJ,OUT.QLB,nul,F:\\QBX.LIB;]\r\noutput: OUT.QLB\r\n"
                                   "library: F:\\QBX.LIB\r\n" +
                                   c.last)
            << c.marker;
        EXPECT_EQ(outcome.code, c.code) << c.marker;
        EXPECT_EQ(ReadFile(work / "OUT.QLB"), "stand-in library\r\n") << c.marker;
        EXPECT_EQ(Listing(work), (std::vector<std::string>{"OUT.QLB", "X.OBJ"}));
        EXPECT_EQ(Listing(root / "temp"), std::vector<std::string>{}) << "scratch left behind";
    }
    // DOSBox for Windows is told -noconsole (else it opens a console window of
    // its own) and finds its config where it starts, the scratch directory.
    EXPECT_EQ(ReadFile(root / "record" / "command.txt"),
              "\"" + (kShimDir / "dosbox.exe").string() + "\" -noconsole -conf dosbox.conf\n");
}

TEST_F(WinBridgeTest, LinkExeReachesOnlyItsDrivesAndItsOutputComesBack) {
    // DOSBox mounts the bridge's own directories in %TEMP%: LINK.EXE sees
    // none of the current directory's other entries (LINKED), cannot mount
    // the host, a file no name asked for (PWNED.TXT) stays there, and the old
    // output it writes over is put back in its place.
    WriteFile(work / "X.OBJ", "");
    WriteFile(work / "OLD.QLB", "old\r\n");
    fs::create_directories(work / "LINKED");
    Outcome outcome = RunBridge(work, "/XMOUNT /XDRIVES /XWRITE X.OBJ,OLD.QLB;", Env());
    EXPECT_EQ(outcome.out,
              "tail: [ /XMOUNT /XDRIVES /XWRITE X.OBJ,OLD.QLB;]\r\n"
              "This operation is not permitted in secure mode.\r\n"
              "This operation is not permitted in secure mode.\r\n"
              "drives: CDEZ\r\n"
              "write: LINKED\\PWNED.TXT not created\r\n"
              "write: PWNED.TXT created\r\n"
              "output: OLD.QLB\r\n");
    EXPECT_EQ(outcome.code, 0u);
    EXPECT_EQ(ReadFile(work / "OLD.QLB"), "stand-in library\r\n");
    EXPECT_EQ(Listing(work), (std::vector<std::string>{"LINKED", "OLD.QLB", "X.OBJ"}));
    EXPECT_EQ(Listing(work / "LINKED"), std::vector<std::string>{});
    EXPECT_EQ(Listing(root / "temp"), std::vector<std::string>{}) << "scratch left behind";
}

TEST_F(WinBridgeTest, DirectoriesWithBlanksAmpersandsAndPercentReachDos) {
    // The current directory, LINK.EXE's, a library's and a LIB entry's host
    // paths all go into DOSBox's mount lines; "%" would start a batch variable
    // there, a blank would end the path without its quotes.
    const fs::path cwd = root / "my work & 100% (old)";
    WriteFile(cwd / "A&B.OBJ", "");
    WriteFile(root / "lib 100%" / "Q%.LIB", "");
    WriteFile(root / "more libs" / "QBXQLB.LIB", "");
    Outcome outcome =
        RunBridge(cwd, "\"A&B.OBJ,P%Q.QLB,nul," + (root / "lib 100%" / "Q%.LIB").string() + "\";",
                  Env({{"LIB", (root / "more libs").string() + ";Q:\\NOWHERE"}}));
    // C: current, D: LINK.EXE, E: scratch, F: the library's, G: LIB's; an
    // entry that is no directory is dropped.
    EXPECT_EQ(outcome.out,
              "tail: [ A&B.OBJ,P%Q.QLB,nul,F:\\Q%.LIB;]\r\n"
              "LIB=G:\\\r\n"
              "output: P%Q.QLB\r\n"
              "library: F:\\Q%.LIB\r\n");
    EXPECT_EQ(outcome.code, 0u);
    EXPECT_EQ(ReadFile(cwd / "P%Q.QLB"), "stand-in library\r\n");
}

TEST_F(WinBridgeTest, TheTimeoutEndsDosBoxAndWhatItStarted) {
    // On Windows the job object ends dosbox.exe. Under wine the job ends the
    // shim, a Windows process; the Linux dosbox behind it is ended by the
    // shim's script when the shim's file goes (wine's jobs cannot reach a
    // Linux process). Either way nothing may run on after the bridge.
    WriteFile(work / "X.OBJ", "");
    Outcome outcome =
        RunBridge(work, "/q X.OBJ,OUT.QLB/XHANG;", Env({{"TESSARON_LINK_TIMEOUT", "3"}}));
    // What the stand-in printed before it hung is still in DOSBox's buffers
    // when DOSBox is ended, on Linux as well.
    EXPECT_EQ(outcome.out,
              "LINK bridge error: LINK.EXE did not finish within 3 seconds and DOSBox was stopped "
              "(it may wait for input; TESSARON_LINK_TIMEOUT sets the limit)\r\n");
    EXPECT_EQ(outcome.code, 1u);
    EXPECT_GE(outcome.seconds, 3.0);
    EXPECT_LT(outcome.seconds, 8.0);
    ExpectLinuxDosBoxEnded(root / "record");
    EXPECT_EQ(Listing(root / "temp"), std::vector<std::string>{}) << "scratch left behind";
}

TEST_F(WinBridgeTest, OutputIsPassedOnWhileDosBoxRunsUpToTheCap) {
    // LINK's output is read while DOSBox still writes it; a reader that keeps
    // up gets it as it comes, up to the cap, and DOSBox is stopped there.
    WriteFile(work / "X.OBJ", "");
    Outcome outcome = RunBridge(work, "/q/XFLOOD X.OBJ,OUT.QLB;", Env());
    const std::string head = "tail: [ /q/XFLOOD X.OBJ,OUT.QLB;]\r\noutput: OUT.QLB\r\n";
    const std::string line =
        "\r\nLINK bridge error: LINK.EXE printed more than 1048576 bytes and DOSBox was stopped; "
        "the rest was not passed on\r\n";
    ASSERT_EQ(outcome.out.size(), 1048576 + line.size()) << outcome.out.substr(0, 200);
    EXPECT_EQ(outcome.out.substr(0, head.size()), head);
    EXPECT_EQ(outcome.out.find_first_not_of('F', head.size()), 1048576u);
    EXPECT_EQ(outcome.out.substr(1048576), line);
    EXPECT_EQ(outcome.code, 1u);
    ExpectLinuxDosBoxEnded(root / "record");
}

TEST_F(WinBridgeTest, AReaderThatStopsReadingDoesNotHoldDosBoxPastTheTimeout) {
    // A pipe write blocks while its reader does not read, and Windows has no
    // write with a time limit: the bridge must still end DOSBox at the
    // deadline, and its own line follows LINK's output once the reader reads.
    WriteFile(work / "X.OBJ", "");
    bool ended_while_held = false;
    Outcome outcome = RunBridge(
        work, "/q X.OBJ,OUT.QLB/XFLOOD;", Env({{"TESSARON_LINK_TIMEOUT", "3"}}), [&](HANDLE) {
            std::string pid = LinuxDosBoxPid(root / "record");
            for (int i = 0; i < 400 && !pid.empty() && !ended_while_held; ++i) {
                ended_while_held = !LinuxProcessRuns(pid);
                Sleep(50);
            }
        });
    EXPECT_TRUE(ended_while_held) << "DOSBox ran on while the reader held back";
    // The time ran out while the output waited: the timeout is what is said.
    const std::string line =
        "\r\nLINK bridge error: LINK.EXE did not finish within 3 seconds and DOSBox was stopped "
        "(it may wait for input; TESSARON_LINK_TIMEOUT sets the limit)\r\n";
    ASSERT_GT(outcome.out.size(), line.size());
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - line.size()), line);
    EXPECT_EQ(outcome.out.find("LINK bridge error"), outcome.out.size() - line.size() + 2);
    EXPECT_EQ(outcome.code, 1u);
}

TEST_F(WinBridgeTest, ABridgeThatIsKilledTakesDosBoxWithIt) {
    // TerminateProcess gives the bridge no last word: the job, made to end
    // with its last handle, ends DOSBox. The scratch directory stays until the
    // next bridge finds it without a live owner and removes it.
    WriteFile(work / "X.OBJ", "");
    Outcome killed = RunBridge(work, "/q X.OBJ,OUT.QLB/XHANG;", Env(), [this](HANDLE bridge) {
        EXPECT_FALSE(LinuxDosBoxPid(root / "record").empty());
        TerminateProcess(bridge, 9);
    });
    EXPECT_EQ(killed.code, 9u);
    ExpectLinuxDosBoxEnded(root / "record");
    std::vector<std::string> left = Listing(root / "temp");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("tessaron-link.")) << left[0];
    // A live bridge's directory is kept meanwhile: the next run's own, and
    // this one, until its owner is gone.
    Outcome next = RunBridge(work, "/q X.OBJ,OUT.QLB;", Env());
    EXPECT_EQ(next.code, 0u) << next.out;
    EXPECT_EQ(Listing(root / "temp"), std::vector<std::string>{});
}

TEST_F(WinBridgeTest, CtrlCEndsDosBoxAndTheRun) {
    // Needs a console to send the event on. Under wine a program gets one only
    // in a terminal: CTest runs this case again inside tmux (in_tmux.sh), and
    // skips it here. On Windows every console program has one.
    if (!GetConsoleWindow())
        GTEST_SKIP() << "no console (wine without a terminal): nothing to send Ctrl-C on; the "
                        "case runs in tmux as bridge_win_console";
    WriteFile(work / "X.OBJ", "");
    Outcome outcome = RunBridge(work, "/q X.OBJ,OUT.QLB/XHANG;", Env(), [this](HANDLE) {
        // To every process on the console, as a key press would; this test
        // program itself takes no notice.
        SetConsoleCtrlHandler(nullptr, TRUE);
        EXPECT_FALSE(LinuxDosBoxPid(root / "record").empty());
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    });
    EXPECT_EQ(outcome.out, "LINK bridge error: stopped by Ctrl-C before LINK.EXE finished\r\n");
    // As a console program ended by Ctrl-C: the tool takes it for the Break.
    EXPECT_EQ(outcome.code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_LT(outcome.seconds, 8.0);
    ExpectLinuxDosBoxEnded(root / "record");
    EXPECT_EQ(Listing(root / "temp"), std::vector<std::string>{}) << "scratch left behind";
}

TEST_F(WinBridgeTest, TessaronBuildsItsLibraryThroughTheBridge) {
    // The Windows tool finds the bridge on PATH as LINK.EXE and starts it with
    // its own command; markers for the stand-in go into ZED7.LIB, the library
    // it opens. A complaint is shown after a bell and a blank row, and the stand-in
    // writes the library all the same, as LINK /Q does.
    const struct {
        const char* name;
        std::string zed7;
        DWORD code;
        std::string out_ends;
    } cases[] = {
        {"direct", "", 0, "\r\nPROG.QLB Created.\r\n"},
        {"complaint", "/XERR", 2,
         "\a" + std::string(79, ' ') + "\r\nSTANDIN : error L0001: failure asked for\r\n" +
             "(The LINK that ran: " + kBridge.string() + ")\r\n" +
             "PROG.QLB was written, but LINK reported errors.\r\n"},
    };
    fs::create_directories(root / "tool-tmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        WriteFile(dir / "X.LST", "blink\r\n");
        WriteFile(dir / "ZED7.LIB", c.zed7);
        WriteFile(dir / "QBXQLB.LIB", "");
        Outcome outcome =
            RunBridge(dir, "X.LST,PROG.QLB;",
                      Env({{"PATH", kBridge.parent_path().string() + ";" + kShimDir.string() +
                                        ";C:\\windows\\system32;C:\\windows"},
                           {"TMP", (root / "tool-tmp").string()}}),
                      {}, kTessaron);
        EXPECT_EQ(outcome.code, c.code) << outcome.out;
        EXPECT_TRUE(outcome.out.ends_with(c.out_ends)) << outcome.out;
        if (c.code == 0) {
            EXPECT_EQ(ReadFile(dir / "PROG.QLB"), "stand-in library\r\n");
        }
        EXPECT_FALSE(fs::exists(dir / "LinkErr$.Tmp"));
    }
}

TEST_F(WinBridgeTest, HomesAndDriveRootsAreNeverMounted) {
    // Refused before DOSBox starts. The profile is given in another case than
    // the directory is reached by: Windows names fold case, so it is the same
    // directory and must be refused all the same.
    const fs::path users = root / "Users";
    fs::create_directories(users / "Ann" / "proj");
    WriteFile(users / "Bob" / "X.OBJ", "");
    WriteFile(work / "X.OBJ", "");
    std::string ann = (users / "Ann").string();
    for (char& c : ann) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string kept =
        ", which the bridge does not mount as a DOS drive; keep LINK's files in a directory of "
        "their own\r\n";
    const struct {
        fs::path cwd;
        std::string args;
        std::string out;
    } cases[] = {
        {users / "Ann", "X.OBJ;",
         "LINK bridge error: the current directory: " + (users / "Ann").string() +
             " is a home directory" + kept},
        {work, (users / "Bob" / "X.OBJ").string() + ";",
         "LINK bridge error: " + (users / "Bob" / "X.OBJ").string() + ": " +
             (users / "Bob").string() + " is a home directory" + kept},
        {work, (users / "X.OBJ").string() + ";",
         "LINK bridge error: " + (users / "X.OBJ").string() + ": " + users.string() +
             " is a home directory" + kept},
        {work, "Z:\\X.OBJ;",
         "LINK bridge error: Z:\\X.OBJ: Z:\\ is the host's root directory" + kept},
        // A subdirectory of a home is fine: this one fails later, for its name.
        {users / "Ann" / "proj", "Long-Name.obj;",
         "LINK bridge error: \"Long-Name.obj\" is not a DOS 8.3 file name (up to 8 characters, a "
         "dot, up to 3 more); rename the file, DOSBox would show it under a ~1 alias\r\n"},
    };
    for (const auto& c : cases) {
        Outcome outcome = RunBridge(c.cwd, "/q " + c.args, Env({{"USERPROFILE", ann}}));
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.code, 1u) << c.out;
    }
    EXPECT_FALSE(fs::exists(root / "record" / "command.txt")) << "DOSBox was started";
}

TEST_F(WinBridgeTest, AMissingDosBoxIsNamedWithWhatToDo) {
    WriteFile(work / "X.OBJ", "");
    WriteFile(root / "not a program.exe", "just text\r\n");
    const std::string install =
        "install DOSBox for Windows (dosbox.exe, version 0.74-3) and put its directory on PATH, "
        "or set TESSARON_DOSBOX to the dosbox.exe to run\r\n";
    const struct {
        std::map<std::string, std::string> env;
        std::string out;
    } cases[] = {
        {{{"PATH", "C:\\windows\\system32;C:\\windows"}},
         "LINK bridge error: dosbox.exe not found on PATH; " + install},
        {{{"TESSARON_DOSBOX", (root / "none" / "dosbox.exe").string()}},
         "LINK bridge error: dosbox.exe not found: TESSARON_DOSBOX is " +
             (root / "none" / "dosbox.exe").string() + "; " + install},
    };
    for (const auto& c : cases) {
        Outcome outcome = RunBridge(work, "/q X.OBJ,OUT.QLB;", Env(c.env));
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.code, 1u);
        EXPECT_EQ(Listing(root / "temp"), std::vector<std::string>{});
    }
    // A file that is no program: CreateProcess refuses it. The reason is the
    // system's own text, which wine words differently from Windows, so only
    // the bridge's part of the line is asserted.
    Outcome outcome = RunBridge(work, "/q X.OBJ,OUT.QLB;",
                                Env({{"TESSARON_DOSBOX", (root / "not a program.exe").string()}}));
    const std::string start =
        "LINK bridge error: cannot run " + (root / "not a program.exe").string() + ": ";
    EXPECT_EQ(outcome.out.substr(0, start.size()), start);
    EXPECT_TRUE(outcome.out.ends_with("; " + install)) << outcome.out;
    EXPECT_EQ(outcome.code, 1u);
    EXPECT_EQ(Listing(root / "temp"), std::vector<std::string>{});
}

// A setting that names a file through a character the ANSI code page lacks
// (an Omega) must end the run with the bridge's own error, never run the
// look-alike that Windows' best-fit conversion would make of it (QO's program).
TEST_F(WinBridgeTest, ASettingTheCodePageCannotCarryNamesNoOtherProgram) {
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8, which has an Omega";
    WriteFile(work / "X.OBJ", "");
    const fs::path omega = root / L"Q\u03A9";  // QΩ, beside the look-alike QO
    const fs::path look_alike = root / "QO";
    fs::create_directories(omega);
    fs::create_directories(look_alike);
    fs::copy_file(FromUnix(STANDIN_COM), look_alike / "LINK.COM");
    fs::copy_file(kShimDir / "dosbox.exe", look_alike / "dosbox.exe");
    const std::string omega_utf8 = root.string() + "\\Q\xCE\xA9";
    const std::string lossy = root.string() + "\\Q?";
    const std::string install =
        "install DOSBox for Windows (dosbox.exe, version 0.74-3) and put its directory on PATH, "
        "or set TESSARON_DOSBOX to the dosbox.exe to run\r\n";
    const struct {
        std::map<std::string, std::string> env;
        std::string out;
    } cases[] = {
        {{{"TESSARON_LINK_EXE", omega_utf8 + "\\LINK.COM"}},
         "LINK bridge error: LINK.EXE not found: TESSARON_LINK_EXE is " + lossy +
             "\\LINK.COM; set it to the host path of the DOS LINK.EXE\r\n"},
        {{{"TESSARON_DOSBOX", omega_utf8 + "\\dosbox.exe"}},
         "LINK bridge error: dosbox.exe not found: TESSARON_DOSBOX is " + lossy + "\\dosbox.exe; " +
             install},
        {{{"PATH", omega_utf8 + ";C:\\windows\\system32;C:\\windows"}},
         "LINK bridge error: dosbox.exe not found on PATH; " + install},
    };
    for (const auto& c : cases) {
        // What an earlier case's program left would hide this one's.
        for (const fs::path& left :
             {root / "record" / "command.txt", root / "record" / "dosbox.pid", work / "OUT.QLB"})
            fs::remove(left);
        Outcome outcome = RunBridge(work, "/q X.OBJ,OUT.QLB;", Env(c.env));
        EXPECT_EQ(outcome.out, c.out) << c.env.begin()->first;
        EXPECT_EQ(outcome.code, 1u) << c.env.begin()->first;
        EXPECT_FALSE(fs::exists(root / "record" / "command.txt"))
            << c.env.begin()->first << ": QO's program was started";
        EXPECT_FALSE(fs::exists(work / "OUT.QLB")) << c.env.begin()->first;
        EXPECT_EQ(Listing(root / "temp"), std::vector<std::string>{}) << c.env.begin()->first;
    }
}

}  // namespace
