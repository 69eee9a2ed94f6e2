#include "platform/lock_holders-posix.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifndef SO_PEERGROUPS
#define SO_PEERGROUPS 59
#endif

namespace tess::posix {

namespace {

// A file of /proc whole (they are small and have no size to stat), read with plain calls:
// the C++ streams would bring their locale machinery into the tool's start-up.
std::string ProcFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return text;
}

// The text's lines, each split at runs of blanks and tabs.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) end = text.size();
        std::vector<std::string_view> fields;
        const std::string_view line = text.substr(0, end);
        for (std::size_t at = 0; at < line.size();) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            std::size_t stop = at;
            while (stop < line.size() && line[stop] != ' ' && line[stop] != '\t') ++stop;
            if (stop > at) fields.push_back(line.substr(at, stop - at));
            at = stop;
        }
        if (!each(fields)) return;
        text.remove_prefix(end == text.size() ? end : end + 1);
    }
}

// A decimal number that is the whole field.
bool Number(std::string_view field, unsigned long& value) {
    if (field.empty() || field.size() > 19) return false;
    value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return true;
}

// The ids of a process from /proc/<pid>/status: the file-system ids (the fourth of each
// line), which are the ones its file access is checked with, and its groups.
LockHolder ProcessCredentials(pid_t pid) {
    LockHolder holder;
    bool uid = false;
    bool gid = false;
    bool groups = false;
    ForEachLine(ProcFile("/proc/" + std::to_string(pid) + "/status"),
                [&](const std::vector<std::string_view>& fields) {
                    if (fields.empty()) return true;
                    unsigned long id = 0;
                    if ((fields[0] == "Uid:" || fields[0] == "Gid:") && fields.size() >= 5 &&
                        Number(fields[4], id)) {
                        if (fields[0] == "Uid:") {
                            holder.Uid = static_cast<uid_t>(id);
                            uid = true;
                        } else {
                            holder.Gid = static_cast<gid_t>(id);
                            gid = true;
                        }
                    } else if (fields[0] == "Groups:") {
                        for (std::size_t i = 1; i < fields.size() && Number(fields[i], id); ++i) {
                            holder.Groups.push_back(static_cast<gid_t>(id));
                        }
                        groups = true;
                    }
                    return true;
                });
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
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    long holder = -1;
    ForEachLine(ProcFile("/proc/locks"), [&](const std::vector<std::string_view>& fields) {
        // number, kind, advisory, access, pid, file
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[3] != "WRITE") return true;
        unsigned long pid = 0;
        if (!Number(fields[4], pid) || fields[5] != wanted) return true;
        holder = static_cast<long>(pid);
        return false;
    });
    // A holder that is not visible from here (another PID namespace, or a process that has
    // ended and left the lock to a child) tells nothing.
    if (holder > 0) return ProcessCredentials(static_cast<pid_t>(holder));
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
