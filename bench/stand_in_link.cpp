// A stand-in LINK for the whole-run benchmarks: it only writes the library it is given, so
// that the run counts the library as created, and starts as fast as a program can; a shell
// script's start-up would be measured as part of the tool's run. Built as bench/link/LINK.
//   LINK objects,library,...        or        LINK @responsefile
// The library is the second comma field of the arguments (or of the response file's lines),
// with blanks taken out and DOS backslashes made slashes.
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    std::string args;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) args += ' ';
        args += argv[i];
    }
    if (!args.empty() && args[0] == '@') {
        std::ifstream response(args.substr(1), std::ios::binary);
        if (!response) return 1;
        args.assign(std::istreambuf_iterator<char>(response), std::istreambuf_iterator<char>());
    }
    const std::size_t first = args.find(',');
    if (first == std::string::npos) return 1;
    const std::size_t second = args.find(',', first + 1);
    std::string library;
    for (const char c : args.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                             : second - first - 1)) {
        if (c == ' ' || c == '\r' || c == '\n') continue;
        library += c == '\\' ? '/' : c;
    }
    if (library.empty()) return 1;
    std::ofstream out(library, std::ios::binary | std::ios::trunc);
    out << "QLB\r\n";
    return out ? 0 : 1;
}
