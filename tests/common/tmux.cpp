#include "common/tmux.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/run_tool.h"

namespace tess::test {

namespace {

constexpr int kTmuxCallMs = 5000;  // one tmux client call; they answer in milliseconds
constexpr int kPollSleepMs = 20;

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

template <typename Ready>
bool PollUntil(int timeoutMs, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollSleepMs));
    }
}

}  // namespace

bool TmuxAvailable() {
    static const bool available = [] {
        ToolOptions options;
        options.Program = "tmux";
        options.Args = {"-V"};
        options.TimeoutMs = kTmuxCallMs;
        const ToolResult result = RunTool(options);
        return result.ExitCode == 0 && result.Out.rfind("tmux ", 0) == 0;
    }();
    return available;
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args, bool* ok) {
    ToolOptions options;
    options.Program = "tmux";
    options.Args = {"-L", socket_};
    options.Args.insert(options.Args.end(), args.begin(), args.end());
    options.Env = {{"TMUX", std::nullopt}, {"TMUX_PANE", std::nullopt}};
    options.TimeoutMs = kTmuxCallMs;
    const ToolResult result = RunTool(options);
    if (ok != nullptr) *ok = result.ExitCode == 0;
    if (result.ExitCode != 0 && startError_.empty()) startError_ = result.Summary();
    return result.Out;
}

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& options)
    : height_(options.Height) {
    static std::atomic<int> counter{0};
    socket_ = "tess-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);

    std::string dir = "/tmp/tess-tmux-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        startError_ = "cannot make a directory for the exit status";
        return;
    }
    dir_ = dir;

    // The pane's shell sets up the environment (so that TERM, which tmux sets itself, can be
    // replaced and variables removed), runs the command and writes down its exit code:
    // tmux 3.3 now and then loses the status of a pane whose command ends quickly. The
    // shell catches SIGINT, so that C-c reaches the command alone and the code is still
    // written; the command gets SIGINT with its default action.
    std::string command = "unset TMUX TMUX_PANE;";
    for (const auto& [name, value] : options.Env) {
        command +=
            value ? " export " + name + "=" + ShellQuote(*value) + ";" : " unset " + name + ";";
    }
    command += " trap : INT;";
    for (const std::string& arg : argv) command += " " + ShellQuote(arg);
    command += "; echo $? > " + ShellQuote(dir_ + "/status");

    // Options go in before the session exists: a command that ends at once must still be
    // kept on screen, and the status bar must not take a row.
    // clang-format off
    std::vector<std::string> args = {
        "-f", "/dev/null", "start-server", ";",
        "set-option", "-g", "remain-on-exit", "on", ";",
        "set-option", "-g", "remain-on-exit-format", "", ";",
        "set-option", "-g", "status", "off", ";",
        "set-option", "-g", "default-shell", "/bin/sh", ";",
        "new-session", "-d", "-s", "t", "-x", std::to_string(options.Width),
        "-y", std::to_string(options.Height)};
    // clang-format on
    if (!options.Directory.empty()) {
        args.push_back("-c");
        args.push_back(options.Directory);
    }
    args.push_back(command);
    Tmux(args, &started_);
    if (started_) {
        const std::vector<std::string> path =
            SplitLines(Tmux({"display-message", "-p", "-t", "t", "#{socket_path}"}));
        if (!path.empty()) socketPath_ = path[0];
    }
}

TmuxSession::~TmuxSession() { Kill(); }

void TmuxSession::Kill() {
    if (killed_) return;
    killed_ = true;
    if (started_) Tmux({"kill-server"});
    if (!socketPath_.empty()) std::remove(socketPath_.c_str());
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void TmuxSession::SendText(std::string_view text) {
    if (!text.empty()) Tmux({"send-keys", "-t", "t", "-l", "--", std::string(text)});
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
}

void TmuxSession::TypeLine(std::string_view text) {
    SendText(text);
    SendKeys({"Enter"});
}

std::vector<std::string> TmuxSession::Capture() {
    std::vector<std::string> rows = SplitLines(Tmux({"capture-pane", "-p", "-t", "t"}));
    rows.resize(static_cast<std::size_t>(height_));
    return rows;
}

std::string TmuxSession::ScreenText() {
    std::string text;
    for (const std::string& row : Capture()) text += row + "\n";
    return text;
}

std::pair<int, int> TmuxSession::Cursor() {
    int row = -1;
    int column = -1;
    const std::string out = Tmux({"display-message", "-p", "-t", "t", "#{cursor_y} #{cursor_x}"});
    if (std::sscanf(out.c_str(), "%d %d", &row, &column) != 2) return {0, 0};
    return {row + 1, column + 1};
}

std::string TmuxSession::PaneTitle() {
    std::string title = Tmux({"display-message", "-p", "-t", "t", "#{pane_title}"});
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
}

bool TmuxSession::WaitFor(std::string_view text, int timeoutMs) {
    return WaitFor(
        [text](const std::vector<std::string>& rows) {
            for (const std::string& row : rows) {
                if (row.find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeoutMs);
}

bool TmuxSession::WaitFor(const std::function<bool(const std::vector<std::string>&)>& ready,
                          int timeoutMs) {
    if (!started_) return false;
    return PollUntil(timeoutMs, [&] { return ready(Capture()); });
}

std::optional<int> TmuxSession::WaitExit(int timeoutMs) {
    if (!started_) return std::nullopt;
    std::optional<int> code;
    PollUntil(timeoutMs, [&] {
        if (!code) {
            std::ifstream in(dir_ + "/status");
            std::string line;
            if (!std::getline(in, line) || in.eof()) return false;  // not yet written whole
            code = std::atoi(line.c_str());
        }
        // The pane is dead once tmux has read the last output, so the screen is complete.
        return Tmux({"display-message", "-p", "-t", "t", "#{pane_dead}"}) == "1\n";
    });
    return code;
}

}  // namespace tess::test
