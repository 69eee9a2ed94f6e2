// The unused-procedure report: what is reported where, the lines byte for byte, the .UNR
// files and the State of reported declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/report.h"
#include "common/memory_files.h"
#include "platform/fake.h"

namespace tess {
namespace {

// The last path element is cut at its first dot and .UNR is added, so X.Y.Z gives X.UNR. Dots in
// the directories before it, as in ..\SRC\X.BAS, and a drive prefix are left alone.
TEST(ReportFileName, ExtensionOfTheLastElementReplaced) {
    struct Case {
        std::string Module;
        std::string Report;
    };
    for (const Case& c : std::vector<Case>{
             {"C:\\SRC\\PROG.BAS", "C:\\SRC\\PROG.UNR"},
             {"PROG.BAS", "PROG.UNR"},
             {"PROG.B", "PROG.UNR"},  // not PR.UNR, the report of PR.BAS
             {"A.B", "A.UNR"},
             {"PROG", "PROG.UNR"},
             {"A", "A.UNR"},
             {"C:PROG.BASIC", "C:PROG.UNR"},
             {"..\\SRC\\X.BAS", "..\\SRC\\X.UNR"},
             {".\\A", ".\\A.UNR"},
             {"X.Y.Z", "X.UNR"},
         }) {
        EXPECT_EQ(ReportFileName(c.Module), c.Report) << c.Module;
    }
}

const std::string kNote =
    "Note: The following procedures have been declared or defined but never used.";

class ReportTest : public ::testing::Test {
protected:
    // fake_ comes first because scope_ and disk_ are initialised from it; members are built in
    // this order and destroyed in reverse.
    FakePlatform fake_;
    FakeHostScope scope_{fake_};
    FakeDisk& disk_ = fake_.UseMemoryDisk();
    ProcTable procs_;

    // Runs the lines of each module through the recognition, then the report.
    void Report(const std::vector<std::vector<std::string>>& modules,
                const std::vector<std::string>& names) {
        // The usage is new on each call while procs_ lives as long as the test, so State carries
        // over from one report to the next but the module columns do not.
        ModuleUsage usage(static_cast<int>(modules.size()));
        ScanTables tables{procs_, usage, std::string(40, ' ')};
        // Modules count from 1, in the same order as names. All are recognised before the report,
        // so a use in a later module still counts for an earlier declaration.
        for (std::size_t m = 0; m < modules.size(); ++m) {
            for (const std::string& line : modules[m])
                RecognizeLine(tables, line, static_cast<int>(m) + 1);
        }
        ReportUnused(tables, names);
        EXPECT_EQ(tables.LookupKey, "");
    }
    std::string Unr(const std::string& name) { return test::ReadDiskFile(disk_, name); }
    int State(int row) { return procs_.Row(row).State.Get(); }
};

TEST_F(ReportTest, NothingReportedLeavesEmptyFilesAndNoLines) {
    disk_.AddFile("A.UNR", "an old report\r\n");
    // FOO is used through CALL and BAR by its bare name; both forms count as use.
    Report({{"DECLARE SUB FOO", "CALL FOO"}, {"SUB BAR", "BAR 1"}}, {"A.BAS", "B.BAS"});
    EXPECT_EQ(fake_.Output(), "");
    EXPECT_EQ(Unr("A.UNR"), "");
    EXPECT_EQ(Unr("B.UNR"), "");
}

TEST_F(ReportTest, TwoModulesWithFindings) {
    disk_.AddDirectory("SRC");
    // Rows follow first sight: TIDY 1, FOO 2, USED 3, BAR 4. Declaring TIDY again in the second
    // module does not undo its definition in the first, so both modules list it as a BASIC
    // procedure.
    Report({{"SUB TIDY", "DECLARE SUB FOO", "DECLARE SUB USED", "CALL USED"},
            {"DECLARE SUB FOO", "DECLARE SUB TIDY", "DECLARE SUB BAR ALIAS \"_BAR\""}},
           {"SRC\\PROG.BAS", "UTIL.B"});
    const std::string tidy = "   TIDY                           is an unused BASIC procedure.";
    const std::string foo = "   FOO                            was DECLAREd but not used.";
    const std::string bar = "   BAR                            was DECLAREd but not used.";
    // 3 blanks, the name padded to 30 and 1 blank make 34 columns; the texts add 29 and 26. The
    // checks catch a miscounted blank in the literals.
    ASSERT_EQ(tidy.size(), 63u);
    ASSERT_EQ(foo.size(), 60u);
    EXPECT_EQ(fake_.Output(), "\n" + kNote + "\nSRC\\PROG.BAS\n" + tidy + "\n" + foo +
                                  "\nUTIL.B\n" + foo + "\n" + tidy + "\n" + bar + "\n");
    // The note goes only into the file of the first module with findings, so UTIL.UNR starts with
    // its module name.
    EXPECT_EQ(Unr("SRC/PROG.UNR"), kNote + "\r\nSRC\\PROG.BAS\r\n" + tidy + "\r\n" + foo + "\r\n");
    EXPECT_EQ(Unr("UTIL.UNR"), "UTIL.B\r\n" + foo + "\r\n" + tidy + "\r\n" + bar + "\r\n");
    EXPECT_EQ(State(1), -1) << "TIDY";
    EXPECT_EQ(State(2), 1) << "FOO, reported as declared";
    EXPECT_EQ(State(3), 0) << "USED";
    EXPECT_EQ(State(4), 1) << "BAR";
}

TEST_F(ReportTest, UseAnywhereInTheRunKeepsADeclarationOffTheReport) {
    // Declared in A, called in B: an external routine, reported nowhere.
    Report({{"DECLARE SUB FOO"}, {"CALL FOO"}}, {"A.BAS", "B.BAS"});
    EXPECT_EQ(fake_.Output(), "");
    EXPECT_EQ(Unr("A.UNR"), "");
    EXPECT_EQ(State(1), 0);
    EXPECT_EQ(procs_.Row(1).UseKind.Get(), 2);
}

TEST_F(ReportTest, StateOneFromAnEarlierCallIsReportedAgain) {
    Report({{"DECLARE SUB FOO"}}, {"A.BAS"});
    ASSERT_EQ(State(1), 1);
    // FOO enters this call with State 1 already set, and the note is due again because it belongs
    // to the call.
    Report({{"DECLARE SUB FOO"}}, {"B.BAS"});
    EXPECT_EQ(
        Unr("B.UNR"),
        kNote + "\r\nB.BAS\r\n   FOO                            was DECLAREd but not used.\r\n");
    EXPECT_EQ(State(1), 1);
}

TEST_F(ReportTest, LongFunctionUsedOnlyInExpressionsIsNotReported) {
    // 35 characters: more than the 30 a report line shows, less than the 40 of the name field.
    const std::string name = "COMPUTE" + std::string(28, 'Z');
    Report({{"DECLARE FUNCTION " + name + "% ()", "X = " + name + "% + 1"}}, {"A.BAS"});
    EXPECT_EQ(fake_.Output(), "");
    EXPECT_EQ(State(1), 0) << "stays an external routine";
    // A long name that is reported shows its first 30 characters.
    Report({{"DECLARE FUNCTION LONGUNUSEDFUNCTIONNAMEOFTHIRTYFIVE"}}, {"B.BAS"});
    EXPECT_EQ(
        Unr("B.UNR"),
        kNote + "\r\nB.BAS\r\n   LONGUNUSEDFUNCTIONNAMEOFTHIRTY was DECLAREd but not used.\r\n");
}

TEST_F(ReportTest, UsageNameWithoutARowIsSkipped) {
    ModuleUsage usage(1);
    ScanTables tables{procs_, usage, std::string(40, ' ')};
    // Cell 0 of a module's column holds the number of names that follow it.
    usage.Cell(1, 0).UseCount.Set(2);
    // GHOST stands before REAL so that a report stopping at the missing row would lose REAL too.
    usage.Cell(1, 1).SetName("GHOST");
    usage.Cell(1, 2).SetName("REAL");
    procs_.ProcCount = 1;
    procs_.Row(1).SetName("REAL");
    ReportUnused(tables, {"A.BAS"});
    EXPECT_EQ(
        Unr("A.UNR"),
        kNote + "\r\nA.BAS\r\n   REAL                           was DECLAREd but not used.\r\n");
}

}  // namespace
}  // namespace tess
