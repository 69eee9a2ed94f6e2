/*
 * Runs one command line through the Windows build under wine and through the Linux build, then
 * compares what the two leave behind. Fixture helpers write each file into both run directories,
 * while env_ holds one set of environment changes in host form. RunLinux uses that set directly;
 * RunWindows has WinEnv translate it and WineCommand turn it into winrun arguments. SetUp has to
 * pass before a run, and ExpectSameFiles means something only after both runs have had the same
 * arguments and input.
 */
#include "wine/wine_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace tess::wine {

namespace {

// Nothing of the test process's own environment that a run reads may reach either run.
const char* const kRunSettings[] = {"TMP",
                                    "TEMP",
                                    "LIB",
                                    "INCLUDE",
                                    "COMSPEC",
                                    "TERM",
                                    "STANDIN_OUTPUT",
                                    "STANDIN_EXIT",
                                    "STANDIN_STDIN",
                                    "STANDIN_LIBRARY",
                                    "STANDIN_SLEEP_MS"};

// Every entry under the directory, by its path relative to it ("T/External.obj"), sorted;
// directories end with "/".
std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    // Directory iteration has no specified order, so unsorted lists of two equal trees could
    // differ.
    std::sort(names.begin(), names.end());
    return names;
}

// Text without a line feed counts as a single line and gives "", while "a\nb\n" gives "b\n".
std::string FirstLineDropped(const std::string& text) {
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? "" : text.substr(end + 1);
}

}  // namespace

std::string WinTessaron() { return std::string(TESS_WIN_BUILD) + "/tessaron.exe"; }
std::string WinStandinDir() { return std::string(TESS_WIN_BUILD) + "/tests/wine/standin"; }
std::string WinRun() { return std::string(TESS_WIN_BUILD) + "/tests/wine/winrun.exe"; }
std::string LinuxStandinDir() { return TESS_LINUX_STANDIN_DIR; }

std::string WhyNot() {
    // Only wine itself is looked for here, which leads to a skip; SetUp tests for the programs
    // separately and fails without them.
    if (std::string(TESS_WINE).empty() || !test::HostFileExists(TESS_WINE)) {
        return "wine is not installed";
    }
    return "";
}

// Expects an absolute path: "/tmp/a" becomes "Z:\tmp\a", but "a/b" would become "Z:a\b", which
// Windows resolves against the current directory of Z:.
std::string WindowsPath(const std::string& hostPath) {
    std::string path = "Z:" + hostPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::vector<std::string> WineCommand(
    const std::string& program, const std::vector<std::string>& args,
    const std::map<std::string, std::optional<std::string>>& winEnv) {
    std::vector<std::string> command = {TESS_WINE, WinRun()};
    for (const auto& [name, value] : winEnv)
        command.push_back(value ? name + "=" + *value : "-" + name);
    command.push_back("--");
    // The program is converted from host form here, but args go through untouched, so a path among
    // them must already be in a form the Windows program understands.
    command.push_back(WindowsPath(program));
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string UnixLines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before LF goes: "a\r\r\n" becomes "a\r\n", and a CR at the very end
        // stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

PairTest::PairTest() : winPath_(WindowsPath(WinStandinDir())), linuxPath_(LinuxStandinDir()) {
    // Each name starts as a removal, which holds in both runs until a test assigns it a value.
    for (const char* name : kRunSettings) env_[name] = std::nullopt;
}

void PairTest::SetUp() {
    // The skip returns from SetUp, so without wine the checks below cannot turn into failures.
    if (const std::string why = WhyNot(); !why.empty()) GTEST_SKIP() << why;
    for (const std::string& program : {WinTessaron(), WinRun(), WinStandinDir() + "/LINK.EXE"}) {
        ASSERT_TRUE(test::HostFileExists(program))
            << program << " is missing: build " TESS_WIN_BUILD;
    }
    Put("ZED7.LIB", "");
    Put("QBXQLB.LIB", "");
}

void PairTest::Put(const std::string& relative, const std::string& bytes) {
    test::WriteFile(win_ / relative, bytes);
    test::WriteFile(linux_ / relative, bytes);
}

void PairTest::MakeDir(const std::string& relative) {
    test::MakeDirs(win_ / relative);
    test::MakeDirs(linux_ / relative);
}

void PairTest::Remove(const std::string& relative) {
    test::RemoveFile(win_ / relative);
    test::RemoveFile(linux_ / relative);
}

void PairTest::PutFromSource(const std::string& sourceRelative, const std::string& name) {
    Put(name, test::ReadFile(std::string(TESS_SOURCE_DIR) + "/" + sourceRelative));
}

void PairTest::LinkPrints(const std::string& bytes) {
    test::WriteFile(aux_ / "output.txt", bytes);
    // Kept in host form for RunLinux; WinEnv converts its own copy.
    env_["STANDIN_OUTPUT"] = aux_ / "output.txt";
}

std::map<std::string, std::optional<std::string>> PairTest::WinEnv() const {
    std::map<std::string, std::optional<std::string>> env = env_;
    // Replaces a PATH set through env_; a test that needs another one changes winPath_.
    env["PATH"] = winPath_;
    if (env["STANDIN_OUTPUT"]) env["STANDIN_OUTPUT"] = WindowsPath(*env["STANDIN_OUTPUT"]);
    return env;
}

test::ToolResult PairTest::RunWindows(const std::vector<std::string>& args,
                                      std::optional<std::string> input) {
    const std::vector<std::string> command = WineCommand(WinTessaron(), args, WinEnv());
    test::ToolOptions options;
    options.Program = command[0];
    options.Args.assign(command.begin() + 1, command.end());
    options.Directory = win_.Path();
    // Silences wine's own debug messages, which would otherwise mix with the program's stderr.
    options.Env = {{"WINEDEBUG", "-all"}};
    options.Stdin = std::move(input);
    options.TimeoutMs = 60000;
    return test::RunTool(options);
}

test::ToolResult PairTest::RunLinux(const std::vector<std::string>& args,
                                    std::optional<std::string> input) {
    test::ToolOptions options;
    options.Program = TESS_LINUX_TESSARON;
    options.Args = args;
    options.Directory = linux_.Path();
    options.Env = env_;
    // Assigned after env_ is copied, so linuxPath_ wins over a PATH in env_.
    options.Env["PATH"] = linuxPath_;
    options.Stdin = std::move(input);
    return test::RunTool(options);
}

void PairTest::ExpectSameFiles() {
    const std::vector<std::string> names = ListTree(linux_.Path());
    // A mismatch does not stop the test, so the contents below are still compared; a name found
    // only on the Windows side is reported here alone.
    EXPECT_EQ(ListTree(win_.Path()), names);
    for (const std::string& name : names) {
        if (!test::HostFileExists(linux_ / name)) continue;
        std::string windows = test::HostFileExists(win_ / name) ? test::ReadFile(win_ / name) : "";
        std::string linux = test::ReadFile(linux_ / name);
        // Matches the relative name, so a file of this name in a subdirectory is compared whole.
        if (name == "link-args.txt" && !sameLinkName_) {
            windows = FirstLineDropped(windows);
            linux = FirstLineDropped(linux);
        }
        EXPECT_EQ(windows, linux) << name;
    }
}

}  // namespace tess::wine
