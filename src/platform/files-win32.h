// Files on a Windows host: the DOS line reader, the CR LF and raw writers (outputs written
// aside and moved into place), transient files, deleting, identities, the runs' lock, and
// the DOS texts of Win32 errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/platform.h"

// <windows.h> makes DeleteFile a macro for DeleteFileA/W, which would rename the function
// below in whichever file includes both; the Win32 call is spelt DeleteFileA here.
#ifdef DeleteFile
#undef DeleteFile
#endif

namespace tess::win32 {

std::unique_ptr<TextReader> OpenTextFile(std::string_view dosName, SourceLocation where);
std::string ReadFileBytes(std::string_view dosName, std::size_t limit, SourceLocation where);
std::unique_ptr<TextWriter> CreateTextFile(std::string_view dosName, SourceLocation where);
std::unique_ptr<BinaryWriter> CreateBinaryFile(std::string_view dosName, SourceLocation where);
std::unique_ptr<TextWriter> CreateTransientTextFile(std::string_view dosName, SourceLocation where);
void DeleteFile(std::string_view dosName, SourceLocation where);
bool RemoveHostFile(std::string_view dosName);
FileIdentity IdentifyFile(std::string_view dosName);
DirectoryLook LookAtDirectory(std::string_view dosName);
std::unique_ptr<AsideFile> MoveAside(std::string_view dosName, SourceLocation where);
std::unique_ptr<RunLock> LockHostDirectories(const std::string* dosNames, int count);

// What cuts a wait for the runs' lock short, told by the console host: `interrupted` says
// whether a Break or a request to end has come; `wake` (an event handle, or null) is set when
// one comes, so that the wait ends at once rather than at its next look.
void SetLockWaitInterrupt(bool (*interrupted)(), void* wake);

// The security descriptor of a file only the user the run is may read and write (a
// PSECURITY_DESCRIPTOR), made once; null when the account cannot be read.
void* OwnerOnlyDescriptor();

// The DOS text of a Win32 error code (GetLastError) for this use, as DosErrorText does for
// errno values.
const char* Win32ErrorText(unsigned long error, ErrorUse use, bool creating = false);

}  // namespace tess::win32
