// Benchmarks of the analysis and of the object stage's sort:
//   BM_RecognizeLine/N   one prepared line of ordinary code, with N names the module has
//                        declared but not yet used (each one searched for in every line)
//   BM_RecognizeLongLine/N  one line of N calls of 100 names, on fresh tables
//   BM_ScanModule/L      ScanModules over one generated module of L lines with its includes:
//                        reading, preparation, recognition and the report, from the page cache
//   BM_ScanProgram       ScanModules over the generated 100-module, 200 000-line program
//   BM_ScanProgramXref   the same, collecting the cross-reference (--explain, --json,
//                        --diagnostics)
//   BM_ClassifyBuffer/F  the classes and line marks of a 64 KiB buffer of generated source,
//                        in form F: 0 byte by byte, 1 sixteen bytes at a time, 2 thirty-two
//   BM_FindRecord/...    FindRecord on a full ProcTable (300 rows), the key in the last row or
//                        in none; BM_LookupProc the same through the anchored table lookup
//   BM_SortRecords/...   SortRecords on 300 ProcTable rows by Name: sorted, reversed, all equal
// The scan benchmarks also count heap allocations per source line ("allocs/line").
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "analysis/byte_classes.h"
#include "analysis/recognize.h"
#include "analysis/scan.h"
#include "analysis/tables.h"
#include "analysis/xref.h"
#include "bench/generator.h"
#include "common/tempdir.h"
#include "objout/sort.h"
#include "platform/fake.h"
#include "support/fatal.h"
#include "support/status.h"
#include "support/text.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tess::bench::CodeLines;
using tess::bench::GenerateProgram;
using tess::bench::ProcedureNames;
using tess::bench::ProgramShape;

// What ScanModules hands to the recognition: upper case, comment cut, leading blanks gone.
std::vector<std::string> PreparedLines(const std::vector<std::string>& lines) {
    std::vector<std::string> prepared;
    for (const std::string& raw : lines) {
        std::string line = tess::UpperCase(raw);
        std::size_t cut = line.find('\'');
        if (cut == std::string::npos) cut = line.find("REM ");
        line = line.substr(0, cut);
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        prepared.push_back(line.substr(first));
    }
    return prepared;
}

void BM_RecognizeLine(benchmark::State& state) {
    const int unused = static_cast<int>(state.range(0));
    tess::ProcTable table;
    tess::ModuleUsage usage(1);
    tess::ScanTables tables{table, usage, std::string(tess::kProcNameWidth, ' ')};
    for (const std::string& name : ProcedureNames(unused, 7)) {
        tables.LookupKey.assign(tess::kProcNameWidth, ' ');
        tess::RecognizeLine(tables, "DECLARE SUB " + tess::UpperCase(name) + " (A%, B$)", 1);
    }
    if (usage.Count(1) != unused) state.SkipWithError("the declarations did not all land");
    const std::vector<std::string> lines = PreparedLines(CodeLines(4000, 11));
    std::int64_t bytes = 0;
    for (const std::string& line : lines) bytes += static_cast<std::int64_t>(line.size());
    for (auto _ : state) {
        for (const std::string& line : lines) tess::RecognizeLine(tables, line, 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_RecognizeLine)->Arg(0)->Arg(50)->Arg(300);

// Every call is a hit whose name is taken out of the line, so this is the cost of a hit in a
// long line; its time per call must not grow with the length of the line.
void BM_RecognizeLongLine(benchmark::State& state) {
    const int calls = static_cast<int>(state.range(0));
    const std::vector<std::string> names = ProcedureNames(100, 5);
    std::string line;
    for (int c = 0; c < calls; ++c) {
        if (c) line += ": ";
        line += "CALL " + tess::UpperCase(names[static_cast<std::size_t>(c) % names.size()]) +
                "(I%, 2)";
    }
    for (auto _ : state) {
        // Fresh tables each time: use counts would add up over the iterations past 32767.
        tess::ProcTable table;
        tess::ModuleUsage usage(1);
        tess::ScanTables tables{table, usage, std::string(tess::kProcNameWidth, ' ')};
        tess::RecognizeLine(tables, line, 1);
        if (usage.Cell(1, 1).UseCount.Get() != (calls + 99) / 100) {
            state.SkipWithError("the calls were not all counted");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * calls);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_RecognizeLongLine)->Arg(1000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A generated program on disk in a directory of its own (the current one while it lives),
// scanned as the run would.
struct ProgramOnDisk {
    tess::test::TempDir Directory;
    std::int64_t SourceBytes = 0;  // modules and include files
    std::int64_t SourceLines = 0;

    explicit ProgramOnDisk(const ProgramShape& shape) {
        for (const auto& file : GenerateProgram(shape)) {
            if (file.Name.find(".MAK") == std::string::npos) {
                SourceBytes += static_cast<std::int64_t>(file.Bytes.size());
                for (const char c : file.Bytes) SourceLines += c == '\n';
            }
            tess::test::WriteFile(Directory / file.Name, file.Bytes);
        }
    }
};

void Scan(benchmark::State& state, const ProgramShape& shape, bool crossReference = false) {
    const ProgramOnDisk program(shape);
    tess::FakePlatform fake;
    fake.UseRealDisk();
    fake.SetOutputIsTerminal(false);
    tess::FakeHostScope scope(fake);
    long allocated = 0;
    for (auto _ : state) {
        tess::ProcTable table;
        tess::CrossReference xref;
        const long before = allocations.load(std::memory_order_relaxed);
        try {
            tess::ScanModules("PROG.BAS", table, true, crossReference ? &xref : nullptr);
        } catch (const tess::RunEnd&) {
            state.SkipWithError(("the scan ended: " + fake.Errors()).c_str());
            break;
        }
        allocated += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(table.ProcCount);
    }
    state.SetBytesProcessed(state.iterations() * program.SourceBytes);
    state.SetItemsProcessed(state.iterations() * program.SourceLines);
    state.counters["allocs/line"] = static_cast<double>(allocated) /
                                    static_cast<double>(state.iterations() * program.SourceLines);
    state.SetComplexityN(program.SourceLines);
}

void BM_ScanModule(benchmark::State& state) {
    ProgramShape shape;
    shape.Modules = 1;
    shape.Lines = static_cast<int>(state.range(0));
    Scan(state, shape);
}
BENCHMARK(BM_ScanModule)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_ScanProgram(benchmark::State& state) { Scan(state, ProgramShape{}); }
BENCHMARK(BM_ScanProgram)->Unit(benchmark::kMillisecond);

void BM_ScanProgramXref(benchmark::State& state) { Scan(state, ProgramShape{}, true); }
BENCHMARK(BM_ScanProgramXref)->Unit(benchmark::kMillisecond);

void BM_ClassifyBuffer(benchmark::State& state) {
    const auto form = static_cast<tess::ClassForm>(state.range(0));
    if (!tess::HasClassForm(form)) {
        state.SkipWithError("not on this processor");
        return;
    }
    std::string buffer;
    for (const std::string& line : CodeLines(4000, 5)) {
        if (buffer.size() + line.size() + 2 > 64 * 1024) break;
        buffer += line + "\r\n";
    }
    tess::ByteClasses classes;
    std::vector<tess::LineMarks> marks;
    for (auto _ : state) {
        tess::ClassifyBufferAs(form, buffer, classes, marks);
        benchmark::DoNotOptimize(marks.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(BM_ClassifyBuffer)->Arg(0)->Arg(1)->Arg(2);

// 300 rows named as a program would name its procedures.
tess::ProcTable FullTable() {
    tess::ProcTable table;
    const std::vector<std::string> names = ProcedureNames(tess::kMaxProcs, 3);
    for (int r = 1; r <= tess::kMaxProcs; ++r) {
        table.Row(r).SetName(tess::UpperCase(names[static_cast<std::size_t>(r - 1)]));
        table.ProcCount = static_cast<std::int16_t>(r);
    }
    return table;
}

void BM_FindRecord(benchmark::State& state) {
    tess::ProcTable table = FullTable();
    const std::string key = state.range(0) == 0
                                ? std::string(table.Row(tess::kMaxProcs).NameText())
                                : tess::FixedField("NOSUCHPROCEDURE", tess::kProcNameWidth);
    const std::int16_t recordSize = tess::kProcEntrySize;
    for (auto _ : state) {
        std::int16_t count = table.ProcCount;
        tess::FindRecord(table.First(), recordSize, count, key);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindRecord)->ArgName("missing")->Arg(0)->Arg(1);

void BM_LookupProc(benchmark::State& state) {
    tess::ProcTable table = FullTable();
    const std::string key = state.range(0) == 0
                                ? std::string(table.Row(tess::kMaxProcs).NameText())
                                : tess::FixedField("NOSUCHPROCEDURE", tess::kProcNameWidth);
    for (auto _ : state) benchmark::DoNotOptimize(tess::LookupProc(table, key));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupProc)->ArgName("missing")->Arg(0)->Arg(1);

void BM_SortRecords(benchmark::State& state) {
    tess::ProcTable table = FullTable();
    const int rows = tess::kMaxProcs;
    tess::SortRecords(table.First(), rows, 0, tess::kProcEntrySize, 0, tess::kProcNameWidth);
    if (state.range(0) == 1) {
        tess::SortRecords(table.First(), rows, 1, tess::kProcEntrySize, 0, tess::kProcNameWidth);
    } else if (state.range(0) == 2) {
        for (int r = 1; r <= rows; ++r) table.Row(r).SetName("SAME");
    }
    const std::string start(table.Bytes());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(table.First(), start.data(), start.size());
        state.ResumeTiming();
        tess::SortRecords(table.First(), rows, 0, tess::kProcEntrySize, 0, tess::kProcNameWidth);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SortRecords)->ArgName("sorted0_reversed1_equal2")->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
