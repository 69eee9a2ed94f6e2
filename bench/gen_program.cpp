// Writes a generated BASIC program into a directory, for the whole-run benchmark.
//   gen_program DIR [MODULES [LINES [SEED [LONGEST [KIND]]]]]
// LONGEST, when given, adds to PROG.BAS one comment line of that many bytes, to show how the
// memory of a run follows the longest line. KIND is "mixed" (the default: GenerateProgram) or
// "shared-prefix" (GenerateSharedPrefixProgram). Prints the number of lines and bytes written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generator.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_program DIR [MODULES [LINES [SEED [LONGEST [KIND]]]]]\n");
        return 2;
    }
    const std::string dir = argv[1];
    tess::bench::ProgramShape shape;
    if (argc > 2) shape.Modules = std::atoi(argv[2]);
    if (argc > 3) shape.Lines = std::atoi(argv[3]);
    if (argc > 4) shape.Seed = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const long longest = argc > 5 ? std::atol(argv[5]) : 0;

    const std::string kind = argc > 6 ? argv[6] : "mixed";
    if (kind != "mixed" && kind != "shared-prefix") {
        std::fprintf(stderr, "gen_program: KIND is mixed or shared-prefix, not %s\n", kind.c_str());
        return 2;
    }
    auto files = kind == "mixed" ? tess::bench::GenerateProgram(shape)
                                 : tess::bench::GenerateSharedPrefixProgram(shape);
    if (longest > 0) {
        for (auto& file : files) {
            if (file.Name == "PROG.BAS")
                file.Bytes += "' " + std::string(longest - 2, 'L') + "\r\n";
        }
    }
    long lines = 0, bytes = 0;
    for (const auto& file : files) {
        std::ofstream out(dir + "/" + file.Name, std::ios::binary | std::ios::trunc);
        out.write(file.Bytes.data(), static_cast<std::streamsize>(file.Bytes.size()));
        if (!out) {
            std::fprintf(stderr, "gen_program: cannot write %s/%s\n", dir.c_str(),
                         file.Name.c_str());
            return 1;
        }
        for (const char c : file.Bytes) lines += c == '\n';
        bytes += static_cast<long>(file.Bytes.size());
    }
    std::printf("%zu files, %ld lines, %ld bytes\n", files.size(), lines, bytes);
    return 0;
}
