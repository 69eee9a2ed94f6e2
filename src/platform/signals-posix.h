// Signals on a POSIX host: the Break (SIGINT), the signals that ask the run to end, the end of
// LINK (SIGCHLD), and the pipe their handlers write a byte to so that a wait can wake. The
// console, the command interpreter and the runs' lock read their state here; this file calls
// none of them.
#pragma once

#include <signal.h>

namespace tess {

// Installs the handlers (once) and makes the wake pipe.
void PosixInstallSignalHandlers();

// A Break has come and not yet been taken.
bool PosixBreakPending();
// Takes a waiting Break: true once after each. From then on the run is on its way out
// (PosixBreakTaken).
bool PosixTakeBreak();
bool PosixBreakTaken();
// The first termination signal that came, or 0. It stays set.
int PosixTerminationPending();
// A Break or a termination signal waits.
bool PosixInterrupted();

// The read end of the pipe the signal handlers write a byte to; -1 when there is none.
int PosixWakeFd();
// Empties that pipe (a byte with no signal behind it, the end of LINK, would wake every wait).
void PosixDrainWakePipe();

// In a child between fork and exec: the signals the tool handles get their default action
// back, so that a signal passed on ends the child even before it has become the program.
// Only async-signal-safe calls.
void PosixDefaultSignals();
// Blocks, and afterwards restores, the signals the tool handles: around fork, so that no
// handler of the tool runs in the child before PosixDefaultSignals.
void PosixBlockSignals(sigset_t* saved);
void PosixRestoreSignals(const sigset_t* saved);

}  // namespace tess
