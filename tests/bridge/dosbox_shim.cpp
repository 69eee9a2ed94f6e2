// dosbox.exe for the bridge's tests under wine: a Windows program that the
// Windows bridge starts as it would start DOSBox for Windows, and that runs
// the Linux dosbox in its place.
//
// Wine hands a Linux program the arguments and the working directory as
// given, but Windows paths mean nothing to it, and the exit code of a Linux
// program never comes back to the Windows side. So the shim:
//   - maps the Windows paths of the config's mount lines, and HOME, to Unix
//     paths (wine_get_unix_file_name), writing the mapped config beside the
//     bridge's as dosbox-unix.conf;
//   - runs /bin/sh on a small script (dosbox-shim.sh, beside it) that starts
//     the Linux dosbox, and writes its exit code to dosbox-shim.rc, which the
//     shim waits for and exits with;
//   - holds a file open that goes when it does (dosbox-shim.alive, delete on
//     close): when the shim is ended (the bridge ends DOSBox's job), the file
//     goes and the script kills the Linux dosbox. On Windows the job ends
//     DOSBox itself; under wine it cannot reach a Linux process, so the file
//     stands in for it. (Wine hands a Linux program its own standard handles,
//     not the ones the shim gives, so no pipe can do this.)
//   - copies what the Linux dosbox printed (dosbox-unix.log) to its standard
//     output, the bridge's log, once it has ended.
// -noconsole is taken out (the Linux dosbox has no such option).
// With TESSARON_SHIM_RECORD set to a directory, the shim writes its command
// line there (command.txt) and the script the Linux dosbox's pid (dosbox.pid).
// TESSARON_SHIM_DOSBOX names the Linux dosbox (default /usr/bin/dosbox).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using UnixName = char*(CDECL*)(const WCHAR*);

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "dosbox shim: %s\n", why.c_str());
    std::exit(99);
}

std::string Unix(const std::string& windows) {
    static auto convert = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) Fail("not running under wine (no wine_get_unix_file_name)");
    std::wstring wide(windows.begin(), windows.end());
    char* unix = convert(wide.c_str());
    if (!unix) Fail("no Unix path for " + windows);
    std::string out(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

std::string Quoted(const std::string& text) {  // for sh
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Undouble(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

std::string Double(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) Fail("cannot write " + path);
}

// mount x "C:\some dir" -> mount x "/its/unix/path"
std::string MapConfig(const std::string& conf) {
    std::istringstream lines(conf);
    std::string out, line;
    while (std::getline(lines, line)) {
        if (line.starts_with("mount ") && line.size() > 9 && line[8] == '"' && line.back() == '"' &&
            line.size() > 12 && line[10] == ':') {
            std::string path = Undouble(line.substr(9, line.size() - 10));
            line = line.substr(0, 9) + Double(Unix(path)) + "\"";
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    const char* record = std::getenv("TESSARON_SHIM_RECORD");
    if (record) Write(std::string(record) + "\\command.txt", std::string(GetCommandLineA()) + "\n");

    std::string conf;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-noconsole") continue;
        if (arg == "-conf" && i + 1 < argc) {
            conf = argv[++i];
            continue;
        }
        rest.push_back(arg);
    }
    if (conf.empty()) Fail("no -conf given");
    Write("dosbox-unix.conf", MapConfig(Read(conf)));

    const char* dosbox = std::getenv("TESSARON_SHIM_DOSBOX");
    // Gone with the shim however it ends: wine deletes it when the last handle closes.
    HANDLE alive = CreateFileA("dosbox-shim.alive", GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (alive == INVALID_HANDLE_VALUE) Fail("cannot make dosbox-shim.alive");

    std::string script =
        // Off the descriptors wine hands down, which are the wine process's own
        // (a test runner's pipe, say), so that nothing the script leaves
        // running holds them.
        "exec </dev/null >dosbox-shim.out 2>&1\n"
        "rm -f dosbox-shim.rc\n";
    if (const char* home = std::getenv("HOME")) script += "HOME=" + Quoted(Unix(home)) + "\n";
    script += "export HOME\n";
    script += Quoted(dosbox ? dosbox : "/usr/bin/dosbox") + " -conf " +
              Quoted(Unix(std::string(cwd) + "\\dosbox-unix.conf"));
    for (const std::string& arg : rest) script += " " + Quoted(arg);
    script += " >dosbox-unix.log 2>&1 &\nd=$!\n";
    if (record) script += "echo $d >" + Quoted(Unix(std::string(record) + "\\dosbox.pid")) + "\n";
    script +=
        "( while [ -e dosbox-shim.alive ]; do sleep 0.05; done; kill -9 $d 2>/dev/null ) &\n"
        "w=$!\n"
        // Quiet: sh reports a job ended by a signal ("Killed") otherwise.
        "{ wait $d; } 2>/dev/null\n"
        "s=$?\n"
        "kill $w 2>/dev/null\n"
        // With the shim gone the bridge is removing this directory: no more files in it.
        "[ -e dosbox-shim.alive ] || exit 0\n"
        // The bridge may have removed the directory already, after ending the shim.
        "{ echo $s >dosbox-shim.tmp && mv dosbox-shim.tmp dosbox-shim.rc; } 2>/dev/null\n";
    Write("dosbox-shim.sh", script);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    char command[] = "/bin/sh dosbox-shim.sh";
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        Fail("cannot start /bin/sh: error " + std::to_string(GetLastError()));
    // No process handle to wait on comes back for a Linux program: the code file is the end.
    for (;;) {
        std::ifstream rc("dosbox-shim.rc");
        int code;
        if (rc >> code) {
            std::string log = Read("dosbox-unix.log");
            DWORD wrote;
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), log.data(), static_cast<DWORD>(log.size()),
                      &wrote, nullptr);
            return code;
        }
        Sleep(10);
    }
}
