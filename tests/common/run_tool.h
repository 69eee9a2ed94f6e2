// Runs a program as a child process and captures what it does: for the end-to-end tests of
// the real binary and for the tmux harness. The child gets a session of its own, so it has
// no controlling terminal and a timeout can kill it with everything it started.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tess::test {

struct ToolOptions {
    std::string Program;            // a path, or a name looked up on PATH; "" is TessaronBinary()
    std::vector<std::string> Args;  // without the program name
    std::string Directory;          // "" keeps the current directory
    // Changes to the current environment: a value sets the variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> Env;
    std::optional<std::string> Stdin;  // nullopt reads /dev/null
    int TimeoutMs = 20000;
};

struct ToolResult {
    std::string Out;
    std::string Err;
    int ExitCode = -1;      // -1 when the child did not exit normally
    int Signal = 0;         // the signal that ended it, 0 when it exited
    bool TimedOut = false;  // killed after the timeout
    // "exit 1", "signal 11", "timed out", with the captured stderr; for failure messages.
    std::string Summary() const;
};

ToolResult RunTool(const ToolOptions& options);

// What execve() of a child gets, built before fork: our environment with the changes applied
// (a value sets the variable, nullopt removes it), argv[0] and the arguments. The pointers
// point into the object, which therefore stays where it was built.
class ChildExec {
public:
    ChildExec(const std::string& program0, const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& envChanges);
    ChildExec(const ChildExec&) = delete;
    ChildExec& operator=(const ChildExec&) = delete;

    const std::map<std::string, std::string>& Env() const { return env_; }
    char** Argv() { return argv_.data(); }
    char** Envp() { return envp_.data(); }

private:
    std::map<std::string, std::string> env_;
    std::vector<std::string> argStrings_;
    std::vector<std::string> envStrings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// The built tessaron binary: $TESSARON_BIN, else "tessaron" beside the running test program.
std::string TessaronBinary();

}  // namespace tess::test
