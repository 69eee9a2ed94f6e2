#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/dos_lines.h"
#include "platform/files-posix.h"
#include "platform/lock_holders-posix.h"
#include "platform/names-posix.h"
#include "platform/output_writers.h"
#include "platform/run_memo-posix.h"
#include "platform/signals-posix.h"

namespace tess::posix {

namespace {

// The DOS line rules are the shared reader's; a file only supplies the bytes. A regular file
// gives less than was asked only at its end: once it has given as many bytes as it held when
// opened, and less than was asked, its end needs no read of its own. (A file that grew
// meanwhile gives more than that, and is read on as before.)
class FileReader final : public DosLineReader {
public:
    FileReader(int fd, std::string_view name, SourceLocation where, std::uint64_t size)
        : fd_(fd), name_(name), where_(where), size_(size) {}
    ~FileReader() override { close(fd_); }

private:
    std::size_t Refill(char* buffer, std::size_t capacity) override {
        if (ended_) return 0;
        for (;;) {
            const ssize_t got = read(fd_, buffer, capacity);
            if (got >= 0) {
                const auto bytes = static_cast<std::size_t>(got);
                given_ += bytes;
                ended_ = bytes > 0 && bytes < capacity && given_ == size_;
                return bytes;
            }
            if (errno != EINTR) {
                throw HostFailure(DosErrorText(errno, ErrorUse::File), "cannot read " + name_,
                                  where_);
            }
        }
    }

    int fd_;
    std::string name_;
    SourceLocation where_;
    std::uint64_t size_;  // when opened
    std::uint64_t given_ = 0;
    bool ended_ = false;
};

// The process's file-creation mask, read once (reading it means setting it).
mode_t CreationMask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

std::string Directory(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writes go out in blocks of this size.
constexpr std::size_t kWriteChunk = 64 * 1024;

// Files aside are named ".tessaron-" and six letters or digits (made by mkostemp), or
// ".tessaron-<pid>-<serial>" (a name given to an unnamed file). A run holds an exclusive
// lock on each of them for as long as it exists, so that a file whose lock is free was left
// by a run that was killed. An old library moved aside for LINK has a name of another form
// (".tessaron-old-..."), so that it is never taken for such a leftover.
constexpr char kAsidePrefix[] = ".tessaron-";

// Six letters or digits, as mkstemp would choose them.
std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No random bytes to be had: the clock and the process id tell runs apart enough
        // for names that are tried again when taken.
        unsigned long seed = static_cast<unsigned long>(time(nullptr)) * 2654435761u ^
                             static_cast<unsigned long>(getpid()) ^
                             reinterpret_cast<std::uintptr_t>(&seed);
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            b = static_cast<unsigned char>(seed >> 33);
        }
    }
    std::string suffix;
    for (const unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

bool IsAsideName(std::string_view name) {
    constexpr std::size_t prefix = sizeof kAsidePrefix - 1;
    if (name.substr(0, prefix) != kAsidePrefix) return false;
    const std::string_view rest = name.substr(prefix);
    const auto alnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (rest.size() == 6 && std::all_of(rest.begin(), rest.end(), alnum)) return true;
    const std::size_t dash = rest.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(rest.substr(0, dash)) &&
           digits(rest.substr(dash + 1));
}

// Files aside that a killed run of this user left in the directory: removed once per run
// and directory, each only after its lock has been taken (a live run holds it). A directory
// already seen under this spelling in the run is not even opened again.
void RemoveLeftAsides(const std::string& directory) {
    if (!FirstTimeInRun(directory)) return;
    const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    struct stat self;
    const bool first = fstat(dirFd, &self) == 0 && FirstTimeForDirectory(self.st_dev, self.st_ino);
    if (!first) {
        close(dirFd);
        return;
    }
    DIR* listing = fdopendir(dirFd);
    if (listing == nullptr) {
        close(dirFd);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (!IsAsideName(name)) continue;
        struct stat info;
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != EffectiveUser()) {
            continue;
        }
        const int fd =
            openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held;
        struct stat now;
        // Still the file looked at, under its name, once the lock is ours.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
            fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_ino == now.st_ino && held.st_dev == now.st_dev &&
            unlinkat(dirFd, name.c_str(), 0) == 0) {
            NoteRemoved(directory + "/" + name);
        }
        close(fd);
    }
    closedir(listing);
}

// Where an output goes: a new file beside its final name, renamed over it when complete,
// or (when the directory refuses new files) the old file itself, emptied. An old file that
// would get the very bytes it holds keeps them and only has its time stamps brought up to
// now, as a rewrite would (make then sees it rewritten): neither a new file nor the
// freeing of the old one's blocks is paid for an output that did not change.
struct OutputTarget {
    int Fd = -1;
    // Written in place: the bytes are kept until Close, which only then empties the old file
    // and writes them, so that a failure before it leaves the old file whole.
    bool InPlace = false;
    // The old file, read-only, when a regular one is at the name: the file aside is only made
    // when the bytes outgrow the buffer or turn out to differ from the old ones. Until then
    // this handle stands in for it, so that a run short of handles fails where it always did
    // (and the aside's handle, made once this one is closed, cannot be refused).
    int OldFd = -1;
    bool ReplacesFile = false;  // a regular file is at the name
    mode_t Mode = 0;
    struct stat Old {};
    std::string DosName;
    HostName Final;     // the name's host path, and its directory's listing
    std::string Aside;  // host path of the file being written; "" when written in place
    // For a name that has no file yet: the file being written has no name at all (O_TMPFILE)
    // and takes the final one when complete. Nothing of it is left anywhere if the run dies,
    // and it costs one entry of the directory, not two.
    bool Unnamed = false;
};

// Makes the file aside; false when the directory refuses it and the old file is written
// in place instead. A failure is told as the create's own, which it is.
bool MakeAsideFile(OutputTarget& target, SourceLocation where) {
    if (target.OldFd >= 0) close(target.OldFd);
    target.OldFd = -1;
    int error = 0;
    for (int tries = 0; tries < 100; ++tries) {
        std::string aside = Directory(target.Final.Path) + "/" + kAsidePrefix + "XXXXXX";
        const int fd = mkostemp(aside.data(), O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            break;
        }
        // Locked at once; should another run have taken the new file for a leftover in the
        // instant before, the name is gone and another is made.
        struct stat held;
        struct stat now;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 ||
            lstat(aside.c_str(), &now) != 0 || held.st_ino != now.st_ino ||
            held.st_dev != now.st_dev) {
            close(fd);
            continue;
        }
        target.Fd = fd;
        target.Aside = std::move(aside);
        fchmod(fd, target.Mode);
        return true;
    }
    if (error == 0) error = EEXIST;
    if ((error == EACCES || error == EPERM) && target.ReplacesFile) {
        // The directory takes no new file, but the old one may be written: in place, as
        // the one case in which a failure (of that very write) can leave it short.
        target.InPlace = true;
        return false;
    }
    throw HostFailure(DosErrorText(error, ErrorUse::File, true), "cannot create " + target.DosName,
                      where);
}

// An unnamed file takes its name through its /proc/self/fd link; where there is no /proc
// the files are made aside and renamed as for a name that has one.
bool CanLinkUnnamed() {
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
}

// The file for a name that has no file yet: unnamed where the file system makes one, else
// aside as for any other name (which then fails as the create's own).
void MakeNewFile(OutputTarget& target, SourceLocation where) {
    if (CanLinkUnnamed()) {
        const std::string directory = Directory(target.Final.Path);
        // Made with its mode, which the umask leaves as it is (the mode has its bits off
        // already); only where the directory's default ACL made another is it set. Nobody
        // can open a file without a name meanwhile.
        const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, target.Mode);
        if (fd >= 0) {
            // Without a name no other run can see it: its lock is taken only should it need
            // a name aside (LinkUnnamed), before it has one.
            target.Fd = fd;
            target.Unnamed = true;
            struct stat made;
            if (fstat(fd, &made) != 0 || (made.st_mode & 07777) != target.Mode) {
                fchmod(fd, target.Mode);
            }
            return;
        }
    }
    MakeAsideFile(target, where);
}

// A name aside for an unnamed file that found its final name taken meanwhile: linked there
// first, then renamed over whatever took the name, as a file made aside would be. Returns 0
// or the errno.
int LinkAside(const std::string& link, const std::string& directory, std::string& aside) {
    static unsigned serial = 0;
    int error = EEXIST;
    for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
        aside =
            directory + "/.tessaron-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        error = linkat(AT_FDCWD, link.c_str(), AT_FDCWD, aside.c_str(), AT_SYMLINK_FOLLOW) == 0
                    ? 0
                    : errno;
    }
    return error;
}

// Buffered output whose every write and close is checked; the failure names the caller
// that created the file.
class FileOutput {
public:
    FileOutput(OutputTarget target, SourceLocation where)
        : target_(std::move(target)), where_(where), open_(true) {}
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;
    // Not closed: the run ended early. A file written aside is dropped and one to be written
    // in place is left alone, so the old one stays whole; a transient file keeps what it got,
    // as DOS closes every handle at exit.
    ~FileOutput() {
        if (target_.OldFd >= 0) close(target_.OldFd);
        if (!open_) return;
        if (target_.Fd >= 0) {
            if (target_.Aside.empty() && !target_.Unnamed) {
                try {
                    Flush(target_.Fd);
                } catch (...) {}
            }
            close(target_.Fd);
        }
        Abandon();
    }

    void Put(std::string_view bytes) {
        if (!open_) throw HostFailure("Bad file name or number", where_);
        pending_.append(bytes);
        if (target_.InPlace || pending_.size() < kWriteChunk) return;
        if (target_.OldFd >= 0 && !MakeAside()) return;
        Flush(target_.Fd);
    }

    // Close kept the very file that stood at the name when the output was made (it held
    // these bytes already, and only its times were brought up to now).
    bool LeftAsFound() const { return leftAsFound_; }

    void Close() {
        if (!open_) return;
        open_ = false;
        if (target_.OldFd >= 0) {
            if (KeepOldFile()) return;
            MakeAside();
        }
        if (target_.InPlace) {
            WriteInPlace();
            return;
        }
        const int fd = target_.Fd;
        target_.Fd = -1;
        int error = 0;
        try {
            Flush(fd);
        } catch (...) {
            close(fd);
            Abandon();
            throw;
        }
        if (target_.Unnamed) {
            LinkUnnamed(fd);
            return;
        }
        // The lock on the file aside goes only with its last handle: it is held through the
        // rename, so that another run never takes the file for a leftover meanwhile.
        const int held = dup(fd);
        if (close(fd) != 0 && errno != EINTR) error = errno;
        if (error == 0 && !target_.Aside.empty()) {
            if (rename(target_.Aside.c_str(), target_.Final.Path.c_str()) == 0) {
                NoteCreated(target_.Final);
            } else {
                error = errno;
            }
        }
        if (held >= 0) close(held);
        if (error != 0) {
            Abandon();
            Fail(error);
        }
    }

private:
    bool MakeAside() { return MakeAsideFile(target_, where_); }

    // The complete unnamed file takes its name, and its handle is closed.
    void LinkUnnamed(int fd) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const std::string& path = target_.Final.Path;
        int error = 0;
        if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
            if (error == EEXIST) {
                // Something took the name meanwhile: replaced, as it would be from aside, and
                // locked first as every file aside is.
                flock(fd, LOCK_EX | LOCK_NB);
                std::string aside;
                error = LinkAside(link, Directory(path), aside);
                if (error == 0 && rename(aside.c_str(), path.c_str()) != 0) {
                    error = errno;
                    unlink(aside.c_str());
                }
            }
        }
        if (close(fd) != 0 && errno != EINTR && error == 0) {
            // In place, but maybe not whole: taken back, so that no partial file is left.
            error = errno;
            unlink(path.c_str());
            Fail(error);
        }
        if (error != 0) Fail(error);
        NoteCreated(target_.Final);
    }

    // The whole output is still in memory and the old file may hold the same bytes: when it
    // does (a regular file still, not a link), it stays and is only touched. Anything in the
    // way of the look is left to the usual replacement.
    bool KeepOldFile() {
        if (static_cast<std::size_t>(target_.Old.st_size) != pending_.size()) return false;
        const int fd = target_.OldFd;
        bool asFound = false;
        if (!SameBytes(fd, asFound) || futimens(fd, nullptr) != 0) return false;
        target_.OldFd = -1;
        pending_.clear();
        if (close(fd) != 0 && errno != EINTR) Fail(errno);
        leftAsFound_ = asFound;
        return true;
    }

    // asFound: the file opened is the one the look at the name found (not another put there
    // in between). Another user's file put there in between is never kept, as no other
    // user's file is.
    bool SameBytes(int fd, bool& asFound) const {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != EffectiveUser() ||
            static_cast<std::size_t>(info.st_size) != pending_.size()) {
            return false;
        }
        asFound = info.st_dev == target_.Old.st_dev && info.st_ino == target_.Old.st_ino;
        char chunk[kWriteChunk];
        std::size_t done = 0;
        for (;;) {
            // One byte more than the old file should still hold: a regular file gives less
            // than was asked only at its end, so the end needs no read of its own.
            const std::size_t want = std::min(sizeof chunk, pending_.size() - done + 1);
            const ssize_t got = read(fd, chunk, want);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            const std::size_t size = static_cast<std::size_t>(got);
            if (size > pending_.size() - done || pending_.compare(done, size, chunk, size) != 0) {
                return false;
            }
            done += size;
            if (size < want) return done == pending_.size();
        }
    }

    // The old bytes are read first: should the new ones not fit, the old ones are put back,
    // so that even here a failure leaves the file whole where the disk allows it.
    void WriteInPlace() {
        const int fd = open(target_.Final.Path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) Fail(errno);
        std::string old;
        char chunk[8192];
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0) {
                old.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                const int error = errno;
                close(fd);
                Fail(error);
            }
        }
        const auto rewrite = [&](const std::string& bytes) {
            if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return errno;
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
                if (wrote > 0) {
                    done += static_cast<std::size_t>(wrote);
                } else if (!(wrote < 0 && errno == EINTR)) {
                    return wrote == 0 ? ENOSPC : errno;
                }
            }
            return 0;
        };
        // The same bytes: not rewritten, only touched, as when the file could be replaced.
        if (old == pending_ && futimens(fd, nullptr) == 0) {
            pending_.clear();
            if (close(fd) != 0 && errno != EINTR) Fail(errno);
            return;
        }
        const int error = rewrite(pending_);
        pending_.clear();
        if (error != 0) rewrite(old);
        if (close(fd) != 0 && error == 0 && errno != EINTR) Fail(errno);
        if (error != 0) Fail(error);
    }

    [[noreturn]] void Fail(int error) {
        throw HostFailure(DosErrorText(error, ErrorUse::File), "cannot write " + target_.DosName,
                          where_);
    }

    void Abandon() {
        if (!target_.Aside.empty()) unlink(target_.Aside.c_str());
    }

    void Flush(int fd) {
        std::size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t wrote = write(fd, pending_.data() + done, pending_.size() - done);
            if (wrote > 0) {
                done += static_cast<std::size_t>(wrote);
                continue;
            }
            if (wrote < 0 && errno == EINTR) continue;
            const int error = wrote == 0 ? ENOSPC : errno;
            pending_.clear();
            Fail(error);
        }
        pending_.clear();
    }

    OutputTarget target_;
    SourceLocation where_;
    bool open_;
    bool leftAsFound_ = false;
    std::string pending_;
};

using FileTextWriter = OutputTextWriter<FileOutput>;
using FileBinaryWriter = OutputBinaryWriter<FileOutput>;

HostName MapOrThrow(std::string_view dosName, SourceLocation where, bool asGiven = false) {
    HostName name = asGiven ? MapDosNameAsGiven(dosName) : MapDosName(dosName);
    if (name.Failure != nullptr) throw HostFailure(name.Failure, where);
    return name;
}

std::string HostPathOrThrow(std::string_view dosName, SourceLocation where) {
    return MapOrThrow(dosName, where).Path;
}

// The path with its directory made absolute and free of links; as it is when the directory
// cannot be resolved. The current directory's own path is free of links already: a file
// there is placed without a look at the disk, and a relative directory is resolved from it.
std::string Absolute(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string directory = Directory(path);
    std::string absolute;
    const std::string current = directory.front() == '/' ? "" : CurrentDirectoryOnce();
    if (!current.empty() && directory == ".") {
        absolute = current;
    } else {
        if (!current.empty()) directory = (current == "/" ? "" : current) + "/" + directory;
        char resolved[PATH_MAX];
        if (realpath(directory.c_str(), resolved) == nullptr) return path;
        absolute = resolved;
    }
    if (absolute != "/") absolute += '/';
    return absolute + (slash == std::string::npos ? path : path.substr(slash + 1));
}

const char* KindOf(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "directory";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
    if (S_ISSOCK(mode)) return "socket";
    return "special file";
}

// The output file for a name: checked as the old file stands, then made aside (at once for
// a new name, so that a directory that takes none fails here; when needed over an old file).
OutputTarget CreateOutputAt(std::string_view dosName, HostName final, SourceLocation where) {
    OutputTarget target;
    target.DosName = dosName;
    target.Final = std::move(final);
    const std::string& path = target.Final.Path;
    struct stat& old = target.Old;
    // A new output is written by nobody else: no group or other write, whatever the umask.
    target.Mode = 0644 & ~CreationMask();
    // The mapping has mostly looked at the name already; only otherwise is it asked again.
    int looked = target.Final.Error;
    if (!target.Final.Looked) {
        looked = lstat(path.c_str(), &old) == 0 ? 0 : errno;
    } else if (looked == 0) {
        old = target.Final.Info;
    }
    if (looked == 0) {
        if (S_ISREG(old.st_mode)) {
            // A file the user may not write stays refused, as it would be written over in place.
            if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
                throw HostFailure(DosErrorText(errno, ErrorUse::File, true), where);
            }
            // Another user's file (planted in a shared directory, say) is never taken over:
            // its owner could change it after it was written, or keep it when left alike.
            if (old.st_uid != EffectiveUser()) {
                throw HostFailure("Permission denied",
                                  "cannot write " + std::string(dosName) +
                                      ": it is another user's file, which this run does not "
                                      "write over",
                                  where);
            }
            target.Mode = old.st_mode & 07777;
            // Non-blocking: a lease on the file must not hold the run here. A file that cannot
            // be read (write-only, or a name that changed meanwhile) is simply replaced: its
            // old bytes are not compared, it is written aside as any changed output is.
            target.ReplacesFile = true;
            target.OldFd =
                open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (target.OldFd >= 0) return target;
        } else if (!S_ISLNK(old.st_mode)) {
            throw HostFailure("Path/File access error",
                              "cannot write " + std::string(dosName) + ": it is a " +
                                  KindOf(old.st_mode) + ", not a file",
                              where);
        }
        // A symbolic link is replaced by the file, never written through.
    } else if (looked != ENOENT) {
        throw HostFailure(DosErrorText(looked, ErrorUse::File, true), where);
    }
    RemoveLeftAsides(Directory(path));
    // Made at once: a directory that takes no new file fails the create.
    if (looked == ENOENT) {
        MakeNewFile(target, where);
    } else {
        MakeAsideFile(target, where);
    }
    return target;
}

OutputTarget CreateOutput(std::string_view dosName, SourceLocation where) {
    return CreateOutputAt(dosName, MapOrThrow(dosName, where), where);
}

// Whether the look that made the identity found what FindRegularFile finds for the name: a
// regular file under the name as given; or one matched in another case (the first of the
// name's variants in byte order), where the last element is no pattern and does not end in a
// dot, since the find-first takes any regular variant of such a name and nothing more.
bool FoundAsFile(const FileIdentity& identity, bool asGiven, std::string_view dosName) {
    if (!identity.Exists || !identity.IsRegular) return false;
    if (asGiven) return true;
    const std::size_t cut = dosName.find_last_of("\\/:");
    const std::string_view last = cut == std::string_view::npos ? dosName : dosName.substr(cut + 1);
    return !last.empty() && last.back() != '.' &&
           last.find_first_of("*?") == std::string_view::npos;
}

// What a host path leads to; looked says what the mapping already learnt of it, or nullptr.
FileIdentity IdentifyPath(std::string path, const HostName* looked) {
    FileIdentity identity;
    identity.HostPath = std::move(path);
    struct stat info;
    int error = 0;
    if (looked != nullptr && looked->Looked) {
        // The mapping looked at the name already.
        error = looked->Error;
        info = looked->Info;
    } else if (lstat(identity.HostPath.c_str(), &info) != 0) {
        error = errno;
    }
    // Told by where it is (or would be), so that a relative and an absolute name of one file,
    // made yet or not, compare alike. A link is followed from the name as given: the
    // directory's path is the one the run began with, which a rename of it since has left.
    const std::string given = identity.HostPath;
    identity.HostPath = Absolute(identity.HostPath);
    if (error != 0) return identity;
    identity.IsLink = S_ISLNK(info.st_mode);
    if (identity.IsLink && stat(given.c_str(), &info) != 0) return identity;
    identity.Exists = true;
    identity.IsRegular = S_ISREG(info.st_mode);
    identity.Kind = KindOf(info.st_mode);
    identity.Links = static_cast<std::uint64_t>(info.st_nlink);
    identity.Ours = info.st_uid == EffectiveUser();
    identity.Device = static_cast<std::uint64_t>(info.st_dev);
    identity.Inode = static_cast<std::uint64_t>(info.st_ino);
    identity.Size = static_cast<std::int64_t>(info.st_size);
    identity.ModifiedNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.ChangedNs =
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return identity;
}

}  // namespace

}  // namespace tess::posix

namespace tess::host {

using namespace tess::posix;

std::unique_ptr<BinaryWriter> CreateHostBinaryFile(std::string_view hostPath,
                                                   SourceLocation where) {
    if (hostPath.empty() || hostPath.find('\0') != std::string_view::npos) {
        throw HostFailure("Bad file name", where);
    }
    HostName final;
    final.Path = hostPath;
    // A file made outside the DOS names' mapping: the listings are read again if needed.
    ForgetListings();
    return std::make_unique<FileBinaryWriter>(CreateOutputAt(hostPath, std::move(final), where),
                                              where);
}

FileIdentity IdentifyHostFile(std::string_view hostPath) {
    if (hostPath.empty()) return {};
    return IdentifyPath(std::string(hostPath), nullptr);
}

std::string CurrentDirectoryPath() { return CurrentDirectoryOnce(); }

std::unique_ptr<TextReader> OpenTextFile(std::string_view dosName, SourceLocation where) {
    // Non-blocking, so that a FIFO at the name cannot hold the run in open().
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Opened as given first: a file found so is the one the name maps to, and the look at it
    // that mapping takes is saved. Only a name not there as given is matched in another case.
    const std::string given = MapOrThrow(dosName, where, /*asGiven=*/true).Path;
    int fd = open(given.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        const std::string path = HostPathOrThrow(dosName, where);
        if (path != given) {
            fd = open(path.c_str(), kFlags);
        } else {
            errno = ENOENT;
        }
    }
    if (fd < 0) throw HostFailure(DosErrorText(errno, ErrorUse::File), where);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        throw HostFailure(DosErrorText(error, ErrorUse::File), where);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        throw HostFailure("Path/File access error",
                          "cannot open " + std::string(dosName) + ": it is a " +
                              KindOf(info.st_mode) + ", not a file",
                          where);
    }
    // O_NONBLOCK stays: it changes nothing for a regular file, and clearing it cost two calls
    // for every source read.
    try {
        return std::make_unique<FileReader>(fd, dosName, where,
                                            static_cast<std::uint64_t>(info.st_size));
    } catch (...) {
        close(fd);
        throw;
    }
}

std::string ReadFileBytes(std::string_view dosName, std::size_t limit, SourceLocation where) {
    // Opened as OpenTextFile opens: non-blocking, the name as given first, regular files only.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const std::string given = MapOrThrow(dosName, where, /*asGiven=*/true).Path;
    int fd = open(given.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        const std::string path = HostPathOrThrow(dosName, where);
        if (path != given) {
            fd = open(path.c_str(), kFlags);
        } else {
            errno = ENOENT;
        }
    }
    if (fd < 0) throw HostFailure(DosErrorText(errno, ErrorUse::File), where);
    struct Closer {
        int Fd;
        ~Closer() { close(Fd); }
    } closer{fd};
    struct stat info;
    if (fstat(fd, &info) != 0) throw HostFailure(DosErrorText(errno, ErrorUse::File), where);
    if (!S_ISREG(info.st_mode)) {
        throw HostFailure("Path/File access error",
                          "cannot open " + std::string(dosName) + ": it is a " +
                              KindOf(info.st_mode) + ", not a file",
                          where);
    }
    std::string bytes;
    bytes.resize(std::min<std::size_t>(limit, static_cast<std::size_t>(info.st_size)));
    std::size_t have = 0;
    for (;;) {
        // A file that grew since fstat is read up to the limit all the same.
        if (have == bytes.size()) {
            if (have >= limit) break;
            bytes.resize(std::min(limit, have + 64 * 1024));
        }
        const ssize_t got = read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw HostFailure(DosErrorText(errno, ErrorUse::File),
                              "cannot read " + std::string(dosName), where);
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

std::unique_ptr<TextWriter> CreateTextFile(std::string_view dosName, SourceLocation where) {
    return std::make_unique<FileTextWriter>(CreateOutput(dosName, where), where);
}

std::unique_ptr<TextWriter> CreateClaimedTextFile(
    std::string_view dosName, const std::function<void(const FileIdentity&)>& claim,
    SourceLocation where) {
    // The claim is told what IdentifyFile would tell, from the look the output then takes.
    HostName name;
    try {
        name = MapDosName(dosName);
    } catch (...) {
        claim(FileIdentity{});
        throw;
    }
    FileIdentity identity;
    if (name.Failure == nullptr) {
        const bool asGiven = name.Looked && name.Error == 0;
        // One look for both, even where the mapping took none (a name in another case):
        // what the claim is told of is what the output finds.
        if (!name.Looked) {
            name.Error = lstat(name.Path.c_str(), &name.Info) == 0 ? 0 : errno;
            name.Looked = true;
        }
        identity = IdentifyPath(name.Path, &name);
        identity.FoundAsFile = FoundAsFile(identity, asGiven, dosName);
    }
    claim(identity);
    if (name.Failure != nullptr) throw HostFailure(name.Failure, where);
    return std::make_unique<FileTextWriter>(CreateOutputAt(dosName, std::move(name), where), where);
}

std::unique_ptr<BinaryWriter> CreateBinaryFile(std::string_view dosName, SourceLocation where) {
    return std::make_unique<FileBinaryWriter>(CreateOutput(dosName, where), where);
}

std::unique_ptr<TextWriter> CreateTransientTextFile(std::string_view dosName,
                                                    SourceLocation where) {
    OutputTarget target;
    target.DosName = dosName;
    target.Final = MapOrThrow(dosName, where);
    target.Fd =
        open(target.Final.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target.Fd < 0) {
        if (errno == EEXIST) {
            throw HostFailure("Path/File access error",
                              "cannot create " + std::string(dosName) + ": it exists already",
                              where);
        }
        throw HostFailure(DosErrorText(errno, ErrorUse::File, true), where);
    }
    NoteCreated(target.Final);
    return std::make_unique<FileTextWriter>(std::move(target), where);
}

bool RemoveHostFile(std::string_view dosName) {
    const HostName name = MapDosName(dosName);
    if (name.Failure != nullptr) return false;
    if (unlink(name.Path.c_str()) != 0) return errno == ENOENT;
    NoteRemoved(name.Path);
    return true;
}

FileIdentity IdentifyFile(std::string_view dosName) {
    HostName name;
    try {
        name = MapDosName(dosName);
    } catch (...) {
        return {};
    }
    if (name.Failure != nullptr) return {};
    std::string path = std::move(name.Path);
    FileIdentity identity = IdentifyPath(std::move(path), &name);
    identity.FoundAsFile = FoundAsFile(identity, name.Looked && name.Error == 0, dosName);
    return identity;
}

void DeleteFile(std::string_view dosName, SourceLocation where) {
    const std::string path = HostPathOrThrow(dosName, where);
    if (unlink(path.c_str()) != 0) throw HostFailure(DosErrorText(errno, ErrorUse::File), where);
    NoteRemoved(path);
}

DirectoryLook LookAtDirectory(std::string_view dosName) {
    DirectoryLook look;
    const HostName name = MapDosName(dosName);
    if (name.Failure != nullptr) return look;
    const std::string directory = Directory(name.Path);
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return look;
    look.Exists = true;
    const uid_t user = EffectiveUser();
    // Its owner may always give itself the right to write; root may write anyway. A group
    // that may write counts as others unless it is the running user's own group.
    look.OthersMayWrite = (info.st_uid != user && info.st_uid != 0) ||
                          (info.st_mode & S_IWOTH) != 0 ||
                          ((info.st_mode & S_IWGRP) != 0 && info.st_gid != getegid());
    look.TakesNewFiles = faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    struct statvfs disk;
    look.Full = statvfs(directory.c_str(), &disk) == 0 && disk.f_blocks > 0 && disk.f_bavail == 0;
    return look;
}

namespace {

class PosixAsideFile final : public AsideFile {
public:
    PosixAsideFile(std::string path, std::string aside)
        : path_(std::move(path)), aside_(std::move(aside)) {}
    ~PosixAsideFile() override {
        if (aside_.empty()) return;
        // Back over whatever stands at the name now (a part of a library, say).
        if (rename(aside_.c_str(), path_.c_str()) == 0) ForgetListings();
    }
    void Drop() override {
        if (!aside_.empty()) unlink(aside_.c_str());
        aside_.clear();
    }

private:
    std::string path_;
    std::string aside_;
};

}  // namespace

std::unique_ptr<AsideFile> MoveAside(std::string_view dosName, SourceLocation where) {
    const HostName name = MapOrThrow(dosName, where);
    struct stat info;
    if (lstat(name.Path.c_str(), &info) != 0) {
        if (errno == ENOENT) return nullptr;
        throw HostFailure(DosErrorText(errno, ErrorUse::File), where);
    }
    // What LINK could not have written over (read-only, or another user's) is not put aside
    // and deleted in its place: it is refused as every other output is.
    if (S_ISREG(info.st_mode)) {
        if (faccessat(AT_FDCWD, name.Path.c_str(), W_OK, AT_EACCESS) != 0) {
            throw HostFailure(DosErrorText(errno, ErrorUse::File, true),
                              "cannot write " + std::string(dosName) +
                                  ": this run may not write it (it is read-only to it)",
                              where);
        }
        if (info.st_uid != EffectiveUser()) {
            throw HostFailure("Permission denied",
                              "cannot write " + std::string(dosName) +
                                  ": it is another user's file, which this run does not "
                                  "write over",
                              where);
        }
    }
    // The old file goes to a new name in one step, never over another file: a run killed at
    // any moment leaves it either at its name or aside, and no empty file beside it.
    const std::string base = Directory(name.Path) + "/" + kAsidePrefix + "old-";
    std::string aside;
    for (int attempt = 0;; ++attempt) {
        aside = base + RandomSuffix();
        if (renameat2(AT_FDCWD, name.Path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            break;
        const int error = errno;
        if (error == EEXIST && attempt < 100) continue;
        if (error != EINVAL && error != ENOSYS) {
            throw HostFailure(DosErrorText(error, ErrorUse::File), where);
        }
        // A file system without that kind of rename: the aside name is taken first by a
        // file of the run's own, which the old one then replaces.
        aside = base + "XXXXXX";
        const int fd = mkostemp(aside.data(), O_CLOEXEC);
        if (fd < 0) throw HostFailure(DosErrorText(errno, ErrorUse::File, true), where);
        close(fd);
        if (rename(name.Path.c_str(), aside.c_str()) != 0) {
            const int failed = errno;
            unlink(aside.c_str());
            throw HostFailure(DosErrorText(failed, ErrorUse::File), where);
        }
        break;
    }
    NoteRemoved(name.Path);
    return std::make_unique<PosixAsideFile>(name.Path, std::move(aside));
}

// --- the runs' lock ------------------------------------------------------------------------

namespace {

// Each directory is held twice over, and the kernel drops both when the process ends however
// it ends, so no lock file is ever left behind: by a name in the abstract socket namespace made
// of the directory's device and inode numbers (taken by every run, whether or not it may read
// the directory: a drop directory of mode 1733 can be written but not opened), and by flock()
// on the directory itself where it can be opened (which also holds across network
// namespaces). Directories are taken in the order of their device and inode numbers, the same
// for every run, so that two runs never wait for each other crosswise.
//
// Any user can bind such a name or flock() a directory it may read; only a holder that could
// itself write to the directory makes a run wait. The name's holder listens on it, so that a
// waiter learns its credentials from the connection (SO_PEERCRED); the directory lock's owner
// is found in /proc/locks. A holder that cannot write there, or that tells nothing of itself,
// is passed over: the run goes on with the other lock.
class DirectoryRunLock final : public RunLock {
public:
    struct Directory {
        int Fd;  // -1 when the directory cannot be opened
        struct stat Info;
        int Socket = -1;
        int Peer = -1;       // connected to the name's holder while the run waits for it
        bool Named = false;  // the name is held, or passed over
        bool Held = false;
    };

    explicit DirectoryRunLock(std::vector<Directory> directories)
        : directories_(std::move(directories)) {}
    ~DirectoryRunLock() override {
        for (const Directory& directory : directories_) {
            if (directory.Fd >= 0) close(directory.Fd);
            if (directory.Socket >= 0) close(directory.Socket);
            if (directory.Peer >= 0) close(directory.Peer);
        }
    }

    bool Acquire(int waitMs) override {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (Directory& directory : directories_) {
            while (!directory.Held) {
                const int taken = Take(directory);
                if (taken > 0) break;
                if (taken < 0) continue;  // interrupted: try again at once
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const long long spent =
                    (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
                if (spent >= waitMs) return false;
                if (PosixInterrupted()) return false;
                // Neither kind of lock wakes a waiter; short naps, cut by the Break pipe. A byte
                // there without a signal behind it would cut every nap: it goes.
                pollfd wake{PosixWakeFd(), POLLIN, 0};
                const long long left = waitMs - spent;
                if (poll(&wake, PosixWakeFd() >= 0 ? 1 : 0,
                         static_cast<int>(left < 50 ? left : 50)) > 0 &&
                    !PosixInterrupted()) {
                    PosixDrainWakePipe();
                }
            }
        }
        return true;
    }

    int HolderProcess() const override { return holder_; }

private:
    // 1 when the directory is now held, 0 when another run holds it, -1 to try again.
    int Take(Directory& directory) {
        if (!directory.Named) {
            const int named = TakeName(directory);
            if (named <= 0) return named;
        }
        if (directory.Fd >= 0 && flock(directory.Fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) return -1;
            if (errno == EWOULDBLOCK) {
                const posix::LockHolder holder =
                    posix::FlockHolder(directory.Info.st_dev, directory.Info.st_ino);
                if (posix::MayWriteDirectory(holder, directory.Info)) {
                    holder_ = holder.Pid;
                    return 0;
                }
                // Locked by one who may not write here: the name alone serializes.
            }
            // A file system without locks: the name alone serializes.
        }
        directory.Held = true;
        return 1;
    }

    // The name of the directory: 1 when it is held or passed over, 0 when a run that may
    // write to the directory holds it, -1 to try again.
    int TakeName(Directory& directory) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "tessaron-run-" + std::to_string(directory.Info.st_dev) + "-" +
                                 std::to_string(directory.Info.st_ino);
        std::memcpy(address.sun_path + 1, name.data(), name.size());  // [0] NUL: abstract
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const auto* at = reinterpret_cast<const sockaddr*>(&address);
        // A holder binds before it listens: a name that refuses a connection is looked at a
        // few times more before it counts as no run's.
        for (int look = 0; look < 20; ++look) {
            if (directory.Socket < 0) {
                directory.Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (directory.Socket < 0) break;  // no socket of that kind: the directory lock
            }
            if (bind(directory.Socket, at, length) == 0) {
                // Waiters learn who holds it by connecting; none is ever accepted.
                listen(directory.Socket, SOMAXCONN);
                if (directory.Peer >= 0) close(directory.Peer);
                directory.Peer = -1;
                directory.Named = true;
                return 1;
            }
            if (errno == EINTR) return -1;
            if (errno != EADDRINUSE) break;  // the directory lock alone serializes
            // One connection for the whole wait: each look need not take another place in
            // the holder's queue. Closed once the holder has gone.
            if (directory.Peer >= 0) {
                pollfd gone{directory.Peer, POLLIN, 0};
                if (poll(&gone, 1, 0) != 0) {
                    close(directory.Peer);
                    directory.Peer = -1;
                }
            }
            if (directory.Peer < 0) {
                directory.Peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (directory.Peer >= 0 && connect(directory.Peer, at, length) != 0) {
                    const int error = errno;
                    close(directory.Peer);
                    directory.Peer = -1;
                    if (error == EINTR) return -1;
                    if (error == ECONNREFUSED) {
                        const timespec pause{0, 1000000};
                        nanosleep(&pause, nullptr);
                        continue;
                    }
                    break;  // its queue is full, or it cannot be reached: it tells nothing
                }
            }
            if (directory.Peer < 0) break;
            const posix::LockHolder holder = posix::SocketPeer(directory.Peer);
            if (posix::MayWriteDirectory(holder, directory.Info)) {
                holder_ = holder.Pid;
                return 0;
            }
            break;
        }
        // Held by one who may not write here, or one that tells nothing of itself.
        if (directory.Peer >= 0) close(directory.Peer);
        directory.Peer = -1;
        directory.Named = true;
        return 1;
    }

    std::vector<Directory> directories_;
    int holder_ = 0;  // the process id of the run last waited for, 0 when not known
};

}  // namespace

std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count) {
    std::vector<DirectoryRunLock::Directory> directories;
    for (int i = 0; i < count; ++i) {
        const FileIdentity file = IdentifyFile(dosNames[i]);
        if (file.HostPath.empty()) continue;
        const std::size_t slash = file.HostPath.find_last_of('/');
        const std::string directory = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : file.HostPath.substr(0, slash);
        // A directory that cannot be opened (one that may be written but not read) is still
        // locked by its name; one that cannot even be looked at cannot be written either.
        struct stat info;
        if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool seen = std::any_of(directories.begin(), directories.end(), [&](const auto& d) {
            return d.Info.st_dev == info.st_dev && d.Info.st_ino == info.st_ino;
        });
        if (seen) {
            if (fd >= 0) close(fd);
            continue;
        }
        directories.push_back({fd, info});
    }
    std::sort(directories.begin(), directories.end(), [](const auto& a, const auto& b) {
        return a.Info.st_dev != b.Info.st_dev ? a.Info.st_dev < b.Info.st_dev
                                              : a.Info.st_ino < b.Info.st_ino;
    });
    return std::make_unique<DirectoryRunLock>(std::move(directories));
}

}  // namespace tess::host
