// The library check of the real binary: the report after the verdict (or after the line of a
// run without LINK) for routines in one library, spread over two, in none, in two; a module
// pulled from another library; object words; stand-ins and text files that are no library;
// a missing library with --no-link; and ANSITERM of the corpus with its real COMMQB4.LIB.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tmux.h"
#include "e2e/e2e_support.h"
#include "libread/omf_fixtures.h"

namespace tess::e2e {
namespace {

using test::ReadFile;
using test::WriteFile;

const std::string kComm =
    test::Library({
                      {"OPEN.ASM",
                       {"OPENPORT"},
                       {"C$TABLE", "B$ERRNUM"},
                       {{"OPEN_TEXT", "CODE", 100}, {"_DATA", "DATA", 4}}},
                      {"CLOSE.ASM", {"CLOSEPORT"}, {"C$TABLE"}, {{"CLOSE_TEXT", "CODE", 30}}},
                  })
        .Bytes;
// The partner of COMM.LIB: TABLE.ASM gives the C$TABLE missing there, and OPEN2.ASM gives OPENPORT
// a second time, next to SPARE, which is found nowhere else. Its totals are 7 code and 64 data
// bytes. B$STDL is given by no file here, so pulling TABLE.ASM adds one name to those found in
// none.
const std::string kData =
    test::Library({
                      {"TABLE.ASM", {"C$TABLE"}, {"B$STDL"}, {{"_DATA", "DATA", 64}}},
                      {"OPEN2.ASM", {"OPENPORT", "SPARE"}, {}, {{"OPEN2_TEXT", "CODE", 7}}},
                  })
        .Bytes;
// A bare object module, not a library: it is named in the first field beside the list, and LINK
// takes it in without any name asking for it.
const std::string kMine =
    test::Module({"MINE.ASM", {"OPENPORT"}, {"CLOSEPORT"}, {{"MINE_TEXT", "CODE", 3}}});

// The leading newline makes the blank line between the verdict and the report.
const std::string kHeading =
    "\nWhere LINK will find the routines, searching the files in its order:\n";
// The words before it, "is" or "are" with the count, change from case to case and are written in
// each expected text.
const std::string kRunTime = " in none (the compiler's run-time).\n";
// Stands in the report whenever no support library is named, because the default QBXQLB.LIB of the
// run directory is an empty file. It tells of a file that was looked at, so it does not change the
// exit code.
const std::string kEmptySupport = "Not readable: QBXQLB.LIB (the file is empty).\n";

// One run of the tool and the exact screen it must give. Verdict and Report are kept apart so that
// a case can expect a verdict with nothing after it.
struct CheckCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters and digits only, as GoogleTest asks.
    const char* Name;
    std::vector<std::string> Args;
    // The routine names, one to a line with CR LF, as in the list files the tool writes. They are
    // in lower case here while the libraries have upper case, so every found routine also shows
    // that case does not matter.
    std::string List;        // X.LST
    std::string LinkOutput;  // what the stand-in LINK prints
    std::string Verdict;     // stdout from the verdict on, before the report
    // Empty is a demand too: the whole output is compared, so a report that appears all the same
    // fails the case.
    std::string Report;      // "" when nothing new is to be shown
    // 0 also for routines found twice and for files that are not readable or not found; 2 when
    // LINK reported errors.
    int ExitCode;
};

// GoogleTest finds this overload through the namespace of CheckCase, so it has to stay beside the
// type. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.Name; }

// RunDirTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in the Test base a second time.
class LibraryCheckTest : public RunDirTest, public ::testing::WithParamInterface<CheckCase> {
protected:
    // All the files are there in every case, but only those named in the case's fields may show up
    // in its report. MINE.OBJ, for instance, must stay unmentioned unless it is typed.
    LibraryCheckTest() {
        WriteFile(Here("COMM.LIB"), kComm);
        WriteFile(Here("DATA.LIB"), kData);
        WriteFile(Here("MINE.OBJ"), kMine);
        // The first byte, "n", is the 0x6E that the report quotes as its reason, so a change to
        // this text can change an expected message.
        WriteFile(Here("TEXT.LIB"), "not a library\r\n");
    }
};

// The main module is X.LST, a ready list of names, so no BASIC source has to be read and the cases
// can pick their routines freely. The comparison covers stdout from the banner to the last byte.
TEST_P(LibraryCheckTest, TheReportFollowsTheVerdict) {
    const CheckCase& c = GetParam();
    WriteFile(Here("X.LST"), c.List);
    LinkPrints(c.LinkOutput);
    const test::ToolResult result = RunTessaron(c.Args);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Summary();
    EXPECT_EQ(result.Out, kBanner + c.Verdict + c.Report);
    // No file is written for the report.
    EXPECT_FALSE(test::HostFileExists(Here("PROG.JSON")));
}

const std::string kLinked = "(The LINK that ran: " + std::string(TESS_STANDIN_DIR) + "/LINK)\n";

// The second case in numbers: CLOSE.ASM 30, OPEN.ASM 100 and OPEN2.ASM 7, pulled for SPARE, make
// 137 code bytes; OPEN.ASM's 4 and the 64 of TABLE.ASM, pulled for C$TABLE, make 68 data bytes.
// B$ERRNUM and B$STDL are the two names left. The routines are sorted by name, not in the order of
// the list. In ObjectWords the 3 bytes of MINE.OBJ stay out of the pulled total, which is
// CLOSE.ASM alone.
INSTANTIATE_TEST_SUITE_P(
    Reports, LibraryCheckTest,
    ::testing::Values(
        CheckCase{"AllInOneLibrary",
                  {"X.LST,PROG.QLB,,COMM.LIB;"},
                  "openport\r\ncloseport\r\n",
                  "",
                  kCreated,
                  kHeading +
                      "  CLOSEPORT  COMM.LIB  CLOSE.ASM  30 code, 0 data bytes\n"
                      "  OPENPORT   COMM.LIB  OPEN.ASM   100 code, 4 data bytes\n"
                      "Pulled: 2 modules, 130 code, 4 data bytes.\n"
                      "The whole libraries: 2 modules, 130 code, 4 data bytes.\n"
                      "2 other names the pulled modules need are" +
                      kRunTime + kEmptySupport,
                  0},
        // CLOSEPORT's module needs C$TABLE, which the second library's TABLE.ASM gives;
        // OPENPORT is in both, and the first wins.
        CheckCase{"SpreadOverTwoOneInBothAndASecondModulePulled",
                  {"X.LST,PROG.QLB,,COMM.LIB DATA.LIB;"},
                  "closeport\r\nopenport\r\nspare\r\n",
                  "",
                  kCreated,
                  kHeading +
                      "  CLOSEPORT  COMM.LIB  CLOSE.ASM  30 code, 0 data bytes\n"
                      "  OPENPORT   COMM.LIB  OPEN.ASM   100 code, 4 data bytes\n"
                      "             also in DATA.LIB\n"
                      "  SPARE      DATA.LIB  OPEN2.ASM  7 code, 0 data bytes\n"
                      "A routine in more than one file is taken from the first.\n"
                      "Pulled: 4 modules, 137 code, 68 data bytes.\n"
                      "The whole libraries: 4 modules, 137 code, 68 data bytes.\n"
                      "2 other names the pulled modules need are" +
                      kRunTime + kEmptySupport,
                  0},
        // LINK complains and writes the library all the same: the verdict names what it lacks.
        CheckCase{"OneInNoneAfterAComplaint",
                  {"X.LST,PROG.QLB,,COMM.LIB;"},
                  "openport\r\ninterrupt\r\n",
                  "LINK : error L2029: 'INTERRUPT' : unresolved external\r\n",
                  "\a" + std::string(79, ' ') +
                      "\nLINK : error L2029: 'INTERRUPT' : unresolved external\n" + kLinked +
                      "PROG.QLB was written, but LINK reported errors; in none of the given "
                      "libraries: INTERRUPT.\n",
                  kHeading +
                      "  INTERRUPT  in none of the given libraries\n"
                      "  OPENPORT   COMM.LIB  OPEN.ASM  100 code, 4 data bytes\n"
                      "Pulled: 1 module, 100 code, 4 data bytes.\n"
                      "The whole libraries: 2 modules, 130 code, 4 data bytes.\n"
                      "2 other names the pulled modules need are" +
                      kRunTime + kEmptySupport,
                  2},
        // The object word is loaded first and whole: it gives OPENPORT and needs CLOSEPORT.
        CheckCase{"ObjectWords",
                  {"X.LST MINE.OBJ,PROG.QLB,,COMM.LIB;"},
                  "openport\r\n",
                  "",
                  kCreated,
                  kHeading +
                      "  OPENPORT  MINE.OBJ  MINE.ASM  3 code, 0 data bytes\n"
                      "            also in COMM.LIB\n"
                      "A routine in more than one file is taken from the first.\n"
                      "Pulled: 1 module, 30 code, 0 data bytes.\n"
                      "The whole libraries: 2 modules, 130 code, 4 data bytes.\n"
                      "1 other name the pulled modules need is" +
                      kRunTime + kEmptySupport,
                  0},
        CheckCase{
            "ATextFileBesideALibrary",
            {"X.LST,PROG.QLB,,TEXT.LIB DATA.LIB;"},
            "spare\r\n",
            "",
            kCreated,
            kHeading +
                "  SPARE  DATA.LIB  OPEN2.ASM  7 code, 0 data bytes\n"
                "Pulled: 1 module, 7 code, 0 data bytes.\n"
                "The whole libraries: 2 modules, 7 code, 64 data bytes.\n"
                "Not readable: TEXT.LIB (not an OMF library or object module (it starts with the "
                "byte 0x6E)); QBXQLB.LIB (the file is empty).\n",
            0},
        // Not one library read: the screen is the one of a run without the check.
        CheckCase{"EmptyStandIns", {"X.LST,PROG.QLB;"}, "openport\r\n", "", kCreated, "", 0},
        CheckCase{
            "OnlyATextFile", {"X.LST,PROG.QLB,,TEXT.LIB;"}, "openport\r\n", "", kCreated, "", 0},
        // Without LINK the libraries are looked for all the same; one that is not there is
        // named in the report instead of ending the run.
        CheckCase{"NoLinkWithAMissingLibrary",
                  {"--no-link", "X.LST,PROG.QLB,,COMM.LIB GONE.LIB;"},
                  "closeport\r\n",
                  "",
                  "\nObject module External.obj and list file X.LST written; LINK not run "
                  "(--no-link).\n",
                  kHeading +
                      "  CLOSEPORT  COMM.LIB  CLOSE.ASM  30 code, 0 data bytes\n"
                      "Pulled: 1 module, 30 code, 0 data bytes.\n"
                      "The whole libraries: 2 modules, 130 code, 4 data bytes.\n"
                      "1 other name the pulled modules need is" +
                      kRunTime + kEmptySupport + "Not found: GONE.LIB.\n",
                  0}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.Name; });

// In a terminal the report stands below the verdict, the status row cleared above it.
TEST_F(RunDirTest, InATerminalTheReportFollowsTheCreatedLine) {
    // Without tmux there is no screen to look at, so the test is skipped and not failed.
    if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    WriteFile(Here("X.LST"), "closeport\r\n");
    WriteFile(Here("COMM.LIB"), kComm);
    test::TmuxOptions options;
    // The session starts the binary itself, not through RunTessaron, so the directory and the
    // environment of the fixture have to be handed over here.
    options.Directory = dir_.Path();
    options.Env = env_;
    options.Env["TERM"] = "xterm";
    test::TmuxSession session({test::TessaronBinary(), "X.LST,PROG.QLB,,COMM.LIB;"}, options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    // The screen is read only after the program has ended; an earlier look could catch it half
    // drawn.
    ASSERT_EQ(session.WaitExit(), 0) << session.ScreenText();
    std::vector<std::string> expected = {
        "",
        "Tessaron Utility  Version 1.03",
        "",
        "",
        "PROG.QLB Created.",
        "",
        "Where LINK will find the routines, searching the files in its order:",
        "  CLOSEPORT  COMM.LIB  CLOSE.ASM  30 code, 0 data bytes",
        "Pulled: 1 module, 30 code, 0 data bytes.",
        "The whole libraries: 2 modules, 130 code, 4 data bytes.",
        "1 other name the pulled modules need is in none (the compiler's run-time).",
        "Not readable: QBXQLB.LIB (the file is empty).",
    };
    // The captured screen has 25 rows. Padding with empty ones makes the comparison cover the rows
    // below the report too, so anything left there fails the test.
    expected.resize(25);
    EXPECT_EQ(session.Capture(), expected) << session.ScreenText();
}

// After every verdict of LINK the report follows; a run that ends with a message (LINK not
// found) ends there, as before.
TEST_F(RunDirTest, TheReportFollowsEveryVerdictButNoTermination) {
    WriteFile(Here("X.LST"), "closeport\r\n");
    WriteFile(Here("COMM.LIB"), kComm);
    // Both blocks below use the same list and library, but only the first expects this text. The
    // one name left is C$TABLE, which CLOSE.ASM needs and COMM.LIB does not have.
    const std::string report = kHeading +
                               "  CLOSEPORT  COMM.LIB  CLOSE.ASM  30 code, 0 data bytes\n"
                               "Pulled: 1 module, 30 code, 0 data bytes.\n"
                               "The whole libraries: 2 modules, 130 code, 4 data bytes.\n"
                               "1 other name the pulled modules need is" +
                               kRunTime + kEmptySupport;
    {
        SCOPED_TRACE("LINK wrote no library");
        env_["STANDIN_LIBRARY"] = "none";
        const test::ToolResult result = RunTessaron({"X.LST,PROG.QLB,,COMM.LIB;"});
        EXPECT_EQ(result.ExitCode, 2) << result.Summary();
        // The bell and the 79 blanks that clear the status row come before the report on stdout,
        // while the verdict goes to stderr and is compared on its own.
        EXPECT_EQ(result.Out, kBanner + std::string("\a") + std::string(79, ' ') + "\n" + report);
        EXPECT_EQ(result.Err,
                  "PROG.QLB was not built: LINK ended without writing it (exit code 0).\n");
        // Taken back so that the second block differs from a normal run only by its PATH.
        env_.erase("STANDIN_LIBRARY");
    }
    {
        SCOPED_TRACE("LINK not found");
        test::MakeDirs(Here("empty"));
        // An empty directory as the whole PATH leaves no LINK to be found, not even one installed
        // on the host.
        env_["PATH"] = Here("empty");
        const test::ToolResult result = RunTessaron({"X.LST,PROG.QLB,,COMM.LIB;"});
        EXPECT_EQ(result.ExitCode, 1) << result.Summary();
        // The output stops after the bell and the blank line. COMM.LIB could have been read here,
        // so the missing report comes from the run ending early.
        EXPECT_EQ(result.Out, std::string(kBanner) + "\a\n\n");
        EXPECT_EQ(result.Err, kCannotFind);
    }
}

// A program whose procedures are all BASIC's has no routine to trace: nothing is shown.
TEST_F(RunDirTest, NoExternalRoutineNoReport) {
    // Local is defined in the program itself, so it is no external routine and the list of names
    // to trace is empty.
    WriteFile(Here("PROG.BAS"), "SUB Local\r\nEND SUB\r\n");
    WriteFile(Here("COMM.LIB"), kComm);
    const test::ToolResult result = RunTessaron({"--no-link", "PROG,PROG.QLB,,COMM.LIB;"});
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    // Compared with the very end of the output, so a heading or even a blank line after it would
    // fail. COMM.LIB is named and readable, which leaves the empty list as the only reason for
    // silence.
    const std::string last =
        "Object module External.obj and list file PROG.LST written; LINK not run (--no-link).\n";
    ASSERT_GE(result.Out.size(), last.size());
    EXPECT_EQ(result.Out.substr(result.Out.size() - last.size()), last);
}

// The libraries that TESSARON_LIBS and TESSARON_SUPPORT_LIB name in place of the defaults
// are the ones read, in that order.
TEST_F(RunDirTest, TheSettingsLibrariesAreTheOnesRead) {
    WriteFile(Here("X.LST"), "closeport\r\nspare\r\n");
    WriteFile(Here("COMM.LIB"), kComm);
    WriteFile(Here("DATA.LIB"), kData);
    // Given in lower case, while the report is expected to name the files in upper case.
    env_["TESSARON_LIBS"] = "comm.lib";
    env_["TESSARON_SUPPORT_LIB"] = "data.lib";
    const test::ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    // CLOSE.ASM is pulled for CLOSEPORT and needs C$TABLE, which brings in TABLE.ASM from the
    // support library; OPEN2.ASM comes for SPARE. That makes 30 + 7 = 37 code and 64 data bytes,
    // with B$STDL left over. The line about an empty QBXQLB.LIB must be absent, since the setting
    // takes that library's place.
    EXPECT_EQ(result.Out, kBanner + std::string(kCreated) + kHeading +
                              "  CLOSEPORT  COMM.LIB  CLOSE.ASM  30 code, 0 data bytes\n"
                              "  SPARE      DATA.LIB  OPEN2.ASM  7 code, 0 data bytes\n"
                              "Pulled: 3 modules, 37 code, 64 data bytes.\n"
                              "The whole libraries: 4 modules, 137 code, 68 data bytes.\n"
                              "1 other name the pulled modules need is" +
                              kRunTime);
}

// Libraries found through LIB are named as the run found them, and a --no-link run finds
// them the same way.
TEST_F(RunDirTest, LibrariesFoundThroughLibAreNamedWithTheirDirectory) {
    WriteFile(Here("X.LST"), "closeport\r\n");
    WriteFile(Here("libs/COMM.LIB"), kComm);
    // The library lies only in this directory and not in the run directory, so it can be found
    // through LIB alone.
    env_["LIB"] = Here("libs");
    for (const bool noLink : {false, true}) {
        SCOPED_TRACE(noLink);
        std::vector<std::string> args = {"X.LST,PROG.QLB,,COMM.LIB;"};
        // The option is put in front and the fields stay the same, so both rounds look for the
        // library from the same input.
        if (noLink) args.insert(args.begin(), "--no-link");
        const test::ToolResult result = RunTessaron(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Summary();
        // The directory is shown as LIB gives it, and the file name is joined to it with a
        // backslash, as on DOS, although the host's own path has slashes.
        const std::string line =
            "  CLOSEPORT  " + Here("libs") + "\\COMM.LIB  CLOSE.ASM  30 code, 0 data bytes\n";
        // Heading and line are searched for as one text, so the routine must stand directly under
        // the heading.
        EXPECT_NE(result.Out.find(kHeading + line), std::string::npos) << result.Out;
    }
}

// Without LINK the prompts are asked as before, and the libraries typed there are the ones
// the check reads.
TEST_F(RunDirTest, NoLinkPromptsAreAskedAndTheirLibrariesChecked) {
    WriteFile(Here("X.LST"), "closeport\r\n");
    WriteFile(Here("COMM.LIB"), kComm);
    // RunTool is called directly because this run needs text on its standard input; the directory
    // and the environment are then set by hand.
    test::ToolOptions options;
    options.Args = {"--no-link"};
    options.Directory = dir_.Path();
    options.Env = env_;
    // One line for each of the five prompts. The empty ones take the default in the brackets:
    // X.QLB and X.LST, both formed from the first answer, and QBXQLB.LIB for the support library.
    options.Stdin = "X.LST\n\n\nCOMM.LIB\n\n";
    const test::ToolResult result = test::RunTool(options);
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    // The typed answers are part of the expected stdout although they come from a pipe, which
    // shows no echo of its own; the tool writes them after each prompt.
    EXPECT_EQ(result.Out,
              std::string(kBanner) +
                  "Main Module Name [.BAS]: X.LST\n"
                  "Output Library Name [X.QLB]: \n"
                  "List File Name [X.LST]: \n"
                  "Input Libraries [ZED7.LIB]: COMM.LIB\n"
                  "BQLB## Library Name [QBXQLB.LIB]: \n"
                  "\n"
                  "\nObject module External.obj and list file X.LST written; LINK not run "
                  "(--no-link).\n" +
                  kHeading +
                  "  CLOSEPORT  COMM.LIB  CLOSE.ASM  30 code, 0 data bytes\n"
                  "Pulled: 1 module, 30 code, 0 data bytes.\n"
                  "The whole libraries: 2 modules, 130 code, 4 data bytes.\n"
                  "1 other name the pulled modules need is" +
                  kRunTime + kEmptySupport);
}

// ANSITERM of the corpus with its real COMMQB4.LIB: each routine's module, and INTERRUPT,
// which CALL Interrupt in FILESPEC.BAS needs from the QuickBASIC support library, in none.
TEST_F(RunDirTest, AnsitermWithCommqb4NamesEachRoutinesModule) {
    namespace fs = std::filesystem;
    // The whole corpus directory is copied, since the program's .MAK file names further sources
    // and those include others. An existing file of the same name is replaced; without that option
    // copy_file would throw.
    for (const auto& entry :
         fs::directory_iterator(std::string(TESS_SOURCE_DIR) + "/tests/corpus/pdqcomm")) {
        fs::copy_file(entry.path(), Here(entry.path().filename().string()),
                      fs::copy_options::overwrite_existing);
    }
    // The output and list fields are left empty and take their defaults from ANSITERM; only the
    // libraries field is filled in.
    const test::ToolResult result = RunTessaron({"--no-link", "ANSITERM,,,COMMQB4.LIB;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    const std::string noLink =
        "Object module External.obj and list file ANSITERM.LST written; LINK not run "
        "(--no-link).\n";
    // What comes before this line, such as the notes on unused procedures, is not compared;
    // everything after it is, to the last byte.
    const std::size_t at = result.Out.find(noLink);
    ASSERT_NE(at, std::string::npos) << result.Out;
    // Of the 25 routines 24 are found, in 23 modules, because PDQVALI and PDQVALL share
    // PDQVAL.ASM. Its 220 code bytes stand on both lines but count once in the total. The 23
    // modules make 2356 code bytes; the other 12 of the 35 pulled come in only through names that
    // modules need, and bring the remaining 1239 of the 3595.
    EXPECT_EQ(result.Out.substr(at + noLink.size()),
              kHeading +
                  "  BIOSINKEY       COMMQB4.LIB  BIOSINKY.ASM  25 code, 0 data bytes\n"
                  "  BIOSPRINT       COMMQB4.LIB  BIOSPRNT.ASM  53 code, 0 data bytes\n"
                  "  CHECKSUM        COMMQB4.LIB  CHECKSUM.ASM  74 code, 5 data bytes\n"
                  "  CLOSECOM        COMMQB4.LIB  CLOSECOM.ASM  157 code, 0 data bytes\n"
                  "  COMINPUT        COMMQB4.LIB  COMINPUT.ASM  207 code, 12 data bytes\n"
                  "  COMLOC          COMMQB4.LIB  COMLOC.ASM    11 code, 0 data bytes\n"
                  "  COMPRINT        COMMQB4.LIB  COMPRINT.ASM  186 code, 4 data bytes\n"
                  "  CRC16           COMMQB4.LIB  CRC16.ASM     113 code, 6 data bytes\n"
                  "  FLUSHBUFFER     COMMQB4.LIB  FLUSHBUF.ASM  27 code, 0 data bytes\n"
                  "  GETCOMPORTS     COMMQB4.LIB  GETPORTS.ASM  49 code, 0 data bytes\n"
                  "  INTERRUPT       in none of the given libraries\n"
                  "  ONECOLOR        COMMQB4.LIB  ONECOLOR.ASM  44 code, 0 data bytes\n"
                  "  OPENCOM         COMMQB4.LIB  OPENCOM.ASM   576 code, 13 data bytes\n"
                  "  OVERRUN         COMMQB4.LIB  BUFFOVER.ASM  11 code, 0 data bytes\n"
                  "  PAUSE           COMMQB4.LIB  PAUSE.ASM     37 code, 0 data bytes\n"
                  "  PDQEXIST        COMMQB4.LIB  PDQEXIST.ASM  64 code, 0 data bytes\n"
                  "  PDQPRINT        COMMQB4.LIB  PDQPRINT.ASM  98 code, 0 data bytes\n"
                  "  PDQTIMER        COMMQB4.LIB  PDQTIMER.ASM  12 code, 0 data bytes\n"
                  "  PDQVALI         COMMQB4.LIB  PDQVAL.ASM    220 code, 10 data bytes\n"
                  "  PDQVALL         COMMQB4.LIB  PDQVAL.ASM    220 code, 10 data bytes\n"
                  "  SCANCODES       COMMQB4.LIB  SCANCDES.ASM  67 code, 0 data bytes\n"
                  "  SETFIFO         COMMQB4.LIB  FIFOENBL.ASM  66 code, 0 data bytes\n"
                  "  SETHANDSHAKING  COMMQB4.LIB  SETHAND.ASM   76 code, 0 data bytes\n"
                  "  UARTTYPE        COMMQB4.LIB  UARTTYPE.ASM  105 code, 0 data bytes\n"
                  "  WSCROLL         COMMQB4.LIB  WSCROLL.ASM   78 code, 0 data bytes\n"
                  "Pulled: 35 modules, 3595 code, 311 data bytes.\n"
                  "The whole libraries: 52 modules, 5189 code, 333 data bytes.\n"
                  "9 other names the pulled modules need are" +
                  kRunTime + kEmptySupport);
}

}  // namespace
}  // namespace tess::e2e
