// Who holds a run's lock on a directory, and whether that process may make a run wait: only
// one that could itself write to the directory. Any user may bind a name in the abstract
// socket namespace or flock() a directory it can read; a holder that could not take part in
// a run there is no other run, and a run does not wait for it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

namespace tess::posix {

struct LockHolder {
    bool Known = false;  // the credentials below were found
    pid_t Pid = 0;       // 0 when the process is not visible from here
    uid_t Uid = 0;       // the ids file access is checked with
    gid_t Gid = 0;
    std::vector<gid_t> Groups;
};

// The process that listens on the other end of a connected AF_UNIX stream socket.
LockHolder SocketPeer(int connectedFd);

// The process that holds an exclusive flock() on the file of this device and inode.
LockHolder FlockHolder(dev_t device, ino_t inode);

// Whether the holder's credentials let it create and remove files in the directory (its
// permission bits; root always may).
bool MayWriteDirectory(const LockHolder& holder, const struct stat& directory);

}  // namespace tess::posix
