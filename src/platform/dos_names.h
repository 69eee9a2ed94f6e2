// DOS name rules that need no directory: wildcard matching as a DOS directory search does
// it, and the path elements DOS reads in its own way. Host-free, shared by every host.
#pragma once

#include <string>
#include <string_view>

namespace tess {

// Whether a DOS directory search for the pattern would find this entry name: "*" any run
// of characters, "?" one character, letters in either case; "X.*" also finds "X" (so "*.*"
// finds every name) and "X." finds "X" without an extension, as on DOS.
bool DosMatch(std::string_view pattern, std::string_view name);

// "." and "..", which name directories by their place, not by an entry.
bool IsDotName(std::string_view element);

// DOS reads "FILE." as FILE without an extension.
std::string_view WithoutTrailingDot(std::string_view element);

// A directory list from the environment (LIB, INCLUDE) in DOS form: a value that holds no ";"
// and starts with "/", or holds a ":" that is no drive's and no "\", is taken the Unix way,
// its directories separated by ":".
std::string DirectoryListSetting(std::string value);

}  // namespace tess
