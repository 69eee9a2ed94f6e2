// A stand-in LINK for the whole-run benchmarks: it only writes the library it is given, so
// that the run counts the library as created, and starts as fast as a program can; a shell
// script's start-up would be measured as part of the tool's run, and so would a C++ stream
// library's. Built static as bench/link/LINK, with nothing but the C library's plain files.
//   LINK objects,library,...        or        LINK @responsefile
// The library is the second comma field of the arguments (or of the response file's lines),
// with blanks taken out and DOS backslashes made slashes.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    static char args[65536];
    std::size_t length = 0;
    for (int i = 1; i < argc; ++i) {
        const std::size_t size = std::strlen(argv[i]);
        if (length + size + 2 > sizeof args) return 1;
        if (i > 1) args[length++] = ' ';
        std::memcpy(args + length, argv[i], size);
        length += size;
    }
    args[length] = '\0';
    if (args[0] == '@') {
        std::FILE* response = std::fopen(args + 1, "rb");
        if (response == nullptr) return 1;
        length = std::fread(args, 1, sizeof args - 1, response);
        std::fclose(response);
        args[length] = '\0';
    }
    const char* first = std::strchr(args, ',');
    if (first == nullptr) return 1;
    char library[4096];
    std::size_t size = 0;
    for (const char* c = first + 1; *c != '\0' && *c != ','; ++c) {
        if (*c == ' ' || *c == '\r' || *c == '\n') continue;
        if (size + 1 >= sizeof library) return 1;
        library[size++] = *c == '\\' ? '/' : *c;
    }
    library[size] = '\0';
    if (size == 0) return 1;
    std::FILE* out = std::fopen(library, "wb");
    if (out == nullptr) return 1;
    const bool wrote = std::fputs("QLB\r\n", out) >= 0;
    return std::fclose(out) == 0 && wrote ? 0 : 1;
}
