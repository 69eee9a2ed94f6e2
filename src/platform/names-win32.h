// DOS file names on a Windows host: drive letters, "\" separators and case-insensitive
// names are the host's own, so a name is handed over nearly as it is.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tess::win32 {

// A host path (ANSI code page) as the wide file functions take it, under the \\?\ prefix
// once it is too long for a plain one: the ANSI functions stop at MAX_PATH (260 characters),
// which a project a few directories deep reaches. Shorter paths go as they are.
std::wstring WidePath(const std::string& hostPath);

// FindFirstFile and FindNextFile over WidePath, the entries' names in the ANSI code page.
HANDLE FindFirstEntry(const std::string& hostPath, WIN32_FIND_DATAA& entry);
bool FindNextEntry(HANDLE search, WIN32_FIND_DATAA& entry);

// A DOS name as the host path the file functions take. When the name cannot be a host
// name, Failure holds the DOS text and Path is empty.
struct HostName {
    std::string Path;
    const char* Failure = nullptr;
};

// The full host path: "/" counts as "", the current directory (of the name's drive) and
// "." and ".." are resolved as the host resolves them. A drive the host lacks is "Path not
// found"; a NUL byte, a ":" past the drive (an NTFS stream) or a byte the ANSI code page
// cannot carry both ways is "Bad file name". Case is left to the host, which ignores it.
HostName MapDosName(std::string_view dosName);

// "FIFO" or "device" for a host path in the device namespace ("\\.\NUL", "\\.\pipe\X",
// "\\.\COM1"; the reserved DOS device names come back from MapDosName in it), else nullptr.
// Such a name is told from its spelling alone, never opened: opening a pipe connects to its
// server, and reading a console waits for a key.
const char* DeviceKind(const std::string& hostPath);

}  // namespace tess::win32
