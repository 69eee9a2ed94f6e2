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
        // Without the cast, bytes 128 to 255 would be negative where char is signed, and the next
        // test would refuse them.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 32) return false;
        if (std::string_view("\"*+,/;<=>?[]|").find(ch) != std::string_view::npos) return false;
    }
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        if (name.find('.', dot + 1) != std::string_view::npos) return false;
        // A base name must stand before the dot: "A\.B" and "C:.B" fail as ".B" does. Testing for
        // 0 first keeps dot - 1 from wrapping.
        if (dot == 0 || name[dot - 1] == '\\' || name[dot - 1] == ':') return false;
        // Only the last path part may hold the dot, so "A.B\C" fails.
        if (name.find('\\', dot) != std::string_view::npos) return false;
    }
    if (name.find("\\\\") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != ':') continue;
        const char drive = name[0];
        const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
        // "C:X" passes; "1:X" and "AB:X" fail, and so does any second colon, since its index is
        // not 1.
        if (i != 1 || !letter) return false;
    }
    // back() needs a non-empty name, which the first test ensures.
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
