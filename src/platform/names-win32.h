// DOS file names on a Windows host: drive letters, "\" separators and case-insensitive
// names are the host's own, so a name is handed over nearly as it is.
#pragma once

#include <string>
#include <string_view>

namespace tess::win32 {

// A DOS name as the host path the file functions take. When the name cannot be a host
// name, Failure holds the DOS text ("Bad file name") and Path is empty.
struct HostName {
    std::string Path;
    const char* Failure = nullptr;
};

HostName MapDosName(std::string_view dosName);

// Find-first over regular files; never throws.
bool FindRegularFile(std::string_view dosName);

}  // namespace tess::win32
