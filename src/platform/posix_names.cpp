#include "platform/posix_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace tess::posix {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

bool IsDotName(std::string_view element) { return element == "." || element == ".."; }

// DOS reads "FILE." as FILE without an extension.
std::string_view WithoutTrailingDot(std::string_view element) {
    if (element.size() > 1 && element.back() == '.' && !IsDotName(element)) {
        element.remove_suffix(1);
    }
    return element;
}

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
        if ((EqualFold(name, element) || EqualFold(name, bare)) && (best.empty() || name < best)) {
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
        variable += Fold(rest[0]);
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

bool Glob(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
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
    result.Path = Join(directory, found.empty() ? WithoutTrailingDot(last) : std::string_view(found));
    return result;
}

bool DosMatch(std::string_view pattern, std::string_view name) {
    if (Glob(pattern, name)) return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        return Glob(pattern.substr(0, pattern.size() - 2), name);
    }
    if (pattern.size() >= 2 && pattern.back() == '.' && name.find('.') == std::string_view::npos) {
        return Glob(pattern.substr(0, pattern.size() - 1), name);
    }
    return false;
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
