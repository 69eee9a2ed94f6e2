#include "platform/files-win32.h"

namespace tess::win32 {

// First skeleton: every operation fails until the Windows file host is written.
std::unique_ptr<TextReader> OpenTextFile(std::string_view, SourceLocation where) {
    throw HostFailure("Device I/O error", where);
}
std::unique_ptr<TextWriter> CreateTextFile(std::string_view, SourceLocation where) {
    throw HostFailure("Device I/O error", where);
}
std::unique_ptr<BinaryWriter> CreateBinaryFile(std::string_view, SourceLocation where) {
    throw HostFailure("Device I/O error", where);
}
std::unique_ptr<TextWriter> CreateTransientTextFile(std::string_view, SourceLocation where) {
    throw HostFailure("Device I/O error", where);
}
void DeleteFile(std::string_view, SourceLocation where) { throw HostFailure("Device I/O error", where); }
bool RemoveHostFile(std::string_view) { return false; }
FileIdentity IdentifyFile(std::string_view) { return {}; }
std::unique_ptr<RunLock> LockHostDirectories(const std::string*, int) { return nullptr; }
void SetLockWaitInterrupt(bool (*)(), void*) {}
const char* Win32ErrorText(unsigned long, ErrorUse, bool) { return "Device I/O error"; }

}  // namespace tess::win32
