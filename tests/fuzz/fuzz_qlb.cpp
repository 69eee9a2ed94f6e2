// ReadQuickLibrary on any bytes: it never reads outside them (the input is copied to a buffer
// of its exact size, so AddressSanitizer sees either end), never hangs, and what it returns
// holds together: a reason exactly when it is no Quick library; for one that is, a symbol
// block inside the file, names without a NUL, each found again by FindSymbol, segments sized
// to the next one's start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "libread/qlb.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

REFERENCE bool SameWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto buffer = std::make_unique<char[]>(size == 0 ? 1 : size);
    if (size != 0) std::memcpy(buffer.get(), data, size);
    const std::string_view bytes(buffer.get(), size);
    const tess::QuickLibrary library = tess::ReadQuickLibrary(bytes);
    if (library.Valid != library.Reason.empty())
        Fail("a reason must come exactly with Valid false");
    if (!library.Valid) {
        if (!library.Code.empty() || !library.Data.empty() || !library.Segments.empty()) {
            Fail("no Quick library holds no entries");
        }
        return 0;
    }
    if (std::size_t{library.HeaderOffset} + library.SymbolBlockSize > size) {
        Fail("the symbol block lies outside the file");
    }
    if (bytes.substr(library.HeaderOffset + 6, 2) != "ul") Fail("no signature");
    for (const auto* table : {&library.Code, &library.Data}) {
        for (const tess::QlbSymbol& symbol : *table) {
            if (symbol.Name.find('\0') != std::string::npos) Fail("a name holds a NUL");
            if (symbol.Name.size() >= library.SymbolBlockSize)
                Fail("a name is longer than the block");
            const tess::QlbSymbol* found = tess::FindSymbol(library, symbol.Name);
            if (found == nullptr) Fail("FindSymbol misses a name of the tables");
            if (!SameWithoutCase(found->Name, symbol.Name)) Fail("FindSymbol found another name");
        }
    }
    for (const tess::QlbSegment& segment : library.Segments) {
        if (segment.Start != std::uint32_t{segment.Paragraph} * 16 + segment.Offset) {
            Fail("a segment's start is not its paragraph and offset");
        }
        // Each runs to the start of another or to the end of the image, or cannot be sized.
        if (segment.Size < 0) {
            if (segment.Start <= library.ImageSize) Fail("a segment within the image is unsized");
            continue;
        }
        const std::int64_t end = segment.Start + segment.Size;
        bool atStart = end == library.ImageSize;
        for (const tess::QlbSegment& other : library.Segments) {
            atStart = atStart || (other.Start == end && &other != &segment);
        }
        if (!atStart) Fail("a segment ends neither at another's start nor at the image's end");
    }
    return 0;
}
