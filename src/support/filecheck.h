// File-name form and existence. Truth values are -1 and 0, so callers can test with ~.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_names.h"  // DirectoryListSetting
#include "platform/platform.h"

namespace tess {

inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;

// -1 when the name obeys the DOS rules (1 to 64 bytes, no blanks or controls, no forbidden
// characters, at most one dot in an element and never first in it, "." and ".." standing for
// directories, a colon only after a drive letter).
std::int16_t IsValidFileName(std::string_view fileName);

// -1 when at least one regular file matches (wildcards in the last element); never fails,
// never asks. Names of more than 64 bytes, and the empty name, give 0.
std::int16_t FileExists(std::string_view fileName);

// FileExists, told by what the name was just found to lead to where that is enough
// (FileIdentity::FoundAsFile), so that the name is looked at once; else asked as FileExists
// asks.
std::int16_t FileExistsAs(std::string_view fileName, const FileIdentity& identity);

// Looks for name unchanged, then in each directory of the ";"-separated list (an entry gets a
// trailing "\" when it lacks one). notFound comes back 0 when found (name then carries the
// directory it was found in) and -1 when not.
void FindOnPath(std::string& name, std::string_view directoryList, std::int16_t& notFound);

// The part after the last ":" or "\" (the whole name when it holds neither).
std::string BaseName(std::string_view name);

// Where the extension of a name begins: the first "." of its last element, unless that element
// is "." or ".." (a directory, as in ..\PROG). npos when the name has none.
std::size_t ExtensionDot(std::string_view name);

// The first word of the name (up to its first blank) without its extension.
std::string StripExtension(std::string_view name);

}  // namespace tess
