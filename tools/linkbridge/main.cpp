// LINK: runs the DOS LINK.EXE in a headless DOSBox for a host that has no DOS.
//
// Tessaron starts it like any LINK, with LINK's own arguments, and reads what
// it prints (redirected to LinkErr$.Tmp) for complaints. So everything the
// bridge has to say, including why it could not run at all, is one line on
// standard output containing "error", and the exit code is LINK's own.
//
// Settings (environment):
//   TESSARON_LINK_EXE      host path of the DOS LINK.EXE (required)
//   TESSARON_DOSBOX        the dosbox program (default: dosbox on PATH)
//   TESSARON_LINK_TIMEOUT  seconds LINK may take (default 120)
//   TESSARON_DRIVE_<X>     host directory of DOS drive X:, shared with Tessaron
//   LIB                    library directories, passed on as DOS drives

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "dosbox.h"
#include "names.h"

namespace fs = std::filesystem;
using namespace linkbridge;

namespace {

const char* const kInstallDosBox =
    "install Debian's dosbox package (apt-get install dosbox) or set TESSARON_DOSBOX";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Say(const std::string& line) {
    // CR LF like the DOS program's own lines, so LinkErr$.Tmp stays one kind of text.
    std::string text = line + "\r\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

fs::path FindLinkExe() {
    std::string setting = Env("TESSARON_LINK_EXE");
    if (setting.empty())
        throw BridgeError("TESSARON_LINK_EXE is not set; set it to the host path of the DOS "
                          "LINK.EXE that comes with QuickBASIC or BASIC PDS");
    std::error_code ec;
    fs::path exe = fs::absolute(setting, ec);
    if (ec || !fs::is_regular_file(exe, ec))
        throw BridgeError("LINK.EXE not found: TESSARON_LINK_EXE is " + setting +
                          "; set it to the host path of the DOS LINK.EXE");
    std::string leaf = exe.filename().string();
    std::string ext = ToUpper(exe.extension().string());
    if (!IsDosName(leaf) || (ext != ".EXE" && ext != ".COM"))
        throw BridgeError("TESSARON_LINK_EXE is " + setting +
                          ", which DOS cannot run; it must name an 8.3 .EXE or .COM file");
    return fs::canonical(exe);
}

fs::path FindDosBox() {
    std::string setting = Env("TESSARON_DOSBOX");
    if (!setting.empty()) {
        if (::access(setting.c_str(), X_OK) != 0 || fs::is_directory(setting))
            throw BridgeError("dosbox not found: TESSARON_DOSBOX is " + setting + "; " +
                              kInstallDosBox);
        return setting;
    }
    // No shell is involved, so PATH is searched here as execvp would.
    std::string path = Env("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / "dosbox";
        std::error_code ec;
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, ec))
            return candidate;
        start = end + 1;
    }
    throw BridgeError(std::string("dosbox not found; ") + kInstallDosBox);
}

struct Timeout {
    double seconds;
    std::string text;  // as the user wrote it, for the message when it fires
};

Timeout LinkTimeout() {
    std::string setting = Env("TESSARON_LINK_TIMEOUT");
    if (setting.empty())
        return {120, "120"};
    char* end = nullptr;
    double seconds = std::strtod(setting.c_str(), &end);
    if (*end != '\0' || !(seconds > 0))
        throw BridgeError("TESSARON_LINK_TIMEOUT is " + setting +
                          "; set it to a number of seconds greater than 0");
    return {seconds, setting};
}

std::map<char, fs::path> MappedDrives() {
    std::map<char, fs::path> mapped;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string dir = Env(("TESSARON_DRIVE_" + std::string(1, letter)).c_str());
        if (!dir.empty())
            mapped[letter] = fs::absolute(dir);
    }
    return mapped;
}

// One scratch directory per run keeps runs at once apart; it goes when the run does.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string base = Env("TMPDIR");
        if (base.empty())
            base = "/tmp";
        std::string pattern = base + "/tessaron-link.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw BridgeError("cannot make a scratch directory in " + base + ": " +
                              std::strerror(errno));
        path = pattern;
        // DOSBox's mount line quotes the path and cannot quote a quote.
        if (pattern.find('"') != std::string::npos)
            throw BridgeError("TMPDIR " + base + " holds a '\"', which DOSBox cannot mount");
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);  // does not follow the drive links inside
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush())
        throw BridgeError("cannot write " + path.string());
}

bool ReadFile(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return {};
    size_t start = text.find_last_of("\r\n", end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

int Run(int argc, char** argv) {
    fs::path link_exe = FindLinkExe();
    fs::path dosbox = FindDosBox();
    Timeout timeout = LinkTimeout();
    std::map<char, fs::path> mapped = MappedDrives();

    CatchStopSignals();
    ScratchDir scratch;
    const fs::path dos_dir = scratch.path / "dos";
    for (const char* sub : {"dos", "home", "captures", "m"})
        fs::create_directory(scratch.path / sub);

    ArgRewriter rewriter(fs::current_path(), mapped, link_exe.parent_path(), dos_dir);
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '\0')
            words.push_back(rewriter.RewriteWord(argv[i]));
    std::string lib = rewriter.DosLibList(Env("LIB"));

    for (const ArgRewriter::ResponseFile& file : rewriter.ResponseFiles())
        WriteFile(dos_dir / file.dos_leaf, file.text);
    Tail tail = MakeTail(words, rewriter.ScratchLetter());
    if (!tail.response_text.empty())
        WriteFile(dos_dir / kArgsName, tail.response_text);

    std::vector<Drive> drives = rewriter.Drives();
    for (const Drive& drive : drives)
        fs::create_directory_symlink(drive.dir, scratch.path / "m" / std::string(1, drive.letter));
    const fs::path config = scratch.path / "dosbox.conf";
    WriteFile(config, MakeConfig(scratch.path, drives, rewriter.CwdLetter(),
                                 rewriter.ScratchLetter()));
    std::string program{rewriter.LinkLetter(), ':', '\\'};
    program += ToUpper(link_exe.filename().string());
    WriteFile(dos_dir / kBatchName,
              MakeBatch({lib, rewriter.CwdLetter(), rewriter.ScratchLetter(), program, tail.text}));

    const fs::path log = scratch.path / "dosbox.log";
    Ending ending = RunDosBox(dosbox, config, scratch.path, log, timeout.seconds);

    // Whatever LINK printed before it stopped helps read the complaint after it.
    std::string output;
    if (ReadFile(dos_dir / kOutputName, output)) {
        std::fwrite(output.data(), 1, output.size(), stdout);
        std::fflush(stdout);
    }
    if (ending == Ending::TimedOut)
        throw BridgeError("LINK.EXE did not finish within " + timeout.text +
                          " seconds and DOSBox was stopped (it may wait for input; "
                          "TESSARON_LINK_TIMEOUT sets the limit)");
    if (ending == Ending::Interrupted)
        throw BridgeError("stopped by signal " + std::to_string(StopSignal()) +
                          " before LINK.EXE finished");
    std::string code;
    if (!ReadFile(dos_dir / kCodeName, code)) {
        std::string log_text;
        ReadFile(log, log_text);
        throw BridgeError("DOSBox (" + dosbox.string() + ") ended without running LINK.EXE" +
                          (log_text.empty() ? std::string() : "; it said: " + LastLine(log_text)));
    }
    return std::atoi(code.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const BridgeError& e) {
        Say(std::string("LINK bridge error: ") + e.what());
    } catch (const std::exception& e) {
        // Host failures (a full disk, a directory that cannot be read) end the run the same way.
        Say(std::string("LINK bridge error: ") + e.what());
    }
    return 1;
}
