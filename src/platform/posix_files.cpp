#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix_names.h"

namespace tess::posix {

namespace {

// Large reads keep the line reader near the speed of cat on big sources.
constexpr std::size_t kChunk = 256 * 1024;

// The bytes that stop the scan for the end of a line: NUL, LF, CR, Ctrl-Z.
struct LineStops {
    bool Stop[256] = {};
    LineStops() { Stop[0] = Stop[10] = Stop[13] = Stop[26] = true; }
};
const LineStops kLineStops;

class FileReader final : public TextReader {
public:
    FileReader(int fd, std::source_location where)
        : fd_(fd), where_(where), buffer_(new char[kChunk]) {}
    ~FileReader() override { close(fd_); }

    bool AtEnd() override {
        if (ended_) return true;
        if (!Fill()) return true;
        if (buffer_[next_] == 26) ended_ = true;
        return ended_;
    }

    std::string ReadLine() override {
        std::string line;
        if (ended_) return line;
        while (Fill()) {
            const char* start = buffer_.get() + next_;
            const char* stop = start;
            const char* const limit = buffer_.get() + filled_;
            while (stop < limit && !kLineStops.Stop[static_cast<unsigned char>(*stop)]) ++stop;
            line.append(start, stop);
            next_ = static_cast<std::size_t>(stop - buffer_.get());
            if (stop == limit) continue;
            switch (*stop) {
                case '\0':
                    ++next_;
                    break;
                case 26:
                    ended_ = true;  // the text ends here, whatever follows
                    return line;
                case '\n':
                    ++next_;
                    return line;
                default:  // CR, and the LF right after it belongs to the line end
                    ++next_;
                    if (Fill() && buffer_[next_] == '\n') ++next_;
                    return line;
            }
        }
        return line;
    }

private:
    // True when at least one unread byte is in the buffer.
    bool Fill() {
        if (next_ < filled_) return true;
        if (endOfFile_) return false;
        for (;;) {
            const ssize_t got = read(fd_, buffer_.get(), kChunk);
            if (got > 0) {
                next_ = 0;
                filled_ = static_cast<std::size_t>(got);
                return true;
            }
            if (got == 0) {
                endOfFile_ = true;
                return false;
            }
            if (errno != EINTR) throw HostFailure(DosErrorText(errno), where_);
        }
    }

    int fd_;
    std::source_location where_;
    std::unique_ptr<char[]> buffer_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    bool endOfFile_ = false;
    bool ended_ = false;  // byte 26 seen
};

// Buffered output whose every write and close is checked; the failure names the caller
// that created the file.
class FileOutput {
public:
    FileOutput(int fd, std::source_location where) : fd_(fd), where_(where) {}
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;
    // A run that ends through Terminate leaves its files to the end of the process; their
    // data still reaches the disk, as DOS closes every handle at exit.
    ~FileOutput() {
        if (fd_ < 0) return;
        try {
            Flush();
        } catch (...) {
        }
        close(fd_);
    }

    void Put(std::string_view bytes) {
        if (fd_ < 0) throw HostFailure("Bad file name or number", where_);
        pending_.append(bytes);
        if (pending_.size() >= kChunk) Flush();
    }

    void Close() {
        if (fd_ < 0) return;
        const int fd = fd_;
        try {
            Flush();
        } catch (...) {
            fd_ = -1;
            close(fd);
            throw;
        }
        fd_ = -1;
        if (close(fd) != 0 && errno != EINTR) throw HostFailure(DosErrorText(errno), where_);
    }

private:
    void Flush() {
        std::size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t wrote = write(fd_, pending_.data() + done, pending_.size() - done);
            if (wrote > 0) {
                done += static_cast<std::size_t>(wrote);
                continue;
            }
            if (wrote < 0 && errno == EINTR) continue;
            const int error = wrote == 0 ? ENOSPC : errno;
            pending_.clear();
            throw HostFailure(DosErrorText(error), where_);
        }
        pending_.clear();
    }

    int fd_;
    std::source_location where_;
    std::string pending_;
};

class FileTextWriter final : public TextWriter {
public:
    FileTextWriter(int fd, std::source_location where) : output_(fd, where) {}
    void Write(std::string_view text) override { output_.Put(text); }
    void WriteLine(std::string_view text) override {
        output_.Put(text);
        output_.Put("\r\n");
    }
    void Close() override { output_.Close(); }

private:
    FileOutput output_;
};

class FileBinaryWriter final : public BinaryWriter {
public:
    FileBinaryWriter(int fd, std::source_location where) : output_(fd, where) {}
    void Write(std::string_view bytes) override { output_.Put(bytes); }
    void Close() override { output_.Close(); }

private:
    FileOutput output_;
};

std::string HostPathOrThrow(std::string_view dosName, std::source_location where) {
    HostName name = MapDosName(dosName);
    if (name.Failure != nullptr) throw HostFailure(name.Failure, where);
    return std::move(name.Path);
}

int CreateOrThrow(std::string_view dosName, int flags, std::source_location where) {
    const std::string path = HostPathOrThrow(dosName, where);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) throw HostFailure(DosErrorText(errno, true), where);
    return fd;
}

}  // namespace

const char* DosErrorText(int error, bool creating) {
    switch (error) {
        case ENOENT:
            return creating ? "Path not found" : "File not found";
        case ENOTDIR:
        case ELOOP:
            return "Path not found";
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
        case EBUSY:
            return "Permission denied";
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "Disk full";
        case EMFILE:
        case ENFILE:
            return "Too many files";
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ:
            return "Bad file name";
        case EISDIR:
            return "Path/File access error";
        case ENXIO:
        case ENODEV:
#ifdef ENOMEDIUM
        case ENOMEDIUM:
#endif
            return "Disk not ready";
        case ENOMEM:
            return "Out of memory";
        default:
            return "Device I/O error";
    }
}

std::unique_ptr<TextReader> OpenTextFile(std::string_view dosName, std::source_location where) {
    const std::string path = HostPathOrThrow(dosName, where);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw HostFailure(DosErrorText(errno), where);
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        throw HostFailure("Path/File access error", where);
    }
    try {
        return std::make_unique<FileReader>(fd, where);
    } catch (...) {
        close(fd);
        throw;
    }
}

std::unique_ptr<TextWriter> CreateTextFile(std::string_view dosName, std::source_location where) {
    const int fd = CreateOrThrow(dosName, O_TRUNC, where);
    try {
        return std::make_unique<FileTextWriter>(fd, where);
    } catch (...) {
        close(fd);
        throw;
    }
}

std::unique_ptr<BinaryWriter> CreateBinaryFile(std::string_view dosName,
                                               std::source_location where) {
    // No O_TRUNC: the caller deletes an old file first, as on DOS.
    const int fd = CreateOrThrow(dosName, 0, where);
    try {
        return std::make_unique<FileBinaryWriter>(fd, where);
    } catch (...) {
        close(fd);
        throw;
    }
}

void DeleteFile(std::string_view dosName, std::source_location where) {
    const std::string path = HostPathOrThrow(dosName, where);
    if (unlink(path.c_str()) != 0) throw HostFailure(DosErrorText(errno), where);
}

}  // namespace tess::posix
