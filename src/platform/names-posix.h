// DOS file names on a POSIX file system: drive letters, "\" separators and case folding.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/dos_names.h"

namespace tess::posix {

// A DOS name mapped onto the host. When the directories on the way cannot be reached,
// Failure holds the DOS text ("Path not found", "Bad file name") and Path is empty.
struct HostName {
    std::string Path;
    const char* Failure = nullptr;
    // The listing of the last element's directory, when it was looked at (the exact name was
    // not there): what NoteCreated needs to bring it up to date without a look at the disk.
    // Generation 0: none.
    unsigned Generation = 0;
    unsigned long long Device = 0;
    unsigned long long Inode = 0;
    // What lstat said of Path when the mapping asked it (the name as given was looked for),
    // so that the caller need not ask again: Error 0 with Info, or the errno.
    bool Looked = false;
    int Error = 0;
    struct stat Info {};
};

// The host path for opening, creating or deleting. "\" and "/" both separate; "X:" is the
// directory in TESSARON_DRIVE_X (unset: "Path not found"); a leading separator without a
// drive is the host root. Each element is taken as it is when an entry of that exact name
// exists, else as the first entry in byte order that equals it ignoring the case of a-z;
// a last element that matches nothing keeps the name as given (so a new file is created
// under it).
HostName MapDosName(std::string_view dosName);

// The host path of the name with its last element as given, not looked at: for an open,
// which itself tells whether the element is there as given (and then MapDosName gives the
// same path). Failure as for MapDosName; Looked stays false.
HostName MapDosNameAsGiven(std::string_view dosName);

// A directory is listed at most once (until ForgetListings) to match names in another case;
// the run's own creates and deletes are told to the listing, so that it stays true without
// being read again. NoteCreated takes the mapped name of the file just made under its Path;
// NoteRemoved the host path of an entry just removed.
void NoteCreated(const HostName& name);
void NoteRemoved(const std::string& hostPath);
// After anything else may have changed directories (a command ran): every listing is read
// again when next needed.
void ForgetListings();

}  // namespace tess::posix
