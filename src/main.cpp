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
    "Usage: tessaron [--no-link] [main [,library [,list [,inputlibs [,support]]]]] [;]\n"
    "       tessaron [--no-link] @responsefile\n"
    "       tessaron [--no-link]      (asks for every field)\n"
    "       tessaron --inspect FILE.QLB [main]\n"
    "\n"
    "  --no-link  the unused report, External.obj, the list file and the report on\n"
    "             the libraries only: no LINK (for a first look, or without LINK at hand)\n"
    "  --inspect  list what the Quick library FILE.QLB holds (routines, segments, the\n"
    "             product it was built for); with main, also the routines that program\n"
    "             needs and the library lacks. No LINK, no file written.\n"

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
    "Exit codes: 0 library created (or --no-link, --inspect done); 1 run terminated\n"
    "            (message shown) or Break; 2 LINK complained or built no library, or\n"
    "            the library lacks routines the program needs; 255 failure report (a\n"
    "            file or disk error).\n";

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

// Options, taken off before the fields: --no-link wherever it stands as a word of its own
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
    const tess::RunOptions options = TakeOptions(argc, argv);
    tess::InitHost(argc, argv);
    try {
        try {
            tess::Run(options);
        } catch (const std::bad_alloc&) {
            throw tess::HostFailure("Out of memory");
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
