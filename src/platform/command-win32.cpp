// The command interpreter on a Windows host. The only command the tool runs is the link
// command, in LINK's syntax. cmd.exe gives meaning to "&", "^", "%", "(" and ")", which DOS
// names may hold, so no interpreter is involved: the text is taken apart as COMMAND.COM takes
// it apart (dos_command), the redirections are the tool's own, and the program is started with
// CreateProcess. COMSPEC, which Windows always sets, is not used. Only a .BAT or .CMD program
// needs cmd.exe, and gets every argument escaped for it.
//
// Names are bytes in the ANSI code page, through WidePath to the W functions, as files-win32
// takes them; PATH is read in UTF-16 and converted without best fit (AnsiText), so that an
// entry the code page cannot carry finds nothing rather than a look-alike directory.
//
// LINK runs in a process group of its own (CREATE_NEW_PROCESS_GROUP), which keeps the console's
// Ctrl-C from it: the console delivers an event to its processes in no fixed order, so LINK
// could end from it before the tool's handler had raised the Break, and the run would take
// LINK's end for its verdict. The handler raises the Break first, and the wait passes it on
// as Ctrl-Break to LINK's group; an exit code STATUS_CONTROL_C_EXIT from LINK (a program the
// console's Ctrl-Break reached directly and ended) is the Break as well. Close, logoff and
// shutdown events reach every process on the console, whatever its group: not passed on.
#include "platform/command-win32.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ansi_text-win32.h"
#include "platform/dos_command.h"
#include "platform/dos_errors.h"
#include "platform/dos_text.h"
#include "platform/files-win32.h"
#include "platform/names-win32.h"
#include "platform/signals-win32.h"

namespace tess {

namespace {

// What LINK would have returned had a shell found it and been unable to start it.
constexpr int kCouldNotStart = 126;

// The variable that carries a batch file's path to cmd.exe: inside the quotes that a path
// with blanks needs, cmd.exe would still expand a "%" of the path, but never one of a value.
constexpr char kBatchVariable[] = "TESSARON_BATCH_FILE";

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            other.handle_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void Close() {
        if (Valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

bool IsRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win32::WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The path with its last element as the directory lists it, so that the hint after LINK's
// complaint shows a Visual Studio "link.exe" for what it is.
std::string AsListed(const std::string& path) {
    if (path.find_first_of("?*") != std::string::npos) return path;
    WIN32_FIND_DATAA found;
    const HANDLE search = win32::FindFirstEntry(path, found);
    if (search == INVALID_HANDLE_VALUE) return path;
    FindClose(search);
    const std::size_t slash = path.find_last_of("\\/:");
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + found.cFileName;
}

// The extension of the last element, upper-cased with its dot; "" when it has none.
std::string ExtensionOf(std::string_view name) {
    const std::size_t slash = name.find_last_of("\\/:");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = last.find_last_of('.');
    if (dot == std::string_view::npos) return "";
    std::string extension(last.substr(dot));
    FoldCaseInPlace(extension);
    return extension;
}

bool IsBatch(const std::string& extension) { return extension == ".BAT" || extension == ".CMD"; }

struct Program {
    std::string Path;  // "" when there is none
    bool Batch = false;
};

// A name with an extension is taken as it is; a bare one is tried as LINK.EXE, LINK.COM,
// LINK.BAT and LINK.CMD, in that order, in each directory.
Program LookIn(const std::string& base, const std::string& extension) {
    if (!extension.empty()) {
        if (IsRegularFile(base)) return {AsListed(base), IsBatch(extension)};
        return {};
    }
    for (const char* tried : {".EXE", ".COM", ".BAT", ".CMD"}) {
        const std::string candidate = base + tried;
        if (IsRegularFile(candidate)) return {AsListed(candidate), IsBatch(tried)};
    }
    return {};
}

// A bare name is looked for in the PATH directories only, in their order: as on the POSIX
// host, not in the current directory first (where cmd.exe would look), so that a LINK.EXE
// lying among a project's files is not run by surprise. A name with a directory in it is
// taken as a DOS name.
Program FindProgram(const std::string& word) {
    const std::string extension = ExtensionOf(word);
    if (word.find_first_of("\\/:") != std::string::npos) {
        const win32::HostName host = win32::MapDosName(word);
        if (host.Failure != nullptr) return {};
        return LookIn(host.Path, extension);
    }
    // Entries are separated by ";"; one that holds ";" itself is written in quotes.
    const std::string path = HostVariable("PATH");
    std::string directory;
    bool quoted = false;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] == '"') {
            quoted = !quoted;
        } else if (i < path.size() && (path[i] != ';' || quoted)) {
            directory += path[i];
        } else {
            if (!directory.empty()) {
                // The path is shown after LINK's complaint: in one kind of separator, the
                // host's own, also for an entry written C:/tools/bin.
                for (char& c : directory) {
                    if (c == '/') c = '\\';
                }
                if (directory.back() != '\\') directory += '\\';
                if (Program found = LookIn(directory + word, extension); !found.Path.empty()) {
                    return found;
                }
            }
            directory.clear();
        }
    }
    return {};
}

// Owner-only, as the POSIX host makes the redirected output (mode 0600), with the rights the
// file host gives transient files, and inheritable, so that the program can be given it.
SECURITY_ATTRIBUTES* OwnerOnlyInheritable() {
    // Without the descriptor the file gets its directory's rights, as any file there.
    static SECURITY_ATTRIBUTES attributes{sizeof attributes, win32::OwnerOnlyDescriptor(), TRUE};
    return &attributes;
}

SECURITY_ATTRIBUTES* Inheritable() {
    static SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return &attributes;
}

[[noreturn]] void FailCommand(DWORD error, SourceLocation where) {
    throw HostFailure(win32::Win32ErrorText(error, ErrorUse::Command), where);
}

// The program may open its redirected files by name as well, as it could on a POSIX host.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OwnedHandle OpenInput(const HostRedirection& input, SourceLocation where) {
    if (input.Path.empty()) return {};
    OwnedHandle file(CreateFileW(win32::WidePath(input.Path).c_str(), GENERIC_READ, kShareAll,
                                 Inheritable(), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) FailCommand(GetLastError(), where);
    return file;
}

// ">" replaces the file: the old one (or the link at the name) goes and a new one, owner-only,
// is made in its place, so that neither a link nor a file someone else holds open is written
// through. ">>" appends to a file, never through a link. `made` tells whether the file is new.
OwnedHandle OpenOutput(const HostRedirection& output, bool& made, SourceLocation where) {
    made = false;
    if (output.Path.empty()) return {};
    if (output.Path == "NUL") {
        OwnedHandle device(CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       Inheritable(), OPEN_EXISTING, 0, nullptr));
        if (!device.Valid()) FailCommand(GetLastError(), where);
        return device;
    }
    const char* path = output.Path.c_str();
    if (!output.Append) {
        const DWORD old = GetFileAttributesW(win32::WidePath(path).c_str());
        if (old != INVALID_FILE_ATTRIBUTES) {
            const bool link = (old & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            const bool directory = (old & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (link && directory) {
                RemoveDirectoryW(win32::WidePath(path).c_str());  // a directory link goes as one
            } else if (!directory) {
                DeleteFileW(win32::WidePath(path).c_str());
            }
        }
        OwnedHandle file(CreateFileW(
            win32::WidePath(path).c_str(), GENERIC_WRITE, kShareAll, OwnerOnlyInheritable(),
            CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.Valid()) FailCommand(GetLastError(), where);
        made = true;
        return file;
    }
    OwnedHandle file(CreateFileW(win32::WidePath(path).c_str(), FILE_APPEND_DATA, kShareAll,
                                 OwnerOnlyInheritable(), OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) FailCommand(GetLastError(), where);
    made = GetLastError() != ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file.Get(), &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        file.Close();
        FailCommand(ERROR_ACCESS_DENIED, where);
    }
    return file;
}

// One of the tool's standard handles for the program: inheritable, so that CreateProcess can
// hand it on (a console's handles usually are; a pipe the tool was given may not be).
HANDLE StandardHandle(DWORD which, OwnedHandle& copy) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
    DWORD flags = 0;
    if (GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) == 0) {
        HANDLE duplicate = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, TRUE,
                            DUPLICATE_SAME_ACCESS)) {
            copy = OwnedHandle(duplicate);
            return duplicate;
        }
    }
    return handle;
}

// Sets a variable for the program's start and puts the old value back afterwards, in UTF-16,
// so that a value the ANSI code page cannot carry comes back as it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value)
        : name_(name, name + std::strlen(name)), old_(WideVariable(name_, &wasSet_)) {
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), wasSet_ ? old_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;  // ASCII
    bool wasSet_ = false;
    std::wstring old_;
};

std::string CommandInterpreter() {
    char directory[MAX_PATH];
    const UINT length = GetSystemDirectoryA(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "C:\\Windows\\System32\\cmd.exe";
    return std::string(directory, length) + "\\cmd.exe";
}

// A file Windows would not start for its format: a DOS program (an MZ header with no PE one
// behind it, or a .COM file) is the 16-bit LINK.EXE this is about.
bool IsDosProgram(const std::string& path) {
    if (ExtensionOf(path) == ".COM") return true;
    OwnedHandle file(CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    if (!file.Valid()) return false;
    unsigned char header[64] = {};
    DWORD got = 0;
    if (!ReadFile(file.Get(), header, sizeof header, &got, nullptr) || got < 2) return false;
    if (!((header[0] == 'M' && header[1] == 'Z') || (header[0] == 'Z' && header[1] == 'M'))) {
        return false;
    }
    if (got < sizeof header) return true;
    const DWORD next = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 |
                       static_cast<DWORD>(header[0x3F]) << 24;
    LARGE_INTEGER at;
    at.QuadPart = next;
    char signature[4] = {};
    return !(SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN) &&
             ReadFile(file.Get(), signature, 4, &got, nullptr) && got == 4 &&
             std::memcmp(signature, "PE\0\0", 4) == 0);
}

bool IsFormatError(DWORD error) {
    return error == ERROR_BAD_EXE_FORMAT || error == ERROR_EXE_MACHINE_TYPE_MISMATCH ||
           error == ERROR_BAD_FORMAT || error == ERROR_INVALID_EXE_SIGNATURE ||
           error == ERROR_EXE_MARKED_INVALID;
}

// The line that says why the program found did not start. It goes where the program's output
// would have gone, so the caller shows it with the verdict; it must not read as a complaint of
// LINK's (no "error", no "memory").
std::string StartFailureLine(const std::string& path, DWORD error) {
    if (IsFormatError(error)) {
        if (IsDosProgram(path)) {
            return path +
                   " is a 16-bit DOS program, which 64-bit Windows cannot run. Put the LINK "
                   "bridge (LINK.exe, tools\\bin\\LINK.exe of the build) first on PATH and set "
                   "TESSARON_LINK_EXE to " +
                   path + "; the bridge runs it in DOSBox.";
        }
        return path + " is no program this Windows can run.";
    }
    return path + " could not be started: " + win32::Win32ErrorText(error, ErrorUse::Command) + ".";
}

// Ctrl-Break to LINK's group alone: Ctrl-C cannot be sent to one group on Windows. wine
// (8.0) generates only Ctrl-C, which it does send to the group named; LINK's group has Ctrl-C
// switched off, so only a LINK that takes it again (as the bridge does) hears that.
void PassBreakOn(DWORD group) {
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group)) {
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, group);
    }
}

void WriteLine(HANDLE handle, const std::string& line) {
    const std::string text = line + "\r\n";
    DWORD wrote = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

}  // namespace

std::string QuotedArgument(std::string_view word) {
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as themselves except before a quote, where each one is doubled
        // and the quote escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');  // the closing quote must stay one
    quoted += '"';
    return quoted;
}

// A word that holds a character cmd.exe acts on goes in quotes, where "&", "|", "<", ">",
// "^", "(", ")" and "!" (delayed expansion being off) are plain, also when a wrapper hands %*
// on to a program, whose command line cmd.exe reads a second time. A quote in it is doubled,
// which keeps cmd.exe inside the quotes and is one quote to the C runtime. "%" is expanded
// even inside quotes: it is written "%%cd:~,%", a "%" that starts no name (command-line
// expansion keeps it) and an empty piece of %CD%. Backslashes at the end are doubled, so that
// the closing quote stays one for the C runtime. A word without such characters stays as it
// is: a wrapper's %* is then the command as typed.
std::string QuotedForCmd(std::string_view word) {
    if (word.find_first_of("&|<>^()!%\"") == std::string_view::npos) return std::string(word);
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"') {
            quoted += "\"\"";
        } else if (c == '%') {
            quoted += "%%cd:~,%";
        } else {
            quoted += c;
        }
    }
    const std::size_t last = quoted.find_last_not_of('\\');
    quoted.append(quoted.size() - 1 - last, '\\');
    quoted += '"';
    return quoted;
}

CommandOutcome Win32RunCommand(std::string_view command, SourceLocation where) {
    const ParsedCommand parsed = ParseCommand(command, where);
    if (parsed.Words.empty()) return {};
    const Program program = FindProgram(parsed.Words.front());
    // A program that is not there is no failure of ours: its output file is missing, and the
    // caller tells the user what that means.
    if (program.Path.empty()) return {};
    const HostRedirection inputName = MapRedirection(parsed.Input, "NUL", win32::MapDosName, where);
    const HostRedirection outputName =
        MapRedirection(parsed.Output, "NUL", win32::MapDosName, where);
    OwnedHandle input = OpenInput(inputName, where);
    bool made = false;
    OwnedHandle output = OpenOutput(outputName, made, where);

    std::string application = program.Path;
    std::string line;
    if (program.Batch) {
        // cmd.exe takes the batch file's path from a variable (see kBatchVariable) and each
        // argument quoted where it must be; /D skips the AutoRun commands of the registry,
        // /V:OFF keeps "!" plain, and /S takes off exactly the outer quotes.
        application = CommandInterpreter();
        line = "cmd.exe /D /V:OFF /S /C \"\"%" + std::string(kBatchVariable) + "%\"";
        for (std::size_t i = 1; i < parsed.Words.size(); ++i) {
            line += ' ' + QuotedForCmd(parsed.Words[i]);
        }
        line += '"';
    } else {
        line = QuotedArgument(parsed.Words.front());
        for (std::size_t i = 1; i < parsed.Words.size(); ++i) {
            line += ' ' + QuotedArgument(parsed.Words[i]);
        }
    }

    OwnedHandle inCopy, outCopy, errCopy;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Valid() ? input.Get() : StandardHandle(STD_INPUT_HANDLE, inCopy);
    startup.hStdOutput = output.Valid() ? output.Get() : StandardHandle(STD_OUTPUT_HANDLE, outCopy);
    startup.hStdError = StandardHandle(STD_ERROR_HANDLE, errCopy);
    PROCESS_INFORMATION started{};
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    // Our buffered console text must reach the screen before the program's own.
    std::fflush(nullptr);
    BOOL ok;
    DWORD error;
    {
        const std::unique_ptr<ScopedVariable> batch =
            program.Batch ? std::make_unique<ScopedVariable>(kBatchVariable, program.Path)
                          : nullptr;
        ok = CreateProcessA(application.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                            CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                            &startup, &started);
        error = ok ? ERROR_SUCCESS : GetLastError();
    }
    input.Close();
    inCopy.Close();
    outCopy.Close();
    errCopy.Close();
    if (!ok) {
        const bool gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        const bool memory = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
        if (gone || memory) {
            // Gone since it was found, or no room to start it: as on the POSIX host.
            output.Close();
            if (made) DeleteFileW(win32::WidePath(outputName.Path).c_str());
            if (memory) throw HostFailure("Out of memory", where);
            return {};
        }
        // Found but not startable: the caller says LINK could not be started, after this line.
        const std::string why = StartFailureLine(application, error);
        if (output.Valid()) {
            WriteLine(output.Get(), why);
        } else {
            std::fputs((why + "\n").c_str(), stderr);
        }
        CommandOutcome outcome;
        outcome.Code = kCouldNotStart;
        return outcome;
    }
    output.Close();
    CloseHandle(started.hThread);
    OwnedHandle process(started.hProcess);

    // The wake-up event is set by a Break (also one that came before LINK started) or a close
    // event; the Break is raised already, so LINK can only end from it after that. The wait
    // goes on until LINK has ended. Once the event is set it stays so: a plain wait then.
    const HANDLE wake = static_cast<HANDLE>(Win32WakeEvent());
    const HANDLE waits[2] = {process.Get(), wake};
    bool woken = wake == nullptr;
    for (;;) {
        const DWORD ended = WaitForMultipleObjects(woken ? 1 : 2, waits, FALSE, INFINITE);
        if (ended == WAIT_OBJECT_0 + 1) {
            woken = true;
            if (Win32BreakRaised()) PassBreakOn(started.dwProcessId);
            continue;
        }
        break;
    }
    DWORD code = 0;
    CommandOutcome outcome;
    outcome.Started = true;
    outcome.Program = program.Path;
    if (GetExitCodeProcess(process.Get(), &code)) outcome.Code = static_cast<int>(code);
    if (code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) Win32RaiseBreak();
    return outcome;
}

}  // namespace tess
