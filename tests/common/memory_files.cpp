/*
 * Builds the contents of a fake memory disk for tests and checks them by exact name. The two Put
 * functions first walk the name's separators to make the missing parents, then add the last
 * element. Lookup goes the other way: the name is compared with the disk's own file list, and only
 * an exact match lets the bytes be fetched.
 */
#include "common/memory_files.h"

#include <stdexcept>
#include <utility>

namespace tess::test {

namespace {

void PutDirectoryOnce(FakeDisk& disk, std::string_view dosName) {
    if (!disk.Identify(dosName).Exists) disk.AddDirectory(dosName);
}

void PutParents(FakeDisk& disk, std::string_view dosName) {
    // A drive is a directory of the disk like any other ("C:" holds C:X and C:\X alike).
    if (dosName.size() > 2 && dosName[1] == ':') PutDirectoryOnce(disk, dosName.substr(0, 2));
    // For "C:\A\B.TXT" the cuts are "C:", which is skipped, and "C:\A", which is made. "B.TXT" has
    // no separator after it, so the last element is left to the caller.
    for (std::size_t at = dosName.find_first_of("\\/"); at != std::string_view::npos;
         at = dosName.find_first_of("\\/", at + 1)) {
        const std::string_view parent = dosName.substr(0, at);
        // "" is the current directory, always there; "C:" was made above.
        if (parent.empty() || parent.back() == ':') continue;
        PutDirectoryOnce(disk, parent);
    }
}

}  // namespace

void PutDirectory(FakeDisk& disk, std::string_view dosName) {
    PutParents(disk, dosName);
    PutDirectoryOnce(disk, dosName);
}

void PutFile(FakeDisk& disk, std::string_view dosName, std::string bytes) {
    PutParents(disk, dosName);
    disk.AddFile(dosName, std::move(bytes));
}

bool HasDiskFile(const FakeDisk& disk, std::string_view dosName) {
    const auto sameName = [&](const std::string& name) {
        if (name.size() != dosName.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // Only a pair of separators may differ, so "A/B" matches "A\B" while "a\B" does not.
            const bool separators =
                (name[i] == '\\' || name[i] == '/') && (dosName[i] == '\\' || dosName[i] == '/');
            if (name[i] != dosName[i] && !separators) return false;
        }
        return true;
    };
    for (const std::string& name : disk.Files()) {
        if (sameName(name)) return true;
    }
    return false;
}

std::string ReadDiskFile(const FakeDisk& disk, std::string_view dosName) {
    if (!HasDiskFile(disk, dosName)) {
        throw std::runtime_error("no file " + std::string(dosName) + " on the memory disk" +
                                 (disk.Exists(dosName) ? " (only one of another case)" : ""));
    }
    return disk.Bytes(dosName);
}

}  // namespace tess::test
