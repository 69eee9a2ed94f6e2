// What cannot change under a run, asked of the system once per run instead of at every file:
// the process's effective user and its current directory (the tool never changes either),
// and which directories the run has already looked through for leftovers.
// Kept only between BeginRunMemo and EndRunMemo; outside a run every answer is asked anew,
// so that code which changes its directory or user between runs (a test, a child after fork)
// is never told an old one.
#pragma once

#include <sys/types.h>

#include <string>

namespace tess::posix {

// A run begins: whatever an earlier run kept is forgotten, and answers are kept from now on.
void BeginRunMemo();
// The run is over: nothing is kept any more.
void EndRunMemo();

// geteuid().
uid_t EffectiveUser();

// The path of the current directory, free of links; "" when it has none (it was removed),
// which is never kept.
std::string CurrentDirectoryOnce();

// True the first time a run asks of this spelling of a directory; outside a run, always
// true. For work done once per directory and run that it is no fault to do again.
bool FirstTimeInRun(const std::string& directory);

// True the first time the directory of these numbers is asked of in the run; outside a run,
// the first time in the process.
bool FirstTimeForDirectory(dev_t device, ino_t inode);

}  // namespace tess::posix
