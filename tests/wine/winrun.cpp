// Starts a Windows program with exactly the environment a test asks for. Under wine the Unix
// environment cannot do it: wine takes TMP and TEMP from its registry and always sets COMSPEC
// and PATH, so a run "with TMP unset" or "with only the stand-in on PATH" needs a Windows
// parent that sets them.
//
//   winrun.exe [NAME=VALUE | -NAME]... -- PROGRAM ARGUMENTS
//
// NAME=VALUE sets a variable, -NAME removes it. Everything after the first " -- " is the
// program's command line, passed on unchanged, so that its arguments reach it exactly as wine
// built them from the Unix arguments. winrun ends with the program's exit code (or 120 when
// it cannot start it), and takes no part in a Ctrl-C: the program decides what it does.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Handled here, so that only the program's own handling counts; unlike ignoring the event
// with a null handler, this is not inherited by the program.
BOOL WINAPI IgnoreBreak(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int at = 1;
    for (; at < argc && std::wcscmp(argv[at], L"--") != 0; ++at) {
        const std::wstring setting = argv[at];
        if (!setting.empty() && setting[0] == L'-') {
            SetEnvironmentVariableW(setting.c_str() + 1, nullptr);
        } else if (const std::size_t equals = setting.find(L'='); equals != std::wstring::npos) {
            SetEnvironmentVariableW(setting.substr(0, equals).c_str(),
                                    setting.substr(equals + 1).c_str());
        } else {
            std::fwprintf(stderr, L"winrun: not NAME=VALUE or -NAME: %ls\n", setting.c_str());
            return 120;
        }
    }
    const wchar_t* line = GetCommandLineW();
    const wchar_t* rest = std::wcsstr(line, L" -- ");
    if (at == argc || rest == nullptr) {
        std::fwprintf(stderr,
                      L"winrun: usage: winrun.exe [NAME=VALUE | -NAME]... -- PROGRAM ARGS\n");
        return 120;
    }
    std::wstring command = rest + 4;

    SetConsoleCtrlHandler(IgnoreBreak, TRUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fwprintf(stderr, L"winrun: cannot start %ls (error %lu)\n", command.c_str(),
                      GetLastError());
        return 120;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 120;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
