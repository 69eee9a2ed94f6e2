// Host errors (errno values) as the DOS texts of the failure report. One table for every
// host operation; the few codes on which a file operation and the start of a command have
// always answered differently say so in the table, and each use has its own default.
#pragma once

namespace tess {

enum class ErrorUse {
    File,     // opening, creating, reading, writing or deleting a file
    Command,  // starting a command and its redirections
};

// The DOS text of a host error for this use. ENOENT is "File not found", or, for a file being
// created, "Path not found" (a missing entry on the way is a missing directory).
const char* DosErrorText(int error, ErrorUse use, bool creating = false);

}  // namespace tess
