// The Windows host: the console through the Win32 console API, keyboard, the command line
// and environment, memory. Its files are files-win32.cpp's (through host.cpp); the Break and
// the console's close events are signals-win32.cpp's.
//
// Text is bytes in the ANSI code page (GetACP), as the A file functions take names: the
// console is written and read in UTF-16 (WriteConsoleW, ReadConsoleW) converted from and to
// that code page, so a name shows on the console as the file functions see it, whatever the
// console's own (OEM) code page is. The command line, the environment and typed answers are
// read in UTF-16 too and converted without best fit (AnsiText): a character the code page
// lacks is "?", never a look-alike that names another file. Redirected, the bytes
// go out as they are, each line ended with CR LF by the C library's text mode.
//
// What a real console shows (the console cases run under wine in tmux):
// - Ordinary output at the cursor; a line end goes to column 1 of the next row.
// - The status line: written at the cursor cell and to its right (WriteConsoleOutput-
//   CharacterW), the cursor staying where it was; clipped at the end of the row, never
//   wrapped or scrolled; with a colour, the cells take it as a PC attribute (the console's
//   attribute bits are the PC's); without, they keep theirs. Control bytes show as "." and
//   NUL as a blank. Nothing is drawn when standard output is not the console.
// - CursorToColumn moves the cursor within its row only (SetConsoleCursorPosition).
// - The bell is character 7 written to the console (which sounds it); no user32 call, so
//   that the logoff and shutdown events still reach the handler.
// - A prompt's answer is typed with the console's own line editing (arrows, Home, End,
//   Backspace, Esc clears, F3 and the history): the console echoes it and Enter ends it.
//   wine's console takes Home and End as xterm sends them (ESC [ H, ESC [ F or ESC O H,
//   ESC O F), not as tmux's own Home and End keys (ESC [ 1 ~, ESC [ 4 ~).
// - Ctrl-C or Ctrl-Break at a prompt or during the run: the run shows "*Break*" on a row of
//   its own and ends with exit code 1. LINK, in a process group of its own, gets it from the
//   tool as Ctrl-Break once the Break is raised (command-win32).
//   Under wine a Ctrl-C at a prompt returns from the read only because the handler cancels it
//   (CancelIoEx); Windows returns from it by itself. A Ctrl-C while LINK runs may leave wine's
//   "^C" at the start of the row, before "*Break*".
// - A key pressed during the scan is taken by the key poll (Ctrl-C is the Break, not a key).
// - Closing the console window, logging off or shutting down ends the run as SIGHUP does on
//   POSIX: the handler holds the process until the run has removed its transient files
//   (Windows gives a closed console 5 seconds), and the tool ends with STATUS_CONTROL_C_EXIT.
//   wine has no console window to close (SIGHUP kills a wine process outright), so only a
//   call of the handler itself stands in for the event under wine.
#include <windows.h>
// after windows.h, whose types it uses
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansi_text-win32.h"
#include "platform/command-win32.h"
#include "platform/dos_text.h"
#include "platform/host.h"
#include "platform/names-win32.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/signals-win32.h"

namespace tess {

namespace {

bool Interrupted() { return Win32Interrupted(); }

// --- text on the console ----------------------------------------------------------------

std::wstring Wide(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (wide <= 0) return std::wstring(bytes.begin(), bytes.end());
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), wide);
    return text;
}

// A line end is written as CR LF: a console that another program left without its automatic
// return (DISABLE_NEWLINE_AUTO_RETURN) would otherwise go down a row without going to column 1.
void WriteConsoleText(HANDLE console, std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size() + 2);
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        text += Wide(bytes.substr(start, end - start));
        if (end < bytes.size()) text += L"\r\n";
        start = end + 1;
    }
    const wchar_t* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
        if (!WriteConsoleW(console, at, chunk, &wrote, nullptr) || wrote == 0) return;
        at += wrote;
        left -= wrote;
    }
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Shift, Ctrl, Alt and the lock keys alone are no key press, as on a PC keyboard.
bool IsModifierOnly(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN: return true;
        default: return false;
    }
}

// The command line's words (CommandLineToArgvW, which splits as the C runtime does) in the
// ANSI code page without best fit, the program's name and the options left out by main's own
// rule: "--no-link", "--no-write", "--explain", "--diagnostics" and "--json FILE" (or
// "--json=FILE") wherever they stand, any other "--word" before the first field. A word that
// main saw as an option only through best fit stays here, with its "?". jsonFile gets the
// FILE of --json.
std::vector<std::string> CommandLineWords(std::string* jsonFile = nullptr) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> kept;
    if (words == nullptr) return kept;
    bool leading = true;
    for (int i = 1; i < count; ++i) {
        const std::wstring_view word = words[i];
        if (word == L"--no-link" || word == L"--no-write" || word == L"--explain" ||
            word == L"--diagnostics") {
            continue;
        }
        if (word == L"--json") {
            if (i + 1 < count && jsonFile != nullptr) *jsonFile = AnsiText(words[i + 1]);
            ++i;
            continue;
        }
        if (word.substr(0, 7) == L"--json=") {
            if (jsonFile != nullptr) *jsonFile = AnsiText(word.substr(7));
            continue;
        }
        if (leading && word.substr(0, 2) == L"--") continue;
        leading = false;
        kept.push_back(AnsiText(word));
    }
    LocalFree(words);
    return kept;
}

// --- the host ---------------------------------------------------------------------------

class Win32Platform final : public HostPlatform {
public:
    Win32Platform() { LookAtStreams(); }

    // main's argv is not used: the C runtime made it from the UTF-16 command line with best
    // fit, so a word could name another file. The words are taken from the command line
    // itself, with the options main took off.
    void Init(int, char**) override {
        arguments_ = CommandLineWords();
        LookAtStreams();
        // A name on an empty drive must fail as on DOS, not open a dialog box that blocks
        // the run; LINK is started with the default mode again.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        Win32InstallConsoleHandler();
    }

    // --- console -------------------------------------------------------------------------
    void Print(std::string_view text) override {
        std::string screened;
        text = Screened(text, screened);
        if (stdoutConsole_) {
            std::fflush(stdout);
            WriteConsoleText(out_, text);
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
    }

    void PrintLineEnd() override { Print("\n"); }

    void Bell() override {
        if (stdoutConsole_) {
            std::fflush(stdout);
            WriteConsoleText(out_, "\a");
        } else {
            std::fputc(7, stdout);
        }
    }

    void PrintError(std::string_view text) override {
        std::string screened;
        text = Screened(text, screened);
        std::fflush(stdout);
        if (stderrConsole_) {
            WriteConsoleText(err_, text);
        } else {
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        }
    }

    std::string ReadLine() override {
        std::fflush(stdout);
        return stdinConsole_ ? ReadConsoleLine() : ReadRedirectedLine();
    }

    int PollKey() override {
        if (!stdinConsole_) return -1;
        // Asked before every source line: a look at the console each time would cost more
        // than the line. A key is still seen within a tick of the clock.
        const ULONGLONG now = GetTickCount64();
        if (keysPolled_ && now - lastPollMs_ < kPollIntervalMs) return -1;
        keysPolled_ = true;
        lastPollMs_ = now;
        DWORD waiting = 0;
        while (GetNumberOfConsoleInputEvents(in_, &waiting) && waiting > 0) {
            INPUT_RECORD record;
            DWORD got = 0;
            if (!ReadConsoleInputW(in_, &record, 1, &got) || got == 0) break;
            if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
            const wchar_t key = record.Event.KeyEvent.uChar.UnicodeChar;
            if (key == 0) continue;  // an arrow or a function key: no character
            const std::string bytes = AnsiText(std::wstring_view(&key, 1));
            return bytes.empty() ? '?' : static_cast<unsigned char>(bytes[0]);
        }
        return -1;
    }

    void DiscardKeys() override {
        if (stdinConsole_) FlushConsoleInputBuffer(in_);
    }

    void WaitKey() override {
        if (!stdinConsole_) return;
        std::fflush(stdout);
        const HANDLE waits[2] = {in_, static_cast<HANDLE>(Win32WakeEvent())};
        while (!Interrupted()) {
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
            INPUT_RECORD record;
            DWORD got = 0;
            if (!ReadConsoleInputW(in_, &record, 1, &got)) return;
            if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                !IsModifierOnly(record.Event.KeyEvent.wVirtualKeyCode)) {
                return;
            }
        }
    }

    void CursorToColumn(int column) override {
        if (!StatusVisible()) return;
        std::fflush(stdout);
        CONSOLE_SCREEN_BUFFER_INFO screen;
        if (!GetConsoleScreenBufferInfo(out_, &screen)) return;
        COORD at = screen.dwCursorPosition;
        at.X = static_cast<SHORT>(std::clamp(column, 1, static_cast<int>(screen.dwSize.X)) - 1);
        SetConsoleCursorPosition(out_, at);
    }

    void WriteAtCursor(std::string_view text, int colour) override {
        if (!StatusVisible()) return;
        std::fflush(stdout);
        CONSOLE_SCREEN_BUFFER_INFO screen;
        if (!GetConsoleScreenBufferInfo(out_, &screen)) return;
        const COORD at = screen.dwCursorPosition;
        // Clipped at the row's end: the next row may hold text the run wrote before.
        const std::size_t room = static_cast<std::size_t>(std::max(0, screen.dwSize.X - at.X));
        std::string cells(text.substr(0, std::min(text.size(), room)));
        for (char& c : cells) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte == 0) {
                c = ' ';
            } else if (byte < 32 || byte == 127) {
                c = '.';
            }
        }
        std::wstring shown = Wide(cells);
        if (shown.size() > room) shown.resize(room);
        if (shown.empty()) return;
        DWORD wrote = 0;
        WriteConsoleOutputCharacterW(out_, shown.data(), static_cast<DWORD>(shown.size()), at,
                                     &wrote);
        if ((colour & 0xFF) != 0xFF) {
            // The console's attribute bits are the PC's: blue, green, red, bright, then the
            // same for the background; bit 7 shows as a bright background, as on a PC whose
            // blinking is switched off.
            const std::vector<WORD> attributes(shown.size(), static_cast<WORD>(colour & 0xFF));
            WriteConsoleOutputAttribute(out_, attributes.data(),
                                        static_cast<DWORD>(attributes.size()), at, &wrote);
        }
    }

    bool OutputIsTerminal() override { return stdoutConsole_; }
    bool InputIsTerminal() override { return stdinConsole_; }

    // Only when standard output is the console: with it sent to a file or a pipe, status text
    // drawn on the console would land above the banner or over the messages.
    bool StatusVisible() override { return stdoutConsole_; }

    bool BreakPressed() override { return Win32TakeBreak(); }

    int TerminationSignal() override { return Win32TerminationPending(); }
    bool InterruptPending() override { return Interrupted(); }

    // GetShortPathName of the directory: its short (8.3) names, where the volume keeps them.
    // A volume with short names off gives the long name back for an element that has none.
    // Names in the ANSI code page, as everywhere here.
    ShortName ShortDirectoryName(std::string_view dosDirectory) override {
        ShortName result{std::string(dosDirectory), ""};
        std::string directory(dosDirectory);
        std::string end;
        if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/') &&
            directory[directory.size() - 2] != ':') {
            end = directory.back();
            directory.pop_back();
        }
        const win32::HostName host = win32::MapDosName(directory);
        if (host.Failure != nullptr) return result;
        std::string shortPath(MAX_PATH, '\0');
        DWORD size = GetShortPathNameA(host.Path.c_str(), shortPath.data(),
                                       static_cast<DWORD>(shortPath.size()));
        if (size >= shortPath.size()) {
            shortPath.resize(size);
            size = GetShortPathNameA(host.Path.c_str(), shortPath.data(), size);
        }
        if (size == 0 || size >= shortPath.size()) return result;  // not there: no short name
        shortPath.resize(size);
        if (shortPath.find(' ') == std::string::npos) {
            result.Name = shortPath + end;
        } else {
            const bool drive = host.Path.size() >= 2 && host.Path[1] == ':';
            result.Hint = "Windows gives " + host.Path +
                          " no short (8.3) name without a blank: short names are off on its "
                          "volume (fsutil 8dot3name query " +
                          (drive ? host.Path.substr(0, 2) : std::string("C:")) + ").";
        }
        return result;
    }

    // --- system --------------------------------------------------------------------------
    std::string CommandTail() override {
        std::string tail;
        for (std::size_t i = 0; i < arguments_.size(); ++i) {
            if (i > 0) tail += ' ';
            tail += arguments_[i];
        }
        const std::size_t first = tail.find_first_not_of(' ');
        tail.erase(0, first == std::string::npos ? tail.size() : first);
        return tail;
    }

    std::string Env(std::string_view name) override {
        // Windows always sets COMSPEC, and the tool never runs LINK through it here: to the
        // run it is as if unset, so that no message tells the user to unset it.
        if (EqualFoldingCase(name, "COMSPEC")) return "";
        // Read in UTF-16: a character the ANSI code page lacks is "?" (AnsiText), so that TMP
        // or LIB cannot name another directory.
        return HostVariable(std::string(name).c_str());
    }

    CommandOutcome RunCommand(std::string_view command, SourceLocation where) override {
        std::fflush(stdout);
        return WithDetail("cannot run ", command, [&] { return Win32RunCommand(command, where); });
    }

    std::uint32_t FreeMemory() override {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        unsigned long long available = 0;
        if (GlobalMemoryStatusEx(&status)) {
            available = std::min(status.ullAvailPhys, status.ullAvailVirtual);
        }
        // A job's limit (a CI runner's, a sandbox's) is what the run can still commit.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
        if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                      nullptr)) {
            PROCESS_MEMORY_COUNTERS_EX counters{};
            counters.cb = sizeof counters;
            const unsigned long long used =
                K32GetProcessMemoryInfo(GetCurrentProcess(),
                                        reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                        sizeof counters)
                    ? counters.PrivateUsage
                    : 0;
            const DWORD limits = job.BasicLimitInformation.LimitFlags;
            const auto lower = [&](unsigned long long limit) {
                available = std::min(available, limit > used ? limit - used : 0);
            };
            if (limits & JOB_OBJECT_LIMIT_PROCESS_MEMORY) lower(job.ProcessMemoryLimit);
            // The job's other processes share its limit; what they use is not known here, so
            // this is the most the run could have.
            if (limits & JOB_OBJECT_LIMIT_JOB_MEMORY) lower(job.JobMemoryLimit);
        }
        return static_cast<std::uint32_t>(std::min<unsigned long long>(available, 0xFFFFFFFFULL));
    }

private:
    // Redirected output is told as on POSIX: a stream is the console when the console takes
    // it (GetConsoleMode), so NUL, a file or a pipe is not, though a C library may call NUL
    // a character device.
    void LookAtStreams() {
        in_ = GetStdHandle(STD_INPUT_HANDLE);
        out_ = GetStdHandle(STD_OUTPUT_HANDLE);
        err_ = GetStdHandle(STD_ERROR_HANDLE);
        stdinConsole_ = IsConsole(in_);
        stdoutConsole_ = IsConsole(out_);
        stderrConsole_ = IsConsole(err_);
        Win32SetConsoleInput(stdinConsole_ ? in_ : nullptr);
    }

    // The console's own line input: it echoes and edits, and Enter ends the line. The mode is
    // set for the read and put back after it, so that a console the run was given in another
    // mode is left as it was.
    std::string ReadConsoleLine() {
        DWORD mode = 0;
        GetConsoleMode(in_, &mode);
        SetConsoleMode(in_, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
        std::wstring typed;
        bool enter = false;
        while (!Interrupted()) {
            wchar_t chunk[256];
            DWORD got = 0;
            Win32InConsoleRead(true);
            const BOOL read = !Interrupted() && ReadConsoleW(in_, chunk, 256, &got, nullptr);
            Win32InConsoleRead(false);
            if (read && got > 0) {
                typed.append(chunk, got);
                if (typed.back() == L'\n') {
                    enter = true;
                    break;
                }
                continue;
            }
            // Ctrl-C ends the read before its handler has run, maybe: a moment for it.
            WaitForSingleObject(Win32WakeEvent(), 200);
            break;  // the Break, or end of input: Enter
        }
        SetConsoleMode(in_, mode);
        while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r')) typed.pop_back();
        std::string line = AnsiText(typed);
        // Ctrl-Z ends the input, as byte 26 ends a DOS text.
        line.erase(std::min(line.find('\x1a'), line.size()));
        // The console echoed Enter; anything else still needs its line end.
        if (!enter) PrintLineEnd();
        return line;
    }

    // One byte at a time, so that nothing after the line is taken from a pipe, and the
    // answer echoed with a line end, so that a transcript reads as the screen would. A pipe is
    // looked at before each read (PeekNamedPipe), so that a Break still ends the wait: a
    // synchronous read on it cannot be cut short. Where the pipe cannot be looked at (wine's
    // own pipes can, a Unix pipe that wine hands on cannot: ERROR_NOT_SUPPORTED), the bytes
    // are read as they come, and a Break is seen once the next one or the end has come.
    std::string ReadRedirectedLine() {
        std::string line;
        bool look = GetFileType(in_) == FILE_TYPE_PIPE;
        while (!Interrupted()) {
            if (look) {
                DWORD ready = 0;
                if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &ready, nullptr)) {
                    if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer is gone: Enter
                    look = false;
                } else if (ready == 0) {
                    WaitForSingleObject(Win32WakeEvent(), 10);
                    continue;
                }
            }
            char byte;
            DWORD got = 0;
            if (!ReadFile(in_, &byte, 1, &got, nullptr) || got == 0) break;  // end: Enter
            if (byte == '\n') break;
            line += byte;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Print(line);
        PrintLineEnd();
        return line;
    }

    std::vector<std::string> arguments_;
    HANDLE in_ = nullptr;
    HANDLE out_ = nullptr;
    HANDLE err_ = nullptr;
    bool stdinConsole_ = false;
    bool stdoutConsole_ = false;
    bool stderrConsole_ = false;
    bool keysPolled_ = false;   // PollKey has looked at the console at least once
    ULONGLONG lastPollMs_ = 0;  // when it last did
    static constexpr ULONGLONG kPollIntervalMs = 4;
};

Win32Platform& Native() {
    static Win32Platform host;
    return host;
}

}  // namespace

HostPlatform& NativePlatform() { return Native(); }

std::string CommandLineJsonFile() {
    std::string file;
    CommandLineWords(&file);
    return file;
}

// Windows has no signals to end by. A console program that does not handle a Ctrl-C, Ctrl-Break
// or close event is ended by the system's default handler with STATUS_CONTROL_C_EXIT
// (0xC000013A, -1073741510 as cmd.exe shows it); ending with the same code tells a script the
// same thing: the run was stopped from its console, not by a verdict of its own.
void EndBySignal(int) {
    std::fflush(nullptr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace tess
