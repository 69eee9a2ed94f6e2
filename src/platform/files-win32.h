// What the Windows host's files (files-win32.cpp, which implements host_files.h) give the rest
// of that host: the descriptor of owner-only files and the DOS texts of Win32 errors.
#pragma once

#include "platform/dos_errors.h"
#include "platform/platform.h"

namespace tess::win32 {

// The security descriptor of a file only the user the run is may read and write (a
// PSECURITY_DESCRIPTOR), made once; null when the account cannot be read.
void* OwnerOnlyDescriptor();

// The DOS text of a Win32 error code (GetLastError) for this use, as DosErrorText does for
// errno values.
const char* Win32ErrorText(unsigned long error, ErrorUse use, bool creating = false);

}  // namespace tess::win32
