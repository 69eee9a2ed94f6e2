// DOS device names in the output fields. DOS takes NUL, CON, PRN, AUX, COM1 to COM9, LPT1 to
// LPT9 and CLOCK$ for the device in every directory and with any extension, so CON.LST is the
// screen and NUL.QLB nothing at all, never a file of that name.
#pragma once

#include <string>
#include <string_view>

#include "driver/names.h"

namespace tess {

// The device the last element of the name stands for ("NUL", "CON", ...), or "".
std::string DeviceName(std::string_view dosName);

// Ends the run when the output library (when LINK is to build it) or the list file names a
// device; NUL as the list file is no list file.
void CheckOutputDevices(const NameFields& names, bool linking);

// The list file to write: "" when the list field is NUL.
std::string ListFileToWrite(const NameFields& names);

}  // namespace tess
