#include "support/ledger.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_text.h"
#include "platform/platform.h"
#include "support/fatal.h"

namespace tess {

namespace {

// What the run knows of one of its files: its role, its name, and of its identity what
// tells two files apart.
struct Entry {
    FileRole Role;
    bool Exists;  // the name led to a file, directory or device when noted
    std::uint64_t Device;
    std::uint64_t Inode;
    std::string Name;      // as the run knows it
    std::string HostPath;  // "" when the name maps to none
};

// Positions of entries under 64-bit hashes, many under one hash: open addressing with linear
// probing in a table of a power of two slots, kept at most half full (counting the slots of
// removed positions, which probing passes over). One lookup costs a probe or two, and noting
// a position allocates only when the table doubles.
class HashIndex {
public:
    void Add(std::uint64_t hash, std::uint32_t at) {
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        std::size_t i = Home(hash);
        while (slots_[i].State == Slot::Full) i = (i + 1) & mask_;
        if (slots_[i].State == Slot::Empty) ++used_;
        slots_[i] = Slot{hash, at, Slot::Full};
    }

    // Removes one position under hash; nothing when it is not there.
    void Remove(std::uint64_t hash, std::uint32_t at) {
        if (slots_.empty()) return;
        for (std::size_t i = Home(hash); slots_[i].State != Slot::Empty; i = (i + 1) & mask_) {
            if (slots_[i].State == Slot::Full && slots_[i].Hash == hash && slots_[i].At == at) {
                slots_[i].State = Slot::Removed;
                return;
            }
        }
    }

    // Calls visit(at) for every position under hash, in no particular order.
    template <typename Visit>
    void ForEach(std::uint64_t hash, Visit visit) const {
        if (slots_.empty()) return;
        for (std::size_t i = Home(hash); slots_[i].State != Slot::Empty; i = (i + 1) & mask_) {
            if (slots_[i].State == Slot::Full && slots_[i].Hash == hash) visit(slots_[i].At);
        }
    }

private:
    struct Slot {
        enum : std::uint8_t { Empty, Full, Removed };
        std::uint64_t Hash = 0;
        std::uint32_t At = 0;
        std::uint8_t State = Empty;
    };

    std::size_t Home(std::uint64_t hash) const {
        // The hashes of inodes differ mostly in their high bits: mix before taking the low ones.
        hash ^= hash >> 33;
        hash *= 0xFF51AFD7ED558CCDu;
        hash ^= hash >> 33;
        return static_cast<std::size_t>(hash) & mask_;
    }

    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        // Removed slots are dropped here; double only when the live ones need it.
        std::size_t live = 0;
        for (const Slot& slot : old) live += slot.State == Slot::Full;
        std::size_t size = 64;
        while ((live + 1) * 4 > size) size *= 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.State == Slot::Full) Add(slot.Hash, slot.At);
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;  // slots not empty: full or removed
};

// The entries in the order noted, and where to find those that may be one file with a name
// (by a hash of the device and inode, of the host path with its case folded, of the name),
// so that a run of thousands of modules, which notes thousands of inputs and reports, does
// not compare each new one with every earlier one. A hash only points at entries; each is
// compared in full.
struct Ledger {
    std::deque<Entry> Entries;  // grows without moving what it holds
    HashIndex ByFile;
    HashIndex ByPath;
    HashIndex ByName;
    bool Written = true;  // false: --no-write
};

Ledger& TheLedger() {
    static Ledger ledger;
    static unsigned generation = HostGeneration();
    if (generation != HostGeneration()) {
        ledger = Ledger();
        generation = HostGeneration();
    }
    return ledger;
}

std::uint64_t FileHash(std::uint64_t device, std::uint64_t inode) {
    return (inode * 0x9E3779B97F4A7C15u) ^ device;
}

std::uint64_t PathHash(std::string_view path) {
    std::string folded(path);
    FoldCaseInPlace(folded);
    return std::hash<std::string>()(folded);
}

std::uint64_t NameHash(std::string_view name) { return std::hash<std::string_view>()(name); }

bool IsOutput(FileRole role) { return role >= FileRole::Report; }

const char* RoleName(FileRole role) {
    switch (role) {
        case FileRole::Module: return "module";
        case FileRole::ModuleList: return "module list";
        case FileRole::Include: return "include file";
        case FileRole::NamesList: return "names list";
        case FileRole::ObjectFile: return "object file";
        case FileRole::Library: return "library";
        case FileRole::ResponseFile: return "response file";
        case FileRole::Report: return "report file";
        case FileRole::ListFile: return "list file";
        case FileRole::ObjectModule: return "object module";
        case FileRole::OutputLibrary: return "output library";
        case FileRole::LinkOutput: return "file of LINK's output";
        case FileRole::LinkResponse: return "linker response file";
        case FileRole::Results: return "results file";
    }
    return "file";
}

std::string Capitalised(const char* text) {
    std::string word(text);
    if (!word.empty()) word[0] = FoldCase(word[0]);
    return word;
}

// One file: the same device and inode when both exist (links and case variants lead there),
// else the same host path as DOS would compare it.
bool SameFile(const FileIdentity& a, const Entry& b) {
    if (a.Exists && b.Exists) return a.Device == b.Device && a.Inode == b.Inode;
    return !a.HostPath.empty() && EqualFoldingCase(a.HostPath, b.HostPath);
}

void Index(Ledger& ledger, std::uint32_t at) {
    const Entry& entry = ledger.Entries[at];
    if (entry.Exists) ledger.ByFile.Add(FileHash(entry.Device, entry.Inode), at);
    if (!entry.HostPath.empty()) ledger.ByPath.Add(PathHash(entry.HostPath), at);
}

void SetIdentity(Entry& entry, const FileIdentity& identity) {
    entry.Exists = identity.Exists;
    entry.Device = identity.Device;
    entry.Inode = identity.Inode;
    entry.HostPath = identity.HostPath;
}

void Append(Ledger& ledger, FileRole role, std::string_view dosName, const FileIdentity& identity) {
    const auto at = static_cast<std::uint32_t>(ledger.Entries.size());
    Entry& entry = ledger.Entries.emplace_back();
    entry.Role = role;
    entry.Name = dosName;
    SetIdentity(entry, identity);
    Index(ledger, at);
    ledger.ByName.Add(NameHash(dosName), at);
}

// The first entry, in the order noted, that is one file with identity and that wanted
// accepts; nullptr when none is.
template <typename Wanted>
const Entry* FirstSameFile(const Ledger& ledger, const FileIdentity& identity, Wanted wanted) {
    std::size_t best = ledger.Entries.size();
    const auto look = [&](const HashIndex& index, std::uint64_t hash) {
        index.ForEach(hash, [&](std::uint32_t at) {
            const Entry& entry = ledger.Entries[at];
            if (at < best && SameFile(identity, entry) && wanted(entry)) best = at;
        });
    };
    if (identity.Exists) look(ledger.ByFile, FileHash(identity.Device, identity.Inode));
    // Where either side does not exist, the host paths decide.
    if (!identity.HostPath.empty()) look(ledger.ByPath, PathHash(identity.HostPath));
    return best < ledger.Entries.size() ? &ledger.Entries[best] : nullptr;
}

// The position of the first entry of the role noted under exactly this name; the count of
// entries when none is.
std::size_t Named(const Ledger& ledger, FileRole role, std::string_view dosName) {
    std::size_t best = ledger.Entries.size();
    ledger.ByName.ForEach(NameHash(dosName), [&](std::uint32_t at) {
        const Entry& entry = ledger.Entries[at];
        if (at < best && entry.Role == role && entry.Name == dosName) best = at;
    });
    return best;
}

// A names list rewritten as the list file is replaced by a new file, never rewritten in
// place: a run killed in that write would leave the user's list empty.
void CheckNamesListReplaceable(std::string_view dosName, const FileIdentity& identity) {
    const Entry* list = FirstSameFile(TheLedger(), identity, [](const Entry& entry) {
        return entry.Role == FileRole::NamesList;
    });
    if (list == nullptr || Host().LookAtDirectory(dosName).TakesNewFiles) return;
    Terminate("List file " + std::string(dosName) + " is the names list " + list->Name +
                  ", and its directory takes no new file to replace it with!",
              "A names list is never rewritten in place. Name another list file, or let the "
              "directory take new files.");
}

// An earlier output is the file of that inode only while its name still leads there: another
// run in the directory may have put its own file at the name, and the inode number freed is
// given to the next new file (that run's object module, say).
bool StillLeadsThere(const Entry& entry) {
    const FileIdentity now = Host().IdentifyHostPath(entry.HostPath);
    return now.Exists && now.Device == entry.Device && now.Inode == entry.Inode;
}

void CheckIdentity(FileRole role, std::string_view dosName, const FileIdentity& identity) {
    const Entry* other = FirstSameFile(TheLedger(), identity, [&](const Entry& entry) {
        if (entry.Role == role) return false;  // the same output again, as a later word rewrites it
        if (role == FileRole::ListFile && entry.Role == FileRole::NamesList) return false;
        return !(identity.Exists && entry.Exists && IsOutput(entry.Role)) || StillLeadsThere(entry);
    });
    if (other != nullptr) {
        Terminate(Capitalised(RoleName(role)) + " " + std::string(dosName) +
                  " would overwrite the " + RoleName(other->Role) + " " + other->Name + "!");
    }
    if (role == FileRole::ListFile) CheckNamesListReplaceable(dosName, identity);
}

void NoteIdentity(FileRole role, std::string_view dosName, const FileIdentity& identity) {
    Ledger& ledger = TheLedger();
    // A rewritten output is a new file: what the name led to before is gone (and its inode
    // number free for another file).
    if (const std::size_t found = Named(ledger, role, dosName); found < ledger.Entries.size()) {
        const auto at = static_cast<std::uint32_t>(found);
        Entry& entry = ledger.Entries[found];
        if (entry.Exists) ledger.ByFile.Remove(FileHash(entry.Device, entry.Inode), at);
        if (!entry.HostPath.empty()) ledger.ByPath.Remove(PathHash(entry.HostPath), at);
        SetIdentity(entry, identity);
        Index(ledger, at);
        return;
    }
    Append(ledger, role, dosName, identity);
}

}  // namespace

void ResetLedger() { TheLedger() = Ledger(); }

void WriteNoOutputs() { TheLedger().Written = false; }

bool OutputsWritten() { return TheLedger().Written; }

FileIdentity NoteInput(FileRole role, std::string_view dosName) {
    FileIdentity identity = Host().Identify(dosName);
    NoteInput(role, dosName, identity);
    return identity;
}

void NoteInput(FileRole role, std::string_view dosName, const FileIdentity& identity) {
    Ledger& ledger = TheLedger();
    if (const Entry* written = FirstSameFile(
            ledger, identity, [](const Entry& entry) { return IsOutput(entry.Role); })) {
        Terminate(Capitalised(RoleName(role)) + " " + std::string(dosName) + " is the " +
                  RoleName(written->Role) + " " + written->Name + " that this run wrote!");
    }
    // An include file met again in every module stays one entry: a second one just like it
    // would change no answer.
    if (const std::size_t at = Named(ledger, role, dosName); at < ledger.Entries.size()) {
        const Entry& known = ledger.Entries[at];
        if (known.Exists == identity.Exists && known.Device == identity.Device &&
            known.Inode == identity.Inode && known.HostPath == identity.HostPath) {
            return;
        }
    }
    Append(ledger, role, dosName, identity);
}

void CheckOutput(FileRole role, std::string_view dosName) {
    CheckIdentity(role, dosName, Host().Identify(dosName));
}

std::string KnownAs(std::string_view dosName) {
    const FileIdentity identity = Host().Identify(dosName);
    const Entry* entry = FirstSameFile(TheLedger(), identity, [](const Entry&) { return true; });
    return entry == nullptr ? "" : std::string(RoleName(entry->Role)) + " " + entry->Name;
}

bool IsStillWritten(FileRole role, std::string_view dosName) {
    const Ledger& ledger = TheLedger();
    const std::size_t at = Named(ledger, role, dosName);
    // Not written by this run (a stage run on its own): nothing to hold it to.
    if (at >= ledger.Entries.size()) return true;
    const Entry& entry = ledger.Entries[at];
    const FileIdentity now = Host().Identify(dosName);
    return entry.Exists && now.Exists && !now.IsLink && now.Device == entry.Device &&
           now.Inode == entry.Inode;
}

void NoteOutput(FileRole role, std::string_view dosName) {
    NoteIdentity(role, dosName, Host().Identify(dosName));
}

void ClaimOutput(FileRole role, std::string_view dosName) {
    const FileIdentity identity = Host().Identify(dosName);
    CheckIdentity(role, dosName, identity);
    NoteIdentity(role, dosName, identity);
}

std::unique_ptr<TextWriter> CreateClaimedText(FileRole role, std::string_view dosName,
                                              SourceLocation where) {
    return Host().CreateClaimedText(
        dosName,
        [&](const FileIdentity& identity) {
            CheckIdentity(role, dosName, identity);
            NoteIdentity(role, dosName, identity);
        },
        where);
}

void ClaimHostOutput(FileRole role, std::string_view hostPath) {
    const FileIdentity identity = Host().IdentifyHostPath(hostPath);
    CheckIdentity(role, hostPath, identity);
    NoteIdentity(role, hostPath, identity);
}

void NoteHostOutput(FileRole role, std::string_view hostPath) {
    NoteIdentity(role, hostPath, Host().IdentifyHostPath(hostPath));
}

}  // namespace tess
