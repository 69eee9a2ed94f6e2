// Files on a POSIX host: the DOS line reader, the CR LF and raw writers (outputs written
// aside and renamed into place), transient files, deleting, identities, and the DOS texts of
// host errors.
#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace tess::posix {

// The DOS text of a host error (errno). While creating, a missing entry on the way is a
// missing directory ("Path not found"); otherwise it is the file ("File not found").
const char* DosErrorText(int error, bool creating = false);

std::unique_ptr<TextReader> OpenTextFile(std::string_view dosName, SourceLocation where);
std::unique_ptr<TextWriter> CreateTextFile(std::string_view dosName, SourceLocation where);
std::unique_ptr<BinaryWriter> CreateBinaryFile(std::string_view dosName,
                                               SourceLocation where);
std::unique_ptr<TextWriter> CreateTransientTextFile(std::string_view dosName,
                                                    SourceLocation where);
void DeleteFile(std::string_view dosName, SourceLocation where);
bool RemoveHostFile(std::string_view dosName);
FileIdentity IdentifyFile(std::string_view dosName);

}  // namespace tess::posix
