// The linker stage of the real binary, from a names list on the command line to the verdict,
// with the stand-in LINK on PATH: the command LINK gets, the response file, and the three
// outcomes with their screens and exit codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace tess::e2e {
namespace {

using test::HostFileExists;
using test::ReadFile;
using test::WriteFile;

// An object-file word of exactly this many characters.
std::string Obj(std::size_t length) { return std::string(length - 4, 'Q') + ".OBJ"; }

// The direct command whose words LINK was given: they were split at single blanks.
std::string CommandFromArgs(const std::string& args) {
    std::string command;
    for (std::size_t start = 0; start < args.size();) {
        const std::size_t end = args.find('\n', start);
        command += (command.empty() ? "" : " ") + args.substr(start, end - start);
        start = end + 1;
    }
    return command + " > LinkErr$.Tmp";
}

class LinkerRunTest : public RunDirTest {
protected:
    LinkerRunTest() { WriteFile(Here("X.LST"), "blink\r\n"); }

    // What every run that reached LINK leaves behind.
    void ExpectCleanEnd(const std::string& responseFile = "Kelvorin.rsp") {
        EXPECT_FALSE(HostFileExists(Here("LinkErr$.Tmp")));
        EXPECT_FALSE(HostFileExists(Here(responseFile)));
    }
};

TEST_F(LinkerRunTest, ExampleCommandRunsDirectlyAndTheLibraryIsReportedCreated) {
    const test::ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + kCreated);
    EXPECT_EQ(result.Err, "");
    const std::string args = ReadFile(Here("link-args.txt"));
    EXPECT_EQ(args, "LINK\n/q/noe/seg:512\nExternal.obj,PROG.QLB,nul,ZED7.LIB\nQBXQLB.LIB;\n");
    EXPECT_EQ(CommandFromArgs(args).size(), 81u);
    // LINK found the object module in place, and it stays after the run.
    EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), "BLINK\n");
    EXPECT_TRUE(HostFileExists(Here("External.obj")));
    EXPECT_FALSE(HostFileExists(Here("link-rsp.bin")));
    ExpectCleanEnd();
}

TEST_F(LinkerRunTest, ThroughComspecTheInterpreterGetsSlashCAndTheWholeCommand) {
    env_["COMSPEC"] = StandinPath();
    LinkPrints("");  // the stand-in, as interpreter, writes this to the ">" file
    const test::ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + kCreated);
    const std::string command =
        "LINK /q/noe/seg:512 External.obj,PROG.QLB,nul,ZED7.LIB QBXQLB.LIB; > LinkErr$.Tmp";
    EXPECT_EQ(command.size(), 81u);
    EXPECT_EQ(ReadFile(Here("link-args.txt")), StandinPath() + "\n/C\n" + command + "\n");
    ExpectCleanEnd();
}

// --- the command: direct below 127 characters, else through the response file ----------

struct CommandCase {
    const char* Name;
    std::string Tail;
    std::map<std::string, std::string> Env;
    std::vector<std::string> Moves;  // "FROM TO": library files put elsewhere first
    std::string Args;                // what LINK got, one per line
    std::size_t Length;              // of the direct command; 0 with a response file
    std::string Response;            // the response file's bytes, "" for a direct command
    std::string ResponseHostPath;    // where it was, to see it gone
    std::string ObjectHostPath;      // where LINK found External.obj
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.Name; }

class LinkCommandTest : public LinkerRunTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(LinkCommandTest, LinkGetsTheCommandOrResponseFileByteForByte) {
    const CommandCase& c = GetParam();
    for (const auto& [name, value] : c.Env) env_[name] = value;
    for (const std::string& move : c.Moves) {
        const std::string from = move.substr(0, move.find(' '));
        const std::string to = move.substr(move.find(' ') + 1);
        WriteFile(Here(to), ReadFile(Here(from)));
        test::RemoveFile(Here(from));
    }
    if (c.Env.count("TMP")) test::MakeDirs(Here(c.Env.at("TMP")));

    const test::ToolResult result = RunTessaron({c.Tail});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + kCreated);
    const std::string args = ReadFile(Here("link-args.txt"));
    EXPECT_EQ(args, c.Args);
    if (c.Response.empty()) {
        EXPECT_EQ(CommandFromArgs(args).size(), c.Length);
        EXPECT_FALSE(HostFileExists(Here("link-rsp.bin")));
    } else {
        EXPECT_EQ(ReadFile(Here("link-rsp.bin")), c.Response);
    }
    EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), "BLINK\n");
    EXPECT_TRUE(HostFileExists(Here(c.ObjectHostPath)));
    ExpectCleanEnd(c.ResponseHostPath);
}

const std::string kTail = ",nul,ZED7.LIB\nQBXQLB.LIB;\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, LinkCommandTest,
    ::testing::Values(
        CommandCase{"ObjectWordsFollowTheModule",
                    "X.LST A.OBJ B.OBJ,PROG.QLB;",
                    {},
                    {},
                    "LINK\n/q/noe/seg:512\nExternal.obj\nA.OBJ\nB.OBJ,PROG.QLB" + kTail,
                    93,
                    "",
                    "Kelvorin.rsp",
                    "External.obj"},
        CommandCase{"TwoInputLibraries",
                    "X.LST,PROG.QLB,,ZED7.LIB QBXQLB.LIB;",
                    {},
                    {},
                    "LINK\n/q/noe/seg:512\nExternal.obj,PROG.QLB,nul,ZED7.LIB\nQBXQLB.LIB\n"
                    "QBXQLB.LIB;\n",
                    92,
                    "",
                    "Kelvorin.rsp",
                    "External.obj"},
        // No 124-character limit of DOS here: 125 and 126 run as they are.
        CommandCase{"Direct125",
                    "X.LST A.OBJ " + Obj(37) + ",PROG.QLB;",
                    {},
                    {},
                    "LINK\n/q/noe/seg:512\nExternal.obj\nA.OBJ\n" + Obj(37) + ",PROG.QLB" + kTail,
                    125,
                    "",
                    "Kelvorin.rsp",
                    "External.obj"},
        CommandCase{"Direct126",
                    "X.LST A.OBJ " + Obj(38) + ",PROG.QLB;",
                    {},
                    {},
                    "LINK\n/q/noe/seg:512\nExternal.obj\nA.OBJ\n" + Obj(38) + ",PROG.QLB" + kTail,
                    126,
                    "",
                    "Kelvorin.rsp",
                    "External.obj"},
        // 127: the response file, its lines 3 and 4 naming the libraries as found (LIB unset:
        // no "\" before them).
        CommandCase{"Response127",
                    "X.LST A.OBJ " + Obj(39) + ",PROG.QLB;",
                    {},
                    {},
                    "LINK\n@Kelvorin.rsp\n",
                    0,
                    "/q/noe/seg:512 External.obj A.OBJ " + Obj(39) +
                        ",\r\nPROG.QLB,nul,\r\nZED7.LIB+\r\nQBXQLB.LIB;\r\n",
                    "Kelvorin.rsp",
                    "External.obj"},
        CommandCase{"ResponseWithLibOfTwoDirectories",
                    "X.LST A.OBJ " + Obj(39) + ",PROG.QLB;",
                    {{"LIB", "L1;L2"}},
                    {"ZED7.LIB L1/ZED7.LIB", "QBXQLB.LIB L2/QBXQLB.LIB"},
                    "LINK\n@Kelvorin.rsp\n",
                    0,
                    "/q/noe/seg:512 External.obj A.OBJ " + Obj(39) +
                        ",\r\nPROG.QLB,nul,\r\nZED7.LIB+\r\nL2\\QBXQLB.LIB;\r\n",
                    "Kelvorin.rsp",
                    "External.obj"},
        CommandCase{"DirectWithLibOfTwoDirectories",
                    "X.LST,PROG.QLB;",
                    {{"LIB", "L1;L2"}},
                    {"ZED7.LIB L1/ZED7.LIB", "QBXQLB.LIB L2/QBXQLB.LIB"},
                    "LINK\n/q/noe/seg:512\nExternal.obj,PROG.QLB,nul,ZED7.LIB\nL2\\QBXQLB.LIB;\n",
                    84,
                    "",
                    "Kelvorin.rsp",
                    "External.obj"},
        CommandCase{"ResponseFileAndObjectInTmp",
                    "X.LST A.OBJ " + Obj(39) + ",PROG.QLB;",
                    {{"TMP", "T"}},
                    {},
                    "LINK\n@T\\Kelvorin.rsp\n",
                    0,
                    "/q/noe/seg:512 T\\External.obj A.OBJ " + Obj(39) +
                        ",\r\nPROG.QLB,nul,\r\nZED7.LIB+\r\nQBXQLB.LIB;\r\n",
                    "T/Kelvorin.rsp",
                    "T/External.obj"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.Name; });

// --- the verdict: LINK's output, what the user sees, the exit code ----------------------

const std::string kLinkBanner =
    "\r\nMicrosoft (R) Segmented-Executable Linker  Version 5.10\r\n"
    "Copyright (C) Microsoft Corp 1984-1990.  All rights reserved.\r\n\r\n";
const std::string kBlankRow = std::string(79, ' ') + "\n";

struct OutcomeCase {
    const char* Name;
    std::string LinkOutput;
    std::string Stale;  // a LinkErr$.Tmp left by an earlier run; "" for none
    const char* Exit;   // what STANDIN_EXIT says
    std::string Shown;  // stdout after the banner
    int ExitCode;
    bool WritesLibrary = true;  // as LINK /Q does even when it complains
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.Name; }

class LinkOutcomeTest : public LinkerRunTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LinkOutcomeTest, ComplaintLinesOrCreatedLineAndTheExitCode) {
    const OutcomeCase& c = GetParam();
    LinkPrints(c.LinkOutput);
    env_["STANDIN_EXIT"] = c.Exit;
    if (!c.WritesLibrary) env_["STANDIN_LIBRARY"] = "none";
    if (!c.Stale.empty()) WriteFile(Here("LinkErr$.Tmp"), c.Stale);
    const test::ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Summary();
    // A complaint is followed by the LINK that made it, and by what became of the library.
    const std::string written = "PROG.QLB was written, but LINK reported errors.\n";
    const std::string ran = c.ExitCode != 2 ? ""
                            : c.WritesLibrary
                                ? "(The LINK that ran: " + StandinPath() + ")\n" + written
                                : "(The LINK that ran: " + StandinPath() + ")\n";
    EXPECT_EQ(result.Out, kBanner + c.Shown + ran);
    // Standard output is no terminal here: the verdict is said where a terminal would see it.
    EXPECT_EQ(result.Err, c.ExitCode != 2   ? ""
                          : c.WritesLibrary ? written
                                            : "PROG.QLB was not built: LINK complained (its lines "
                                              "are on standard output).\n");
    EXPECT_TRUE(HostFileExists(Here("link-args.txt")));
    EXPECT_TRUE(HostFileExists(Here("External.obj")));
    ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, LinkOutcomeTest,
    ::testing::Values(
        OutcomeCase{"EmptyOutputIsSuccess", "", "", "0", kCreated, 0},
        OutcomeCase{"BannerOnlyIsSuccess", kLinkBanner, "", "0", kCreated, 0},
        // LINK's exit code says nothing; only its words do.
        OutcomeCase{"ExitCodeOfLinkIsNotLookedAt", kLinkBanner, "", "4", kCreated, 0},
        OutcomeCase{"CapitalErrorIsNoComplaint",
                    kLinkBanner + "Error count: none\r\nLINK : warning L4021: no stack segment\r\n",
                    "", "0", kCreated, 0},
        OutcomeCase{"FatalErrorAfterBanner",
                    kLinkBanner + "LINK : fatal error L1093: ZED7.LIB : object not found\r\n"
                                  "\r\nError count: 1\r\n",
                    "", "2",
                    "\a" + kBlankRow +
                        "LINK : fatal error L1093: ZED7.LIB : object not found\n"
                        "\nError count: 1\n",
                    2},
        OutcomeCase{"NotEnoughMemory", kLinkBanner + "Not enough memory\r\n", "", "0",
                    "\a" + kBlankRow + "Not enough memory\n", 2},
        // Any case of MEMORY; a last line without its line end; one bell for two complaints.
        OutcomeCase{"MemoryInAnyCaseAndNoLastLineEnd",
                    "banner\r\nout of MeMoRy in pass 2\r\nthere were errors", "", "0",
                    "\a" + kBlankRow + "out of MeMoRy in pass 2\nthere were errors\n", 2},
        OutcomeCase{"UnixLineEnds", "banner\nsome error here\nlast\n", "", "0",
                    "\a" + kBlankRow + "some error here\nlast\n", 2},
        OutcomeCase{"ComplaintWithoutALibrary", "LINK : fatal error L1093\r\n", "", "2",
                    "\a" + kBlankRow + "LINK : fatal error L1093\n", 2, false},
        // A file left by a stopped run is not taken for this run's output.
        OutcomeCase{"StaleComplaintIsNotShown", "", "LINK : fatal error L1051\r\n", "0", kCreated,
                    0},
        OutcomeCase{"StaleSuccessDoesNotHideComplaint", "error L2025\r\n", "banner only\r\n", "0",
                    "\a" + kBlankRow + "error L2025\n", 2}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.Name; });

// --- no LINK: no LinkErr$.Tmp, and Terminate's message -----------------------------------

struct MissingCase {
    const char* Name;
    std::string Tail;
    bool Stale;          // a LinkErr$.Tmp from an earlier run is there
    bool LowerCaseLink;  // Linux's own "link" stands on PATH
    bool LinkInCurrentDirectory;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.Name; }

class MissingLinkTest : public LinkerRunTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingLinkTest, CannotFindLinkEndsTheRunWithExitCodeOne) {
    const MissingCase& c = GetParam();
    test::MakeDirs(Here("empty"));
    env_["PATH"] = Here("empty");
    if (c.Stale) WriteFile(Here("LinkErr$.Tmp"), "");
    if (c.LowerCaseLink) {
        WriteFile(Here("empty/link"), ReadFile(StandinPath()));
        test::MakeExecutable(Here("empty/link"));
    }
    if (c.LinkInCurrentDirectory) {
        WriteFile(Here("LINK"), ReadFile(StandinPath()));
        test::MakeExecutable(Here("LINK"));
    }
    const test::ToolResult result = RunTessaron({c.Tail});
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    // Bell, empty line, then (no terminal here) the message on standard error, a line end.
    EXPECT_EQ(result.Out, std::string(kBanner) + "\a\n\n");
    EXPECT_EQ(result.Err, kCannotFind);
    EXPECT_FALSE(HostFileExists(Here("link-args.txt")));
    EXPECT_TRUE(HostFileExists(Here("External.obj")));
    ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(
    NoLink, MissingLinkTest,
    ::testing::Values(
        MissingCase{"NotOnPath", "X.LST,PROG.QLB;", false, false, false},
        MissingCase{"StaleOutputLeftByEarlierRun", "X.LST,PROG.QLB;", true, false, false},
        MissingCase{"LowerCaseLinkIsNotLink", "X.LST,PROG.QLB;", false, true, false},
        MissingCase{"CurrentDirectoryIsNotSearched", "X.LST,PROG.QLB;", false, false, true},
        MissingCase{"ResponseFileGoneToo", "X.LST A.OBJ " + Obj(39) + ",PROG.QLB;", true, false,
                    false}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace tess::e2e
