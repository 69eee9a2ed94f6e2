#include "platform/names-win32.h"

namespace tess::win32 {

HostName MapDosName(std::string_view dosName) { return {std::string(dosName), nullptr}; }

bool FindRegularFile(std::string_view) { return false; }

}  // namespace tess::win32
