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

// A run holds at most 300 procedures; past this many modules the rest define none.
inline constexpr int kMaxDefiningModules = 120;

// PROG.MAK, PROG.BAS and MOD002.BAS to MODnnn.BAS, COMMON.BI and one GROUPnn.BI per ten
// defining modules. The program names 260 procedures: two defined in each of 100 modules, 40
// external routines, 20 declared and never used. With more than 120 modules, the first 120
// define two procedures each (300 in all) and the others only call them.
std::vector<GeneratedFile> GenerateProgram(const ProgramShape& shape);

// The worst case for names that share a prefix: every module declares the same 159 names
// PROCNEVER000 to PROCNEVER158 and uses none of them, and all its other lines CALL one of
// PROC000 to PROC140 (300 procedures in all), so each call's name is a prefix of every name
// not yet used. PROG.MAK, PROG.BAS and MOD002.BAS to MODnnn.BAS; LongLineEvery is not used.
std::vector<GeneratedFile> GenerateSharedPrefixProgram(const ProgramShape& shape);

// Distinct procedure names, as a program would spell them (DrawWindow, ComReadByte, ...).
std::vector<std::string> ProcedureNames(int count, std::uint32_t seed);

// Lines of ordinary code: assignments, PRINT, IF, FOR, DO, string literals, comments. With
// calledNames given, some lines also CALL those names or use them bare.
std::vector<std::string> CodeLines(int count, std::uint32_t seed,
                                   const std::vector<std::string>& calledNames = {});

}  // namespace tess::bench
