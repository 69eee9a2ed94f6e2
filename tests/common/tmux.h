// A real terminal for screen tests: a command in a detached tmux session of its own (its own
// server socket, so tests never share a server), 80x25 by default, kept on screen after the
// command ends so that the last screen and the exit code can still be read.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tess::test {

// Whether tmux can be run here; a test skips with GTEST_SKIP() when it cannot.
bool TmuxAvailable();

struct TmuxOptions {
    std::string Directory;  // "" keeps the current directory
    // Changes to the environment the command starts with: a value sets the variable (TERM
    // too), nullopt removes it. TMUX and TMUX_PANE are always removed.
    std::map<std::string, std::optional<std::string>> Env;
    int Width = 80;
    int Height = 25;
};

class TmuxSession {
public:
    // argv[0] is the program (a path, or a name on PATH), the rest its arguments; they reach
    // it unchanged, no shell word splitting.
    explicit TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& options = {});
    ~TmuxSession();  // kills the session and its server
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool Started() const { return started_; }
    const std::string& StartError() const { return startError_; }

    void SendText(std::string_view text);  // typed literally, byte for byte
    void SendKeys(
        const std::vector<std::string>& keys);  // tmux key names: "Enter", "C-c", "BSpace"
    void TypeLine(std::string_view text);       // the text, then Enter

    std::vector<std::string> Capture();  // Height rows, trailing blanks dropped by tmux
    std::string ScreenText();            // the rows joined with "\n", for failure messages
    std::pair<int, int> Cursor();        // row and column, 1-based
    std::string PaneTitle();             // as the command's escape sequences may have set it
    // Polls the screen until the text shows on it (or the predicate holds); false after the
    // timeout.
    bool WaitFor(std::string_view text, int timeoutMs = 5000);
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& ready,
                 int timeoutMs = 5000);
    // The command's exit code once it has ended and its last output is on the screen (128 +
    // signal when a signal ended it); nullopt when it is still running after the timeout.
    std::optional<int> WaitExit(int timeoutMs = 10000);
    void Kill();

private:
    std::string Tmux(const std::vector<std::string>& args, bool* ok = nullptr);

    std::string socket_;
    std::string dir_;  // holds the exit status file
    std::string socketPath_;
    int height_;
    bool started_ = false;
    bool killed_ = false;
    std::string startError_;
};

}  // namespace tess::test
