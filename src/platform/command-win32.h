// Placeholder until the Windows command interpreter lands (win-console replaces this file):
// it lets the Windows build link.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tess {

CommandOutcome Win32RunCommand(std::string_view command, SourceLocation where);

}  // namespace tess
