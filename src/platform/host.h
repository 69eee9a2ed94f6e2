// The base of the host the tool is built for (POSIX or Windows): its file calls go to the
// host's file functions (host_files.h), worded alike on every host; the console and system
// calls are the host's own class's (console-posix.cpp, console-win32.cpp).
#pragma once

#include "platform/platform.h"

namespace tess {

class HostPlatform : public Platform {
public:
    // Takes the process's arguments and sets up the console and the Break handler.
    virtual void Init(int argc, char** argv) = 0;

    // --- files ---------------------------------------------------------------------------
    bool FindFirst(std::string_view dosName) final;
    std::unique_ptr<TextReader> OpenText(std::string_view dosName, SourceLocation where) final;
    std::string ReadBytes(std::string_view dosName, std::size_t limit, SourceLocation where) final;
    std::unique_ptr<TextWriter> CreateText(std::string_view dosName, SourceLocation where) final;
    std::unique_ptr<BinaryWriter> CreateBinary(std::string_view dosName,
                                               SourceLocation where) final;
    std::unique_ptr<TextWriter> CreateTransientText(std::string_view dosName,
                                                    SourceLocation where) final;
    void Delete(std::string_view dosName, SourceLocation where) final;
    bool RemoveFile(std::string_view dosName) final;
    FileIdentity Identify(std::string_view dosName) final;
    std::unique_ptr<BinaryWriter> CreateHostBinary(std::string_view hostPath,
                                                   SourceLocation where) final;
    FileIdentity IdentifyHostPath(std::string_view hostPath) final;
    std::string CurrentDirectory() final;
    std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count) final;
    DirectoryLook LookAtDirectory(std::string_view dosName) final;
    std::unique_ptr<AsideFile> MoveAside(std::string_view dosName, SourceLocation where) final;
};

// The one host object of the process, made by the host's console file.
HostPlatform& NativePlatform();

}  // namespace tess
