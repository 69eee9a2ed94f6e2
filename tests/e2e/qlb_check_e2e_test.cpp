// The verdict looks inside the library LINK wrote: the stand-in LINK writes a real Quick
// library of the corpus (or its own few bytes) under the output name, and the run is
// "Created" only when that library holds every routine of the list file.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

#ifndef TESS_SOURCE_DIR
#error "TESS_SOURCE_DIR must name the source tree"
#endif

namespace tess::e2e {
namespace {

using test::ReadFile;
using test::WriteFile;

std::string CorpusPath(const std::string& name) {
    return std::string(TESS_SOURCE_DIR) + "/tests/corpus/pdqcomm/" + name;
}

class QlbVerdictTest : public RunDirTest {
protected:
    // The stand-in writes this corpus file as the library; "" keeps its few bytes.
    void LinkWrites(const std::string& corpusFile) {
        if (!corpusFile.empty()) env_["STANDIN_LIBRARY_FROM"] = CorpusPath(corpusFile);
    }
    void CopyCorpus(const std::vector<std::string>& names) {
        for (const std::string& name : names) WriteFile(Here(name), ReadFile(CorpusPath(name)));
    }
};

TEST_F(QlbVerdictTest, AnsitermAgainstCommQb4IsNotCreatedAndNamesInterrupt) {
    CopyCorpus({"ANSITERM.MAK", "ANSITERM.BAS", "ANSIDISP.BAS", "FILESPEC.BAS", "XSTAT1.BAS",
                "XYMODEM.BAS", "COMMDECL.BAS", "TERM.BI", "ANSI.BI", "COMMQB4.LIB"});
    LinkWrites("COMMQB4.QLB");
    const test::ToolResult result = RunTessaron({"ANSITERM,,,COMMQB4.LIB;"});
    EXPECT_EQ(result.ExitCode, 2) << result.Summary();
    const std::string tail =
        "XYMODEM.BAS\n"
        "   XSTAT                          was DECLAREd but not used.\n"
        "   XMODEMSEND                     is an unused BASIC procedure.\n"
        "   XMODEMRECEIVE                  is an unused BASIC procedure.\n"
        "\a" +
        std::string(79, ' ') +
        "\n"
        "ANSITERM.QLB lacks 1 of the 25 routines in ANSITERM.LST:\n"
        "  INTERRUPT\n"
        "LINK wrote it without them; the file stays as LINK wrote it.\n";
    // The report on the libraries follows the verdict, and finds INTERRUPT in none of them.
    const std::string report =
        "\nWhere LINK will find the routines, searching the files in its order:\n";
    const std::size_t at = result.Out.find(report);
    ASSERT_NE(at, std::string::npos) << result.Out;
    const std::string verdict = result.Out.substr(0, at);
    ASSERT_GE(verdict.size(), tail.size());
    EXPECT_EQ(verdict.substr(verdict.size() - tail.size()), tail);
    EXPECT_NE(result.Out.find("\n  INTERRUPT       in none of the given libraries\n", at),
              std::string::npos)
        << result.Out;
    EXPECT_EQ(result.Out.find("Created."), std::string::npos);
    EXPECT_EQ(result.Err, "ANSITERM.QLB is not complete: it lacks INTERRUPT.\n");
    // LINK's work stays as it wrote it.
    EXPECT_EQ(ReadFile(Here("ANSITERM.QLB")), ReadFile(CorpusPath("COMMQB4.QLB")));
    EXPECT_NE(ReadFile(Here("link-extdefs.txt")).find("\nINTERRUPT\n"), std::string::npos);
}

struct VerdictCase {
    const char* Name;
    std::string Module;   // PROG.BAS
    std::string List;     // X.LST, "" for none
    const char* Library;  // corpus file the stand-in writes; "" for its few bytes
    int ExitCode;
    std::string Out;  // after the banner
    std::string Err;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.Name; }

class QlbVerdictCases : public QlbVerdictTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(QlbVerdictCases, TheVerdictFollowsWhatTheLibraryHolds) {
    const VerdictCase& c = GetParam();
    WriteFile(Here("PROG.BAS"), c.Module);
    std::string main = "PROG";
    if (!c.List.empty()) {
        WriteFile(Here("X.LST"), c.List);
        main += " X.LST";
    }
    LinkWrites(c.Library);
    const test::ToolResult result = RunTessaron({main + ",PROG.QLB;"});
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + c.Out);
    EXPECT_EQ(result.Err, c.Err);
    if (*c.Library != '\0') {
        EXPECT_EQ(ReadFile(Here("PROG.QLB")), ReadFile(CorpusPath(c.Library)));
    } else {
        EXPECT_EQ(ReadFile(Here("PROG.QLB")), "QLB stand-in\n");
    }
}

const std::string kMissingRow = "\a" + std::string(79, ' ') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, QlbVerdictCases,
    ::testing::Values(
        // Every routine is there, by its alias where it has one, whatever its case.
        VerdictCase{"AllHeld", "DECLARE SUB ShutPort ALIAS \"CloseCom\" ()\r\nCALL ShutPort\r\n",
                    "opencom\r\nC$Entry\r\npdqprint\r\n", "COMMQB4.QLB", 0, kCreated, ""},
        // A name of the data table counts as held.
        VerdictCase{"DataName", "", "C$NUMPORTS\r\nP$PRINTWIDTH\r\n", "COMMBC7.QLB", 0, kCreated,
                    ""},
        // The alias is what LINK looked for: the routine's BASIC name is no help.
        VerdictCase{"AliasMissing", "DECLARE SUB OpenCom ALIAS \"OpenPort\" ()\r\nCALL OpenCom\r\n",
                    "", "COMMQB4.QLB", 2,
                    kMissingRow + "PROG.QLB lacks the routine in PROG.LST:\n  OPENPORT\n"
                                  "LINK wrote it without them; the file stays as LINK wrote it.\n",
                    "PROG.QLB is not complete: it lacks OPENPORT.\n"},
        // Several missing, each named once although listed twice; C$FSINFO is BC7's only.
        VerdictCase{"SeveralMissing", "", "C$FSINFO\r\nSETCOM\r\nNOSUCH\r\nnosuch\r\n",
                    "COMMQB4.QLB", 2,
                    kMissingRow + "PROG.QLB lacks 2 of the 3 routines in PROG.LST:\n"
                                  "  C$FSINFO\n  NOSUCH\n"
                                  "LINK wrote it without them; the file stays as LINK wrote it.\n",
                    "PROG.QLB is not complete: it lacks C$FSINFO NOSUCH.\n"},
        // The run-time's B$ names are never in the tables: not held against the library.
        VerdictCase{"RuntimeName", "DECLARE SUB SetMem ALIAS \"B$SETM\" ()\r\nCALL SetMem\r\n", "",
                    "COMMVBD.QLB", 0, kCreated, ""},
        // A library that is no Quick library (the stand-in's few bytes, or a cut one) is
        // LINK's word alone, as before.
        VerdictCase{"StandinBytes", "", "INTERRUPT\r\nNOSUCH\r\n", "", 0, kCreated, ""}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.Name; });

TEST_F(QlbVerdictTest, ACutQuickLibraryIsNoQuickLibraryAndTheVerdictStaysLinks) {
    const std::string real = ReadFile(CorpusPath("COMMQB4.QLB"));
    WriteFile(Here("standin/CUT.QLB"), real.substr(0, real.size() - 1));
    env_["STANDIN_LIBRARY_FROM"] = Here("standin/CUT.QLB");
    WriteFile(Here("X.LST"), "INTERRUPT\r\n");
    const test::ToolResult result = RunTessaron({"X.LST,PROG.QLB;"});
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    EXPECT_EQ(result.Out, std::string(kBanner) + kCreated);
    EXPECT_EQ(result.Err, "");
}

}  // namespace
}  // namespace tess::e2e
