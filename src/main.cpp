// Process entry: the help words, the host, the run, and the exit code of every way it ends.
#include <cstdio>
#include <cstring>
#include <new>

#include "driver/run.h"
#include "platform/platform.h"
#include "support/fatal.h"

namespace {

const char kUsage[] =
    "Tessaron Utility  Version 1.03\n"
    "Builds a QuickBASIC Quick library holding the routines a BASIC program calls but does\n"
    "not define in BASIC, and reports the procedures it declares or defines but never uses.\n"
    "\n"
    "Usage: tessaron [options] [main [,library [,list [,inputlibs [,support]]]]] [;]\n"
    "       tessaron [options] @responsefile\n"
    "       tessaron [options]      (asks for every field)\n"
    "       tessaron --inspect FILE.QLB [main]\n"
    "\n"
    "Options (all but --inspect may also stand after the fields):\n"
    "  --no-link  the unused report, External.obj, the list file and the report on\n"
    "             the libraries only: no LINK (for a first look, or without LINK at hand)\n"
    "  --no-write the unused report on the screen only: no .UNR file, list file or\n"
    "             External.obj written, no library search, no LINK\n"
    "  --inspect  list what the Quick library FILE.QLB holds (routines, segments, the\n"
    "             product it was built for); with main, also the routines that program\n"
    "             needs and the library lacks. No LINK, no file written.\n"
    "  --explain  after the run: where each external routine is needed (module and\n"
    "             file:line) and where each unused procedure is declared or defined\n"
    "  --json FILE  the whole run as a JSON document in FILE (a host path, as typed)\n"
    "  --diagnostics  after the run, on standard error: FILE(LINE): warning: ... lines\n"
    "             for editors' problem matchers (see the man page)\n"

    "\n"
    "  main       BASIC modules (a PROG.MAK beside PROG.BAS lists the program's modules),\n"
    "             names lists (.LST) and extra object files (.OBJ), separated by blanks\n"
    "  library    the Quick library to create            (default main.QLB)\n"
    "  list       the list of external routines to write (default main.LST)\n"
    "  inputlibs  libraries holding the routines         (default ZED7.LIB)\n"
    "  support    the Quick-library support library      (default QBXQLB.LIB;\n"
    "             its prompt is \"BQLB## Library Name\")\n"
    "  ;          take the defaults for the remaining fields and ask nothing;\n"
    "             quote it in a POSIX shell: tessaron 'PROG;'\n"
    "  @file      take the fields from a response file (a line ending in + goes on)\n"
    "\n"
    "A / in a name counts as \\; names match host files whatever their case.\n"
    "\n"
    "Settings (environment):\n"
    "  TMP                 directory of External.obj and the linker response file\n"
    "  LIB                 directories searched for the libraries, separated by ;\n"
    "                      (or by : the Unix way: LIB=/srv/qb45:../lib)\n"
    "  INCLUDE             directories searched for $INCLUDE: files, the same way\n"
#ifdef _WIN32
    // Drive letters are the host's own there, and LINK never runs through cmd.exe.
    "  COMSPEC             not used: LINK is started without cmd.exe\n"
#else
    "  COMSPEC             command interpreter to run LINK through (unset: none)\n"
    "  TESSARON_DRIVE_X    host directory that DOS drive X: stands for\n"
#endif
    "  TESSARON_LIBS       input libraries used in place of the default ZED7.LIB\n"
    "  TESSARON_SUPPORT_LIB  support library used in place of the default QBXQLB.LIB\n"
    "  TESSARON_LINK_EXE   host path of LINK.EXE, for the LINK bridge that runs it in DOSBox\n"
    "\n"
    "Exit codes: 0 library created (or --no-link, --no-write, --inspect done); 1 run\n"
    "            terminated (message shown) or Break; 2 LINK complained or built no\n"
    "            library, or the library lacks routines the program needs; 255 failure\n"
    "            report (a file or disk error).\n";

// Help words are looked for on the raw arguments, before anything is upper-cased or
// turned into DOS form, and only when given alone.
int HelpWord(int argc, char** argv) {
    if (argc != 2) return -1;
    const char* word = argv[1];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
        std::strcmp(word, "/?") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(word, "--version") == 0) {
        std::fputs("Tessaron Utility  Version 1.03\n", stdout);
        return 0;
    }
    return -1;
}

// Options, taken off before the fields: --no-link and --no-write wherever they stand as words
// of their own
// (typed after the fields, it would otherwise be cut off by their ";"), and any other leading
// --word is refused rather than read as a file name.
tess::RunOptions TakeOptions(int& argc, char** argv) {
    tess::RunOptions options;
    int kept = 1;
    bool leading = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-link") == 0) {
            options.NoLink = true;
            continue;
        }
        if (std::strcmp(argv[i], "--no-write") == 0) {
            options.NoWrite = true;
            continue;
        }
        if (std::strcmp(argv[i], "--explain") == 0) {
            options.Explain = true;
            continue;
        }
        if (std::strcmp(argv[i], "--diagnostics") == 0) {
            options.Diagnostics = true;
            continue;
        }
        // The file is a host path, taken as it stands: the next argument, or after "=".
        if (std::strcmp(argv[i], "--json") == 0) {
            options.Json = true;
            options.JsonFile = i + 1 < argc ? argv[++i] : "";
            continue;
        }
        if (std::strncmp(argv[i], "--json=", 7) == 0) {
            options.Json = true;
            options.JsonFile = argv[i] + 7;
            continue;
        }
        if (leading && std::strcmp(argv[i], "--inspect") == 0) {
            options.Inspect = true;
            if (i + 1 < argc) options.InspectLibrary = argv[++i];
            continue;
        }
        if (leading && std::strncmp(argv[i], "--", 2) == 0) {
            if (options.BadOption.empty()) options.BadOption = argv[i];
            continue;
        }
        leading = false;
        argv[kept++] = argv[i];
    }
    argc = kept;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int code = HelpWord(argc, argv); code >= 0) return code;
    tess::RunOptions options = TakeOptions(argc, argv);
    tess::InitHost(argc, argv);
    // Where argv came through best fit, the file is the host's reading of the command line.
    if (tess::kWindowsHost && options.Json) options.JsonFile = tess::CommandLineJsonFile();
    try {
        try {
            tess::Run(options);
        } catch (const std::bad_alloc&) {
            throw tess::HostFailure("Out of memory");
        } catch (const tess::ReadInterrupted&) {
            // Everything the run held has been let go: the Break (or the signal) ends it now.
            tess::CheckBreak();
            throw tess::RunEnd{tess::kExitTerminated};
        }
    } catch (const tess::RunEnd& end) {
        // Everything the run held has been let go on the way here.
        if (end.Signal != 0) tess::EndBySignal(end.Signal);
        return end.ExitCode;
    } catch (const tess::HostFailure& failure) {
        try {
            tess::ReportFailure(failure);
        } catch (...) {
            // The report itself could not be shown; the exit code still tells.
        }
        return tess::kExitFailure;
    }
    return tess::kExitFailure;
}
