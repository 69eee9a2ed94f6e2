// The pieces of the run's results: names as UTF-8, host paths as shown, the explanation of a
// program whose declarations lie in a shared include file, and the diagnostics, whose notes
// on libraries come only once the library check has found something.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "analysis/scan.h"
#include "common/memory_files.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "objout/sort.h"
#include "platform/fake.h"

namespace tess {
namespace {

TEST(ResultsTextTest, DosNamesBecomeUtf8ThroughCodePage437) {
    struct Case {
        std::string Dos, Utf8;
    };
    // Each CP437 byte from 0x80 up grows to two or three UTF-8 bytes, while ASCII stays one: 0x82
    // (e acute) gives C3 A9, and the T after it is unchanged. T is no hex digit, so it also ends
    // the escape before it.
    for (const Case& c : {Case{"PROG.BAS", "PROG.BAS"}, Case{"\x82T\x90", "\xC3\xA9T\xC3\x89"},
                          Case{"\x9E", "\xE2\x82\xA7"},  // peseta sign
                          Case{"\xB0\xDB\xFF", "\xE2\x96\x91\xE2\x96\x88\xC2\xA0"},
                          Case{"\xE1\xEA", "\xC3\x9F\xCE\xA9"}}) {  // sharp s, omega
        EXPECT_EQ(Cp437ToUtf8(c.Dos), c.Utf8) << c.Dos;
    }
}

struct PathCase {
    const char* Path;
    const char* Cwd;
    const char* Shown;
};

TEST(ResultsTextTest, HostPathsAreShownRelativeWhereTheyLieBelowTheCurrentDirectory) {
    // The two hosts have different path rules, so just one of the tables runs. On Windows the
    // current directory matches whatever the letter case, and a slash comes out as a backslash.
    if (kWindowsHost) {
        for (const PathCase& c :
             {PathCase{"src\\PROG.BAS", "C:\\work\\p", "src\\PROG.BAS"},
              PathCase{"C:\\work\\p\\src\\X.BI", "C:\\work\\p", "src\\X.BI"},
              PathCase{"c:\\WORK\\P\\src/X.BI", "C:\\work\\p", "src\\X.BI"},
              PathCase{"D:\\lib\\X.BI", "C:\\work\\p", "D:\\lib\\X.BI"},
              PathCase{"..\\lib\\X.BI", "C:\\work\\p", "C:\\work\\lib\\X.BI"}}) {
            EXPECT_EQ(DisplayPath(c.Path, c.Cwd), c.Shown) << c.Path << " in " << c.Cwd;
        }
        return;
    }
    using Case = PathCase;
    // /home/u/pp begins with the same letters as /home/u/p but is no part of it, so the match must
    // end at a whole element. In src/../../X.BI the first .. cancels src and the second cancels p,
    // which leaves /home/u/X.BI, outside the directory and so shown in full.
    for (const Case& c : {Case{"src/PROG.BAS", "/home/u/p", "src/PROG.BAS"},
                          Case{"./src/./PROG.BAS", "/home/u/p", "src/PROG.BAS"},
                          Case{"/home/u/p/src/PROG.BAS", "/home/u/p", "src/PROG.BAS"},
                          Case{"/home/u/p/../q/X.BI", "/home/u/p", "/home/u/q/X.BI"},
                          Case{"/home/u/pp/X.BI", "/home/u/p", "/home/u/pp/X.BI"},
                          Case{"../lib/X.BI", "/home/u/p", "/home/u/lib/X.BI"},
                          Case{"src/../../X.BI", "/home/u/p", "/home/u/X.BI"},
                          Case{"/X.BI", "/", "X.BI"}, Case{"src/PROG.BAS", "", "src/PROG.BAS"}}) {
        EXPECT_EQ(DisplayPath(c.Path, c.Cwd), c.Shown) << c.Path << " in " << c.Cwd;
    }
}

class ResultsRunTest : public ::testing::Test {
protected:
    // The order of these members matters: scope_ and disk_ are both built from fake_, so fake_
    // must be declared before them.
    FakePlatform fake_;
    FakeHostScope scope_{fake_};
    FakeDisk& disk_ = fake_.UseMemoryDisk();
    RunState run_;
    RunResults results_;

    ResultsRunTest() {
        run_.Results = &results_;
        // Both modules include GW.BI, so the scan meets its two declarations twice, though each
        // stands in one place. Zap is called from both modules and Gone from neither.
        test::PutFile(disk_, "MAIN.MAK", "A.BAS\r\nB.BAS\r\n");
        test::PutFile(disk_, "A.BAS", "'$INCLUDE: 'GW.BI'\r\nCALL Zap\r\n");
        test::PutFile(disk_, "B.BAS", "'$INCLUDE: 'GW.BI'\r\n'$INCLUDE: 'USE.BI'\r\n");
        test::PutFile(disk_, "GW.BI", "DECLARE SUB Zap ()\r\nDECLARE SUB Gone ()\r\n");
        test::PutFile(disk_, "USE.BI", "X = 1\r\nCALL Zap\r\n");
        // The scan is called directly rather than through Run, so the steps and flags that the
        // results depend on are set here by hand: the cross-reference, the table sorted by name
        // and the two flags.
        ScanModules("MAIN.BAS", run_.Procs, true, &results_.Xref);
        results_.AnalysisDone = true;
        SortRecords(run_.Procs.First(), run_.Procs.ProcCount, 0, kProcEntrySize, 0, kProcNameWidth);
        results_.ObjectWritten = true;
    }
};

TEST_F(ResultsRunTest, TheExplanationNamesASharedDeclarationOnceWithItsModules) {
    EXPECT_EQ(ExplainLines(run_),
              (std::vector<std::string>{
                  "",
                  "Where each routine comes from (--explain):",
                  "External routines:",
                  "   ZAP",
                  "      needed by A.BAS at A.BAS:2 (CALL)",
                  "      needed by B.BAS at USE.BI:2 (CALL, through B.BAS:2)",
                  "      declaration at GW.BI:1, read by 2 modules",
                  "Unused procedures, program-wide:",
                  "   GONE was DECLAREd but not used: declaration at GW.BI:2, included by 2 "
                  "modules: A.BAS, B.BAS",
              }));
}

TEST_F(ResultsRunTest, ALibraryNoteComesOnlyWithTheLibraryChecksFindings) {
    const std::regex pattern(R"(^(.*)\((\d+)\): (warning|note): (.*)$)");
    const std::vector<std::string> without = DiagnosticLines(run_, "");
    // GONE is declared in a file that two modules read, yet it gets one warning, at the
    // declaration. Libraries is still unset, so nothing is said of ZAP.
    EXPECT_EQ(without,
              std::vector<std::string>{"GW.BI(2): warning: SUB GONE is declared but never used"});

    results_.Libraries = std::vector<LibraryFinding>{{"ZAP", "", ""}};
    const std::vector<std::string> with = DiagnosticLines(run_, "");
    EXPECT_EQ(with,
              (std::vector<std::string>{"GW.BI(2): warning: SUB GONE is declared but never used",
                                        "A.BAS(2): note: routine ZAP comes from no library"}));
    // Every line must keep the form file(line): severity: text, notes as well as warnings.
    for (const std::string& line : with) EXPECT_TRUE(std::regex_match(line, pattern)) << line;

    // Once the finding names a library the note goes away again, so a check that finds every
    // routine adds nothing to the list.
    results_.Libraries = std::vector<LibraryFinding>{{"ZAP", "ZED7.LIB", "ZAP.ASM"}};
    EXPECT_EQ(DiagnosticLines(run_, ""), without);
}

}  // namespace
}  // namespace tess
