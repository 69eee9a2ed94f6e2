// An in-memory disk for the fake host: files and directories under DOS names (matched
// without regard to case, "\" or "/" between elements), every create, rename, delete and lock
// recorded, and a failure injected for one file at the Nth call of a kind, so that each call
// site's failure report can be tested without root, a tmpfs or a full disk. Outputs behave as
// on a real host: written aside, in place only when closed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tess {

class FakeDisk {
public:
    enum class Call { Open, Create, Write, Close, Delete };
    class Writer;  // an output being written, in memory until closed

    // --- set-up by the test ------------------------------------------------------------
    void AddDirectory(std::string_view dosName);
    void AddFile(std::string_view dosName, std::string bytes);
    // The Nth call of this kind on this file (counting from 1) fails with the DOS text.
    void FailAt(std::string_view dosName, Call call, std::string dosMessage, int nth = 1);

    // --- observers -----------------------------------------------------------------------
    bool Exists(std::string_view dosName) const;
    std::string Bytes(std::string_view dosName) const;  // "" when there is none
    std::vector<std::string> Files() const;             // every file's name, in name order
    // "create X", "replace X", "delete X", "lock X", in order.
    const std::vector<std::string>& Log() const { return log_; }

    // --- the Platform's file operations ---------------------------------------------------
    bool FindFirst(std::string_view dosName);
    std::unique_ptr<TextReader> OpenText(std::string_view dosName, SourceLocation where);
    std::string ReadBytes(std::string_view dosName, std::size_t limit, SourceLocation where);
    std::unique_ptr<TextWriter> CreateText(std::string_view dosName, SourceLocation where);
    std::unique_ptr<BinaryWriter> CreateBinary(std::string_view dosName, SourceLocation where);
    std::unique_ptr<TextWriter> CreateTransientText(std::string_view dosName, SourceLocation where);
    void Delete(std::string_view dosName, SourceLocation where);
    bool RemoveFile(std::string_view dosName);
    FileIdentity Identify(std::string_view dosName) const;
    // "aside X" in the log; "back X" when it returns to its name, "drop X" when removed.
    std::unique_ptr<AsideFile> MoveAside(std::string_view dosName, SourceLocation where);
    std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count);

private:
    struct Entry {
        std::string Name;  // as it was created
        std::string Bytes;
        bool Directory = false;
        std::uint64_t Inode = 0;
        std::int64_t Changed = 0;
    };
    struct Failure {
        Call Kind;
        int Nth;
        std::string Message;
    };

    static std::string Key(std::string_view dosName);
    static std::string DirectoryOf(const std::string& key);
    bool DirectoryExists(const std::string& key) const;
    // DOS tells a missing directory on the way from a missing file.
    const char* MissingText(const std::string& key) const;
    // Throws the injected failure when this call is the one that fails.
    void Count(const std::string& key, Call kind, SourceLocation where);
    std::unique_ptr<Writer> Create(std::string_view dosName, bool transient, SourceLocation where);
    void Commit(const std::string& name, std::string bytes, bool transient);

    class Aside;
    std::map<std::string, Entry> entries_;  // by folded name
    std::map<std::string, Entry> asides_;   // moved aside, by the folded name they had
    std::map<std::string, std::vector<Failure>> failures_;
    std::map<std::pair<std::string, Call>, int> calls_;
    std::vector<std::string> log_;
    std::uint64_t nextInode_ = 1;
    std::int64_t clock_ = 0;
};

}  // namespace tess
