// Files on a POSIX host: the DOS line reader, the CR LF and raw writers (outputs written
// aside and renamed into place), transient files, deleting, identities, and the DOS texts of
// host errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tess::posix {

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

}  // namespace tess::posix
