#include "platform/names-posix.h"

#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/host_files.h"
#include "platform/run_memo-posix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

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
// reports the host's reason ("Permission denied") rather than a missing name. What lstat
// said goes to looked, when given.
bool EntryExists(const std::string& path, HostName* looked = nullptr) {
    struct stat info;
    const bool found = lstat(path.c_str(), &info) == 0;
    const int error = found ? 0 : errno;
    if (looked != nullptr) {
        looked->Looked = true;
        looked->Error = error;
        if (found) looked->Info = info;
    }
    return found || error == EACCES;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A directory's entries by their folded names, each set in byte order: its first is the
// variant a lookup takes, so the choice among case variants is the same on every run,
// whatever order readdir gives. Listings are found by the directory's path made absolute
// (the current directory may change between lookups, and an inode number passes to a new
// directory as soon as the old one is gone); two spellings of one directory share one.
struct Listing {
    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::unordered_map<std::string, std::set<std::string>> Entries;
};

struct Listings {
    std::map<std::string, std::shared_ptr<Listing>> BySpelling;
    unsigned Generation = 1;
};

Listings& Cache() {
    static Listings cache;
    return cache;
}

// Far more than a run's source, include and temporary directories; a guard against growth.
constexpr std::size_t kMaxSpellings = 256;

std::string Folded(std::string_view name) {
    std::string folded(name);
    FoldCaseInPlace(folded);
    return folded;
}

// "" when the current directory has no path (it was removed): the listing is then not kept.
std::string AbsoluteSpelling(const std::string& directory) {
    std::string path;
    if (directory.empty() || directory.front() != '/') {
        path = CurrentDirectoryOnce();
        if (path.empty()) return {};
        if (!directory.empty()) path = Join(path, directory);
    } else {
        path = directory;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool SameDirectory(const struct stat& info, const Listing& listing) {
    return info.st_dev == listing.Device && info.st_ino == listing.Inode;
}

std::shared_ptr<Listing> ListingOf(const std::string& directory) {
    Listings& cache = Cache();
    const std::string spelling = AbsoluteSpelling(directory);
    if (!spelling.empty()) {
        if (const auto it = cache.BySpelling.find(spelling); it != cache.BySpelling.end()) {
            return it->second;
        }
    }
    struct stat info;
    if (!cache.BySpelling.empty() && !spelling.empty() && stat(Listable(directory), &info) == 0) {
        // Another spelling of a directory already listed, if that one still leads there.
        for (const auto& [other, listing] : cache.BySpelling) {
            struct stat there;
            if (SameDirectory(info, *listing) && stat(other.c_str(), &there) == 0 &&
                SameDirectory(there, *listing)) {
                const std::shared_ptr<Listing> shared = listing;
                cache.BySpelling.emplace(spelling, shared);
                return shared;
            }
        }
    }
    DIR* dir = opendir(Listable(directory));
    if (dir == nullptr) return nullptr;
    auto listing = std::make_shared<Listing>();
    listing->Path = spelling;
    if (fstat(dirfd(dir), &info) == 0) {
        listing->Device = info.st_dev;
        listing->Inode = info.st_ino;
    }
    try {
        while (const dirent* entry = readdir(dir)) {
            listing->Entries[Folded(entry->d_name)].insert(entry->d_name);
        }
    } catch (...) {
        closedir(dir);
        throw;
    }
    closedir(dir);
    if (spelling.empty()) return listing;
    if (cache.BySpelling.size() >= kMaxSpellings) ForgetListings();
    cache.BySpelling.emplace(spelling, listing);
    return listing;
}

// Every listing of the directory, under whichever spelling.
template <typename Change>
void ChangeListings(dev_t device, ino_t inode, std::string_view leaf, Change change) {
    std::set<Listing*> done;
    for (const auto& [spelling, listing] : Cache().BySpelling) {
        if (listing->Device != device || listing->Inode != inode) continue;
        if (!done.insert(listing.get()).second) continue;
        change(*listing, Folded(leaf));
    }
}

std::string_view Leaf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
}

// The entry of the directory that the element names, or "" when none does. `listed`
// receives what lstat said of the element as given, and the listing's directory when the
// listing was consulted.
std::string MatchEntry(const std::string& directory, std::string_view element,
                       HostName* listed = nullptr) {
    if (IsDotName(element) || EntryExists(Join(directory, element), listed)) {
        return std::string(element);
    }
    const std::shared_ptr<Listing> listing = ListingOf(directory);
    if (listing == nullptr) return {};
    if (listed != nullptr) {
        listed->Generation = Cache().Generation;
        listed->Device = listing->Device;
        listed->Inode = listing->Inode;
    }
    std::string best;
    for (const std::string_view name : {element, WithoutTrailingDot(element)}) {
        const auto it = listing->Entries.find(Folded(name));
        if (it == listing->Entries.end() || it->second.empty()) continue;
        if (best.empty() || *it->second.begin() < best) best = *it->second.begin();
    }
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

// A name without wildcards, through the directory's listing: a lookup of its folded form
// instead of a walk through the whole directory, which made a program of many modules
// whose names differ in case on disk quadratic. The names it takes are the ones DosMatch
// takes: the name in any case, and for "NAME." a NAME without an extension.
bool ListedRegularFile(const std::string& directory, std::string_view last) {
    const std::shared_ptr<Listing> listing = ListingOf(directory);
    if (listing == nullptr) return false;
    const auto regularIn = [&](std::string_view name) {
        const auto it = listing->Entries.find(Folded(name));
        if (it == listing->Entries.end()) return false;
        for (const std::string& variant : it->second) {
            if (IsRegularFile(Join(directory, variant))) return true;
        }
        return false;
    };
    if (regularIn(last)) return true;
    if (last.size() >= 2 && last.back() == '.') {
        const std::string_view bare = last.substr(0, last.size() - 1);
        if (bare.find('.') == std::string_view::npos && regularIn(bare)) return true;
    }
    return false;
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
    std::string found = MatchEntry(directory, last, &result);
    const std::string_view leaf =
        found.empty() ? WithoutTrailingDot(last) : std::string_view(found);
    // What lstat said is of the name as given: of Path only when that is what Path ends in.
    if (leaf != last) result.Looked = false;
    result.Path = Join(directory, leaf);
    return result;
}

HostName MapDosNameAsGiven(std::string_view dosName) {
    HostName result;
    std::string directory;
    std::string_view last;
    result.Failure = ResolveDirectory(dosName, directory, last);
    if (result.Failure != nullptr) return result;
    result.Path = !last.empty() ? Join(directory, last) : directory.empty() ? "." : directory;
    return result;
}

void NoteCreated(const HostName& name) {
    if (name.Generation != Cache().Generation) return;
    ChangeListings(static_cast<dev_t>(name.Device), static_cast<ino_t>(name.Inode), Leaf(name.Path),
                   [&](Listing& listing, const std::string& folded) {
                       listing.Entries[folded].emplace(Leaf(name.Path));
                   });
}

void NoteRemoved(const std::string& hostPath) {
    if (Cache().BySpelling.empty()) return;
    const std::size_t slash = hostPath.find_last_of('/');
    const std::string directory = slash == std::string::npos ? ""
                                  : slash == 0               ? "/"
                                                             : hostPath.substr(0, slash);
    struct stat info;
    if (stat(Listable(directory), &info) != 0) return;
    const std::string leaf(Leaf(hostPath));
    ChangeListings(info.st_dev, info.st_ino, leaf,
                   [&](Listing& listing, const std::string& folded) {
                       const auto variants = listing.Entries.find(folded);
                       if (variants == listing.Entries.end()) return;
                       variants->second.erase(leaf);
                       if (variants->second.empty()) listing.Entries.erase(variants);
                   });
}

void ForgetListings() {
    Listings& cache = Cache();
    cache.BySpelling.clear();
    ++cache.Generation;
}

}  // namespace tess::posix

namespace tess::host {

using namespace tess::posix;

bool FindRegularFile(std::string_view dosName) {
    try {
        std::string directory;
        std::string_view last;
        if (ResolveDirectory(dosName, directory, last) != nullptr || last.empty()) return false;
        if (IsRegularFile(Join(directory, last))) return true;
        if (last.find_first_of("*?") == std::string_view::npos)
            return ListedRegularFile(directory, last);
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

}  // namespace tess::host
