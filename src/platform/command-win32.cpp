// Placeholder until the Windows command interpreter lands (win-console replaces this file):
// nothing is started yet.
#include "platform/command-win32.h"

namespace tess {

CommandOutcome Win32RunCommand(std::string_view, SourceLocation) { return {}; }

}  // namespace tess
