/*
 * Forwards a platform's file calls to the free functions in host:: and keeps the process-wide
 * choice of platform. Calls that take a source location go through WithDetail, which gets the
 * wording and the file name along with the work as a lambda; the others pass straight through.
 * Code reaches the platform through Host(), which gives the one set by SetHost, or the native one
 * while none is set.
 */
#include "platform/host.h"

#include "platform/host_files.h"

namespace tess {

// --- files: the host's file functions, with a line on what was done to which file ----------

bool HostPlatform::FindFirst(std::string_view dosName) { return host::FindRegularFile(dosName); }

std::unique_ptr<TextReader> HostPlatform::OpenText(std::string_view dosName, SourceLocation where) {
    return WithDetail("cannot open ", dosName, [&] { return host::OpenTextFile(dosName, where); });
}

std::string HostPlatform::ReadBytes(std::string_view dosName, std::size_t limit,
                                    SourceLocation where) {
    return WithDetail("cannot open ", dosName,
                      [&] { return host::ReadFileBytes(dosName, limit, where); });
}

std::unique_ptr<TextWriter> HostPlatform::CreateText(std::string_view dosName,
                                                     SourceLocation where) {
    return WithDetail("cannot create ", dosName,
                      [&] { return host::CreateTextFile(dosName, where); });
}

std::unique_ptr<BinaryWriter> HostPlatform::CreateBinary(std::string_view dosName,
                                                         SourceLocation where) {
    return WithDetail("cannot create ", dosName,
                      [&] { return host::CreateBinaryFile(dosName, where); });
}

std::unique_ptr<TextWriter> HostPlatform::CreateTransientText(std::string_view dosName,
                                                              SourceLocation where) {
    return WithDetail("cannot create ", dosName,
                      [&] { return host::CreateTransientTextFile(dosName, where); });
}

void HostPlatform::Delete(std::string_view dosName, SourceLocation where) {
    // host::DeleteFile returns nothing, so the lambda returns a 0 to give WithDetail a value like
    // the other calls do; that value is dropped here.
    WithDetail("cannot delete ", dosName, [&] {
        host::DeleteFile(dosName, where);
        return 0;
    });
}

// Unlike Delete, takes no source location and hands the outcome back as a bool, with no wording
// added.
bool HostPlatform::RemoveFile(std::string_view dosName) { return host::RemoveHostFile(dosName); }

FileIdentity HostPlatform::Identify(std::string_view dosName) {
    return host::IdentifyFile(dosName);
}

std::unique_ptr<BinaryWriter> HostPlatform::CreateHostBinary(std::string_view hostPath,
                                                             SourceLocation where) {
    return WithDetail("cannot create ", hostPath,
                      [&] { return host::CreateHostBinaryFile(hostPath, where); });
}

FileIdentity HostPlatform::IdentifyHostPath(std::string_view hostPath) {
    return host::IdentifyHostFile(hostPath);
}

std::string HostPlatform::CurrentDirectory() { return host::CurrentDirectoryPath(); }

std::unique_ptr<RunLock> HostPlatform::LockDirectories(const std::string* dosNames, int count) {
    // The host:: is needed: inside this member the bare name would find the member itself and
    // recurse without end. The same holds for LookAtDirectory and MoveAside below.
    return host::LockDirectories(dosNames, count);
}

DirectoryLook HostPlatform::LookAtDirectory(std::string_view dosName) {
    return host::LookAtDirectory(dosName);
}

std::unique_ptr<AsideFile> HostPlatform::MoveAside(std::string_view dosName, SourceLocation where) {
    return WithDetail("cannot move aside ", dosName,
                      [&] { return host::MoveAside(dosName, where); });
}

// --- the one accessor ----------------------------------------------------------------------

namespace {

// Not owned: a platform given to SetHost must outlive its time as the active one. Null selects the
// native platform.
Platform* gActive = nullptr;
unsigned gGeneration = 0;

}  // namespace

Platform& Host() { return gActive != nullptr ? *gActive : NativePlatform(); }

// Counts every call, even one that sets the same platform again. From the start, SetHost(&p) makes
// the generation 1 and SetHost(nullptr) makes it 2, though the native platform is active again, so
// a changed number means SetHost ran, not that the platform differs.
void SetHost(Platform* platform) {
    gActive = platform;
    ++gGeneration;
}

unsigned HostGeneration() { return gGeneration; }

// Ignores gActive, so it reaches the native platform even while another one is set.
Platform& NativeHost() { return NativePlatform(); }

// Sets up the native platform whichever one is active, and leaves both the choice and the
// generation as they were.
void InitHost(int argc, char** argv) { NativePlatform().Init(argc, argv); }

}  // namespace tess
