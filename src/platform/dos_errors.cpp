#include "platform/dos_errors.h"

#include <cerrno>

namespace tess {

namespace {

struct DosError {
    int Error;
    const char* Text;
    bool ForFiles;     // the text a file operation gives
    bool ForCommands;  // the text the start of a command gives
};

// Codes left out take the use's default below.
const DosError kDosErrors[] = {
    {ENOTDIR, "Path not found", true, true},
    {ELOOP, "Path not found", true, false},
    {EACCES, "Permission denied", true, true},
    {EPERM, "Permission denied", true, true},
    {EROFS, "Permission denied", true, true},
    {ETXTBSY, "Permission denied", true, false},
    {EBUSY, "Permission denied", true, false},
    {ENOSPC, "Disk full", true, true},
#ifdef EDQUOT  // not in every C library (mingw-w64 has none)
    {EDQUOT, "Disk full", true, true},
#endif
    {EFBIG, "Disk full", true, false},
    {EMFILE, "Too many files", true, true},
    {ENFILE, "Too many files", true, true},
    {ENAMETOOLONG, "Bad file name", true, true},
    {EINVAL, "Bad file name", true, true},
    {EILSEQ, "Bad file name", true, false},
    {EISDIR, "Path/File access error", true, true},
    {ENXIO, "Disk not ready", true, false},
    {ENODEV, "Disk not ready", true, false},
#ifdef ENOMEDIUM
    {ENOMEDIUM, "Disk not ready", true, false},
#endif
    {EIO, "Device I/O error", true, true},
    {ENOMEM, "Out of memory", true, true},
    {EAGAIN, "Out of memory", false, true},  // fork() without room for another process
};

}  // namespace

const char* DosErrorText(int error, ErrorUse use, bool creating) {
    if (error == ENOENT) return creating ? "Path not found" : "File not found";
    for (const DosError& row : kDosErrors) {
        if (row.Error == error && (use == ErrorUse::File ? row.ForFiles : row.ForCommands)) {
            return row.Text;
        }
    }
    return use == ErrorUse::File ? "Device I/O error" : "Path/File access error";
}

}  // namespace tess
