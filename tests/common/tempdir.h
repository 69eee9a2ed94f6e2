// A fresh temporary directory for one test, and small helpers for host files. Paths here
// are host paths, not DOS names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tess::test {

// Makes a directory under $TMPDIR (or /tmp), enters it unless told not to, and on
// destruction goes back to the directory it came from and removes the whole tree.
class TempDir {
public:
    explicit TempDir(bool enter = true);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + relative
    std::string operator/(std::string_view relative) const;

private:
    std::string path_;
    std::string previous_;  // empty when not entered
};

// Writes the bytes exactly, creating missing parent directories; throws std::runtime_error
// when the file cannot be written.
void WriteFile(const std::string& path, std::string_view bytes);
// All bytes of the file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);
// All bytes of the file; "" when there is no regular file at the path.
std::string ReadIfThere(const std::string& path);
bool HostFileExists(const std::string& path);  // a regular file
bool HostDirExists(const std::string& path);
void MakeDirs(const std::string& path);
void RemoveFile(const std::string& path);  // no error when missing
// Names of the entries of a directory, sorted; empty when it cannot be read.
std::vector<std::string> ListDir(const std::string& path);
// Makes a file executable (for stand-in programs written by a test).
void MakeExecutable(const std::string& path);

}  // namespace tess::test
