// A stand-in for LINK, built as a program named exactly LINK and put on PATH by the
// end-to-end tests. It does what the tests need to see of a linker run, in the current
// directory:
//   link-args.txt     every argument, argv[0] included, one per line ("\n")
//   link-rsp.bin      the bytes of the response file named by an "@" argument
//   link-extdefs.txt  the EXTDEF names of the object module it was given, one per line, or
//                     one line "ERROR: ..." when the module is missing or unsound
//   link-stdin.bin    what came on standard input, when STANDIN_STDIN is set
// It writes the bytes of the file named by STANDIN_OUTPUT to standard output and exits with
// the code in STANDIN_EXIT (0 when unset). STANDIN_SLEEP_MS makes it take that long first, so
// that a test can press Ctrl-C while LINK runs. Like a real LINK it writes the library named
// in its second field (the bytes "QLB stand-in\n", or those of the file STANDIN_LIBRARY_FROM
// names, a real Quick library), unless STANDIN_LIBRARY is "none";
// STANDIN_LIBRARY_SIZE makes the library that many bytes long (as far as the disk takes
// them). STANDIN_SIGNAL makes it end by that signal after its output. STANDIN_EXIT may be
// written in hex ("0xC0000005"); on Windows the process ends by ExitProcess with it.
//
// Given "/C" and a command text first, as a command interpreter named by COMSPEC is, it
// records the same and sends its output to the file after the last ">" of the text, so that
// a run through COMSPEC can end the way a real interpreter lets it end.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/omf_reader.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX  // libstdc++ may have set it already
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// DOS names as the tool writes them ("T\External.obj") on the host. On Linux a drive letter
// is the directory its TESSARON_DRIVE_<X> names, as for the tool.
std::string HostPath(std::string name) {
#ifndef _WIN32
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        const std::string setting =
            std::string("TESSARON_DRIVE_") + static_cast<char>(std::toupper(name[0]));
        if (const char* root = std::getenv(setting.c_str())) name = root + ("/" + name.substr(2));
    }
#endif
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

bool ReadBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The first object file of LINK's first field: after the options, up to a blank or ",".
std::string FirstObjectName(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    const std::string options = "/q/noe/seg:512 ";
    if (text.compare(0, options.size(), options) != 0) return "";
    const std::size_t start = options.size();
    const std::size_t end = text.find_first_of(" ,", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string ExtdefReport(const std::string& objectName) {
    if (objectName.empty()) return "ERROR: no object file named\n";
    std::string bytes;
    if (!ReadBytes(HostPath(objectName), bytes)) return "ERROR: cannot read " + objectName + "\n";
    const tess::test::OmfModule module = tess::test::ReadOmf(bytes);
    if (!module.Error.empty()) return "ERROR: " + module.Error + "\n";
    std::string report;
    for (const std::string& name : module.ExternalNames) report += name + "\n";
    return report;
}

// The second field of LINK's text: the library to write.
std::string LibraryName(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    const std::size_t first = text.find(',');
    if (first == std::string::npos) return "";
    const std::size_t second = text.find(',', first + 1);
    std::string name = text.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::size_t start = name.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    name.erase(0, start);
    return name.substr(0, name.find_first_of(" ;"));
}

// The linker's own text: the words joined, with a response file's lines in place of "@name".
std::string LinkerText(const std::vector<std::string>& words, bool recordResponse) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!words[i].empty() && words[i][0] == '@') {
            std::string response;
            if (ReadBytes(HostPath(words[i].substr(1)), response)) {
                if (recordResponse) WriteBytes("link-rsp.bin", response);
            } else if (recordResponse) {
                WriteBytes("link-rsp.bin", "ERROR: cannot read " + words[i].substr(1) + "\n");
            }
            text += response;
        } else {
            text += (i > 0 ? " " : "") + words[i];
        }
    }
    return text;
}

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The bytes as given, as a DOS LINK writes them: the C library's text mode would make
    // each CR LF of the output CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    // The tool starts LINK in a process group of its own, which switches Ctrl-C off; the
    // stand-in takes it again, as the LINK bridge does, since wine can pass a Break on to a
    // group only as Ctrl-C.
    SetConsoleCtrlHandler(nullptr, FALSE);
#endif
    const std::vector<std::string> args(argv, argv + argc);
    std::string record;
    for (const std::string& arg : args) record += arg + "\n";
    WriteBytes("link-args.txt", record);

    if (!Getenv("STANDIN_STDIN").empty()) {
        const std::string input((std::istreambuf_iterator<char>(std::cin)),
                                std::istreambuf_iterator<char>());
        WriteBytes("link-stdin.bin", input);
    }

    if (const int sleepMs = std::atoi(Getenv("STANDIN_SLEEP_MS").c_str()); sleepMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }

    std::string output;
    if (const std::string outputFile = Getenv("STANDIN_OUTPUT"); !outputFile.empty()) {
        if (!ReadBytes(outputFile, output)) {
            std::fprintf(stderr, "stand-in LINK: cannot read %s\n", outputFile.c_str());
            return 100;
        }
    }

    std::string library;
    if (args.size() == 3 && args[1] == "/C") {
        const std::string& command = args[2];
        std::vector<std::string> words;
        for (std::size_t at = 0; at < command.size();) {
            const std::size_t end = std::min(command.find(' ', at), command.size());
            if (end > at) words.push_back(command.substr(at, end - at));
            at = end + 1;
        }
        if (!words.empty()) words.erase(words.begin());  // "LINK"
        library = LibraryName(LinkerText(words, false).substr(0, std::string::npos));
        const std::size_t arrow = command.rfind('>');
        if (arrow != std::string::npos) {
            std::size_t start = command.find_first_not_of(' ', arrow + 1);
            if (start == std::string::npos) start = command.size();
            const std::string target = command.substr(start, command.find(' ', start) - start);
            WriteBytes(HostPath(target), output);
            output.clear();
        }
    } else {
        const std::string text =
            LinkerText(std::vector<std::string>(args.begin() + 1, args.end()), true);
        WriteBytes("link-extdefs.txt", ExtdefReport(FirstObjectName(text)));
        library = LibraryName(text);
    }
    if (!library.empty() && Getenv("STANDIN_LIBRARY") != "none") {
        std::string bytes = "QLB stand-in\n";
        if (const std::string from = Getenv("STANDIN_LIBRARY_FROM"); !from.empty()) {
            if (!ReadBytes(from, bytes)) {
                std::fprintf(stderr, "stand-in LINK: cannot read %s\n", from.c_str());
                return 100;
            }
        }
        if (const long size = std::atol(Getenv("STANDIN_LIBRARY_SIZE").c_str()); size > 0) {
            bytes.resize(static_cast<std::size_t>(size), 'L');
        }
        WriteBytes(HostPath(library), bytes);
    }

    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    if (const int signalNumber = std::atoi(Getenv("STANDIN_SIGNAL").c_str()); signalNumber > 0) {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    }
    const auto code =
        static_cast<unsigned>(std::strtoul(Getenv("STANDIN_EXIT").c_str(), nullptr, 0));
#ifdef _WIN32
    std::fflush(nullptr);
    ExitProcess(code);
#endif
    return static_cast<int>(code);
}
