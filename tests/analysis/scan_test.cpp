// ScanModules on the fake's memory disk and screen: the module set, the reading of lines
// and include files, the status line and every way the scan ends the run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/scan.h"
#include "common/memory_files.h"
#include "common/tempdir.h"
#include "platform/fake.h"
#include "support/fatal.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {
namespace {

// Runs ScanModules on source files held in a fake memory disk and checks the procedure table, the
// .UNR reports, the screen output and the messages that end a run. The fixture installs a fake
// platform as host and keeps one disk and one table; a test puts files on the disk, scans, then
// reads back names, states and reports. A run that ends early throws RunEnd, and its message is
// taken from the last status write. Tests that need a clean screen, environment or disk for each
// case make a fake and a table of their own within the loop.
class ScanTest : public ::testing::Test {
protected:
    FakePlatform fake_;
    // The scope and the disk reference both depend on fake_, so fake_ must stay declared first: it
    // is then built before them and destroyed after them.
    FakeHostScope scope_{fake_};
    FakeDisk& disk_ = fake_.UseMemoryDisk();
    // Rows stay in it from one scan to the next, so a test that scans again after names were found
    // passes a new ProcTable.
    ProcTable table_;

    void File(const std::string& name, const std::string& bytes) {
        test::PutFile(disk_, name, bytes);
    }
    std::string Read(const std::string& name) { return test::ReadDiskFile(disk_, name); }
    // Another fake's disk with the files this test has put on its own so far.
    FakeDisk& SameFiles(FakePlatform& fake) {
        FakeDisk& disk = fake.UseMemoryDisk();
        for (const std::string& name : disk_.Files()) test::PutFile(disk, name, disk_.Bytes(name));
        return disk;
    }

    // The trimmed names of the table, in row order.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int r = 1; r <= table_.ProcCount; ++r) {
            names.push_back(TrimBlanks(table_.Row(r).NameText()));
        }
        return names;
    }
    // Returns 99 when the name is absent, a value no State here has, so the caller's comparison
    // fails too. ADD_FAILURE is used because a failing ASSERT returns without a value, which a
    // method that returns int does not allow.
    int StateOf(const std::string& name) {
        for (int r = 1; r <= table_.ProcCount; ++r) {
            if (TrimBlanks(table_.Row(r).NameText()) == name) return table_.Row(r).State.Get();
        }
        ADD_FAILURE() << "no row " << name;
        return 99;
    }

    // The message the run ended with, as Terminate put it on the screen.
    std::string EndMessage(const std::function<void()>& step) {
        try {
            step();
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.ExitCode, kExitTerminated);
            return fake_.StatusWrites().back().Text;
        }
        ADD_FAILURE() << "the run did not end";
        return {};
    }
    std::string ScanEnds(const std::string& module) {
        return EndMessage([&] { ScanModules(module, table_); });
    }
};

// Follows the message of every ended run checked here. A run ended by Ctrl-C has no message of its
// own, so there this text stands alone, its two blanks included.
const std::string kTerminated = "  Program terminated.";

TEST_F(ScanTest, ModuleListFromTheMakFileBesideTheModule) {
    // The empty line and the one of blanks name no module. PROG.BAS and UTIL have no directory and
    // are taken from SRC, beside the list, and UTIL gets ".BAS" added; LIB\X.BAS brings its own
    // directory and is used as it stands.
    File("SRC/PROG.MAK", "PROG.BAS\r\n\r\n   \r\nUTIL\r\nLIB\\X.BAS\r\n");
    File("SRC/PROG.BAS", "SUB P1\r\nEND SUB\r\n");
    File("SRC/UTIL.BAS", "sub u1\r\nend sub\r\n");
    File("LIB/X.BAS", "DECLARE SUB X1\r\n");
    ScanModules("SRC\\PROG.BAS", table_);
    EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "U1", "X1"}));
    // The screen shows the findings of all three modules under one note, with plain line feeds.
    // Each report file holds its own module's part with CR LF, and only the first module's report
    // starts with the note.
    EXPECT_EQ(fake_.Output(),
              "\nNote: The following procedures have been declared or defined but never used.\n"
              "SRC\\PROG.BAS\n"
              "   P1                             is an unused BASIC procedure.\n"
              "SRC\\UTIL.BAS\n"
              "   U1                             is an unused BASIC procedure.\n"
              "LIB\\X.BAS\n"
              "   X1                             was DECLAREd but not used.\n");
    EXPECT_EQ(Read("SRC/PROG.UNR"),
              "Note: The following procedures have been declared or defined but never used.\r\n"
              "SRC\\PROG.BAS\r\n"
              "   P1                             is an unused BASIC procedure.\r\n");
    EXPECT_EQ(
        Read("SRC/UTIL.UNR"),
        "SRC\\UTIL.BAS\r\n   U1                             is an unused BASIC procedure.\r\n");
    EXPECT_EQ(Read("LIB/X.UNR"),
              "LIB\\X.BAS\r\n   X1                             was DECLAREd but not used.\r\n");
    // A declared procedure that was reported as unused is left at State 1, which tells it from one
    // that was declared and not yet reported.
    EXPECT_EQ(StateOf("X1"), 1);
}

// A dot in a directory, and "." or ".." elements, are no extension: V1.2\PROG finds
// V1.2\PROG.MAK, its list's UTIL and the include ..\INC\DEFS get ".BAS", and every report
// is named after its module.
TEST_F(ScanTest, OnlyTheLastElementOfANameHasAnExtension) {
    File("V1.2/PROG.MAK", "PROG\r\nUTIL\r\n..\\V1.2\\MORE\r\n");
    // A decoy: if the dot in V1.2 were taken for an extension, this file would be read and P1
    // would turn up among the names.
    File("V1.2/PROG", "SUB P1\r\nEND SUB\r\n");
    // The include name has a directory, so it is found from the current directory as
    // ..\INC\DEFS.BAS and not from V1.2.
    File("V1.2/PROG.BAS", "'$INCLUDE: '..\\INC\\DEFS'\r\n");
    File("V1.2/UTIL.BAS", "SUB U1\r\nEND SUB\r\n");
    File("../V1.2/MORE.BAS", "SUB M1\r\nEND SUB\r\n");
    File("../INC/DEFS.BAS", "DECLARE SUB D1\r\n");
    ScanModules("V1.2\\PROG", table_);
    EXPECT_EQ(Names(), (std::vector<std::string>{"D1", "U1", "M1"}));
    EXPECT_EQ(Read("V1.2/PROG.UNR"),
              "Note: The following procedures have been declared or defined but never used.\r\n"
              "V1.2\\PROG.BAS\r\n"
              "   D1                             was DECLAREd but not used.\r\n");
    EXPECT_EQ(
        Read("V1.2/UTIL.UNR"),
        "V1.2\\UTIL.BAS\r\n   U1                             is an unused BASIC procedure.\r\n");
    EXPECT_EQ(Read("../V1.2/MORE.UNR"),
              "..\\V1.2\\MORE.BAS\r\n   M1                             is an unused BASIC "
              "procedure.\r\n");
}

// A two-module program with an include file, mixed case, CALLS, an alias, the "=" rule and
// procedures declared in one module and used in the other.
TEST_F(ScanTest, ShopProgramFixture) {
    // The fixture directory is found from the path of this source file as the compiler was given
    // it. That path needs forward slashes and must still lead to the fixtures from the directory
    // in which the test runs.
    const std::string fixtures =
        std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/fixtures/shop/";
    for (const char* name : {"SHOP.MAK", "SHOP.BAS", "SHOP.BI", "STOCK.BAS"}) {
        File(std::string("SRC/") + name, test::ReadFile(fixtures + name));
    }
    // The old text must be gone after the scan: the comparison at the end wants the new findings
    // and nothing else, so the report is replaced and not added to.
    File("SRC/STOCK.UNR", "an old report\r\n");
    ScanModules("SRC\\SHOP.BAS", table_);

    struct Expected {
        std::string Name;
        std::string Alias;
        int State;
        int UseKind;
    };
    // In the order in which the scan creates the rows, across both modules and the include file,
    // since the comparison below goes by position. FORGOTTEN is the one row at State 1, because it
    // was declared, never used and reported.
    const std::vector<Expected> rows = {
        {"PRICE", "", -2, 2},    {"DISCOUNT", "", 0, 2},   {"TALLY", "", 0, 2},
        {"FORGOTTEN", "", 1, 0}, {"BEEP2", "_BEEP", 0, 2}, {"RESTOCK", "", -1, 2},
        {"RING", "", 0, 2},      {"GREET", "", -1, 0},     {"AUDIT", "", -1, 0},
        {"MARGIN", "", -1, 0},
    };
    ASSERT_EQ(table_.ProcCount, static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const ProcEntry& entry = table_.Row(static_cast<int>(r) + 1);
        EXPECT_EQ(entry.NameText(), FixedField(rows[r].Name, 40));
        EXPECT_EQ(entry.AliasText(),
                  rows[r].Alias.empty() ? std::string(40, '\0') : FixedField(rows[r].Alias, 40));
        EXPECT_EQ(entry.State.Get(), rows[r].State) << rows[r].Name;
        EXPECT_EQ(entry.UseKind.Get(), rows[r].UseKind) << rows[r].Name;
    }
    const std::string note =
        "Note: The following procedures have been declared or defined but never used.";
    // Expected under both modules, as the report goes by what each module declares, even though
    // the procedure has a single row in the table.
    const std::string forgotten = "   FORGOTTEN                      was DECLAREd but not used.";
    const std::string greet = "   GREET                          is an unused BASIC procedure.";
    const std::string audit = "   AUDIT                          is an unused BASIC procedure.";
    const std::string margin = "   MARGIN                         is an unused BASIC procedure.";
    // The list's entries are taken as written: "shop" becomes SRC\shop.BAS.
    EXPECT_EQ(fake_.Output(), "\n" + note + "\nSRC\\shop.BAS\n" + forgotten + "\n" + greet +
                                  "\nSRC\\STOCK.BAS\n" + forgotten + "\n" + audit + "\n" + margin +
                                  "\n");
    EXPECT_EQ(Read("SRC/shop.UNR"),
              note + "\r\nSRC\\shop.BAS\r\n" + forgotten + "\r\n" + greet + "\r\n");
    EXPECT_EQ(Read("SRC/STOCK.UNR"),
              "SRC\\STOCK.BAS\r\n" + forgotten + "\r\n" + audit + "\r\n" + margin + "\r\n");
}

TEST_F(ScanTest, TheGivenModuleIsReadOnlyWhenListed) {
    // Once a .MAK file exists, it alone says what is read. UTIL.BAS is scanned because it is
    // listed, and nothing adds the module given to ScanModules.
    File("PROG.MAK", "UTIL.BAS\n");
    File("UTIL.BAS", "CALL FROMUTIL\n");
    // PROG.BAS itself does not even exist.
    ScanModules("PROG.BAS", table_);
    EXPECT_EQ(Names(), std::vector<std::string>{"FROMUTIL"});
    // FROMUTIL is called, so there is nothing to report for the one module read.
    EXPECT_EQ(Read("UTIL.UNR"), "");
    EXPECT_FALSE(disk_.Exists("PROG.UNR"));
}

TEST_F(ScanTest, EveryFailureMessage) {
    struct Case {
        const char* What;
        std::vector<std::pair<std::string, std::string>> Files;
        std::string Module;
        std::string Message;
    };
    // 301 different names, one more than the 300 rows ProcTable holds, so the last CALL ends the
    // run.
    const std::string many = [] {
        std::string text;
        for (int i = 1; i <= 301; ++i) text += "CALL N" + std::to_string(i) + "\r\n";
        return text;
    }();
    // A listed name without a directory gets the module's, so GONE.X is reported as SRC\GONE.X,
    // while Q:\LIB\X.BAS stays as written. A tab is not a blank here, so a line with only a tab
    // names a module. An include is reported in upper case and without the module's directory. A
    // file that includes one still open gets the same message as nesting beyond the limit, and
    // A.BI and a.bi count as one file.
    const std::vector<Case> cases = {
        {"invalid module name", {}, "A+B.BAS", "`A+B.BAS' is not a valid file name!"},
        {"list entry missing", {{"PROG.MAK", "GONE\r\n"}}, "PROG.BAS", "GONE.BAS not found!"},
        {"list entry missing, with the module's directory",
         {{"SRC/PROG.MAK", "PROG\r\nGONE.X\r\n"}, {"SRC/PROG.BAS", ""}},
         "SRC\\PROG.BAS",
         "SRC\\GONE.X not found!"},
        {"list entry with a drive keeps it",
         {{"SRC/PROG.MAK", "Q:\\LIB\\X.BAS\r\n"}},
         "SRC\\PROG.BAS",
         "Q:\\LIB\\X.BAS not found!"},
        {"a tab is a module name", {{"PROG.MAK", "\t\r\n"}}, "PROG.BAS", "\t.BAS not found!"},
        {"list of no modules",
         {{"PROG.MAK", "\r\n   \r\n\r\n"}},
         "PROG.BAS",
         "PROG.MAK lists no modules!"},
        {"module missing", {}, "PROG.BAS", "Cannot find PROG.BAS!"},
        {"fast-load file",
         {{"PROG.BAS", "CALL X\r\nA\xFC\x13Z\r\n"}},
         "PROG.BAS",
         "Cannot process QuickBASIC - Fast Load and Save files!"},
        {"fast-load include file",
         {{"PROG.BAS", "'$INCLUDE: 'QB.BI'\r\n"}, {"QB.BI", "\xFC\x13"}},
         "PROG.BAS",
         "Cannot process QuickBASIC - Fast Load and Save files!"},
        {"include missing, named without the module's directory",
         {{"SRC/PROG.BAS", "REM $INCLUDE: 'qb.bi'\r\n"}},
         "SRC\\PROG.BAS",
         "Include file QB.BI not found!"},
        {"include missing, with .BAS added",
         {{"PROG.BAS", "'$INCLUDE: 'DEFS'\r\n"}},
         "PROG.BAS",
         "Include file DEFS.BAS not found!"},
        {"include of itself",
         {{"PROG.BAS", "'$INCLUDE: 'PROG.BAS'\r\n"}},
         "PROG.BAS",
         "Include file PROG.BAS nested too deeply!"},
        {"include of an open include",
         {{"PROG.BAS", "'$INCLUDE: 'A.BI'\r\n"},
          {"A.BI", "'$INCLUDE: 'B.BI'\r\n"},
          {"B.BI", "'$INCLUDE: 'a.bi'\r\n"}},
         "PROG.BAS",
         "Include file A.BI nested too deeply!"},
        {"too many procedures", {{"PROG.BAS", many}}, "PROG.BAS", "Too many procedures!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Named apart from the fixture's fake_, which stays untouched: each case starts with an
        // empty disk and screen, so neither files nor messages of the case before can decide the
        // result.
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = fake.UseMemoryDisk();
        for (const auto& [name, bytes] : c.Files) test::PutFile(disk, name, bytes);
        ProcTable table;
        try {
            ScanModules(c.Module, table);
            ADD_FAILURE() << "the run did not end";
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.ExitCode, kExitTerminated);
            EXPECT_EQ(fake.StatusWrites().back().Text, c.Message + kTerminated);
        }
    }
}

TEST_F(ScanTest, IncludesNestUpToThirtyTwoLevels) {
    // The module is level 1, I1.BI level 2, ..., I31.BI level 32.
    File("PROG.BAS", "'$INCLUDE: 'I1.BI'\r\n");
    // I1.BI to I31.BI each include the next one, and I32.BI, written after the loop, holds the
    // only code. Its level would be 33, one beyond the limit, so the first scan ends there.
    for (int i = 1; i <= 31; ++i) {
        File("I" + std::to_string(i) + ".BI", "'$INCLUDE: 'I" + std::to_string(i + 1) + ".BI'\r\n");
    }
    File("I32.BI", "CALL DEEP\r\n");
    EXPECT_EQ(ScanEnds("PROG.BAS"), "Include file I32.BI nested too deeply!" + kTerminated);
    // Replacing I31.BI cuts the chain at level 32, which is still allowed. table_ can be used
    // again because the first scan ended before it reached any line of code.
    File("I31.BI", "CALL DEEP\r\n");
    ScanModules("PROG.BAS", table_);
    EXPECT_EQ(Names(), std::vector<std::string>{"DEEP"});
}

// Nine modules at 9632 bytes a column make 86688, and 1028 more make 87716: one byte less ends the
// run, exactly that much is enough. A column of 9632 bytes is 301 entries of 32, the entry for the
// count and 300 for names.
TEST_F(ScanTest, MemoryCheckNeedsAColumnPerModulePlus1028) {
    std::string list;
    for (int i = 1; i <= 9; ++i) {
        list += "M" + std::to_string(i) + "\r\n";
        File("M" + std::to_string(i) + ".BAS", "CALL X\r\n");
    }
    File("PROG.MAK", list);
    fake_.SetFreeMemory(87715);
    EXPECT_EQ(ScanEnds("PROG.BAS"), "Not enough memory (too many modules)!" + kTerminated);
    // The absent report shows that the check comes ahead of the first module, so a run that cannot
    // fit leaves nothing half done.
    EXPECT_FALSE(disk_.Exists("M1.UNR")) << "checked before anything is read";
    fake_.SetFreeMemory(87716);
    ScanModules("PROG.BAS", table_);
    EXPECT_EQ(Names(), std::vector<std::string>{"X"});
}

// Keys and Break are looked for once per buffer of a file (64 KiB), not before every line:
// a module of two buffers, CALL A in the first and CALL B in the second, with comment lines
// between that the recognition never sees.
std::string TwoBuffers() {
    std::string bytes = "CALL A\r\n";
    while (bytes.size() < 70000) bytes += "' filler that no recognition looks at\r\n";
    return bytes + "CALL B\r\n";
}

TEST_F(ScanTest, CtrlCEndsTheScanOtherKeysAreDiscarded) {
    File("PROG.BAS", TwoBuffers());
    // Three keys are waiting and two buffers take one each, which leaves the single key expected
    // below. A check at every line would have used up all three.
    fake_.QueueKeys("xyz");
    ScanModules("PROG.BAS", table_);
    EXPECT_EQ(fake_.KeysWaiting(), 1u) << "one key taken at each of the two buffers";
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));

    ProcTable other;
    // Clears the key left by the first scan; otherwise it would be taken at the first buffer and
    // the Ctrl-C would come one place too late.
    fake_.DiscardKeys();
    // The q is taken and dropped at the first buffer, and the Ctrl-C, byte 3, is met at the
    // second, after CALL A but before CALL B.
    fake_.QueueKeys("q\x03");
    EXPECT_EQ(EndMessage([&] { ScanModules("PROG.BAS", other); }), kTerminated);
    EXPECT_EQ(other.ProcCount, 1) << "the Ctrl-C seen at the second buffer, before CALL B";
}

TEST_F(ScanTest, BreakIsLookedForOncePerBuffer) {
    File("PROG.BAS", TwoBuffers());
    // The first check, at the start of the file, passes and the second raises the Break. With A in
    // the table and B not, the second check must lie between the two calls, at the second buffer.
    fake_.RaiseBreakAtCheck(2);
    try {
        ScanModules("PROG.BAS", table_);
        FAIL() << "no Break";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.ExitCode, kExitTerminated);
    }
    EXPECT_EQ(fake_.Output(), "*Break*\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"A"});
}

TEST_F(ScanTest, IncludeSearchBesideTheModuleThenHereThenInclude) {
    File("SRC/PROG.BAS", "'$INCLUDE: 'qb.bi'\r\nCALL INMODULE\r\n");
    File("INC2/QB.BI", "DECLARE SUB FROMINC2\r\n");
    // INC1 holds no file at all, so the search has to go on to the second directory of the list.
    fake_.SetEnv("INCLUDE", "INC1;INC2");
    // Picks the include messages out of all status writes since the test began; rfind with
    // position 0 tests for a prefix. The list grows with every scan, so after the first one only
    // its last entry is looked at.
    auto opened = [&] {
        std::vector<std::string> names;
        for (const auto& write : fake_.StatusWrites()) {
            if (write.Text.rfind("Include File: ", 0) == 0) names.push_back(write.Text);
        }
        return names;
    };
    ScanModules("SRC\\PROG.BAS", table_);
    EXPECT_EQ(opened(), std::vector<std::string>{"Include File: INC2\\QB.BI"});
    EXPECT_EQ(Names(), (std::vector<std::string>{"FROMINC2", "INMODULE"}));

    // Each new copy of QB.BI lies in a place that is searched earlier than the one before, and the
    // older copies stay, so the name found shows which place wins. The order is the module's
    // directory, the current directory, then INCLUDE.
    File("QB.BI", "DECLARE SUB FROMHERE\r\n");
    ProcTable here;
    ScanModules("SRC\\PROG.BAS", here);
    EXPECT_EQ(opened().back(), "Include File: QB.BI");
    EXPECT_EQ(TrimBlanks(here.Row(1).NameText()), "FROMHERE");

    File("SRC/QB.BI", "DECLARE SUB BESIDE\r\n");
    ProcTable beside;
    ScanModules("SRC\\PROG.BAS", beside);
    EXPECT_EQ(opened().back(), "Include File: SRC\\QB.BI");
    EXPECT_EQ(TrimBlanks(beside.Row(1).NameText()), "BESIDE");
}

// "Include file QB.BI not found!" alone leaves a user guessing: the line after it says which
// file and line name it, where it was looked for, and the setting that would find it.
TEST_F(ScanTest, MissingIncludeSaysWhoNamesItWhereItLookedAndWhatHelps) {
    File("SRC/PROG.BAS", "CALL A\r\n'$INCLUDE: 'qb.bi'\r\n");
    // The hint lists the places in the order they were searched, with each directory of INCLUDE
    // after the first two. Its last sentence depends on the setting: no INCLUDE asks for one, a
    // drive letter without a mapping asks for the mapping, and otherwise the advice is to add a
    // directory.
    const struct {
        const char* Include;  // nullptr: not set
        std::string Hint;
    } cases[] = {
        {nullptr,
         "It is named in SRC\\PROG.BAS line 2; looked for as SRC\\QB.BI and QB.BI (in the current "
         "directory). "
         "INCLUDE is "
         "not set: set it to the directory that holds it.\n"},
        {"C:\\QB;INC",
         "It is named in SRC\\PROG.BAS line 2; looked for as SRC\\QB.BI, QB.BI (in the current "
         "directory), "
         "C:\\QB\\QB.BI and "
         "INC\\QB.BI. Drive C: is not mapped: set TESSARON_DRIVE_C to the host directory that "
         "stands for C:\\.\n"},
        {"INC",
         "It is named in SRC\\PROG.BAS line 2; looked for as SRC\\QB.BI, QB.BI (in the current "
         "directory) "
         "and INC\\QB.BI. "
         "Add the directory that holds it to INCLUDE.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Include == nullptr ? "unset" : c.Include);
        // A new platform for each case keeps an INCLUDE set by one from reaching the next, where
        // it may have to be unset.
        FakePlatform fake;
        FakeHostScope scope(fake);
        SameFiles(fake);
        if (c.Include != nullptr) fake.SetEnv("INCLUDE", c.Include);
        ProcTable table;
        EXPECT_THROW(ScanModules("SRC\\PROG.BAS", table), RunEnd);
        // back() on an empty list is undefined, so the test has to stop here if the run ended
        // without a status write.
        ASSERT_FALSE(fake.StatusWrites().empty());
        EXPECT_EQ(fake.StatusWrites().back().Text, "Include file QB.BI not found!" + kTerminated);
        const std::string out = fake.Output();
        // The sizes are unsigned: without this check, output shorter than the hint would wrap the
        // subtraction below into a huge position, and substr would throw.
        ASSERT_GE(out.size(), c.Hint.size());
        EXPECT_EQ(out.substr(out.size() - c.Hint.size()), c.Hint);
    }
}

// A module the .MAK file names but that is not there: the line after the message says where.
TEST_F(ScanTest, MissingModuleOfTheListSaysWhichLineNamesIt) {
    File("PROG.MAK", "PROG.BAS\r\n\r\nNOSUCH\r\n");
    File("PROG.BAS", "CALL A\r\n");
    EXPECT_EQ(ScanEnds("PROG.BAS"), "NOSUCH.BAS not found!" + kTerminated);
    const std::string hint =
        "It is named in PROG.MAK line 3, and looked for in the current directory.\n";
    const std::string out = fake_.Output();
    ASSERT_GE(out.size(), hint.size());
    EXPECT_EQ(out.substr(out.size() - hint.size()), hint);
}

// The Unix habit: INCLUDE=/a:/b names two directories.
TEST_F(ScanTest, IncludeListWithColonsIsTakenTheUnixWay) {
    File("SRC/PROG.BAS", "'$INCLUDE: 'QB.BI'\r\n");
    File("/srv/qb/INC2/QB.BI", "DECLARE SUB FROMINC2\r\n");
    // A colon parts the directories here, whereas in C:\QB;INC it belongs to a drive and the
    // semicolon parts them. The first directory has no file, so the include is found only if the
    // list is really split.
    fake_.SetEnv("INCLUDE", "/srv/qb/INC1:/srv/qb/INC2");
    ScanModules("SRC\\PROG.BAS", table_);
    EXPECT_EQ(Names(), std::vector<std::string>{"FROMINC2"});
}

TEST_F(ScanTest, StatusLineThroughNestedIncludes) {
    File("PROG.BAS", "CALL A\r\n'$INCLUDE: 'OUTER.BI'\r\nCALL B\r\n");
    File("OUTER.BI", "'$INCLUDE: 'INNER.BI'\r\nCALL C\r\n");
    File("INNER.BI", "CALL D\r\n");
    // The status line uses the cursor's row but not its column: the texts below start at column 1
    // or 11 of row 7, whatever column the cursor was in.
    fake_.SetCursor(7, 5);
    ScanModules("PROG.BAS", table_);
    const std::string blanks(68, ' ');
    // "Examining " takes 10 columns, so names start at column 11, and 68 blanks clear from there
    // to column 78 before each new name. The 78 blanks at the end wipe the same stretch from
    // column 1.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Examining ", 1},
        {blanks, 11},
        {"PROG.BAS", 11},
        {blanks, 11},
        {"Include File: OUTER.BI", 11},
        {blanks, 11},
        {"Include File: INNER.BI", 11},
        // Back in OUTER.BI the status keeps showing INNER.BI; back in the module it changes.
        {blanks, 11},
        {"PROG.BAS", 11},
        {std::string(78, ' '), 1},
    };
    ASSERT_EQ(fake_.StatusWrites().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fake_.StatusWrites()[i].Text, expected[i].first) << i;
        EXPECT_EQ(fake_.StatusWrites()[i].Column, expected[i].second) << i;
        EXPECT_EQ(fake_.StatusWrites()[i].Row, 7) << i;
        EXPECT_EQ(fake_.StatusWrites()[i].Colour, -1) << i;
    }
    // Include files are read at the place that names them: A, then INNER.BI's D, then the rest of
    // OUTER.BI with C, and B only when the module goes on.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "D", "C", "B"}));
    EXPECT_EQ(fake_.RowTrimmed(7), "") << "cleared at the end";
    EXPECT_EQ(fake_.CursorRow(), 7);
    EXPECT_EQ(fake_.CursorColumn(), 1);
}

TEST_F(ScanTest, IncludeLines) {
    struct Case {
        const char* What;
        std::string Line;
        std::vector<std::string> Names;
    };
    File("X.BI", "CALL INCLUDED\r\n");
    // A name between two quotes after the metacommand makes the whole line an include, so neither
    // FOO before it nor BAR after it is scanned. Without such a name the line is ordinary source
    // again: code up to the apostrophe counts, as in CALL FOO: $INCLUDE: 'X.BI, which leaves only
    // FOO.
    for (const Case& c : std::vector<Case>{
             {"REM form", "REM $INCLUDE: 'X.BI'", {"INCLUDED"}},
             {"the rest of the line is not scanned",
              "CALL FOO '$INCLUDE: 'X.BI' CALL BAR",
              {"INCLUDED"}},
             {"no quotes: a comment", "'$INCLUDE: X.BI", {}},
             {"empty name: a comment", "'$INCLUDE: '' : CALL FOO", {}},
             {"one quote only: code before it", "CALL FOO: $INCLUDE: 'X.BI", {"FOO"}},
             {"quote before the metacommand only: code", "CALL FOO ' $INCLUDE: X.BI", {"FOO"}},
         }) {
        // PROG.BAS is overwritten for every case while X.BI stays, and each scan gets a new table,
        // so a name can only come from the line under test.
        File("PROG.BAS", c.Line + "\r\n");
        ProcTable table;
        ScanModules("PROG.BAS", table);
        std::vector<std::string> names;
        for (int r = 1; r <= table.ProcCount; ++r)
            names.push_back(TrimBlanks(table.Row(r).NameText()));
        EXPECT_EQ(names, c.Names) << c.What;
    }
}

TEST_F(ScanTest, LinePreparation) {
    struct Case {
        const char* What;
        std::string Source;
        std::vector<std::string> Names;
    };
    // The text with NUL bytes is given its length of 12, because a string made from the bare
    // literal would stop at the first NUL. Byte 26 stands in a literal of its own, as the C and A
    // of CALL would be read as further hex digits. Names are expected in upper case whatever the
    // source has, while bytes above 127 stay as they are.
    for (const Case& c : std::vector<Case>{
             {"lower case", "declare sub foo\r\ncall foo\r\n", {"FOO"}},
             {"an apostrophe in a literal starts no comment",
              "IF X THEN PRINT \"Can't open\": CALL Cleanup\r\nCALL KEPT ' CALL GONE\r\n"
              "PRINT \"it's\" ' CALL GONE2 \"\r\nPRINT \"'\", \"'\": CALL SHOWN\r\n",
              {"CLEANUP", "KEPT", "SHOWN"}},
             {"an unclosed literal runs to the end, apostrophe and all",
              "PRINT \"don't: CALL GONE\r\nCALL NEXTLINE\r\n",
              {"NEXTLINE"}},
             {"REM inside a longer word is no comment",
              "X = PREM : CALL Keep\r\nCALL THEOREM (X)\r\nX = REMAIN: CALL MORE\r\n",
              {"KEEP", "THEOREM", "MORE"}},
             {"REM where a statement begins, before a blank, a tab or the end",
              "REM CALL GONE1\r\n100 REM CALL GONE2\r\nX = 1: REM\tCALL GONE3\r\n"
              "IF A THEN REM CALL GONE4\r\nIF A THEN X = 1 ELSE REM CALL GONE5\r\n"
              "\tREM\r\nCALL AFTER: REM\r\n",
              {"AFTER"}},
             {"REM in a literal, or not where a statement begins, is no comment",
              "PRINT \"REM \": CALL SHOWN1\r\nX = 10 REM: CALL SHOWN2\r\n"
              "PRINT REM CALL SHOWN3\r\nX = \"a\" REM CALL SHOWN4\r\n",
              {"SHOWN1", "SHOWN2", "SHOWN3", "SHOWN4"}},
             {"leading blanks go, a tab stays", "      CALL A\r\n\tCALL B\r\n", {"A", "B"}},
             {"Ctrl-Z ends the text",
              "CALL A\r\n\x1A"
              "CALL B\r\n",
              {"A"}},
             {"NUL bytes are dropped", std::string("CA\0LL F\0OO\r\n", 12), {"FOO"}},
             {"no line end on the last line", "CALL A\r\nCALL B", {"A", "B"}},
             {"an empty module", "", {}},
             {"bytes above 127 are kept", "CALL \xE9T\xC9\r\n", {"\xE9T\xC9"}},
         }) {
        // Lines of up to 64 bytes are read through their masks, longer ones byte class by
        // byte class: each line also behind blanks that make it one or the other.
        for (const std::size_t blanks : {0, 40, 61, 70}) {
            const std::string pad(blanks, ' ');
            std::string source = pad;
            // The blanks go in front of the first line and again after every line feed, so all
            // lines of the case move together. Leading blanks have no meaning to the scan, so the
            // expected names are the same for every width.
            for (const char ch : c.Source) source += ch == '\n' ? "\n" + pad : std::string(1, ch);
            File("PROG.BAS", source);
            ProcTable table;
            ScanModules("PROG.BAS", table);
            std::vector<std::string> names;
            for (int r = 1; r <= table.ProcCount; ++r)
                names.push_back(TrimBlanks(table.Row(r).NameText()));
            EXPECT_EQ(names, c.Names) << c.What << ", behind " << blanks << " blanks";
        }
    }
}

TEST_F(ScanTest, LineEndsGiveTheSameTable) {
    // Four procedures come out of six lines: AREA, CUBE, BLINK and BLANK. CUBE = X * X * X is an
    // assignment to the function's own name, so CUBE must stay defined and unused.
    const std::vector<std::string> lines = {"DECLARE FUNCTION AREA (R)", "FUNCTION CUBE (X)",
                                            "CUBE = X * X * X",          "END FUNCTION",
                                            "Y = AREA(2): CALL BLINK",   "CALLS BLANK"};
    std::string first;
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        std::string source;
        for (const std::string& line : lines) source += line + end;
        File("PROG.BAS", source);
        ProcTable table;
        ScanModules("PROG.BAS", table);
        EXPECT_EQ(table.ProcCount, 4);
        EXPECT_EQ(table.Row(1).UseKind.Get(), 2) << "AREA used";
        EXPECT_EQ(table.Row(2).State.Get(), -1) << "CUBE defined, unused";
        // The first round, with CR LF, gives the bytes that the rounds with LF and CR alone have
        // to match. A table's bytes are never empty, so an empty string marks the first round.
        if (first.empty()) {
            first = table.Bytes();
        } else {
            EXPECT_EQ(table.Bytes(), first);
        }
    }
}

// The lines that lie whole in a 64 KiB buffer are taken from it by the scan, the others by the
// reader: wherever a line end, a NUL or byte 26 falls about the buffer's end, every line is
// read once, with its number (which the missing include's hint names) and its names.
TEST_F(ScanTest, LinesAboutABufferEdgeAreEachReadOnce) {
    constexpr std::size_t kBuffer = 64 * 1024;
    const std::string nul(1, '\0');
    const struct {
        const char* What;
        std::string End;    // of the long line, which ends about the buffer's end
        std::string After;  // then, before the last two lines
        int IncludeLine;
        std::vector<std::string> Names;
    } cases[] = {
        {"CR LF", "\r\n", "", 4, {"A", "B"}},
        {"CR alone", "\r", "", 4, {"A", "B"}},
        {"LF alone", "\n", "", 4, {"A", "B"}},
        {"CR, then an empty line", "\r", "\r\n", 5, {"A", "B"}},
        {"CR LF, then a NUL that makes no line", "\r\n", nul, 4, {"A", "B"}},
        {"CR LF, then a line with a NUL", "\r\n", "CALL N" + nul + "UL\r\n", 5, {"A", "NUL", "B"}},
    };
    for (const auto& c : cases) {
        // Runs from 65533 to 65537. At 65535 a CR is the last byte of the first buffer and its LF
        // the first byte of the second, and the pair must still count as one line end.
        for (std::size_t lastByte = kBuffer - 3; lastByte <= kBuffer + 1; ++lastByte) {
            SCOPED_TRACE(std::string(c.What) + ", line end at " + std::to_string(lastByte));
            const std::string first = "CALL A\r\n";
            // The long line's end starts at lastByte.
            const std::string source = first + "X = 1" +
                                       std::string(lastByte - first.size() - 5, ' ') + c.End +
                                       c.After + "CALL B\r\n'$INCLUDE: 'NONE.BI'\r\n";
            FakePlatform fake;
            FakeHostScope scope(fake);
            test::PutFile(fake.UseMemoryDisk(), "PROG.BAS", source);
            ProcTable table;
            // The include does not exist on purpose: the run ends there, and its hint gives the
            // line number reached. The names found before that remain in the table and are checked
            // as well.
            EXPECT_THROW(ScanModules("PROG.BAS", table), RunEnd);
            const std::string hint =
                "It is named in PROG.BAS line " + std::to_string(c.IncludeLine) + ";";
            EXPECT_NE(fake.Output().find(hint), std::string::npos) << fake.Output();
            std::vector<std::string> names;
            for (int r = 1; r <= table.ProcCount; ++r)
                names.push_back(TrimBlanks(table.Row(r).NameText()));
            EXPECT_EQ(names, c.Names);
        }
    }
    // Byte 26 about the buffer's end ends the text there.
    for (std::size_t at = kBuffer - 2; at <= kBuffer + 1; ++at) {
        SCOPED_TRACE("byte 26 at " + std::to_string(at));
        std::string source = "CALL A\r\n";
        while (source.size() + 8 <= at) source += "CALL B\r\n";
        // Whole lines of 8 bytes rarely end just at the wanted index, so CRs, each an empty line,
        // fill the rest. For 65534 that is 65528 bytes of calls and 6 CRs; for 65536 the lines fit
        // exactly.
        source += std::string(at - source.size(), '\r');
        FakePlatform fake;
        FakeHostScope scope(fake);
        // Byte 26 is added as a string of its own, since the C and A that follow would otherwise
        // be read as part of the hex number. CALL C comes after it and must not be seen, which
        // leaves the two names A and B.
        test::PutFile(fake.UseMemoryDisk(), "PROG.BAS", source + "\x1a" + "CALL C\r\n");
        ProcTable table;
        ScanModules("PROG.BAS", table);
        EXPECT_EQ(table.ProcCount, 2);
    }
}

// An include file that every module names is read from disk once for the run and given out
// again from memory, with the classes of its bytes made once: the second open of it would fail
// here, and the table must be exactly the one that modules reading copies of their own from
// disk give, whatever the file's line ends, NULs, lone CRs, byte 26 or long lines, beside a
// second shared include of other text.
TEST_F(ScanTest, ASharedIncludeIsReadOnceAndReadsAsFromDisk) {
    // More than 64 KiB in one line, so this include cannot lie whole in a buffer.
    const std::string longLine = "X = 1" + std::string(70000, ' ') + ": CALL LATE";
    const std::vector<std::string> includes = {
        "DECLARE SUB SHOWIT (A)\r\nDECLARE FUNCTION AREA (R)\r\nCALL FROMBI\r\n",
        "DECLARE SUB SHOWIT (A)\nDECLARE FUNCTION AREA (R)\nCALL FROMBI",
        "DECLARE SUB SHOW\0IT (A)\rDECLARE FUNCTION AREA (R)\r\r\nCALL FROMBI\x1a CALL NOT",
        "DECLARE SUB SHOWIT (A)\r\n" + longLine + "\r\nDECLARE SUB NEVER\r\n",
        "",
    };
    for (const std::string& include : includes) {
        SCOPED_TRACE(include.substr(0, 40));
        const std::string modules[] = {"PROG", "TWO", "THREE"};
        // Writes the same three-module program in two forms. Shared, the modules name COMMON.BI
        // and SECOND.BI; otherwise each has two files of its own with the same bytes, so any
        // difference in the tables comes from how the includes were read.
        const auto program = [&](FakeDisk& disk, bool shared) {
            std::string mak;
            for (int m = 0; m < 3; ++m) {
                mak += modules[m] + "\r\n";
                const std::string bi = shared ? "COMMON.BI" : modules[m] + ".BI";
                const std::string second = shared ? "SECOND.BI" : modules[m] + "2.BI";
                test::PutFile(disk, bi, include);
                test::PutFile(disk, second,
                              "' the second\r\nDECLARE SUB SECONDS\r\n  CALL SECONDS: X$ = "
                              "\"it's\" ' CALL NOTME\r\nREM CALL NOTME\r\n");
                test::PutFile(disk, modules[m] + ".BAS",
                              "'$INCLUDE: '" + bi + "'\r\nCALL SHOWIT(" + std::to_string(m) +
                                  ")\r\n'$INCLUDE: '" + second + "'\r\nIF AREA(1) > " +
                                  std::to_string(m) + " THEN CALL LATE\r\n");
            }
            test::PutFile(disk, "PROG.MAK", mak);
        };
        // Returns the reports of the first and the last module as one string and leaves the rows
        // in the caller's table. Both forms run on a fake of their own, so no file of one is seen
        // by the other.
        const auto scan = [&](bool shared, ProcTable& table) {
            FakePlatform fake;
            FakeHostScope scope(fake);
            FakeDisk& disk = fake.UseMemoryDisk();
            program(disk, shared);
            // The second open of either shared file fails with an I/O error, so reading it again
            // would spoil the run. In the other form no file has these names, and the two settings
            // do nothing.
            disk.FailAt("COMMON.BI", FakeDisk::Call::Open, "Device I/O error", 2);
            disk.FailAt("SECOND.BI", FakeDisk::Call::Open, "Device I/O error", 2);
            ScanModules("PROG.BAS", table);
            return test::ReadDiskFile(disk, "PROG.UNR") + test::ReadDiskFile(disk, "THREE.UNR");
        };
        ProcTable shared, own;
        const std::string sharedReports = scan(true, shared);
        // The comparison covers reports, row count and all bytes of the table, so a name, State or
        // alias that differs between the two ways of reading would show.
        EXPECT_EQ(scan(false, own), sharedReports);
        EXPECT_EQ(shared.ProcCount, own.ProcCount);
        EXPECT_EQ(shared.Bytes(), own.Bytes());
    }
}

TEST_F(ScanTest, LongLinesAndBinaryFiles) {
    std::string line = "DECLARE FUNCTION F\r\nX = 0";
    while (line.size() < 100000) line += " + F(1)";
    line += "\r\n";
    // Every byte but the fast-load pair, CR, LF and Ctrl-Z, then a line of code.
    std::string binary;
    // A fixed seed makes the same bytes on every run, so a failure can be repeated. The unsigned
    // product wraps at 32 bits by rule, and the top byte is taken because the low bits of such a
    // sequence repeat after short periods.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        char c = static_cast<char>(seed >> 24);
        // Byte 26 would end the text and FC could begin the pair that ends the run as a fast-load
        // file; 13 hex alone may stay. Without CR and LF the 200000 bytes form one single line.
        if (c == '\x1A' || c == '\xFC' || c == '\r' || c == '\n') c = '\x80';
        binary += c;
    }
    binary += "\r\nCALL AFTERBINARY\r\n";
    File("LONG.BAS", line);
    File("BIN.BAS", binary);
    ScanModules("LONG.BAS", table_);
    EXPECT_EQ(Names(), std::vector<std::string>{"F"});
    EXPECT_EQ(table_.Row(1).UseKind.Get(), 2);
    ProcTable bin;
    ScanModules("BIN.BAS", bin);
    ASSERT_GE(bin.ProcCount, 1);
    // Only the last row is checked, since the random bytes might happen to form a keyword and a
    // name. The ASSERT before it keeps Row from being asked for row 0.
    EXPECT_EQ(TrimBlanks(bin.Row(bin.ProcCount).NameText()), "AFTERBINARY");
}

}  // namespace
}  // namespace tess
