/*
 * Keeps answers for the length of a run in one process-wide record, guarded by one mutex that
 * every public function takes first. Beginning and ending a run both replace the whole record;
 * only the Active flag differs afterwards. Each query reads that flag to choose between the record
 * and its outside-run behaviour.
 */
#include "platform/run_memo-posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace tess::posix {

namespace {

struct RunMemo {
    bool Active = false;
    bool UserKnown = false;
    uid_t User = 0;
    std::string Directory;  // "" until asked
    std::set<std::string> Done;
    std::set<std::pair<dev_t, ino_t>> Directories;
};

RunMemo& Memo() {
    static RunMemo memo;
    return memo;
}

// The memo is the process's: a thread of a test may ask while another begins a run.
std::mutex& Guard() {
    static std::mutex guard;
    return guard;
}

// Doubles the buffer from 4096 bytes while getcwd reports ERANGE; the last try is with 2 MiB, and
// another error gives "" at once.
std::string AskCurrentDirectory() {
    std::string path(4096, '\0');
    for (;;) {
        if (getcwd(path.data(), path.size()) != nullptr) {
            path.resize(std::strlen(path.c_str()));
            return path;
        }
        if (errno != ERANGE || path.size() > (1u << 20)) return "";
        path.resize(path.size() * 2);
    }
}

}  // namespace

void BeginRunMemo() {
    const std::lock_guard<std::mutex> lock(Guard());
    RunMemo& memo = Memo();
    memo = RunMemo();
    // Must follow the assignment, which clears the flag with everything else.
    memo.Active = true;
}

void EndRunMemo() {
    const std::lock_guard<std::mutex> lock(Guard());
    Memo() = RunMemo();
}

uid_t EffectiveUser() {
    const std::lock_guard<std::mutex> lock(Guard());
    RunMemo& memo = Memo();
    if (!memo.Active) return geteuid();
    if (!memo.UserKnown) {
        memo.User = geteuid();
        memo.UserKnown = true;
    }
    return memo.User;
}

std::string CurrentDirectoryOnce() {
    const std::lock_guard<std::mutex> lock(Guard());
    RunMemo& memo = Memo();
    if (!memo.Active) return AskCurrentDirectory();
    // Empty doubles as "not asked yet", so a failed query is repeated at the next call.
    if (memo.Directory.empty()) memo.Directory = AskCurrentDirectory();
    return memo.Directory;
}

bool FirstTimeInRun(const std::string& directory) {
    const std::lock_guard<std::mutex> lock(Guard());
    RunMemo& memo = Memo();
    if (!memo.Active) return true;
    try {
        return memo.Done.insert(directory).second;
    } catch (...) {
        return true;  // out of memory: the work is done again, as outside a run
    }
}

bool FirstTimeForDirectory(dev_t device, ino_t inode) {
    // Not part of the record, so beginning or ending a run never clears it, and a directory
    // entered here still counts as new inside a run.
    static std::set<std::pair<dev_t, ino_t>> outsideRuns;
    const std::lock_guard<std::mutex> lock(Guard());
    RunMemo& memo = Memo();
    try {
        return (memo.Active ? memo.Directories : outsideRuns).insert({device, inode}).second;
    } catch (...) {
        return true;
    }
}

}  // namespace tess::posix
