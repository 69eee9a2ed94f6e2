// The run's files by role: an output that would be one file with an input or with another
// output ends the run naming the first such file the run noted, however many it noted, by
// its inode when both exist and by its path (case folded) when either does not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake.h"
#include "support/fatal.h"
#include "support/ledger.h"

namespace tess {
namespace {

class LedgerTest : public ::testing::Test {
protected:
    LedgerTest() {
        // Messages go to standard error whole, however long.
        fake_.SetOutputIsTerminal(false);
        ResetLedger();
    }
    FakePlatform fake_;
    FakeHostScope scope_{fake_};
    FakeDisk& disk_ = fake_.UseMemoryDisk();

    // The message the step ended the run with; "" when it went on.
    std::string Ending(const std::function<void()>& step) {
        const std::size_t before = fake_.Errors().size();
        try {
            step();
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.ExitCode, kExitTerminated);
            std::string message = fake_.Errors().substr(before);
            if (!message.empty() && message.back() == '\n') message.pop_back();
            return message;
        }
        EXPECT_EQ(fake_.Errors().size(), before);
        return "";
    }
};

// Many modules, reports and include files noted before the one that matters, as a program of
// thousands of modules notes them.
void NoteManyModules(FakeDisk& disk, int count) {
    for (int m = 1; m <= count; ++m) {
        const std::string name = "M" + std::to_string(m);
        disk.AddFile(name + ".BAS", "");
        NoteInput(FileRole::Module, name + ".BAS");
        NoteInput(FileRole::Include, "COMMON.BI");
        CheckOutput(FileRole::Report, name + ".UNR");
        NoteOutput(FileRole::Report, name + ".UNR");
        disk.AddFile(name + ".UNR", "");
        NoteOutput(FileRole::Report, name + ".UNR");
    }
}

TEST_F(LedgerTest, AnOutputOverAnInputNamesTheFirstFileOfTheRunItWouldBe) {
    disk_.AddFile("COMMON.BI", "");
    disk_.AddFile("SHARED.BAS", "");
    NoteManyModules(disk_, 300);
    NoteInput(FileRole::Module, "SHARED.BAS");
    NoteInput(FileRole::Include, "shared.bas");  // the same file, later and by another name
    struct Case {
        const char* What;
        std::function<void()> Step;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"a report over a module, in another case",
         [] { CheckOutput(FileRole::Report, "Shared.Bas"); },
         "Report file Shared.Bas would overwrite the module SHARED.BAS!  Program terminated."},
        {"the list file over an include noted in every module",
         [] { CheckOutput(FileRole::ListFile, "COMMON.BI"); },
         "List file COMMON.BI would overwrite the include file COMMON.BI!  Program terminated."},
        {"the object module over a report rewritten in the run",
         [] { CheckOutput(FileRole::ObjectModule, "M150.UNR"); },
         "Object module M150.UNR would overwrite the report file M150.UNR!  Program "
         "terminated."},
        {"an input that the run wrote", [] { NoteInput(FileRole::Include, "m299.unr"); },
         "Include file m299.unr is the report file M299.UNR that this run wrote!  Program "
         "terminated."},
        {"a report rewritten as the same report", [] { CheckOutput(FileRole::Report, "M7.UNR"); },
         ""},
        {"a new name", [] { CheckOutput(FileRole::ListFile, "PROG.LST"); }, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Ending(c.Step), c.Message) << c.What;
    EXPECT_EQ(KnownAs("m42.bas"), "module M42.BAS");
    EXPECT_EQ(KnownAs("SHARED.BAS"), "module SHARED.BAS");
    EXPECT_EQ(KnownAs("NEW.BAS"), "");
}

TEST_F(LedgerTest, ANameNotYetThereIsKnownByItsPathThenByItsFile) {
    NoteManyModules(disk_, 50);
    // Noted before it exists: only the path tells.
    CheckOutput(FileRole::ListFile, "PROG.LST");
    NoteOutput(FileRole::ListFile, "PROG.LST");
    EXPECT_EQ(Ending([] { NoteInput(FileRole::NamesList, "prog.lst"); }),
              "Names list prog.lst is the list file PROG.LST that this run wrote!  Program "
              "terminated.");
    // There now, but noted when it was not: the path still tells.
    disk_.AddFile("PROG.LST", "");
    EXPECT_EQ(Ending([] { CheckOutput(FileRole::Report, "prog.lst"); }),
              "Report file prog.lst would overwrite the list file PROG.LST!  Program terminated.");
    // Noted as written: the file tells, under any name of it.
    NoteOutput(FileRole::ListFile, "PROG.LST");
    EXPECT_EQ(Ending([] { CheckOutput(FileRole::Report, "Prog.Lst"); }),
              "Report file Prog.Lst would overwrite the list file PROG.LST!  Program terminated.");
    EXPECT_EQ(KnownAs("PROG.LST"), "list file PROG.LST");
}

TEST_F(LedgerTest, TheFirstNotedIsNamedAlsoAfterItWasRewritten) {
    // One report under two names; the first is noted again once written, and stays first.
    NoteManyModules(disk_, 20);
    CheckOutput(FileRole::Report, "X.UNR");
    NoteOutput(FileRole::Report, "X.UNR");
    disk_.AddFile("X.UNR", "");
    NoteOutput(FileRole::Report, "x.unr");
    NoteOutput(FileRole::Report, "X.UNR");
    EXPECT_EQ(Ending([] { CheckOutput(FileRole::ListFile, "X.Unr"); }),
              "List file X.Unr would overwrite the report file X.UNR!  Program terminated.");
}

TEST_F(LedgerTest, TheNamesListMayBecomeTheListFileAndNothingElse) {
    disk_.AddFile("P.LST", "FOO\r\n");
    NoteManyModules(disk_, 20);
    NoteInput(FileRole::NamesList, "P.LST");
    EXPECT_EQ(Ending([] { CheckOutput(FileRole::ListFile, "P.LST"); }), "");
    EXPECT_EQ(Ending([] { CheckOutput(FileRole::Report, "P.LST"); }),
              "Report file P.LST would overwrite the names list P.LST!  Program terminated.");
}

TEST_F(LedgerTest, ANewRunForgetsTheFilesOfTheLast) {
    disk_.AddFile("A.BAS", "");
    NoteInput(FileRole::Module, "A.BAS");
    ResetLedger();
    EXPECT_EQ(Ending([] { CheckOutput(FileRole::Report, "A.BAS"); }), "");
    EXPECT_EQ(KnownAs("A.BAS"), "");
}

}  // namespace
}  // namespace tess
