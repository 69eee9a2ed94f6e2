// The command interpreter on a Windows host (see command-win32.cpp), and the quoting of the
// words it hands a program.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tess {

// Runs the command line as COMMAND.COM would, without cmd.exe (a .BAT or .CMD program excepted),
// in a process group of its own, and waits for it. A Break during the wait is passed on to it
// as Ctrl-Break; the console delivers a close event to it as to the tool.
CommandOutcome Win32RunCommand(std::string_view command, SourceLocation where);

// One argument on a Windows command line, quoted as the C runtime's parser takes it apart
// (CommandLineToArgvW's rules): as it is unless it is empty or holds a blank, tab or quote.
std::string QuotedArgument(std::string_view word);

// One argument of a .BAT or .CMD program on cmd.exe's command line: as it is, or in quotes
// when it holds one of & | < > ^ ( ) ! % ", so that the batch file's parameter (%~1) is the
// word and a program it hands %* on to gets the word as its argument.
std::string QuotedForCmd(std::string_view word);

}  // namespace tess
