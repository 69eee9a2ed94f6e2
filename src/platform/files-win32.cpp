#include <windows.h>
// after <windows.h>, which it needs
#include <sddl.h>

#include "platform/files-win32.h"
#include "platform/host_files.h"
#include "platform/signals-win32.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_lines.h"
#include "platform/names-win32.h"
#include "platform/output_writers.h"

// Not in every SDK's headers (mingw-w64's lack it).
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace tess::win32 {

namespace {

struct Win32Error {
    DWORD Code;
    const char* Text;
    bool ForFiles;     // the text a file operation gives
    bool ForCommands;  // the text the start of a command gives
};

// Codes left out take the use's default below. A file another program holds open without
// sharing it is QuickBASIC's "Permission denied", as on DOS with SHARE loaded.
const Win32Error kWin32Errors[] = {
    {ERROR_PATH_NOT_FOUND, "Path not found", true, true},
    {ERROR_INVALID_DRIVE, "Path not found", true, true},
    {ERROR_BAD_NETPATH, "Path not found", true, true},
    {ERROR_BAD_NET_NAME, "Path not found", true, true},
    {ERROR_DIRECTORY, "Path not found", true, true},
    {ERROR_CANT_RESOLVE_FILENAME, "Path not found", true, false},  // a loop of links
    {ERROR_ACCESS_DENIED, "Permission denied", true, true},
    {ERROR_SHARING_VIOLATION, "Permission denied", true, true},
    {ERROR_LOCK_VIOLATION, "Permission denied", true, true},
    {ERROR_WRITE_PROTECT, "Permission denied", true, true},
    {ERROR_PRIVILEGE_NOT_HELD, "Permission denied", true, true},
    {ERROR_DELETE_PENDING, "Permission denied", true, false},
    {ERROR_DISK_FULL, "Disk full", true, true},
    {ERROR_HANDLE_DISK_FULL, "Disk full", true, true},
    {ERROR_DISK_QUOTA_EXCEEDED, "Disk full", true, true},
    {ERROR_FILE_TOO_LARGE, "Disk full", true, false},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files", true, true},
    {ERROR_INVALID_NAME, "Bad file name", true, true},
    {ERROR_BAD_PATHNAME, "Bad file name", true, true},
    {ERROR_FILENAME_EXCED_RANGE, "Bad file name", true, true},
    {ERROR_INVALID_PARAMETER, "Bad file name", true, true},
    {ERROR_NO_UNICODE_TRANSLATION, "Bad file name", true, false},
    {ERROR_NOT_READY, "Disk not ready", true, false},
    {ERROR_DEV_NOT_EXIST, "Disk not ready", true, false},
    {ERROR_CRC, "Device I/O error", true, true},
    {ERROR_SECTOR_NOT_FOUND, "Device I/O error", true, true},
    {ERROR_READ_FAULT, "Device I/O error", true, true},
    {ERROR_WRITE_FAULT, "Device I/O error", true, true},
    {ERROR_GEN_FAILURE, "Device I/O error", true, true},
    {ERROR_IO_DEVICE, "Device I/O error", true, true},
    {ERROR_NOT_ENOUGH_MEMORY, "Out of memory", true, true},
    {ERROR_OUTOFMEMORY, "Out of memory", true, true},
};

[[noreturn]] void Fail(DWORD error, SourceLocation where, bool creating = false) {
    throw HostFailure(Win32ErrorText(error, ErrorUse::File, creating), where);
}

[[noreturn]] void Fail(DWORD error, const std::string& detail, SourceLocation where) {
    throw HostFailure(Win32ErrorText(error, ErrorUse::File), detail, where);
}

HostName MapOrThrow(std::string_view dosName, SourceLocation where) {
    HostName name = MapDosName(dosName);
    if (name.Failure != nullptr) throw HostFailure(name.Failure, where);
    return name;
}

std::string Directory(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsLinkTag(DWORD tag) {
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

std::int64_t Nanoseconds(LARGE_INTEGER time) {
    // 100 ns steps since 1601, as nanoseconds since 1970: only compared, never shown.
    return (time.QuadPart - 116444736000000000LL) * 100;
}

// wine shows a Unix symbolic link as the file it leads to: no reparse point, and a handle
// opened at the link's name, FILE_FLAG_OPEN_REPARSE_POINT or not, is the target's. Deleting
// the name (DeleteFile, or a handle's delete-on-close) deletes the target and leaves the link,
// and so does its ReplaceFile; a rename over the name replaces the link itself. On Windows a
// link is a reparse point, and a handle opened with that flag is the link.
bool LinksSeenThrough() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// The host's name for an open handle ("" when it has none to give).
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (size == 0) return {};
        if (size < path.size()) {
            path.resize(size);
            return path;
        }
        path.resize(size);  // the size needed, with its NUL
    }
}

// Whether a file opened at a host path is not the entry of that name but what a Unix link
// there leads to (under wine only). wine names a handle by the file's resolved Unix path: the
// entry itself is at its directory's resolved path under the entry's own name, as the
// directory lists it (its long name, its case). When that cannot be told, it counts as a
// link, which is only ever replaced or removed by a rename, never written through or deleted
// by its name.
bool SeenThroughLink(HANDLE file, const std::string& path) {
    if (!LinksSeenThrough()) return false;
    const std::wstring final = FinalPath(file);
    WIN32_FIND_DATAW listed;
    const HANDLE search = FindFirstFileW(WidePath(path).c_str(), &listed);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);
    const std::size_t slash = path.find_last_of('\\');
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const HANDLE directory =
        CreateFileW(WidePath(parent).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return true;
    std::wstring expected = FinalPath(directory);
    CloseHandle(directory);
    if (final.empty() || expected.empty()) return true;
    if (expected.back() != L'\\') expected += L'\\';
    expected += listed.cFileName;
    return CompareStringOrdinal(final.data(), static_cast<int>(final.size()), expected.data(),
                                static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
}

// What is at a host path, the last element not followed when it is a link.
struct Entry {
    DWORD Error = 0;  // 0: something is there
    bool IsLink = false;
    bool SeenThrough = false;  // a Unix link under wine, which shows what it leads to
    bool IsDirectory = false;
    const char* Kind = "";  // "" for a regular file
    DWORD Attributes = 0;
};

Entry LookAt(const std::string& path) {
    Entry entry;
    if (const char* kind = DeviceKind(path)) {
        entry.Kind = kind;
        return entry;
    }
    const HANDLE file =
        CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        entry.Error = GetLastError();
        return entry;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        entry.Attributes = tag.FileAttributes;
        entry.IsLink =
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(tag.ReparseTag);
        entry.IsDirectory = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    const DWORD type = GetFileType(file);
    // A Unix link to a directory stays the directory it shows: wine can remove such a link
    // only by removing the directory.
    if (!entry.IsLink && !entry.IsDirectory && type == FILE_TYPE_DISK) {
        entry.SeenThrough = SeenThroughLink(file, path);
        entry.IsLink = entry.SeenThrough;
    }
    CloseHandle(file);
    if (entry.IsDirectory) {
        entry.Kind = "directory";
    } else if (type == FILE_TYPE_CHAR) {
        entry.Kind = "device";
    } else if (type == FILE_TYPE_PIPE) {
        entry.Kind = "FIFO";
    }
    return entry;
}

// How the old file is opened: a link put at its name meanwhile is not followed; a reparse
// point of another kind (a file kept in the cloud, a deduplicated one) is opened through its
// file system's filter, which alone gives its bytes.
DWORD OldFileFlags(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
}

// A new file of the run's own beside a name, under a name no one else uses: CREATE_NEW, never
// through a link that someone put there meanwhile. INVALID_HANDLE_VALUE, with the error of
// the last try, when the directory takes none.
HANDLE NewAsideFile(const std::string& directory, DWORD access, std::string& path) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, "\\.tessaron-%lx-%x-%lx", GetCurrentProcessId(), ++counter,
                      GetTickCount());
        std::string aside = directory + leaf;
        const HANDLE file =
            CreateFileW(WidePath(aside).c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            path = std::move(aside);
            return file;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Whether an open file goes when its last handle closes; its name stays meanwhile.
BOOL SetDeleteOnClose(HANDLE file, bool gone) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(gone)};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Deletes an open file when its handle closes. Its name goes at once where the host can
// (POSIX semantics, as DeleteFile has them on Windows 10 and later), so that a scanner that
// still holds the file cannot keep the next run from the name.
BOOL DeleteOnClose(HANDLE file) {
    // FileDispositionInfoEx and its flags (Windows 10 1607), which the headers give only to
    // builds for that Windows: the call fails on an older one, which gets the plain delete.
    const auto dispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    DWORD now = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE | ..._POSIX_SEMANTICS
    if (SetFileInformationByHandle(file, dispositionEx, &now, sizeof now)) return TRUE;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return FALSE;
    return SetDeleteOnClose(file, true);
}

// A Unix link under wine goes only by a rename over its name, which replaces the link
// itself: a new empty file of the run's is renamed over it and then deleted through its own
// handle, by which it is known under the new name.
BOOL RemoveSeenThroughLink(const std::string& path) {
    std::string aside;
    const HANDLE file = NewAsideFile(Directory(path), DELETE, aside);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    const std::wstring name = WidePath(path);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), rename->FileName);
    const BOOL renamed =
        SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
    const DWORD error = renamed ? 0 : GetLastError();
    // Gone either way: under the name, or still aside.
    const BOOL deleted = DeleteOnClose(file);
    const DWORD deleteError = deleted ? 0 : GetLastError();
    CloseHandle(file);
    SetLastError(error != 0 ? error : deleteError);
    return renamed && deleted;
}

// Removes the entry at a host path itself, a file or a link (a link to a directory too),
// never what a link leads to; a directory is not removed. The entry is opened and deleted
// through that very handle, so that nothing put at the name meanwhile goes instead.
BOOL RemoveEntry(const std::string& path) {
    const HANDLE entry =
        CreateFileW(WidePath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return FALSE;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    DWORD error = 0;
    if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag)) {
        error = GetLastError();
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        error = ERROR_ACCESS_DENIED;  // as DeleteFile says of a directory
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
               SeenThroughLink(entry, path)) {
        CloseHandle(entry);
        return RemoveSeenThroughLink(path);
    } else if (!DeleteOnClose(entry)) {
        error = GetLastError();
    }
    CloseHandle(entry);
    SetLastError(error);
    return error == 0;
}

}  // namespace

// Readable and writable by the user the run is, and by no one else: the rights name the
// user's own account, since wine maps only that one onto a file's Unix mode (rights for OWNER
// RIGHTS would leave it mode 0000, read-only, never to be replaced or removed). Made once and
// kept for the process's lifetime; null when the account cannot be read.
void* OwnerOnlyDescriptor() {
    static void* const made = []() -> void* {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
        alignas(TOKEN_USER) unsigned char user[256];
        DWORD size = 0;
        char* sid = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
            ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid)) {
            const std::string rules = "D:P(A;;FA;;;" + std::string(sid) + ")";
            if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
                    rules.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
                descriptor = nullptr;
            }
            LocalFree(sid);
        }
        CloseHandle(token);
        return descriptor;
    }();
    return made;
}

namespace {

// Transient files are owner-only. NULL when the account cannot be read, and the file then
// gets its directory's rights.
SECURITY_ATTRIBUTES* OwnerOnly() {
    static SECURITY_ATTRIBUTES attributes{sizeof attributes, OwnerOnlyDescriptor(), FALSE};
    return attributes.lpSecurityDescriptor != nullptr ? &attributes : nullptr;
}

// The DOS line rules are the shared reader's; a file only supplies the bytes.
class FileReader final : public DosLineReader {
public:
    FileReader(HANDLE file, std::string_view name, SourceLocation where)
        : file_(file), name_(name), where_(where) {}
    ~FileReader() override { CloseHandle(file_); }

private:
    std::size_t Refill(char* buffer, std::size_t capacity) override {
        DWORD got = 0;
        if (!ReadFile(file_, buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
            Fail(error, "cannot read " + name_, where_);
        }
        return got;
    }

    HANDLE file_;
    std::string name_;
    SourceLocation where_;
};

// Writes go out in blocks of this size.
constexpr std::size_t kWriteChunk = 64 * 1024;

// How long the replacing of an old file waits out another program's look at it.
constexpr ULONGLONG kReplaceWaitMs = 2000;

// Where an output goes: a new file beside its final name, moved over it when complete, or
// (when the directory refuses new files) the old file itself, rewritten at Close. An old
// file that would get the very bytes it holds keeps them and only has its time stamps
// brought up to now, as a rewrite would.
struct OutputTarget {
    HANDLE File = INVALID_HANDLE_VALUE;  // the file aside, or a transient file
    bool InPlace = false;
    bool ReplacesFile = false;     // a regular file is at the name
    bool ReplacesDirLink = false;  // a link to a directory (a junction) is at the name
    DWORD OldAttributes = 0;
    std::int64_t OldSize = 0;
    std::string DosName;
    std::string Final;  // host path of the name, in the old file's own spelling
    std::string Aside;  // host path of the file being written; "" when written in place
};

// wine's ReplaceFile deletes what a Unix link at the name leads to and leaves the link: there
// a move does the replacing, as for a link on Windows.
bool ReplaceFileIsSafe() { return !LinksSeenThrough(); }

// Makes the file aside; false when the directory refuses it and the old file is written
// in place instead. A failure is told as the create's own, which it is.
bool MakeAsideFile(OutputTarget& target, SourceLocation where) {
    const HANDLE file = NewAsideFile(Directory(target.Final), GENERIC_WRITE | DELETE, target.Aside);
    if (file != INVALID_HANDLE_VALUE) {
        // Gone with its handle until it is complete: a run ended outright (TerminateProcess)
        // leaves nothing aside either.
        SetDeleteOnClose(file, true);
        target.File = file;
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && target.ReplacesFile) {
        // The directory takes no new file, but the old one may be written: in place, as
        // the one case in which a failure (of that very write) can leave it short.
        target.InPlace = true;
        return false;
    }
    if (error == ERROR_FILE_EXISTS) {
        throw HostFailure("Path/File access error", "cannot create " + target.DosName, where);
    }
    throw HostFailure(Win32ErrorText(error, ErrorUse::File, true),
                      "cannot create " + target.DosName, where);
}

void Touch(HANDLE file) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(file, nullptr, &now, &now);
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
        if (!open_) return;
        if (target_.File != INVALID_HANDLE_VALUE) {
            if (target_.Aside.empty()) {
                try {
                    Flush(target_.File);
                } catch (...) {}
            }
            CloseHandle(target_.File);
        }
        Abandon();
    }

    void Put(std::string_view bytes) {
        if (!open_) throw HostFailure("Bad file name or number", where_);
        pending_.append(bytes);
        if (target_.InPlace || pending_.size() < kWriteChunk) return;
        if (target_.File == INVALID_HANDLE_VALUE && !MakeAsideFile(target_, where_)) return;
        Flush(target_.File);
    }

    void Close() {
        if (!open_) return;
        open_ = false;
        if (target_.File == INVALID_HANDLE_VALUE && !target_.InPlace) {
            // Still all in memory, over an old file: kept when it holds these very bytes.
            if (KeepOldFile()) return;
            MakeAsideFile(target_, where_);
        }
        if (target_.InPlace) {
            WriteInPlace();
            return;
        }
        const HANDLE file = target_.File;
        target_.File = INVALID_HANDLE_VALUE;
        try {
            Flush(file);
        } catch (...) {
            CloseHandle(file);
            Abandon();
            throw;
        }
        // The file aside is kept from here on, to take the name.
        DWORD error = 0;
        if (!target_.Aside.empty() && !SetDeleteOnClose(file, false)) error = GetLastError();
        if (!CloseHandle(file) && error == 0) error = GetLastError();
        if (error == 0 && !target_.Aside.empty()) error = PutInPlaceWaiting();
        if (error != 0) {
            Abandon();
            FailWrite(error);
        }
    }

private:
    // The aside replaces whatever is at the name. A regular file is replaced by ReplaceFile,
    // which gives the new file the old one's name, attributes, access rights and creation
    // time; a link is replaced itself by a move, never followed (ReplaceFile would delete what
    // it leads to). Where ReplaceFile cannot, a move does, and the old attributes are put back.
    // The host replaces no file that is open, not even one open for all to share, and
    // another run looks at the name (its check of the old file, its comparison of the bytes)
    // for a moment: the replacing is tried again for a while rather than failing at once, as
    // a rename on Linux never fails for a reader.
    DWORD PutInPlaceWaiting() {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            const DWORD error = PutInPlace();
            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
                GetTickCount64() - start >= kReplaceWaitMs) {
                return error;
            }
            Sleep(20);
        }
    }

    DWORD PutInPlace() {
        const std::wstring aside = WidePath(target_.Aside);
        const std::wstring final = WidePath(target_.Final);
        if (target_.ReplacesFile && ReplaceFileIsSafe() &&
            ReplaceFileW(final.c_str(), aside.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                         nullptr)) {
            return 0;
        }
        if (target_.ReplacesDirLink) {
            if (!RemoveDirectoryW(final.c_str())) return GetLastError();
            target_.ReplacesDirLink = false;  // gone, should the move be tried again
        }
        if (!MoveFileExW(aside.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return GetLastError();
        }
        if (target_.ReplacesFile) {
            const DWORD kept =
                target_.OldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
            if (kept != 0) SetFileAttributesW(final.c_str(), kept | FILE_ATTRIBUTE_ARCHIVE);
        }
        return 0;
    }

    // A Unix link put at the name since it was looked at is not opened (under wine, where it
    // would be its target): the old file is then neither kept nor written in place.
    HANDLE OpenOld(DWORD access) const {
        const HANDLE file =
            CreateFileW(WidePath(target_.Final).c_str(), access,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, OldFileFlags(target_.OldAttributes), nullptr);
        if (file != INVALID_HANDLE_VALUE && SeenThroughLink(file, target_.Final)) {
            CloseHandle(file);
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return file;
    }

    // Whether the open file holds exactly the pending bytes (and is a regular file still).
    bool SameBytes(HANDLE file) const {
        LARGE_INTEGER size;
        if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) ||
            static_cast<std::uint64_t>(size.QuadPart) != pending_.size()) {
            return false;
        }
        std::string chunk(kWriteChunk, '\0');
        std::size_t done = 0;
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
                return false;
            }
            if (got == 0) return done == pending_.size();
            if (got > pending_.size() - done || pending_.compare(done, got, chunk, 0, got) != 0) {
                return false;
            }
            done += got;
        }
    }

    // Anything in the way of the look is left to the usual replacement.
    bool KeepOldFile() {
        if (!target_.ReplacesFile ||
            static_cast<std::uint64_t>(target_.OldSize) != pending_.size()) {
            return false;
        }
        const HANDLE old = OpenOld(GENERIC_READ | FILE_WRITE_ATTRIBUTES);
        if (old == INVALID_HANDLE_VALUE) return false;
        const bool same = SameBytes(old);
        if (same) Touch(old);
        CloseHandle(old);
        if (same) pending_.clear();
        return same;
    }

    // The old bytes are read first: should the new ones not fit, the old ones are put back,
    // so that even here a failure leaves the file whole where the disk allows it.
    void WriteInPlace() {
        const HANDLE file = OpenOld(GENERIC_READ | GENERIC_WRITE);
        if (file == INVALID_HANDLE_VALUE) FailWrite(GetLastError());
        std::string old;
        std::string chunk(8192, '\0');
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
                const DWORD error = GetLastError();
                CloseHandle(file);
                FailWrite(error);
            }
            if (got == 0) break;
            old.append(chunk, 0, got);
        }
        if (old == pending_) {
            Touch(file);
            pending_.clear();
            CloseHandle(file);
            return;
        }
        const auto rewrite = [&](const std::string& bytes) -> DWORD {
            LARGE_INTEGER start{};
            if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
                return GetLastError();
            }
            return WriteAll(file, bytes);
        };
        const DWORD error = rewrite(pending_);
        pending_.clear();
        if (error != 0) rewrite(old);
        CloseHandle(file);
        if (error != 0) FailWrite(error);
    }

    static DWORD WriteAll(HANDLE file, const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const DWORD size =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            DWORD wrote = 0;
            if (!WriteFile(file, bytes.data() + done, size, &wrote, nullptr)) return GetLastError();
            if (wrote == 0) return ERROR_DISK_FULL;
            done += wrote;
        }
        return 0;
    }

    [[noreturn]] void FailWrite(DWORD error) {
        Fail(error, "cannot write " + target_.DosName, where_);
    }

    void Abandon() {
        if (!target_.Aside.empty()) RemoveEntry(target_.Aside);
    }

    void Flush(HANDLE file) {
        const DWORD error = WriteAll(file, pending_);
        pending_.clear();
        if (error != 0) FailWrite(error);
    }

    OutputTarget target_;
    SourceLocation where_;
    bool open_;
    std::string pending_;
};

using FileTextWriter = OutputTextWriter<FileOutput>;
using FileBinaryWriter = OutputBinaryWriter<FileOutput>;

[[noreturn]] void NotAFile(const char* doing, std::string_view dosName, const char* kind,
                           SourceLocation where) {
    throw HostFailure(
        "Path/File access error",
        std::string(doing) + std::string(dosName) + ": it is a " + kind + ", not a file", where);
}

// The old entry's own spelling, so that a file replaced under another case keeps its name.
std::string ExistingSpelling(const std::string& path) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstEntry(path, found);
    if (search == INVALID_HANDLE_VALUE) return path;
    FindClose(search);
    return Directory(path) + "\\" + found.cFileName;
}

// The output file for a name: checked as the old entry stands, then made aside (at once for
// a new name, so that a directory that takes none fails here; at Close over an old file).
OutputTarget CreateOutputAt(std::string_view dosName, std::string final, SourceLocation where) {
    OutputTarget target;
    target.DosName = dosName;
    target.Final = std::move(final);
    const Entry old = LookAt(target.Final);
    if (old.Error == 0) {
        if (*old.Kind == '\0' || old.IsLink) target.Final = ExistingSpelling(target.Final);
        if (old.IsLink) {
            // Replaced by the file, never written through.
            target.ReplacesDirLink = old.IsDirectory;
        } else if (*old.Kind != '\0') {
            NotAFile("cannot write ", dosName, old.Kind, where);
        } else {
            // A file the user may not write, or one that another program holds open without
            // letting it be written or replaced, is refused now rather than after the work.
            if ((old.Attributes & FILE_ATTRIBUTE_READONLY) != 0) {
                Fail(ERROR_ACCESS_DENIED, where, true);
            }
            const HANDLE probe =
                CreateFileW(WidePath(target.Final).c_str(), GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, OldFileFlags(old.Attributes), nullptr);
            if (probe == INVALID_HANDLE_VALUE) Fail(GetLastError(), where, true);
            LARGE_INTEGER size{};
            GetFileSizeEx(probe, &size);
            CloseHandle(probe);
            target.ReplacesFile = true;
            target.OldAttributes = old.Attributes;
            target.OldSize = size.QuadPart;
            return target;
        }
    } else if (old.Error != ERROR_FILE_NOT_FOUND) {
        Fail(old.Error, where, true);
    }
    MakeAsideFile(target, where);
    return target;
}

// Runs' lock: one named mutex per directory, and a note of the directories this process
// holds (a mutex is its owner thread's again for the asking).
struct LockKey {
    DWORD Volume = 0;
    std::uint64_t Index = 0;
    bool operator<(const LockKey& other) const {
        return Volume != other.Volume ? Volume < other.Volume : Index < other.Index;
    }
    bool operator==(const LockKey& other) const {
        return Volume == other.Volume && Index == other.Index;
    }
};

std::mutex gHeldGuard;
std::set<LockKey>& HeldHere() {
    static std::set<LockKey> held;
    return held;
}

bool Interrupted() { return Win32Interrupted(); }

// A named mutex per directory: the kernel gives it up when its process ends however it ends
// (the next waiter takes it as abandoned), so no lock file is ever left behind, and a waiter
// wakes the moment it is given up. LockFileEx is no choice: it locks byte ranges of a file's
// data, which a directory handle has none of. The names live in the session's
// Local\ namespace: the runs that share a TMP directory are one user's, in one session; runs of
// other sessions (a service, a second logon) or on another machine sharing the directory are
// not kept apart. Directories are taken in the order of their volume serial and file index,
// the same for every run, so two runs never wait for each other crosswise.
class DirectoryRunLock final : public RunLock {
public:
    struct Directory {
        LockKey Key;
        HANDLE Mutex = nullptr;
        bool Held = false;
    };

    explicit DirectoryRunLock(std::vector<Directory> directories)
        : directories_(std::move(directories)) {}
    ~DirectoryRunLock() override {
        for (Directory& directory : directories_) {
            if (directory.Held) {
                if (directory.Mutex != nullptr) ReleaseMutex(directory.Mutex);
                const std::lock_guard<std::mutex> guard(gHeldGuard);
                HeldHere().erase(directory.Key);
            }
            if (directory.Mutex != nullptr) CloseHandle(directory.Mutex);
        }
    }

    bool Acquire(int waitMs) override {
        const ULONGLONG start = GetTickCount64();
        for (Directory& directory : directories_) {
            while (!directory.Held) {
                if (Take(directory, 0)) break;
                const ULONGLONG spent = GetTickCount64() - start;
                if (spent >= static_cast<ULONGLONG>(waitMs < 0 ? 0 : waitMs)) return false;
                if (Interrupted()) return false;
                const ULONGLONG left = static_cast<ULONGLONG>(waitMs) - spent;
                Take(directory, static_cast<DWORD>(left < 50 ? left : 50));
            }
        }
        return true;
    }

private:
    // Takes the directory within waitMs (woken early by the Break); true once it is held.
    static bool Take(Directory& directory, DWORD waitMs) {
        bool busyHere;
        {
            const std::lock_guard<std::mutex> guard(gHeldGuard);
            busyHere = HeldHere().count(directory.Key) != 0;
        }
        if (busyHere) {
            // Held by this process (its thread could take the mutex again): only a nap.
            if (waitMs > 0) WaitOn(nullptr, waitMs);
            return false;
        }
        if (directory.Mutex == nullptr) {
            char name[80];
            std::snprintf(name, sizeof name, "Local\\tessaron-run-%08lx-%016llx",
                          static_cast<unsigned long>(directory.Key.Volume),
                          static_cast<unsigned long long>(directory.Key.Index));
            directory.Mutex = CreateMutexA(nullptr, FALSE, name);
            if (directory.Mutex == nullptr) {
                // Made by a run that keeps it from us (another account): busy while it lasts.
                if (GetLastError() == ERROR_ACCESS_DENIED) {
                    if (waitMs > 0) WaitOn(nullptr, waitMs);
                    return false;
                }
                // No named objects to be had: nothing else can keep runs apart here.
                return Hold(directory);
            }
        }
        const DWORD result = WaitOn(directory.Mutex, waitMs);
        if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED_0) return false;
        return Hold(directory);
    }

    static bool Hold(Directory& directory) {
        const std::lock_guard<std::mutex> guard(gHeldGuard);
        if (!HeldHere().insert(directory.Key).second) {
            // Another lock of this thread took it meanwhile: give the extra count back.
            if (directory.Mutex != nullptr) ReleaseMutex(directory.Mutex);
            return false;
        }
        directory.Held = true;
        return true;
    }

    // WAIT_OBJECT_0 when the mutex is ours; anything else when the time ran out or the
    // Break woke the wait.
    static DWORD WaitOn(HANDLE mutex, DWORD waitMs) {
        HANDLE handles[2];
        DWORD count = 0;
        if (mutex != nullptr) handles[count++] = mutex;
        if (HANDLE wake = static_cast<HANDLE>(Win32WakeEvent())) handles[count++] = wake;
        if (count == 0) {
            Sleep(waitMs);
            return WAIT_TIMEOUT;
        }
        return WaitForMultipleObjects(count, handles, FALSE, waitMs);
    }

    std::vector<Directory> directories_;
};

}  // namespace

const char* Win32ErrorText(unsigned long error, ErrorUse use, bool creating) {
    if (error == ERROR_FILE_NOT_FOUND) return creating ? "Path not found" : "File not found";
    for (const Win32Error& row : kWin32Errors) {
        if (row.Code == error && (use == ErrorUse::File ? row.ForFiles : row.ForCommands)) {
            return row.Text;
        }
    }
    return use == ErrorUse::File ? "Device I/O error" : "Path/File access error";
}

}  // namespace tess::win32

namespace tess::host {

using namespace tess::win32;

std::unique_ptr<TextReader> OpenTextFile(std::string_view dosName, SourceLocation where) {
    const std::string path = MapOrThrow(dosName, where).Path;
    // Told by its spelling, a device or pipe is refused before anything can wait on it.
    if (const char* kind = DeviceKind(path)) NotAFile("cannot open ", dosName, kind, where);
    const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory cannot be opened as a file: said as the POSIX host says it.
        const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            NotAFile("cannot open ", dosName, "directory", where);
        }
        Fail(error, where);
    }
    // Anything but a disk file (a console, NUL, a pipe reached some other way) is refused
    // before a byte is read from it.
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(file);
        NotAFile("cannot open ", dosName, type == FILE_TYPE_PIPE ? "FIFO" : "device", where);
    }
    try {
        return std::make_unique<FileReader>(file, dosName, where);
    } catch (...) {
        CloseHandle(file);
        throw;
    }
}

OutputTarget CreateOutput(std::string_view dosName, SourceLocation where) {
    return CreateOutputAt(dosName, MapOrThrow(dosName, where).Path, where);
}

std::unique_ptr<BinaryWriter> CreateHostBinaryFile(std::string_view hostPath,
                                                   SourceLocation where) {
    if (hostPath.empty() || hostPath.find('\0') != std::string_view::npos) {
        throw HostFailure("Bad file name", where);
    }
    return std::make_unique<FileBinaryWriter>(
        CreateOutputAt(hostPath, std::string(hostPath), where), where);
}

std::string CurrentDirectoryPath() {
    const DWORD size = GetCurrentDirectoryA(0, nullptr);
    if (size == 0) return "";
    std::string path(size, '\0');
    const DWORD got = GetCurrentDirectoryA(size, path.data());
    if (got == 0 || got >= size) return "";
    path.resize(got);
    return path;
}

std::string ReadFileBytes(std::string_view dosName, std::size_t limit, SourceLocation where) {
    // Opened as OpenTextFile opens: disk files only.
    const std::string path = MapOrThrow(dosName, where).Path;
    if (const char* kind = DeviceKind(path)) NotAFile("cannot open ", dosName, kind, where);
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            NotAFile("cannot open ", dosName, "directory", where);
        }
        Fail(error, where);
    }
    struct Closer {
        HANDLE File;
        ~Closer() { CloseHandle(File); }
    } closer{file};
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        NotAFile("cannot open ", dosName, type == FILE_TYPE_PIPE ? "FIFO" : "device", where);
    }
    std::string bytes;
    std::size_t have = 0;
    while (have < limit) {
        bytes.resize(std::min(limit, have + 64 * 1024));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + have, static_cast<DWORD>(bytes.size() - have), &got,
                      nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            Fail(error, "cannot read " + std::string(dosName), where);
        }
        if (got == 0) break;
        have += got;
    }
    bytes.resize(have);
    return bytes;
}

std::unique_ptr<TextWriter> CreateTextFile(std::string_view dosName, SourceLocation where) {
    return std::make_unique<FileTextWriter>(CreateOutput(dosName, where), where);
}

std::unique_ptr<BinaryWriter> CreateBinaryFile(std::string_view dosName, SourceLocation where) {
    return std::make_unique<FileBinaryWriter>(CreateOutput(dosName, where), where);
}

std::unique_ptr<TextWriter> CreateTransientTextFile(std::string_view dosName,
                                                    SourceLocation where) {
    OutputTarget target;
    target.DosName = dosName;
    target.Final = MapOrThrow(dosName, where).Path;
    if (const char* kind = DeviceKind(target.Final))
        NotAFile("cannot create ", dosName, kind, where);
    // CREATE_NEW takes no existing entry, a link among them (the link itself is never
    // followed); shared so that LINK can read it while the run still holds it.
    target.File =
        CreateFileW(WidePath(target.Final).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OwnerOnly(), CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (target.File == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            throw HostFailure("Path/File access error",
                              "cannot create " + std::string(dosName) + ": it exists already",
                              where);
        }
        Fail(error, where, true);
    }
    return std::make_unique<FileTextWriter>(std::move(target), where);
}

void DeleteFile(std::string_view dosName, SourceLocation where) {
    const std::string path = MapOrThrow(dosName, where).Path;
    if (const char* kind = DeviceKind(path)) NotAFile("cannot delete ", dosName, kind, where);
    if (!RemoveEntry(path)) Fail(GetLastError(), where);
}

bool RemoveHostFile(std::string_view dosName) {
    const HostName name = MapDosName(dosName);
    if (name.Failure != nullptr || DeviceKind(name.Path) != nullptr) return false;
    if (RemoveEntry(name.Path)) {
        // Another program that holds the file (letting it be deleted) keeps its name until
        // it lets go, where the name cannot go at once: the name is not free yet.
        return GetFileAttributesW(WidePath(name.Path).c_str()) == INVALID_FILE_ATTRIBUTES &&
               GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

FileIdentity IdentifyFile(std::string_view dosName) {
    HostName name;
    try {
        name = MapDosName(dosName);
    } catch (...) {
        return {};
    }
    if (name.Failure != nullptr) return {};
    return IdentifyHostFile(name.Path);
}

FileIdentity IdentifyHostFile(std::string_view hostPath) {
    FileIdentity identity;
    if (hostPath.empty()) return identity;
    identity.HostPath = std::string(hostPath);
    const Entry entry = LookAt(identity.HostPath);
    if (DeviceKind(identity.HostPath) != nullptr) {
        // A device is there as long as its name is; it is never opened to look.
        identity.Exists = true;
        identity.Kind = entry.Kind;
        return identity;
    }
    if (entry.Error != 0) return identity;
    identity.IsLink = entry.IsLink;
    // Through a link to what it leads to; a dangling link leads to nothing.
    const HANDLE file = CreateFileW(WidePath(identity.HostPath).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic{};
    const DWORD type = GetFileType(file);
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    const bool times = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
    CloseHandle(file);
    if (!known && type == FILE_TYPE_DISK) return identity;
    identity.Exists = true;
    if (type == FILE_TYPE_CHAR) {
        identity.Kind = "device";
        return identity;
    }
    if (type == FILE_TYPE_PIPE) {
        identity.Kind = "FIFO";
        return identity;
    }
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    identity.IsRegular = !directory;
    identity.Kind = directory ? "directory" : "";
    // The volume and the file's index on it are what device and inode are on POSIX.
    identity.Device = info.dwVolumeSerialNumber;
    identity.Inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.Size = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    identity.Links = info.nNumberOfLinks;
    if (times) {
        identity.ModifiedNs = Nanoseconds(basic.LastWriteTime);
        identity.ChangedNs = Nanoseconds(basic.ChangeTime);
    } else {
        LARGE_INTEGER written;
        written.LowPart = info.ftLastWriteTime.dwLowDateTime;
        written.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
        identity.ModifiedNs = identity.ChangedNs = Nanoseconds(written);
    }
    return identity;
}

DirectoryLook LookAtDirectory(std::string_view dosName) {
    DirectoryLook look;
    const HostName name = MapDosName(dosName);
    if (name.Failure != nullptr) return look;
    const std::string directory = Directory(name.Path);
    const DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return look;
    }
    look.Exists = true;
    // Who else may write it is told by its ACL, which is not read here.
    ULARGE_INTEGER available;
    look.Full =
        GetDiskFreeSpaceExA((directory + "\\").c_str(), &available, nullptr, nullptr) != 0 &&
        available.QuadPart == 0;
    return look;
}

namespace {

class Win32AsideFile final : public AsideFile {
public:
    Win32AsideFile(std::string path, std::string aside)
        : path_(std::move(path)), aside_(std::move(aside)) {}
    ~Win32AsideFile() override {
        if (!aside_.empty()) MoveFileExA(aside_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    void Drop() override {
        if (!aside_.empty()) DeleteFileA(aside_.c_str());
        aside_.clear();
    }

private:
    std::string path_;
    std::string aside_;
};

}  // namespace

std::unique_ptr<AsideFile> MoveAside(std::string_view dosName, SourceLocation where) {
    const HostName name = MapOrThrow(dosName, where);
    if (GetFileAttributesA(name.Path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return nullptr;
        Fail(error, "", where);
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, "\\.tessaron-old-%lx-%x", GetCurrentProcessId(),
                      ++counter);
        std::string aside = Directory(name.Path) + leaf;
        // Without MOVEFILE_REPLACE_EXISTING: a name someone else took is not taken over.
        if (MoveFileExA(name.Path.c_str(), aside.c_str(), 0) != 0) {
            return std::make_unique<Win32AsideFile>(name.Path, std::move(aside));
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) Fail(error, "", where);
    }
    Fail(ERROR_FILE_EXISTS, "", where);
}

std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count) {
    std::vector<DirectoryRunLock::Directory> directories;
    for (int i = 0; i < count; ++i) {
        const FileIdentity file = IdentifyFile(dosNames[i]);
        if (file.HostPath.empty() || DeviceKind(file.HostPath) != nullptr) continue;
        const std::string directory = Directory(file.HostPath) + "\\";
        const HANDLE handle =
            CreateFileW(WidePath(directory).c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // A directory that cannot even be looked at cannot be written either.
        if (handle == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info;
        const bool known = GetFileInformationByHandle(handle, &info) != 0 &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        CloseHandle(handle);
        if (!known) continue;
        LockKey key;
        key.Volume = info.dwVolumeSerialNumber;
        key.Index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        const bool seen = std::any_of(directories.begin(), directories.end(),
                                      [&](const auto& d) { return d.Key == key; });
        if (!seen) directories.push_back({key});
    }
    std::sort(directories.begin(), directories.end(),
              [](const auto& a, const auto& b) { return a.Key < b.Key; });
    return std::make_unique<DirectoryRunLock>(std::move(directories));
}

}  // namespace tess::host
