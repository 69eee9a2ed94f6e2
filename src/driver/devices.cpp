/*
 * Reduces a name to its bare last element and compares that with the DOS device names. The output
 * checks and the choice of list file both rest on that answer, and differ in NUL: refused for a
 * library, accepted for the list file.
 */
#include "driver/devices.h"

#include "support/fatal.h"
#include "support/text.h"

namespace tess {

std::string DeviceName(std::string_view dosName) {
    const std::size_t cut = dosName.find_last_of(":\\");
    std::string base(dosName.substr(cut == std::string_view::npos ? 0 : cut + 1));
    // The cut is at the first dot, so C:\OUT\con.lst.bak gives CON; without a dot the whole
    // element stays.
    base = UpperCase(base.substr(0, base.find('.')));
    static const char* const kFixed[] = {"NUL", "CON", "PRN", "AUX", "CLOCK$"};
    for (const char* device : kFixed) {
        if (base == device) return base;
    }
    // The length test comes first, so COM10 is no device and base[3] exists when read below; COM0
    // then fails the digit range.
    const bool numbered =
        base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0);
    if (numbered && base[3] >= '1' && base[3] <= '9') return base;
    return "";
}

void CheckOutputDevices(const NameFields& names, bool linking) {
    if (linking) {
        const std::string& library = names.OutputLibrary;
        const std::string device = DeviceName(library);
        if (device == "NUL") {
            Terminate("`" + library + "' is the device NUL: the library cannot be NUL!",
                      "LINK would build the Quick library into nothing. Give it a file name, or "
                      "run tessaron --no-link for the report without a library.");
        }
        if (!device.empty()) {
            Terminate("`" + library + "' is the device " + device + ", not a file!",
                      "LINK writes the Quick library under the name given: give it a file name.");
        }
    }
    const std::string device = DeviceName(names.ListFile);
    if (!device.empty() && device != "NUL") {
        Terminate("`" + names.ListFile + "' is the device " + device + ", not a file!",
                  "Give the list file a file name, or NUL for no list file.");
    }
}

std::string ListFileToWrite(const NameFields& names) {
    return DeviceName(names.ListFile) == "NUL" ? "" : names.ListFile;
}

}  // namespace tess
