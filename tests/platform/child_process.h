// Runs a piece of a test in a forked child, for what must not touch the test process itself:
// its signal handlers, file descriptors, limits, user or controlling terminal.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <functional>
#include <string>

namespace tess::test {

// The text the body returns, or a line saying how the child failed.
inline std::string InChild(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(channel[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& failure) {
            result = std::string("exception: ") + failure.what();
        } catch (...) {
            result = "exception";
        }
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t wrote = write(channel[1], data, left);
            if (wrote <= 0) break;
            data += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        _exit(0);  // no atexit work of the test process in the child
    }
    close(channel[1]);
    std::string result;
    char chunk[4096];
    ssize_t got;
    while ((got = read(channel[0], chunk, sizeof chunk)) > 0)
        result.append(chunk, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child ended abnormally (status " + std::to_string(status) + ")";
    }
    return result;
}

// Drops root to nobody (65534) in a child, so that permission errors can be provoked;
// false when that is not possible. A process that is not root keeps its own user.
inline bool BecomeUnprivileged() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
           setresuid(65534, 65534, 65534) == 0;
}

}  // namespace tess::test
