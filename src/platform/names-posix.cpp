#include "platform/names-posix.h"

#include "platform/dos_names.h"
#include "platform/dos_text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace tess::posix {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Host paths stay relative when the DOS name is: "" is the current directory.
std::string Join(const std::string& directory, std::string_view element) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += element;
    return path;
}

const char* Listable(const std::string& directory) {
    return directory.empty() ? "." : directory.c_str();
}

// An entry that cannot be looked at counts as present, so that the open which follows
// reports the host's reason ("Permission denied") rather than a missing name.
bool EntryExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 || errno == EACCES;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The entry of the directory that the element names, or "" when none does. Sorting makes
// the choice among case variants the same on every run, whatever order readdir gives.
std::string MatchEntry(const std::string& directory, std::string_view element) {
    if (IsDotName(element) || EntryExists(Join(directory, element))) return std::string(element);
    DIR* listing = opendir(Listable(directory));
    if (listing == nullptr) return {};
    const std::string_view bare = WithoutTrailingDot(element);
    std::string best;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        if ((EqualFoldingCase(name, element) || EqualFoldingCase(name, bare)) &&
            (best.empty() || name < best)) {
            best = name;
        }
    }
    closedir(listing);
    return best;
}

// Resolves every element but the last; `last` receives the text after the last separator
// (empty when the name ends in one). Returns the DOS failure text, or nullptr.
const char* ResolveDirectory(std::string_view dosName, std::string& directory,
                             std::string_view& last) {
    directory.clear();
    if (dosName.empty() || dosName.find('\0') != std::string_view::npos) return "Bad file name";
    std::string_view rest = dosName;
    if (rest.size() >= 2 && rest[1] == ':' && IsLetter(rest[0])) {
        std::string variable = "TESSARON_DRIVE_";
        variable += FoldCase(rest[0]);
        const char* root = std::getenv(variable.c_str());
        if (root == nullptr || *root == '\0') return "Path not found";
        directory = root;
        rest.remove_prefix(2);
    } else if (IsSeparator(rest[0])) {
        directory = "/";
    }
    for (;;) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        if (end == rest.size()) break;
        const std::string_view element = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (element.empty()) continue;  // "\\" or a leading separator after "X:"
        const std::string found = MatchEntry(directory, element);
        if (found.empty()) return "Path not found";
        directory = Join(directory, found);
    }
    last = rest;
    return nullptr;
}

}  // namespace

HostName MapDosName(std::string_view dosName) {
    HostName result;
    std::string directory;
    std::string_view last;
    result.Failure = ResolveDirectory(dosName, directory, last);
    if (result.Failure != nullptr) return result;
    if (last.empty()) {
        // "DIR\" or "X:": the directory itself, which the open then refuses.
        result.Path = directory.empty() ? "." : directory;
        return result;
    }
    std::string found = MatchEntry(directory, last);
    result.Path =
        Join(directory, found.empty() ? WithoutTrailingDot(last) : std::string_view(found));
    return result;
}

bool FindRegularFile(std::string_view dosName) {
    try {
        std::string directory;
        std::string_view last;
        if (ResolveDirectory(dosName, directory, last) != nullptr || last.empty()) return false;
        if (IsRegularFile(Join(directory, last))) return true;
        DIR* listing = opendir(Listable(directory));
        if (listing == nullptr) return false;
        bool found = false;
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name(entry->d_name);
            if (DosMatch(last, name) && IsRegularFile(Join(directory, name))) {
                found = true;
                break;
            }
        }
        closedir(listing);
        return found;
    } catch (...) {
        // Out of memory during a lookup: the answer is "no such file", as for any failure.
        return false;
    }
}

}  // namespace tess::posix
