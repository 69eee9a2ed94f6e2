// The Break and the console's close events on a Windows host: the console's control handler,
// the state it sets, and the event (manual reset) it sets so that every wait ends at once: for
// a key, for piped input, for LINK, for the runs' lock. The console, the command interpreter
// and the runs' lock read the state here; this file calls none of them.
#pragma once

namespace tess {

// Installs the console's control handler.
void Win32InstallConsoleHandler();

// The console input handle (a HANDLE) the main thread reads lines from, or null; and whether
// it is in that read now, so that the handler can cut it short.
void Win32SetConsoleInput(void* handle);
void Win32InConsoleRead(bool reading);

// A Break or a request to end has come.
bool Win32Interrupted();
// Takes a waiting Break: true once after each.
bool Win32TakeBreak();
// The request to end, as the POSIX number of SIGHUP, or 0. It stays set.
int Win32TerminationPending();

// The event (a HANDLE) that is set when a Break or a request to end comes.
void* Win32WakeEvent();

// Whether a Break has come and not yet been taken (BreakPressed), and raising one: LINK ended
// with STATUS_CONTROL_C_EXIT was stopped from the console.
bool Win32BreakRaised();
void Win32RaiseBreak();

// The console's control handler, as the system calls it with a CTRL_*_EVENT (tests call it to
// stand in for a console window being closed, which wine cannot do).
int Win32ConsoleEvent(unsigned long event);

}  // namespace tess
