// LINK: runs the DOS LINK.EXE in a headless DOSBox for a host that has no DOS.
//
// Tessaron starts it like any LINK, with LINK's own arguments, and reads what
// it prints (redirected to LinkErr$.Tmp) for complaints. So everything the
// bridge has to say, including why it could not run at all, is one line on
// standard output containing "error", and the exit code is LINK's own. The
// bridge exits 0 only when LINK.EXE ran to its end and said 0.
//
// Settings (environment):
//   TESSARON_LINK_EXE      host path of the DOS LINK.EXE (required)
//   TESSARON_DOSBOX        the dosbox program (default: dosbox on PATH)
//   TESSARON_LINK_TIMEOUT  seconds the whole run may take (default 120)
//   TESSARON_DRIVE_<X>     host directory of DOS drive X:, shared with Tessaron
//   LIB                    library directories, passed on as DOS drives
//   TMPDIR                 where the scratch directory is made

#include <algorithm>
#include <chrono>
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
#include "host.h"
#include "names.h"
#include "stage.h"

#ifndef LINKBRIDGE_VERSION
#define LINKBRIDGE_VERSION "unknown"
#endif

namespace fs = std::filesystem;
using namespace linkbridge;

namespace {

const char* const kUsage =
    "Usage: LINK [LINK.EXE's own arguments]\n"
    "\n"
    "The LINK bridge: runs the DOS LINK.EXE in a headless DOSBox, so that Tessaron can\n"
    "build Quick libraries on a host without DOS. LINK's output and exit code come back\n"
    "as LINK's own; a problem of the bridge is one line \"LINK bridge error: ...\".\n"
    "\n"
    "Settings (environment):\n"
    "  TESSARON_LINK_EXE      host path of the DOS LINK.EXE (required)\n";
const char* const kUsageMiddle =
    "  TESSARON_LINK_TIMEOUT  seconds the whole run may take (default 120)\n"
    "  TESSARON_DRIVE_X       host directory of DOS drive X:, as for Tessaron\n"
    "  LIB                    library directories, separated by ; (or by : the Unix way)\n";

void Say(const std::string& line) {
    // CR LF like the DOS program's own lines, so LinkErr$.Tmp stays one kind
    // of text; names in the line come from outside and must not steer a terminal.
    WriteLastOut(Printable(line) + "\r\n");
}

struct LinkExe {
    fs::path Host;  // canonical: the file that was checked
    std::string DosLeaf;
    std::string Bytes;  // what was checked, and what DOSBox runs
};

// Far more than any DOS program: LINK.EXE is read whole, to be run as it was checked.
constexpr std::uintmax_t kMaxLinkExeBytes = 16u << 20;

LinkExe FindLinkExe() {
    std::string setting = HostEnv("TESSARON_LINK_EXE");
    if (setting.empty())
        throw BridgeError(
            "TESSARON_LINK_EXE is not set; set it to the host path of the DOS "
            "LINK.EXE that comes with QuickBASIC or BASIC PDS");
    std::error_code ec;
    fs::path given = fs::absolute(setting, ec);
    if (ec || !fs::is_regular_file(given, ec))
        throw BridgeError("LINK.EXE not found: TESSARON_LINK_EXE is " + setting +
                          "; set it to the host path of the DOS LINK.EXE");
    // DOSBox runs the file a link leads to, under that file's own name.
    fs::path exe = fs::canonical(given);
    std::string leaf = exe.filename().string();
    std::string ext = ToUpper(exe.extension().string());
    const std::string shown =
        setting + (leaf != given.filename().string() ? " (a link to " + exe.string() + ")" : "");
    if (!IsDosName(leaf) || IsDosDevice(leaf) || (ext != ".EXE" && ext != ".COM"))
        throw BridgeError("TESSARON_LINK_EXE is " + shown +
                          ", which DOS cannot run; it must name an 8.3 .EXE or .COM file");
    std::ifstream in(exe, std::ios::binary);
    const std::uintmax_t size = fs::file_size(exe, ec);
    std::string bytes(static_cast<size_t>(std::min(ec ? 0 : size, kMaxLinkExeBytes) + 1), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad() || (!in && !in.eof()))
        throw BridgeError("cannot read LINK.EXE: TESSARON_LINK_EXE is " + setting);
    bytes.resize(static_cast<size_t>(in.gcount()));
    std::string problem =
        bytes.size() > kMaxLinkExeBytes
            ? "it is larger than " + std::to_string(kMaxLinkExeBytes) + " bytes"
            : DosProgramProblem(std::string_view(bytes).substr(0, 64 * 1024), bytes.size());
    if (!problem.empty())
        throw BridgeError("TESSARON_LINK_EXE is " + shown +
                          ", which DOSBox cannot start: " + problem +
                          "; set it to the DOS LINK.EXE that comes with QuickBASIC or BASIC PDS");
    return {exe, ToUpper(leaf), std::move(bytes)};
}

Deadline RunDeadline(std::chrono::steady_clock::time_point start) {
    std::string setting = HostEnv("TESSARON_LINK_TIMEOUT");
    if (setting.empty()) setting = "120";
    char* end = nullptr;
    double seconds = std::strtod(setting.c_str(), &end);
    if (*end != '\0' || !(seconds > 0))
        throw BridgeError("TESSARON_LINK_TIMEOUT is " + setting +
                          "; set it to a number of seconds greater than 0");
    seconds = std::min(seconds, 1e7);  // "inf" or 1e300 would overflow the clock
    auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    return {start + span, setting};
}

std::map<char, fs::path> MappedDrives() {
    std::map<char, fs::path> mapped;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string dir = HostEnv(("TESSARON_DRIVE_" + std::string(1, letter)).c_str());
        if (!dir.empty()) mapped[letter] = fs::absolute(dir);
    }
    return mapped;
}

// One scratch directory per run keeps runs at once apart; it goes when the
// run does, and a guard process removes it if the bridge is killed.
struct ScratchDir {
    fs::path path;
    int guard = -1;
    explicit ScratchDir(const Deadline& deadline) : path(MakeScratchDir()) {
        try {
            guard = StartScratchGuard(path, deadline);
        } catch (...) {
            Remove();
            throw;
        }
    }
    void Remove() {
        std::error_code ec;
        fs::remove_all(path, ec);  // does not follow the drive links inside
    }
    ~ScratchDir() {
        Remove();
        if (guard >= 0) ReleaseScratchGuard(guard);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw BridgeError("cannot write " + path.string());
}

bool ReadFile(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    size_t start = text.find_last_of("\r\n", end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// Passes LINK's output on while DOSBox runs, a piece at a time, and stops
// DOSBox when the output passes kMaxOutputBytes or cannot be written. The
// first bytes are held back while they could still be DOSBox's own
// "Illegal command" line, which is no output of LINK's.
class OutputPump {
public:
    OutputPump(fs::path file, fs::path log, std::string held_line, const Deadline& deadline)
        : file_(std::move(file)),
          log_(std::move(log)),
          held_line_(std::move(held_line)),
          deadline_(deadline) {}
    OutputPump(const OutputPump&) = delete;
    OutputPump& operator=(const OutputPump&) = delete;

    bool operator()() {
        for (;;) {
            size_t take = file_.Read(buffer_, sizeof buffer_);
            if (take == 0) break;
            if (total_ + take > kMaxOutputBytes) {
                take = static_cast<size_t>(kMaxOutputBytes - total_);
                overflow_ = true;
            }
            if (first_.size() < 256) first_.append(buffer_, std::min(take, 256 - first_.size()));
            total_ += take;
            if (!Pass(std::string_view(buffer_, take))) {
                broken_ = true;
                return false;
            }
            if (overflow_) return false;
        }
        std::error_code ec;
        // A full disk cuts what DOSBox writes without a word to anyone.
        if (fs::space_info space = fs::space(log_.parent_path(), ec); !ec && space.available == 0)
            disk_full_ = true;
        if (std::uintmax_t log_size = fs::file_size(log_, ec); !ec && log_size > kMaxOutputBytes) {
            log_overflow_ = true;
            return false;
        }
        return true;
    }
    // What is still held back goes out: LINK's output is to stand.
    void Release() {
        // The run's deadline may be what ended it; a short one of its own.
        Deadline soon{std::chrono::steady_clock::now() + std::chrono::seconds(2), ""};
        if (!passing_ && !held_.empty()) WriteOut(held_, soon);
        passing_ = true;
        held_.clear();
    }
    // The bridge's own line after cut-off output starts a line of its own.
    void EndLine() {
        Release();
        if (mid_line_)
            WriteOut("\r\n",
                     Deadline{std::chrono::steady_clock::now() + std::chrono::seconds(2), ""});
        mid_line_ = false;
    }
    const std::string& First() const { return first_; }
    bool Overflow() const { return overflow_; }
    bool Broken() const { return broken_; }
    bool LogOverflow() const { return log_overflow_; }
    bool DiskFull() const { return disk_full_; }

private:
    bool Pass(std::string_view data) {
        if (!data.empty()) mid_line_ = data.back() != '\n';
        if (!passing_) {
            held_ += data;
            if (held_.size() <= held_line_.size() &&
                std::string_view(held_line_).starts_with(held_))
                return true;
            passing_ = true;
            bool ok = WriteOut(held_, deadline_);
            held_.clear();
            return ok;
        }
        return WriteOut(data, deadline_);
    }

    GrowingFile file_;
    fs::path log_;
    std::string held_line_;
    const Deadline& deadline_;
    char buffer_[65536];
    std::string held_, first_;
    bool passing_ = false, overflow_ = false, broken_ = false, log_overflow_ = false;
    bool mid_line_ = false;
    bool disk_full_ = false;
    std::uintmax_t total_ = 0;
};

int Run(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    LinkExe link_exe = FindLinkExe();
    fs::path dosbox = FindDosBox();
    Deadline deadline = RunDeadline(start);
    std::map<char, fs::path> mapped = MappedDrives();

    CatchStopSignals();
    ScratchDir scratch(deadline);
    const fs::path dos_dir = scratch.path / "dos";
    for (const char* sub : {"dos", "home", "captures", "m"})
        fs::create_directory(scratch.path / sub);

    Places places{fs::current_path(),          mapped,     link_exe.Host.parent_path(), dos_dir,
                  fs::canonical(scratch.path), HomeDirs(), HostHasDriveLetters()};
    ArgRewriter rewriter(places, deadline);
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '\0') words.push_back(rewriter.RewriteWord(argv[i]));
    std::string lib = rewriter.DosLibList(HostEnv("LIB"));
    rewriter.StageLibraries();
    if (StopRequested())
        throw BridgeError("stopped by " + StopReason() + " before LINK.EXE started");

    for (const ArgRewriter::ResponseFile& file : rewriter.ResponseFiles())
        WriteFile(dos_dir / file.DosLeaf, file.Text);
    Tail tail = MakeTail(words, rewriter.ScratchLetter());
    if (!tail.ResponseText.empty()) WriteFile(dos_dir / kArgsName, tail.ResponseText);
    WriteFile(dos_dir / kKeyName, KeyFileText());

    Staging staging(scratch.path, rewriter, rewriter.LinkLetter(), link_exe.DosLeaf,
                    link_exe.Bytes);
    if (deadline.Passed())
        throw BridgeError("the bridge did not finish copying LINK's files within " +
                          deadline.SecondsText +
                          " seconds, so DOSBox was not started (TESSARON_LINK_TIMEOUT sets the "
                          "limit)");
    RunPlan plan;
    plan.Drives = staging.MountedDrives();
    PrepareMounts(scratch.path, plan);
    plan.Lib = lib;
    plan.CwdLetter = rewriter.CwdLetter();
    plan.ScratchLetter = rewriter.ScratchLetter();
    plan.Program = std::string{rewriter.LinkLetter(), ':', '\\'} + link_exe.DosLeaf;
    plan.CommandTail = tail.Text;
    WriteFile(scratch.path / "dosbox.conf", MakeConfig(plan));

    const fs::path log = scratch.path / "dosbox.log";
    OutputPump pump(dos_dir / kOutputName, log, "Illegal command: " + plan.Program + ".\r\n",
                    deadline);
    Ending ending = RunDosBox(dosbox, scratch.path, log, deadline, std::ref(pump));

    switch (ending) {
        case Ending::TimedOut:
            // Whatever LINK printed before it stopped helps read the complaint after it.
            pump.EndLine();
            throw BridgeError("LINK.EXE did not finish within " + deadline.SecondsText +
                              " seconds and DOSBox was stopped (it may wait for input; "
                              "TESSARON_LINK_TIMEOUT sets the limit)");
        case Ending::Interrupted:
            pump.EndLine();
            throw BridgeError("stopped by " + StopReason() + " before LINK.EXE finished");
        case Ending::Stopped:
            pump.EndLine();
            if (pump.Overflow())
                throw BridgeError("LINK.EXE printed more than " + std::to_string(kMaxOutputBytes) +
                                  " bytes and DOSBox was stopped; the rest was not passed on");
            if (pump.LogOverflow())
                throw BridgeError("DOSBox wrote more than " + std::to_string(kMaxOutputBytes) +
                                  " bytes to its log and was stopped");
            throw BridgeError(
                "LINK.EXE's output could not be passed on (standard output closed "
                "or not read), so DOSBox was stopped");
        case Ending::Exited: break;
    }
    std::string code_text;
    const bool have_code = ReadFile(dos_dir / kCodeName, code_text);
    if (!have_code && !pump.DiskFull()) {
        pump.EndLine();
        std::string log_text;
        ReadFile(log, log_text);
        // DOSBox for Windows may write its chatter to files of its own instead.
        for (const char* name : {"stderr.txt", "stdout.txt"})
            if (log_text.empty()) ReadFile(scratch.path / name, log_text);
        throw BridgeError("DOSBox (" + dosbox.string() + ") ended without running LINK.EXE" +
                          (log_text.empty() ? std::string() : "; it said: " + LastLine(log_text)));
    }
    // The code file holds the code and a blank (and a line end): anything
    // else means DOSBox could not write it whole, and LINK's output may be cut too.
    const std::string code_digits = code_text.substr(0, code_text.find_first_of(" \r\n"));
    const bool code_ok =
        !code_digits.empty() && code_digits.size() <= 3 &&
        code_digits.find_first_not_of("0123456789") == std::string::npos &&
        std::stoi(code_digits) <= 255 &&
        code_text.find_first_not_of(" \r\n", code_digits.size()) == std::string::npos;
    if (!code_ok || pump.DiskFull()) {
        pump.EndLine();
        throw BridgeError(
            std::string(code_ok ? "the disk of the scratch directory filled up while LINK.EXE ran"
                        : !have_code ? "DOSBox wrote no exit code for LINK.EXE (it made no file "
                                       "for it)"
                        : code_text.empty()
                            ? "DOSBox wrote no exit code for LINK.EXE (its file is empty)"
                            : "DOSBox wrote no exit code for LINK.EXE (its file holds \"" +
                                  code_text.substr(0, 40) + "\")") +
            ", so LINK.EXE's output may not be whole and its outputs were not kept; is the "
            "disk of " +
            scratch.path.parent_path().string() + " full?");
    }
    int code = std::stoi(code_digits);
    std::string problem = EndingProblem(plan.Program, pump.First(), code);
    if (!problem.empty()) {
        Say("LINK bridge error: " + problem);
        // LINK's own code when it ran and said something else than 0.
        return code != 0 && code != kNotStartedCode ? code : 1;
    }
    pump.Release();
    std::vector<std::string> kept_out = staging.PutBackOutputs(rewriter);
    for (const std::string& line : kept_out) Say("LINK bridge error: " + line);
    if (!kept_out.empty()) return code != 0 ? code : 1;
    return code;
}

// Looked for on the raw arguments and only when alone: LINK has options of
// its own ("/?", "/help") that must reach it.
int HelpWord(int argc, char** argv) {
    if (argc != 2) return -1;
    if (std::strcmp(argv[1], "--help") == 0) {
        const std::string usage = std::string(kUsage) + kDosBoxUsage + kUsageMiddle + kScratchUsage;
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("LINK bridge of Tessaron " LINKBRIDGE_VERSION "\n", stdout);
        return 0;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    UseBinaryOutput();
    if (int code = HelpWord(argc, argv); code >= 0) return code;
    try {
        return Run(argc, argv);
    } catch (const BridgeError& e) {
        Say(std::string("LINK bridge error: ") + e.what());
    } catch (const std::exception& e) {
        // Host failures (a full disk, a directory that cannot be read) end the run the same way.
        Say(std::string("LINK bridge error: ") + e.what());
    }
    return StopRequested() ? StoppedExitCode() : 1;
}
