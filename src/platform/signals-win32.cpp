#include "platform/signals-win32.h"

#include <windows.h>

#include <atomic>

namespace tess {

namespace {

// The number a POSIX host gives SIGHUP: the driver ends the run by it as by a hang-up, and
// EndBySignal turns it into the exit of a process ended by its console.
constexpr int kHangUp = 1;

// --- state the console's control handler shares ----------------------------------------

std::atomic<bool> gBreak{false};
std::atomic<int> gTermination{0};
HANDLE gConsoleIn = nullptr;              // the console input handle, when stdin is one
std::atomic<bool> gInConsoleRead{false};  // the main thread is in ReadConsoleW

HANDLE Wake() {
    // Reset when a Break has been taken and no end is asked.
    static const HANDLE wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return wake;
}

// A line read from the console has to be cut short by the handler under wine (and on Windows
// for the close events, which do not end the read by themselves). The read may be about to
// start when the handler comes: it is cancelled again for a while until the reader has left.
void CancelConsoleRead() {
    for (int tries = 0; tries < 25 && gInConsoleRead.load(); ++tries) {
        CancelIoEx(gConsoleIn, nullptr);
        Sleep(20);
    }
}

// How long the handler holds the process for a close, logoff or shutdown event: longer than
// Windows waits (5 s for a closed console, about as long for logoff and shutdown), so that
// the run ends it itself, with its files in order, or Windows does; never the handler by
// returning early.
constexpr DWORD kCloseHoldMs = 20000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            gBreak.store(true);
            if (Wake() != nullptr) SetEvent(Wake());
            CancelConsoleRead();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            int none = 0;
            gTermination.compare_exchange_strong(none, kHangUp);
            if (Wake() != nullptr) SetEvent(Wake());
            CancelConsoleRead();
            // Returning would let Windows end the process now, in the middle of the run:
            // the run's own end (ExitProcess in EndBySignal) ends this thread with it.
            Sleep(kCloseHoldMs);
            return TRUE;
        }
        default: return FALSE;
    }
}

}  // namespace

void Win32InstallConsoleHandler() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void Win32SetConsoleInput(void* handle) { gConsoleIn = static_cast<HANDLE>(handle); }

void Win32InConsoleRead(bool reading) { gInConsoleRead.store(reading); }

bool Win32Interrupted() { return gBreak.load() || gTermination.load() != 0; }

bool Win32TakeBreak() {
    if (!gBreak.exchange(false)) return false;
    if (gTermination.load() == 0) ResetEvent(Wake());
    return true;
}

int Win32TerminationPending() { return gTermination.load(); }

void* Win32WakeEvent() { return Wake(); }

int Win32ConsoleEvent(unsigned long event) { return OnConsoleEvent(event); }

bool Win32BreakRaised() { return gBreak.load(); }

void Win32RaiseBreak() {
    gBreak.store(true);
    if (Wake() != nullptr) SetEvent(Wake());
}

}  // namespace tess
