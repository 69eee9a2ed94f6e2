// The host's files, declared once for every host: files-posix.cpp or files-win32.cpp, as the
// build picks, implements them (with the DOS line reader, the CR LF and raw writers, outputs
// written aside and put in place, transient files, identities, the runs' lock, and the DOS
// texts of the host's errors). The host's Platform (host.cpp) hands its file calls to these.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

// <windows.h> makes DeleteFile a macro for DeleteFileA/W, which would rename the function
// below in whichever file includes both; the Win32 call is spelt DeleteFileA there.
#ifdef DeleteFile
#undef DeleteFile
#endif

namespace tess::host {

// Find-first over regular files (symbolic links followed); never throws.
bool FindRegularFile(std::string_view dosName);
std::unique_ptr<TextReader> OpenTextFile(std::string_view dosName, SourceLocation where);
std::string ReadFileBytes(std::string_view dosName, std::size_t limit, SourceLocation where);
std::unique_ptr<TextWriter> CreateTextFile(std::string_view dosName, SourceLocation where);
std::unique_ptr<BinaryWriter> CreateBinaryFile(std::string_view dosName, SourceLocation where);
std::unique_ptr<TextWriter> CreateTransientTextFile(std::string_view dosName, SourceLocation where);
void DeleteFile(std::string_view dosName, SourceLocation where);
bool RemoveHostFile(std::string_view dosName);
FileIdentity IdentifyFile(std::string_view dosName);
std::unique_ptr<BinaryWriter> CreateHostBinaryFile(std::string_view hostPath, SourceLocation where);
FileIdentity IdentifyHostFile(std::string_view hostPath);
std::string CurrentDirectoryPath();
DirectoryLook LookAtDirectory(std::string_view dosName);
std::unique_ptr<AsideFile> MoveAside(std::string_view dosName, SourceLocation where);
// The runs' lock on the directories that hold these files (see Platform::LockDirectories).
std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count);

}  // namespace tess::host
