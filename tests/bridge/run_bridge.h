// Running the built LINK bridge (or Tessaron itself) as a user would: in a directory of the test's
// choosing, with a controlled environment, standard output captured.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/tempdir.h"

namespace bridgetest {

struct Invocation {
    std::filesystem::path cwd;
    std::vector<std::string> args;
    // Added to a copy of the test's environment with every setting of the
    // bridge's and Tessaron's (TESSARON_*, LIB, TMPDIR, TMP, INCLUDE, COMSPEC)
    // taken out; nullopt leaves the variable unset.
    std::map<std::string, std::optional<std::string>> env;
    int signal_after_ms = 0;       // > 0: send SIGNAL to the program after this long
    int signal = 15;               // SIGTERM
    size_t close_after_bytes = 0;  // > 0: stop reading and close the pipe after this much
    // Called in a thread of its own with the program's process id once it runs.
    std::function<void(int pid)> during = nullptr;
    std::string program = LINKBRIDGE_EXE;
};

struct Outcome {
    std::string out;  // standard output, byte for byte
    int code = -1;    // exit code, or -1 when it did not exit normally
    double seconds = 0;
};

Outcome RunBridge(const Invocation& run);

// The runs started together, each in a thread of its own.
std::vector<Outcome> RunAtOnce(const std::vector<Invocation>& runs);

// True while some process works in DIR or below it (DOSBox works in its
// scratch directory) or has DIR on its command line.
bool ProcessUnder(const std::filesystem::path& dir);

// Polls DONE every 20 ms for up to SECONDS; its last answer.
bool WaitFor(const std::function<bool()>& done, double seconds);

// A fresh directory under /tmp, removed with everything in it at the end. Not under TMPDIR as
// the common TempDir's: the bridge never mounts a directory inside a home directory.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The tests' common file helpers (common/tempdir.h) by std::filesystem::path: ReadFile gives ""
// for a file that is not there, Listing the names in DIR, sorted.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    tess::test::WriteFile(path.string(), bytes);
}
inline std::string ReadFile(const std::filesystem::path& path) {
    return tess::test::ReadIfThere(path.string());
}
inline std::vector<std::string> Listing(const std::filesystem::path& dir) {
    return tess::test::ListDir(dir.string());
}

}  // namespace bridgetest
