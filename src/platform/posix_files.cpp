#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <string>

#include "platform/posix_names.h"

namespace tess::posix {

namespace {

// 64 KiB reads: few calls, and a buffer that stays in the cache while it is scanned (larger
// chunks measured slower, not faster).
constexpr std::size_t kChunk = 64 * 1024;

// The bytes that stop the scan for the end of a line: NUL, LF, CR, Ctrl-Z.
struct LineStops {
    bool Stop[256] = {};
    LineStops() { Stop[0] = Stop[10] = Stop[13] = Stop[26] = true; }
};
const LineStops kLineStops;

// The first stop byte in [from, limit), or limit. Sixteen bytes at a time where SSE2 is
// there (every x86-64), since this scan is most of the reading time.
const char* FindLineStop(const char* from, const char* limit) {
#if defined(__SSE2__)
    const __m128i nul = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i eof = _mm_set1_epi8(26);
    while (limit - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, lf)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, eof)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
        from += 16;
    }
#endif
    while (from < limit && !kLineStops.Stop[static_cast<unsigned char>(*from)]) ++from;
    return from;
}

class FileReader final : public TextReader {
public:
    FileReader(int fd, SourceLocation where)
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
        ReadLineInto(line);
        return line;
    }

    void ReadLineInto(std::string& line) override {
        line.clear();
        if (ended_ || !Fill()) return;
        const char* start = buffer_.get() + next_;
        const char* limit = buffer_.get() + filled_;
        const char* stop = FindLineStop(start, limit);
        line.assign(start, stop);
        next_ = static_cast<std::size_t>(stop - buffer_.get());
        // The usual line lies whole in the buffer and holds no NUL: done with one copy.
        while (stop == limit || *stop == '\0') {
            if (stop < limit) ++next_;  // a NUL is dropped
            if (!Fill()) return;
            start = buffer_.get() + next_;
            limit = buffer_.get() + filled_;
            stop = FindLineStop(start, limit);
            line.append(start, stop);
            next_ = static_cast<std::size_t>(stop - buffer_.get());
        }
        if (*stop == 26) {
            ended_ = true;  // the text ends here, whatever follows
        } else {
            ++next_;
            // The LF right after a CR belongs to its line end.
            if (*stop == '\r' && Fill() && buffer_[next_] == '\n') ++next_;
        }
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
    SourceLocation where_;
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
    FileOutput(int fd, SourceLocation where) : fd_(fd), where_(where) {}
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
    SourceLocation where_;
    std::string pending_;
};

class FileTextWriter final : public TextWriter {
public:
    FileTextWriter(int fd, SourceLocation where) : output_(fd, where) {}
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
    FileBinaryWriter(int fd, SourceLocation where) : output_(fd, where) {}
    void Write(std::string_view bytes) override { output_.Put(bytes); }
    void Close() override { output_.Close(); }

private:
    FileOutput output_;
};

std::string HostPathOrThrow(std::string_view dosName, SourceLocation where) {
    HostName name = MapDosName(dosName);
    if (name.Failure != nullptr) throw HostFailure(name.Failure, where);
    return std::move(name.Path);
}

int CreateOrThrow(std::string_view dosName, int flags, SourceLocation where) {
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

std::unique_ptr<TextReader> OpenTextFile(std::string_view dosName, SourceLocation where) {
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

std::unique_ptr<TextWriter> CreateTextFile(std::string_view dosName, SourceLocation where) {
    const int fd = CreateOrThrow(dosName, O_TRUNC, where);
    try {
        return std::make_unique<FileTextWriter>(fd, where);
    } catch (...) {
        close(fd);
        throw;
    }
}

std::unique_ptr<BinaryWriter> CreateBinaryFile(std::string_view dosName,
                                               SourceLocation where) {
    // No O_TRUNC: the caller deletes an old file first, as on DOS.
    const int fd = CreateOrThrow(dosName, 0, where);
    try {
        return std::make_unique<FileBinaryWriter>(fd, where);
    } catch (...) {
        close(fd);
        throw;
    }
}

void DeleteFile(std::string_view dosName, SourceLocation where) {
    const std::string path = HostPathOrThrow(dosName, where);
    if (unlink(path.c_str()) != 0) throw HostFailure(DosErrorText(errno), where);
}

}  // namespace tess::posix
