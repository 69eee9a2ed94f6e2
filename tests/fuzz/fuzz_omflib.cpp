// The OMF reader on any bytes, as a library or object handed to LINK may hold them: it must
// end, never read outside the input, and what it calls readable must hold together (every
// module inside the file and in order, every dictionary entry at a module, every public of a
// library found through its dictionary). The resolution then runs over what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "libread/omf_library.h"
#include "libread/omf_resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tess::OmfFile file = tess::ReadOmfFile(bytes);
    if (!file.Readable) {
        if (file.Reason.empty() || !file.Modules.empty()) std::abort();
        return 0;
    }
    if (!file.Reason.empty()) std::abort();
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < file.Modules.size(); ++i) {
        const tess::OmfModule& module = file.Modules[i];
        if (module.Offset >= size || (i > 0 && module.Offset <= previous)) std::abort();
        previous = module.Offset;
        std::uint64_t code = 0, data = 0;
        for (const tess::OmfSegment& segment : module.Segments)
            (segment.Code ? code : data) += segment.Length;
        if (code != module.CodeBytes || data != module.DataBytes) std::abort();
    }
    std::vector<std::string> routines;
    if (file.Library) {
        if (file.PageSize < 16 || file.PageSize > 32768 ||
            (file.PageSize & (file.PageSize - 1)) != 0) {
            std::abort();
        }
        for (const tess::OmfDictionaryEntry& entry : file.Dictionary) {
            if (entry.Module >= file.Modules.size() ||
                file.Modules[entry.Module].Offset != std::uint64_t{entry.Page} * file.PageSize) {
                std::abort();
            }
        }
        for (const tess::OmfModule& module : file.Modules) {
            for (const std::string& name : module.Publics) {
                if (!tess::LookUpName(file, name)) std::abort();
                routines.push_back(name);
            }
        }
    } else {
        for (const tess::OmfModule& module : file.Modules) {
            routines.insert(routines.end(), module.Externals.begin(), module.Externals.end());
        }
    }
    routines.push_back("INTERRUPT");
    tess::LinkInput input;
    input.Name = "FUZZ.LIB";
    input.Library = file.Library;
    input.File = file;
    const tess::LibraryCheck check = tess::ResolveRoutines(routines, {input});
    // Each routine once, whatever its case or how often the input names it.
    std::set<std::string> distinct;
    for (std::string name : routines) {
        for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        distinct.insert(name);
    }
    if (check.Routines.size() != distinct.size()) std::abort();
    if (file.Library && check.PulledCode > check.LibraryCode) std::abort();
    return 0;
}
