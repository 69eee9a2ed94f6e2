#include "platform/signals-posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tess {

namespace {

// --- state the signal handlers share ---------------------------------------------------

std::atomic<bool> gBreak{false};
std::atomic<int> gTermination{0};      // the first of kEndingSignals to come
std::atomic<bool> gBreakTaken{false};  // a Break was reported: the run is on its way out
int gBreakPipe[2] = {-1, -1};          // the handlers write a byte, so a wait can wake

void OnBreak(int) {
    const int saved = errno;
    gBreak.store(true);
    if (gBreakPipe[1] >= 0) {
        const char mark = 'B';
        [[maybe_unused]] const ssize_t ignored = write(gBreakPipe[1], &mark, 1);
    }
    errno = saved;
}

// Asked to end: the run stops at its next step, as at a Break, with its files in order,
// and then ends by the same signal.
void OnTermination(int signalNumber) {
    const int saved = errno;
    int none = 0;
    gTermination.compare_exchange_strong(none, signalNumber);
    if (gBreakPipe[1] >= 0) {
        const char mark = 'T';
        [[maybe_unused]] const ssize_t ignored = write(gBreakPipe[1], &mark, 1);
    }
    errno = saved;
}

// LINK has ended: the wait for it wakes at once instead of at its next look.
void OnChildEnded(int) {
    const int saved = errno;
    if (gBreakPipe[1] >= 0) {
        const char mark = 'C';
        [[maybe_unused]] const ssize_t ignored = write(gBreakPipe[1], &mark, 1);
    }
    errno = saved;
}

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPOLL};

}  // namespace

void PosixInstallSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (pipe2(gBreakPipe, O_CLOEXEC | O_NONBLOCK) != 0) gBreakPipe[0] = gBreakPipe[1] = -1;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read waiting for a key returns EINTR
    sigaction(SIGINT, &action, nullptr);
    // Every signal whose default would end the process with LINK still running and the
    // transient files left behind ends the run in order instead; SIGQUIT and SIGXCPU then end
    // it by themselves, with the core dump they ask for. The crash signals stay as they are.
    action.sa_handler = OnTermination;
    for (const int ending : kEndingSignals) sigaction(ending, &action, nullptr);
    action.sa_handler = OnChildEnded;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    // A file-size limit then reads as a full disk instead of killing the run mid-write.
    signal(SIGXFSZ, SIG_IGN);
}

bool PosixBreakPending() { return gBreak.load(); }

bool PosixTakeBreak() {
    if (!gBreak.exchange(false)) return false;
    gBreakTaken.store(true);
    if (gTermination.load() == 0) PosixDrainWakePipe();
    return true;
}

bool PosixBreakTaken() { return gBreakTaken.load(); }

int PosixTerminationPending() { return gTermination.load(); }

bool PosixInterrupted() { return gBreak.load() || gTermination.load() != 0; }

int PosixWakeFd() { return gBreakPipe[0]; }

void PosixDrainWakePipe() {
    char sink[64];
    while (gBreakPipe[0] >= 0 && read(gBreakPipe[0], sink, sizeof sink) > 0) {}
}

void PosixDefaultSignals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    for (const int ending : kEndingSignals) signal(ending, SIG_DFL);
}

void PosixBlockSignals(sigset_t* saved) {
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGCHLD);
    for (const int ending : kEndingSignals) sigaddset(&handled, ending);
    sigprocmask(SIG_BLOCK, &handled, saved);
}

void PosixRestoreSignals(const sigset_t* saved) { sigprocmask(SIG_SETMASK, saved, nullptr); }

}  // namespace tess
