// LINK bridge: the Windows host. DOSBox (dosbox.exe) is started with
// CreateProcess, no cmd.exe in between, into a job object: ending the job ends
// DOSBox and everything it started, and the job ends with the bridge whatever
// ends the bridge. Host paths are passed through the W (UTF-16) functions as
// std::filesystem holds them; settings arrive as bytes of the ANSI code page
// (HostEnv, without best fit) and the A functions' texts (messages) are ANSI
// too. Every directory DOSBox mounts must be ASCII (see MakeConfig), so
// nothing the bridge hands DOSBox depends on the code page.
#include <windows.h>

#include "host.h"
#include "platform/ansi_text-win32.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace linkbridge {

namespace {

const char* const kInstallDosBox =
    "install DOSBox for Windows (dosbox.exe, version 0.74-3) and put its directory on PATH, or "
    "set TESSARON_DOSBOX to the dosbox.exe to run";

// The console event that asked the bridge to stop, -1 for none.
volatile LONG stop_event = -1;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            InterlockedCompareExchange(&stop_event, static_cast<LONG>(event), -1);
            // Windows ends the process when the handler returns from these;
            // waiting here gives the run the time to end DOSBox and remove its
            // scratch directory, after which the process exits by itself.
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(10000);
            return TRUE;
        default: return FALSE;
    }
}

std::string LastErrorText(DWORD error) {
    char* text = nullptr;
    DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = size && text ? std::string(text, size) : "error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return out;
}

bool IsFile(const fs::path& candidate) {
    std::error_code ec;
    return fs::is_regular_file(candidate, ec);
}

// Closes a handle on every way out of RunDosBox.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

bool SameName(std::wstring_view entry, std::wstring_view name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (towupper(entry[i]) != towupper(name[i])) return false;
    return true;
}

// The bridge's environment for DOSBox, as a block for CreateProcessW.
std::wstring DosBoxEnvironment(const fs::path& scratch) {
    std::wstring block;
    bool own_video = false;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
            std::wstring_view e(entry);
            if (SameName(e, L"HOME") || SameName(e, L"SDL_AUDIODRIVER")) continue;
            if (SameName(e, L"SDL_VIDEODRIVER")) own_video = true;
            block.append(e);
            block.push_back(L'\0');
        }
        FreeEnvironmentStringsW(strings);
    }
    // As on Linux: no window, no sound, HOME in the scratch directory. A
    // SDL_VIDEODRIVER of the user's own is kept: a window is only in the way
    // on Windows, and a DOSBox whose SDL lacks the dummy driver still runs.
    for (const std::wstring& entry :
         {L"HOME=" + (scratch / "home").wstring(), std::wstring(L"SDL_AUDIODRIVER=dummy")}) {
        block.append(entry);
        block.push_back(L'\0');
    }
    if (!own_video) block.append(L"SDL_VIDEODRIVER=dummy").push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace

// The C runtime's getenv is made from the UTF-16 environment with best fit
// (an Omega becomes an O): TESSARON_LINK_EXE=...\Q<Omega>\LINK.EXE would
// run ...\QO\LINK.EXE. The tool's HostVariable reads the variable in UTF-16
// and converts it without best fit, "?" for what the code page lacks, so the
// bridge ends with its own "not found" instead.
std::string HostEnv(const char* name) { return tess::HostVariable(name); }

const char* const kDosBoxUsage =
    "  TESSARON_DOSBOX        the dosbox.exe to run (default: dosbox.exe on PATH)\n";
const char* const kScratchUsage =
    "  TMP, TEMP              where the bridge makes its scratch directory (%TEMP%)\n";

void UseBinaryOutput() { _setmode(_fileno(stdout), _O_BINARY); }

bool HostHasDriveLetters() { return true; }

fs::path FindDosBox() {
    std::string setting = HostEnv("TESSARON_DOSBOX");
    if (!setting.empty()) {
        if (!IsFile(setting))
            throw BridgeError("dosbox.exe not found: TESSARON_DOSBOX is " + setting + "; " +
                              kInstallDosBox);
        return fs::absolute(setting);
    }
    // Searched here rather than by CreateProcess, which would look in the
    // bridge's own directory and the current one first.
    std::string path = HostEnv("PATH");
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        dir.erase(std::remove(dir.begin(), dir.end(), '"'), dir.end());
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / "dosbox.exe";
            if (IsFile(candidate)) return fs::absolute(candidate);
        }
        start = end + 1;
    }
    throw BridgeError(std::string("dosbox.exe not found on PATH; ") + kInstallDosBox);
}

std::vector<fs::path> HomeDirs() {
    std::vector<fs::path> homes;
    auto add = [&homes](const std::string& dir) {
        std::error_code ec;
        if (dir.empty()) return;
        fs::path canonical = fs::canonical(dir, ec);
        if (!ec && fs::is_directory(canonical, ec)) homes.push_back(canonical);
    };
    const std::string profile = HostEnv("USERPROFILE");
    add(profile);
    add(HostEnv("HOME"));
    if (!HostEnv("HOMEDRIVE").empty() && !HostEnv("HOMEPATH").empty())
        add(HostEnv("HOMEDRIVE") + HostEnv("HOMEPATH"));
    // The directory of all profiles (C:\Users) and everyone's profile in it.
    if (!profile.empty()) {
        fs::path users = fs::path(profile).parent_path();
        add(users.string());
        std::error_code ec;
        for (fs::directory_iterator it(users, ec), end; !ec && it != end; it.increment(ec))
            add(it->path().string());
    }
    return homes;
}

fs::path MakeScratchDir() {
    // TMP, then TEMP, then the profile, as every Windows program finds its
    // place for temporary files; the directory is the user's own there.
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH)
        throw BridgeError("cannot find the directory for temporary files (TMP, TEMP): " +
                          LastErrorText(GetLastError()));
    // The long form: %TEMP% often comes with 8.3 parts (C:\Users\ANNSMI~1\...), and
    // the scratch directory is compared with the directories that names reach.
    wchar_t long_base[MAX_PATH + 1];
    DWORD long_length = GetLongPathNameW(base, long_base, MAX_PATH + 1);
    if (long_length > 0 && long_length <= MAX_PATH) wcscpy(base, long_base);
    std::random_device seed;
    std::mt19937 random(seed() ^ GetCurrentProcessId() ^ GetTickCount());
    const char* const letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "tessaron-link.";
        for (int i = 0; i < 6; ++i) name += letters[random() % 36];
        fs::path dir = fs::path(base) / name;
        // Made new or not at all: a directory already there may be anyone's.
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw BridgeError("cannot make a scratch directory in " + fs::path(base).string() +
                              ": " + LastErrorText(GetLastError()));
    }
    throw BridgeError("cannot make a scratch directory in " + fs::path(base).string() +
                      ": every name tried was taken");
}

namespace {

// No process of its own guards the scratch directory on Windows (the job ends
// DOSBox when the bridge dies): the directory holds a file that its bridge
// keeps open without sharing write access, and the next bridge removes every
// scratch directory whose file it can open for writing, as no live bridge
// holds it any more.
constexpr const wchar_t* kOwnerName = L"bridge.own";

HANDLE OpenOwner(const fs::path& dir, DWORD disposition) {
    return CreateFileW((dir / kOwnerName).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Guard {
    fs::path dir;
    HANDLE owner;
};
std::vector<Guard> guards;

void RemoveDeadScratchDirs(const fs::path& own) {
    std::error_code ec;
    for (fs::directory_iterator it(own.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path dir = it->path();
        if (dir == own || !dir.filename().string().starts_with("tessaron-link.")) continue;
        std::error_code kind_ec;
        if (!fs::is_directory(fs::symlink_status(dir, kind_ec))) continue;
        HANDLE owner = OpenOwner(dir, OPEN_EXISTING);
        if (owner == INVALID_HANDLE_VALUE) continue;  // a live bridge's, or none of ours
        CloseHandle(owner);
        std::error_code remove_ec;
        fs::remove_all(dir, remove_ec);
    }
}

}  // namespace

// The deadline is kept by the bridge alone here: a bridge that is suspended
// (by a debugger, say) leaves DOSBox running until it goes on.
int StartScratchGuard(const fs::path& scratch, const Deadline&) {
    HANDLE owner = OpenOwner(scratch, CREATE_NEW);
    if (owner == INVALID_HANDLE_VALUE)
        throw BridgeError("cannot set up the scratch directory: " + LastErrorText(GetLastError()));
    guards.push_back({scratch, owner});
    RemoveDeadScratchDirs(scratch);
    return static_cast<int>(guards.size() - 1);
}

// The file stood in the way of the directory's removal until now.
void ReleaseScratchGuard(int handle) {
    Guard& guard = guards.at(static_cast<size_t>(handle));
    CloseHandle(guard.owner);
    std::error_code ec;
    fs::remove_all(guard.dir, ec);
}

// A user cannot make directory links without a privilege on Windows, so the
// mount lines name the directories themselves.
void PrepareMounts(const fs::path&, RunPlan& plan) { plan.MountHostPaths = true; }

void CopyIn(const fs::path& from, const fs::path& to) {
    // The file itself, not a link planted at its name since it was checked.
    DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw BridgeError("cannot copy " + from.string() +
                          " for LINK.EXE: it is not a regular file now");
    if (!CopyFileW(from.c_str(), to.c_str(), TRUE))
        throw BridgeError("cannot copy " + from.string() +
                          " for LINK.EXE: " + LastErrorText(GetLastError()));
}

void PutBack(const fs::path& from, const fs::path& dir, const std::string& leaf) {
    const fs::path target = dir / leaf;
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            throw BridgeError(leaf + " there is a symbolic link");
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            throw BridgeError(leaf + " there is not a regular file");
    }
    // A new file beside the old one, moved over it.
    fs::path temp;
    for (int attempt = 0;; ++attempt) {
        temp = dir / (".linkbridge-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(attempt));
        if (CopyFileW(from.c_str(), temp.c_str(), TRUE)) break;
        DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 99)
            throw BridgeError(LastErrorText(error));
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        throw BridgeError(LastErrorText(error));
    }
}

void CatchStopSignals() {
    // A process started in a group of its own has Ctrl-C switched off; the
    // bridge takes it as LINK itself would.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() { return stop_event >= 0; }

std::string StopReason() {
    switch (stop_event) {
        case CTRL_C_EVENT: return "Ctrl-C";
        case CTRL_BREAK_EVENT: return "Ctrl-Break";
        case CTRL_CLOSE_EVENT: return "the console's closing";
        case CTRL_LOGOFF_EVENT: return "the user's logging off";
        case CTRL_SHUTDOWN_EVENT: return "the system's shutting down";
        default: return "console event " + std::to_string(stop_event);
    }
}

int StoppedExitCode() {
    return stop_event == CTRL_C_EVENT || stop_event == CTRL_BREAK_EVENT
               ? static_cast<int>(STATUS_CONTROL_C_EXIT)
               : 1;
}

namespace {

// Standard output is written by a thread of its own: a write to a pipe whose
// reader has stopped reading blocks, and Windows gives no such write with a
// time limit. The run waits for the writer no later than its deadline and
// then goes on to end DOSBox; a writer still blocked at the bridge's exit
// ends with the process.
struct OutputWriter {
    std::mutex lock;
    std::condition_variable changed;
    std::string pending;
    bool busy = false;
    bool failed = false;

    void Loop() {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [this] { return !pending.empty(); });
            std::string data = std::move(pending);
            pending.clear();
            busy = true;
            held.unlock();
            bool ok = true;
            for (std::string_view rest = data; ok && !rest.empty();) {
                DWORD wrote = 0;
                ok = WriteFile(out, rest.data(),
                               static_cast<DWORD>(std::min<size_t>(rest.size(), 65536)), &wrote,
                               nullptr) != 0;
                rest.remove_prefix(wrote);
            }
            held.lock();
            busy = false;
            if (!ok) failed = true;
            changed.notify_all();
        }
    }
};

OutputWriter& Writer() {
    static OutputWriter* writer = [] {
        auto* w = new OutputWriter;
        std::thread([w] { w->Loop(); }).detach();
        return w;
    }();
    return *writer;
}

}  // namespace

bool WriteOut(std::string_view data, const Deadline& deadline) {
    OutputWriter& writer = Writer();
    std::unique_lock<std::mutex> held(writer.lock);
    if (writer.failed) return false;
    writer.pending.append(data);
    writer.changed.notify_all();
    // In short waits, so that a Ctrl-C is seen while the reader holds back.
    while (!writer.failed && (writer.busy || !writer.pending.empty())) {
        if (deadline.Passed() || StopRequested()) return false;
        writer.changed.wait_for(held, std::chrono::milliseconds(20));
    }
    return !writer.failed;
}

GrowingFile::~GrowingFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

size_t GrowingFile::Read(char* buffer, size_t size) {
    if (handle_ == -1) {
        // Shared every way: DOSBox writes it, and may delete and make it anew.
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 0;
        handle_ = reinterpret_cast<std::intptr_t>(file);
    }
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer,
                  static_cast<DWORD>(std::min<size_t>(size, 1 << 20)), &got, nullptr))
        return 0;
    return got;
}

void WriteLastOut(std::string_view text) {
    OutputWriter& writer = Writer();
    std::unique_lock<std::mutex> held(writer.lock);
    if (writer.failed) return;
    writer.pending.append(text);
    writer.changed.notify_all();
    writer.changed.wait(
        held, [&writer] { return writer.failed || (!writer.busy && writer.pending.empty()); });
}

Ending RunDosBox(const fs::path& dosbox, const fs::path& scratch, const fs::path& log,
                 const Deadline& deadline, const std::function<bool()>& pump) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle log_file(CreateFileW(log.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
    if (!log_file.h || !null_in.h)
        throw BridgeError("cannot set up DOSBox: " + LastErrorText(GetLastError()));

    // DOSBox 0.74 opens a console window of its own unless told -noconsole
    // (its chatter then goes to stdout.txt and stderr.txt where it starts);
    // everything else is in the config.
    std::wstring command = L"\"" + dosbox.wstring() + L"\" -noconsole -conf dosbox.conf";
    std::wstring environment = DosBoxEnvironment(scratch);

    // Only the two handles meant for DOSBox are inherited: not the bridge's
    // standard output, whose reader waits for every holder to close it.
    HANDLE handles[] = {null_in.h, log_file.h};
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_bytes(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    bool have_list = list_size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
                     UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                               sizeof handles, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = have_list ? sizeof startup : sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in.h;
    startup.StartupInfo.hStdOutput = log_file.h;
    startup.StartupInfo.hStdError = log_file.h;
    if (have_list) startup.lpAttributeList = list;

    // Suspended until it is in the job, so it starts nothing outside it; no
    // console of its own, so a Ctrl-C at the bridge's console reaches the
    // bridge, which ends DOSBox itself.
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                        (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    PROCESS_INFORMATION process{};
    BOOL started =
        CreateProcessW(dosbox.c_str(), command.data(), nullptr, nullptr, TRUE, flags,
                       environment.data(), scratch.c_str(), &startup.StartupInfo, &process);
    DWORD start_error = GetLastError();
    if (have_list) DeleteProcThreadAttributeList(list);
    if (!started)
        throw BridgeError("cannot run " + dosbox.string() + ": " + LastErrorText(start_error) +
                          "; " + kInstallDosBox);
    Handle process_handle(process.hProcess), thread_handle(process.hThread);

    // Killing the job on its last handle's close is what ends DOSBox when the
    // bridge dies. A Windows older than 8 cannot put a process in a second job
    // (the bridge may be in one already); DOSBox alone is ended then.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    bool in_job =
        job.h &&
        SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
        AssignProcessToJobObject(job.h, process.hProcess);
    ResumeThread(process.hThread);

    auto end_dosbox = [&] {
        if (in_job)
            TerminateJobObject(job.h, 1);
        else
            TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
    };
    for (;;) {
        // A stop first: a Ctrl-C at the console may end a DOSBox that has one
        // as well, and the run still ends by the stop, not as DOSBox's own end.
        if (StopRequested()) {
            end_dosbox();
            return Ending::Interrupted;
        }
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            // Whatever DOSBox left running goes with the job.
            if (in_job) TerminateJobObject(job.h, 0);
            return pump() ? Ending::Exited : Ending::Stopped;
        }
        bool go_on = pump();
        bool timed_out = deadline.Passed();
        if (!go_on || timed_out || StopRequested()) {
            end_dosbox();
            if (StopRequested()) return Ending::Interrupted;
            return timed_out ? Ending::TimedOut : Ending::Stopped;
        }
        WaitForSingleObject(process.hProcess, 5);
    }
}

}  // namespace linkbridge
