// Text of the Windows host in the ANSI code page, which the A file functions read names in:
// the command line, the environment and typed answers come in UTF-16 and are converted here.
// It calls no Platform: the console host, the command interpreter and the LINK bridge use it.
#pragma once

#include <string>
#include <string_view>

namespace tess {

// UTF-16 text (the command line, the environment, a typed answer) as bytes in the ANSI code
// page, which the A file functions read names in. Windows' own conversion to that code page
// (the C runtime's argv, GetEnvironmentVariableA) makes a character the code page lacks a
// "best fit" (an Omega an O, a full-width letter the letter), so the name would be another
// file's. Here such a character becomes "?", which no name the tool takes may hold (a
// wildcard) and no host file can, so the run ends as with any bad name.
std::string AnsiText(std::wstring_view text);

// An environment variable read in UTF-16 and made AnsiText; "" when it is unset (set tells
// the two apart when given).
std::string HostVariable(const char* name, bool* set = nullptr);

// The variable as it is, in UTF-16; set (when given) tells an empty one from an unset one.
std::wstring WideVariable(const std::wstring& name, bool* set);

}  // namespace tess
