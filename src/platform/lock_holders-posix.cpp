#include "platform/lock_holders-posix.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#ifndef SO_PEERGROUPS
#define SO_PEERGROUPS 59
#endif

namespace tess::posix {

namespace {

// The ids of a process from /proc/<pid>/status: the file-system ids (the fourth of each
// line), which are the ones its file access is checked with, and its groups.
LockHolder ProcessCredentials(pid_t pid) {
    LockHolder holder;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool uid = false;
    bool gid = false;
    bool groups = false;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        unsigned long id[4] = {};
        if (key == "Uid:" && fields >> id[0] >> id[1] >> id[2] >> id[3]) {
            holder.Uid = static_cast<uid_t>(id[3]);
            uid = true;
        } else if (key == "Gid:" && fields >> id[0] >> id[1] >> id[2] >> id[3]) {
            holder.Gid = static_cast<gid_t>(id[3]);
            gid = true;
        } else if (key == "Groups:") {
            unsigned long group;
            while (fields >> group) holder.Groups.push_back(static_cast<gid_t>(group));
            groups = true;
        }
    }
    holder.Known = uid && gid && groups;
    holder.Pid = holder.Known ? pid : 0;
    return holder;
}

}  // namespace

LockHolder SocketPeer(int connectedFd) {
    LockHolder holder;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(connectedFd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        length != sizeof peer) {
        return holder;
    }
    holder.Pid = peer.pid;
    holder.Uid = peer.uid;
    holder.Gid = peer.gid;
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(connectedFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            break;
        }
        if (errno != ERANGE || size <= groups.size() * sizeof(gid_t)) {
            // A kernel without the option: the groups of the process, while it is visible.
            if (peer.pid <= 0) return holder;
            const LockHolder process = ProcessCredentials(peer.pid);
            if (!process.Known) return holder;
            groups = process.Groups;
            break;
        }
        groups.resize(size / sizeof(gid_t));
    }
    holder.Groups = groups;
    holder.Known = true;
    return holder;
}

LockHolder FlockHolder(dev_t device, ino_t inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:56789 0 EOF"; a waiter's line has "->" after the
    // number. The device is major:minor in hexadecimal.
    std::ifstream locks("/proc/locks");
    std::string line;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string advisory;
        std::string access;
        long pid = 0;
        std::string file;
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;
        if (!(fields >> advisory >> access >> pid >> file) || access != "WRITE") continue;
        if (file != wanted) continue;
        // A holder that is not visible from here (another PID namespace, or a process that
        // has ended and left the lock to a child) tells nothing.
        return pid > 0 ? ProcessCredentials(static_cast<pid_t>(pid)) : LockHolder{};
    }
    return {};
}

bool MayWriteDirectory(const LockHolder& holder, const struct stat& directory) {
    if (!holder.Known) return false;
    if (holder.Uid == 0) return true;
    mode_t needed = S_IWOTH | S_IXOTH;
    if (holder.Uid == directory.st_uid) {
        needed = S_IWUSR | S_IXUSR;
    } else if (holder.Gid == directory.st_gid ||
               std::find(holder.Groups.begin(), holder.Groups.end(), directory.st_gid) !=
                   holder.Groups.end()) {
        needed = S_IWGRP | S_IXGRP;
    }
    return (directory.st_mode & needed) == needed;
}

}  // namespace tess::posix
