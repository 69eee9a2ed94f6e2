// The floor of a whole run, for bench/run.sh: the least any program that does the tool's job
// must do with the files. It reads PROG.MAK and every module it lists once, and every include
// file once per run (found by the text after "$INCLUDE: '"), keeps each module's .UNR when
// its bytes are already what it would write and otherwise writes it aside and renames it into
// place, writes PROG.LST and External.obj the same way, and starts LINK (found on PATH) with
// the object module and the library, waiting for it. It recognises nothing: the difference
// between the tool and this program is the cost of the analysis and the tool's own checks.
//   floor            (in the program's directory)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool ReadAll(const std::string& name, std::string& bytes) {
    const int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}

bool WriteAside(const std::string& name, const std::string& bytes) {
    std::string aside = name + ".XXXXXX";
    const int fd = mkstemp(aside.data());
    if (fd < 0) return false;
    const bool wrote = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && wrote && rename(aside.c_str(), name.c_str()) == 0;
}

// Keeps the file when it already holds the bytes, as the tool keeps an unchanged .UNR.
bool KeepOrWrite(const std::string& name, const std::string& bytes) {
    std::string old;
    if (ReadAll(name, old) && old == bytes) return true;
    return WriteAside(name, bytes);
}

std::string Trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

int main() {
    std::string mak;
    if (!ReadAll("PROG.MAK", mak)) return 1;
    std::vector<std::string> modules;
    for (std::size_t start = 0; start < mak.size();) {
        std::size_t end = mak.find('\n', start);
        if (end == std::string::npos) end = mak.size();
        std::string name = Trimmed(mak.substr(start, end - start));
        start = end + 1;
        if (name.empty()) continue;
        if (name.find('.') == std::string::npos) name += ".BAS";
        modules.push_back(name);
    }
    std::set<std::string> included;
    std::string bytes, include;
    for (const std::string& module : modules) {
        if (!ReadAll(module, bytes)) return 1;
        for (std::size_t at = bytes.find("$INCLUDE: '"); at != std::string::npos;
             at = bytes.find("$INCLUDE: '", at + 1)) {
            const std::size_t from = at + 11;
            const std::size_t to = bytes.find('\'', from);
            if (to == std::string::npos) break;
            const std::string name = bytes.substr(from, to - from);
            if (included.insert(name).second && !ReadAll(name, include)) return 1;
        }
        const std::string unr = module.substr(0, module.rfind('.')) + ".UNR";
        if (!KeepOrWrite(unr, "No unused procedures.\r\n")) return 1;
    }
    if (!WriteAside("PROG.LST", "NAME\r\n") || !WriteAside("External.obj", std::string(64, 'O'))) {
        return 1;
    }
    char object[] = "External.obj,PROG.QLB,PROG.LST,,QBXQLB.LIB/Q;";
    char program[] = "LINK";
    char* argv[] = {program, object, nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return 1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0) return 1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
