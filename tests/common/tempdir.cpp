/*
 * Gives a test a directory of its own and the host file calls to fill and inspect it. TempDir
 * makes the directory, may move the whole process into it, and undoes both when destroyed, so
 * entered ones must end in reverse order of creation. WriteFile, ReadFile, MakeDirs and
 * MakeExecutable throw on failure, while the existence checks, RemoveFile, ListDir and the cleanup
 * swallow errors.
 */
#include "common/tempdir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tess::test {

namespace {

// A test may leave a directory it made read-only; give the owner everything back so that
// the tree can still be removed.
void OpenUp(const fs::path& root) {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    // A directory gets its permissions back before the increment descends into it. The increment
    // also resets ec, so one entry that cannot be changed does not end the walk.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows a link, which would alter a target that may lie outside the
        // tree.
        if (!it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
}

#ifdef _WIN32
// Windows has no mkdtemp: a new random name is tried until one is made that was not there.
std::string MakeTempDir() {
    const fs::path base = fs::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("tessaron-test-" + std::to_string(random()));
        std::error_code ec;
        // The result is false for a name already taken, so a directory left by another run is
        // never adopted.
        if (fs::create_directory(candidate, ec)) return candidate.string();
    }
    throw std::runtime_error("cannot make a temporary directory in " + base.string());
}
#else
std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/tessaron-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in the buffer, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory from " + pattern);
    }
    return pattern;
}
#endif

}  // namespace

TempDir::TempDir(bool enter) {
    path_ = MakeTempDir();
    if (enter) {
        previous_ = fs::current_path().string();
        fs::current_path(path_);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Leaving comes before removing: Windows refuses to delete the current directory, and
    // elsewhere the process would be left in one that is gone.
    if (!previous_.empty()) fs::current_path(previous_, ec);
    // Permissions are opened up only after a first removal fails. A second failure is ignored,
    // since a destructor must not throw.
    if (fs::remove_all(path_, ec) == static_cast<std::uintmax_t>(-1) || ec) {
        OpenUp(path_);
        fs::remove_all(path_, ec);
    }
}

std::string TempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent, which is not a directory that can be created.
    if (!parent.empty()) fs::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the check below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

std::string ReadIfThere(const std::string& path) {
    // A file that exists but cannot be opened still throws, so "" means missing or truly empty.
    return HostFileExists(path) ? ReadFile(path) : "";
}

bool HostFileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool HostDirExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void RemoveFile(const std::string& path) {
    std::error_code ec;
    // An empty directory is removed too; one with entries stays, without any error.
    fs::remove(path, ec);
}

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error partway ends the loop, and the names gathered so far are returned.
    for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void MakeExecutable(const std::string& path) {
    // Without the add option these bits would replace the file's read and write permissions.
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

}  // namespace tess::test
