// A generator of QuickBASIC programs for the benchmarks: many modules listed in a .MAK file,
// shared include files of DECLAREs, CALLs, bare uses, function uses in expressions, comments,
// string literals and now and then a very long line. The same shape and seed always give
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tess::bench {

struct ProgramShape {
    int Modules = 100;
    int Lines = 200000;  // all modules together, include files not counted
    std::uint32_t Seed = 1;
    int LongLineEvery = 400;  // about one line in this many is a DATA line of 300 to 1200 bytes
};

struct GeneratedFile {
    std::string Name;  // DOS name, upper case: PROG.MAK, PROG.BAS, MOD002.BAS, COMMON.BI, ...
    std::string Bytes;
};

// PROG.MAK, PROG.BAS and MOD002.BAS to MODnnn.BAS, COMMON.BI and one GROUPnn.BI per ten
// modules. The program names 260 procedures: two defined in each of 100 modules, 40
// external routines, 20 declared and never used.
std::vector<GeneratedFile> GenerateProgram(const ProgramShape& shape);

// Distinct procedure names, as a program would spell them (DrawWindow, ComReadByte, ...).
std::vector<std::string> ProcedureNames(int count, std::uint32_t seed);

// Lines of ordinary code: assignments, PRINT, IF, FOR, DO, string literals, comments. With
// calledNames given, some lines also CALL those names or use them bare.
std::vector<std::string> CodeLines(int count, std::uint32_t seed,
                                   const std::vector<std::string>& calledNames = {});

}  // namespace tess::bench
