// What the fuzz targets share.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string_view>

// The references are not instrumented for coverage: only the routines under test should
// steer the fuzzer.
#if defined(__clang__)
#define REFERENCE __attribute__((no_sanitize("coverage")))
#else
#define REFERENCE
#endif

namespace tess::fuzz {

// Writes an input file of the target; a file that cannot be written is the harness's fault.
inline void Put(const char* name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

}  // namespace tess::fuzz
