// Benchmarks of the library check on the biggest library of the corpus (COMMBC7.LIB, 53
// modules, 21 457 bytes):
//   BM_ReadLibrary       ReadOmfFile over its bytes in memory: every record, the dictionary,
//                        and the look-up of every public through the hash
//   BM_ResolveAll        the resolution of all 82 of its publics as External.obj routines
//   BM_CheckFromDisk     the whole check of a run: the library found and read from disk (the
//                        page cache), then resolved, as CheckLibraries does it
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libread/omf_library.h"
#include "libread/omf_resolve.h"
#include "platform/platform.h"

namespace {

const std::string kLibrary = std::string(TESS_SOURCE_DIR) + "/tests/corpus/pdqcomm/COMMBC7.LIB";

std::string Bytes() {
    std::ifstream in(kLibrary, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Publics(const tess::OmfFile& file) {
    std::vector<std::string> names;
    for (const tess::OmfModule& module : file.Modules) {
        names.insert(names.end(), module.Publics.begin(), module.Publics.end());
    }
    return names;
}

void BM_ReadLibrary(benchmark::State& state) {
    const std::string bytes = Bytes();
    for (auto _ : state) {
        tess::OmfFile file = tess::ReadOmfFile(bytes);
        if (!file.Readable) state.SkipWithError(file.Reason.c_str());
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadLibrary);

void BM_ResolveAll(benchmark::State& state) {
    tess::LinkInput input;
    input.Name = "COMMBC7.LIB";
    input.Library = true;
    input.File = tess::ReadOmfFile(Bytes());
    const std::vector<std::string> routines = Publics(input.File);
    const std::vector<tess::LinkInput> inputs = {input};
    for (auto _ : state) {
        tess::LibraryCheck check = tess::ResolveRoutines(routines, inputs);
        benchmark::DoNotOptimize(check);
    }
    state.counters["routines"] = static_cast<double>(routines.size());
}
BENCHMARK(BM_ResolveAll);

void BM_CheckFromDisk(benchmark::State& state) {
    const std::vector<std::string> routines = Publics(tess::ReadOmfFile(Bytes()));
    tess::Platform& host = tess::NativeHost();
    for (auto _ : state) {
        tess::LinkInput input;
        input.Name = kLibrary;
        input.Library = true;
        input.Found = host.FindFirst(kLibrary);
        input.File = tess::ReadOmfFile(host.ReadBytes(kLibrary, 16u << 20));
        tess::LibraryCheck check = tess::ResolveRoutines(routines, {input});
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(BM_CheckFromDisk);

}  // namespace

BENCHMARK_MAIN();
