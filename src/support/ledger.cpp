#include "support/ledger.h"

#include <string>
#include <vector>

#include "platform/dos_text.h"
#include "platform/platform.h"
#include "support/fatal.h"

namespace tess {

namespace {

struct Entry {
    FileRole Role;
    std::string Name;  // as the run knows it
    FileIdentity Identity;
};

std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    static unsigned generation = HostGeneration();
    if (generation != HostGeneration()) {
        entries.clear();
        generation = HostGeneration();
    }
    return entries;
}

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
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.Exists && b.Exists) return a.Device == b.Device && a.Inode == b.Inode;
    return !a.HostPath.empty() && EqualFoldingCase(a.HostPath, b.HostPath);
}

}  // namespace

void ResetLedger() { Entries().clear(); }

void NoteInput(FileRole role, std::string_view dosName) {
    FileIdentity identity = Host().Identify(dosName);
    for (const Entry& entry : Entries()) {
        if (IsOutput(entry.Role) && SameFile(identity, entry.Identity)) {
            Terminate(Capitalised(RoleName(role)) + " " + std::string(dosName) + " is the " +
                      RoleName(entry.Role) + " " + entry.Name + " that this run wrote!");
        }
    }
    Entries().push_back({role, std::string(dosName), std::move(identity)});
}

void CheckOutput(FileRole role, std::string_view dosName) {
    const FileIdentity identity = Host().Identify(dosName);
    for (const Entry& entry : Entries()) {
        if (entry.Role == role) continue;  // the same output again, as a later word rewrites it
        if (role == FileRole::ListFile && entry.Role == FileRole::NamesList) continue;
        if (SameFile(identity, entry.Identity)) {
            Terminate(Capitalised(RoleName(role)) + " " + std::string(dosName) +
                      " would overwrite the " + RoleName(entry.Role) + " " + entry.Name + "!");
        }
    }
}

std::string KnownAs(std::string_view dosName) {
    const FileIdentity identity = Host().Identify(dosName);
    for (const Entry& entry : Entries()) {
        if (SameFile(identity, entry.Identity))
            return std::string(RoleName(entry.Role)) + " " + entry.Name;
    }
    return "";
}

void NoteOutput(FileRole role, std::string_view dosName) {
    // A rewritten output is a new file: what the name led to before is gone (and its inode
    // number free for another file).
    for (Entry& entry : Entries()) {
        if (entry.Role == role && entry.Name == dosName) {
            entry.Identity = Host().Identify(dosName);
            return;
        }
    }
    Entries().push_back({role, std::string(dosName), Host().Identify(dosName)});
}

}  // namespace tess
