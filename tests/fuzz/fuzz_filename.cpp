// IsValidFileName on any bytes, against the rules written out one by one: the routine is a
// single pass with two facts carried along, the reference tests each rule on its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/filecheck.h"

namespace {

bool ReferenceValid(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 32) return false;
        if (std::string_view("\"*+,/;<=>?[]|").find(ch) != std::string_view::npos) return false;
    }
    // Each element after the drive: "." and ".." are directories (never the last element);
    // any other holds at most one dot, and not as its first byte.
    std::string_view path = name;
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    for (std::size_t from = 0;;) {
        const std::size_t cut = path.find('\\', from);
        const std::string_view element =
            path.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
        if (element == "." || element == "..") {
            if (cut == std::string_view::npos) return false;
        } else if (element.find('.') != std::string_view::npos) {
            if (element.front() == '.') return false;
            if (element.find('.', element.find('.') + 1) != std::string_view::npos) return false;
        }
        if (cut == std::string_view::npos) break;
        from = cut + 1;
    }
    if (name.find("\\\\") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != ':') continue;
        const char drive = name[0];
        const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
        if (i != 1 || !letter) return false;
    }
    return name.back() != ':' && name.back() != '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    // Kept as the raw number, so a result that is neither kTrue nor kFalse also counts as a
    // mismatch.
    const std::int16_t got = tess::IsValidFileName(name);
    const std::int16_t want = ReferenceValid(name) ? tess::kTrue : tess::kFalse;
    if (got != want) {
        std::fprintf(stderr, "IsValidFileName gave %d, the rules say %d\n", got, want);
        std::abort();
    }
    return 0;
}
