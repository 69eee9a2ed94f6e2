// The run order: temporary file names, names lists, the word loop, Terminate, Break and the
// failure report, observed through the fake screen with the files on its memory disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/memory_files.h"
#include "driver/run.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace tess {
namespace {

// The name must have at most 40 characters: the subtraction is unsigned, so a longer one would ask
// for a huge string and throw.
std::string Padded(const std::string& name) { return name + std::string(40 - name.size(), ' '); }

std::string Stopped(const std::string& message) { return message + "  Program terminated."; }

// Fills a text of at most 80 characters up to the whole width of a screen row, as Row() returns
// it.
std::string ScreenRow(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

const char kBanner[] = "\nTessaron Utility  Version 1.03\n\n";

// Gives the exit code of a run whether it returns or is ended by RunEnd. A HostFailure is not
// caught, so one that a test did not expect fails that test.
int RunToEnd() {
    try {
        return tess::Run();
    } catch (const RunEnd& end) {
        return end.ExitCode;
    }
}

class RunTest : public ::testing::Test {
protected:
    FakePlatform fake_;
    FakeHostScope scope_{fake_};
    FakeDisk& disk_ = fake_.UseMemoryDisk();
    RunState run_;

    RunTest() {
        // The link commands expected below name these two libraries by default. Their content
        // plays no part, so empty files do.
        disk_.AddFile("ZED7.LIB", "");
        disk_.AddFile("QBXQLB.LIB", "");
    }

    // Another fake's disk with the files this test has put on its own so far.
    FakeDisk& SameFiles(FakePlatform& fake) {
        // Copies what the disk holds at the time of the call; a file put on disk_ afterwards does
        // not reach the copy. The disk returned belongs to the given fake and must not outlive it.
        FakeDisk& disk = fake.UseMemoryDisk();
        for (const std::string& name : disk_.Files()) disk.AddFile(name, disk_.Bytes(name));
        return disk;
    }

    // Terminate's screen text, or "" when the call returned.
    template <typename Step>
    std::string Ended(Step step) {
        // The message is read from fake_, so the step must run while fake_ is the current host. A
        // test that puts another fake in its place has to catch RunEnd itself.
        try {
            step();
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.ExitCode, kExitTerminated);
            return fake_.StatusWrites().empty() ? "(no status)" : fake_.StatusWrites().back().Text;
        }
        return "";
    }

    std::vector<std::string> Names() {
        std::vector<std::string> names;
        // Rows count from 1, and NameText gives the full 40 characters, so the result is compared
        // with Padded names.
        for (int row = 1; row <= run_.Procs.ProcCount; ++row) {
            names.emplace_back(run_.Procs.Row(row).NameText());
        }
        return names;
    }
};

TEST_F(RunTest, TemporaryFilesLieInsideTheTmpDirectory) {
    const struct {
        const char* Tmp;  // nullptr: not set
        const char* Object;
        const char* Response;
    } cases[] = {
        {nullptr, "External.obj", "Kelvorin.rsp"},
        {"", "External.obj", "Kelvorin.rsp"},
        {"C:\\TEMP", "C:\\TEMP\\External.obj", "C:\\TEMP\\Kelvorin.rsp"},
        {"C:\\TEMP\\", "C:\\TEMP\\External.obj", "C:\\TEMP\\Kelvorin.rsp"},
        {"C:", "C:External.obj", "C:Kelvorin.rsp"},
        {"/tmp", "/tmp/External.obj", "/tmp/Kelvorin.rsp"},
        {"/tmp\\t", "/tmp\\t\\External.obj", "/tmp\\t\\Kelvorin.rsp"},
        {"/tmp/", "/tmp/External.obj", "/tmp/Kelvorin.rsp"},
    };
    // A separator is added only where TMP does not already end in one or in a colon: C: gives
    // C:External.obj. The one added is a slash when TMP has slashes alone; a single backslash, as
    // in /tmp\t, makes it a backslash. An empty TMP counts as unset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tmp == nullptr ? "unset" : c.Tmp);
        FakePlatform fake;
        FakeHostScope scope(fake);
        if (c.Tmp != nullptr) fake.SetEnv("TMP", c.Tmp);
        RunState run;
        // SetRunNames must also empty the object list, or words left from earlier would get into
        // the next link command.
        run.ObjectList = " STALE.OBJ";
        SetRunNames(run);
        EXPECT_EQ(run.ObjFileName, c.Object);
        EXPECT_EQ(run.ResponseFileName, c.Response);
        EXPECT_EQ(run.ObjectList, "");
    }
}

TEST_F(RunTest, NamesListRows) {
    std::string threeHundred;
    // n1 to n300 fill the table exactly, so that one more line of any kind goes over the limit.
    for (int i = 1; i <= 300; ++i) threeHundred += "n" + std::to_string(i) + "\r\n";
    const struct {
        const char* What;
        std::string Bytes;
        std::int16_t RowsBefore;
        std::vector<std::string> Names;  // rows after RowsBefore, unpadded
        std::string Ended;
    } cases[] = {
        {"blank lines skipped, upper-cased, leading blanks kept",
         "foo\r\n\r\n  Bar\r\n",
         0,
         {"FOO", "  BAR"},
         ""},
        {"Unix line ends and no line end at the end", "foo\nbar", 0, {"FOO", "BAR"}, ""},
        {"only a to z upper-cased", "a_b{1}\xe4z\r\n", 0, {"A_B{1}\xe4Z"}, ""},
        {"40 blanks then text is a blank line; a long name is cut",
         std::string(40, ' ') + "tail5\r\n" + std::string(40, 'x') + "yz\r\n",
         0,
         {std::string(40, 'X')},
         ""},
        {"an empty list", "", 0, {}, ""},
        {"a list of blank lines", "  \r\n\r\n", 0, {}, ""},
        {"appended after earlier rows", "a\r\n", 5, {"A"}, ""},
        {"300 rows", threeHundred, 0, {}, ""},
        {"row 301 ends the run, even for a blank line",
         threeHundred + "\r\n",
         0,
         {},
         Stopped("Too many procedures!")},
        {"rows of earlier words count", "a\r\n\r\n", 299, {}, Stopped("Too many procedures!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        RunState run;
        // Only the count is set, as if earlier words had filled those rows. With 299 rows before,
        // "a" becomes row 300 and the blank line after it needs row 301, which ends the run.
        run.Procs.ProcCount = c.RowsBefore;
        FakePlatform fake;
        FakeHostScope scope(fake);
        fake.UseMemoryDisk().AddFile("C.LST", c.Bytes);
        std::string ended;
        try {
            ReadNamesList(run, "C.LST");
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.ExitCode, kExitTerminated);
            ended = fake.StatusWrites().back().Text;
        }
        EXPECT_EQ(ended, c.Ended);
        // After a fatal end the rows are not compared; the message is the whole result of such a
        // case.
        if (!ended.empty()) continue;
        // For the full table the count and the last row are enough: a line lost or read twice
        // would shift N300 from row 300.
        if (c.Bytes == threeHundred) {
            ASSERT_EQ(run.Procs.ProcCount, 300);
            EXPECT_EQ(run.Procs.Row(300).NameText(), Padded("N300"));
            continue;
        }
        ASSERT_EQ(run.Procs.ProcCount, c.RowsBefore + static_cast<int>(c.Names.size()));
        for (std::size_t i = 0; i < c.Names.size(); ++i) {
            // With 5 rows before, the first name of the list is in row 6.
            const ProcEntry& row = run.Procs.Row(c.RowsBefore + static_cast<int>(i) + 1);
            EXPECT_EQ(row.NameText(), Padded(c.Names[i]));
            // Only the Name is written: the row stays an external one.
            EXPECT_EQ(row.AliasText(), std::string(40, '\0'));
            EXPECT_EQ(row.State.Get(), 0);
            EXPECT_EQ(row.UseKind.Get(), 0);
        }
        // A blank row given back leaves nothing behind above the table's end.
        const ProcEntry& next = run.Procs.Row(run.Procs.ProcCount + 1);
        // A blank line takes a row before it is found to be blank, so its 40 blanks must be
        // cleared to zero bytes when the row is given back. The full table has left the loop body
        // by now, so row 301 is never asked for here.
        EXPECT_EQ(next.NameText(), std::string(40, '\0'));
    }
}

TEST_F(RunTest, NamesListFailures) {
    // A bad name and a missing file end differently: the name is refused by Terminate before the
    // file is opened, while the missing file comes up as a HostFailure from the host.
    EXPECT_EQ(Ended([&] { ReadNamesList(run_, "X+Y.LST"); }),
              Stopped("`X+Y.LST' is not a valid file name!"));
    try {
        ReadNamesList(run_, "NONE.LST");
        ADD_FAILURE() << "a missing list was read";
    } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.Message, "File not found");
    }
}

TEST_F(RunTest, WordLoopWithoutBasicModules) {
    disk_.AddFile("C.LST", "foo\r\nbar\r\n");
    disk_.AddFile("D.LST", "foo\r\n");
    run_.MainModule = "B.OBJ C.LST D.LST E.OBJ";
    ProcessWords(run_);
    // Each object file is added with a blank before it, so the list can be put straight after
    // External.obj in the link command. The names lists between the two object words leave no gap
    // in it.
    EXPECT_EQ(run_.ObjectList, " B.OBJ E.OBJ");
    // The rows stand in the order they were read, and FOO from the second list gets a row of its
    // own: nothing is sorted or merged at this stage.
    EXPECT_EQ(Names(), (std::vector<std::string>{Padded("FOO"), Padded("BAR"), Padded("FOO")}));
    EXPECT_EQ(fake_.Output(), "");

    // An object-file word goes into the link command, so it is checked like any name.
    RunState bad;
    bad.MainModule = "A.OBJ X>Y.OBJ";
    EXPECT_EQ(Ended([&] { ProcessWords(bad); }), Stopped("`X>Y.OBJ' is not a valid file name!"));
    // Words are handled one by one from the left, so A.OBJ is already in the list when the second
    // word ends the run.
    EXPECT_EQ(bad.ObjectList, " A.OBJ");
}

// These words go to the source analysis, whose own messages show that they arrived there.
TEST_F(RunTest, WordLoopHandsOtherWordsToTheAnalysis) {
    disk_.AddFile("A.BAS", "DECLARE SUB Foo ()\r\nCALL Foo\r\n");
    disk_.AddFile("C.LST", "foo\r\nbar\r\n");
    run_.MainModule = "A.BAS B.OBJ C.LST";
    ProcessWords(run_);
    EXPECT_EQ(run_.ObjectList, " B.OBJ");
    // The first FOO comes from the CALL in A.BAS, which no SUB in the source answers; the other
    // two rows come from the names list.
    EXPECT_EQ(Names(), (std::vector<std::string>{Padded("FOO"), Padded("FOO"), Padded("BAR")}));

    // Runs of blanks between words are skipped, as a continued response-file line gives
    // them ("A +" then "B" reads A, two blanks, B).
    const struct {
        const char* Field;
        std::string Ended;
        std::string ObjectList;
        int Rows;
    } cases[] = {
        {"PROG", Stopped("Cannot find PROG.BAS!"), "", 0},
        {"C.LST  B.OBJ", "", " B.OBJ", 2},
        {"C.LST ", "", "", 2},
        {"  B.OBJ   A.BAS    C.LST  ", "", " B.OBJ", 3},
        {"C.LST  PROG", Stopped("Cannot find PROG.BAS!"), "", 2},
        {"", Stopped("`.BAS' is not a valid file name!"), "", 0},
        // Only the last element has an extension: V1.2 is a directory, .. one too.
        {"V1.2\\CLOCK", Stopped("Cannot find V1.2\\CLOCK.BAS!"), "", 0},
        {"..\\CLOCK", Stopped("Cannot find ..\\CLOCK.BAS!"), "", 0},
    };
    // Blanks at the end of a field make no further word, but a wholly empty field counts as one
    // empty word, which becomes .BAS and is refused. Where a later word fails, the rows of the
    // earlier ones stay: C.LST then PROG leaves 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field);
        FakePlatform fake;
        FakeHostScope scope(fake);
        SameFiles(fake);
        RunState run;
        run.MainModule = c.Field;
        std::string ended;
        try {
            ProcessWords(run);
        } catch (const RunEnd&) {
            // Reached only when the run was ended; otherwise the text stays empty, which is what
            // the cases without a message expect.
            ended = fake.StatusWrites().back().Text;
        }
        EXPECT_EQ(ended, c.Ended);
        EXPECT_EQ(run.ObjectList, c.ObjectList);
        EXPECT_EQ(run.Procs.ProcCount, c.Rows);
    }
}

// A dot in a directory, or a "." or ".." element, is no extension: the word's kind comes from
// its last element alone.
TEST_F(RunTest, OnlyTheLastElementOfAWordGivesItsKind) {
    disk_.AddFile("V1.2\\NAMES.LST", "foo\r\n");
    disk_.AddDirectory("..");
    disk_.AddFile("..\\A.BAS", "DECLARE SUB Bar ()\r\nCALL Bar\r\n");
    // The three words have dots in their directories: ..\A must still get .BAS added, and
    // V1.2\NAMES.LST must be taken as a list for its .LST and not for the .2 before it.
    run_.MainModule = "..\\X.OBJ V1.2\\NAMES.LST ..\\A";
    ProcessWords(run_);
    EXPECT_EQ(run_.ObjectList, " ..\\X.OBJ");
    EXPECT_EQ(Names(), (std::vector<std::string>{Padded("FOO"), Padded("BAR")}));
    // The report file goes beside the source, in the parent directory, not into the current one.
    EXPECT_TRUE(disk_.Exists("..\\A.UNR"));
}

TEST_F(RunTest, TerminateShowsTheMessageOnTheRowAfterAnEmptyLine) {
    fake_.Print("before");
    EXPECT_EQ(Ended([] { Terminate("Too many procedures!"); }), Stopped("Too many procedures!"));
    EXPECT_EQ(fake_.Bells(), 1);
    // The message is missing here because it is a status write, placed on a row without passing
    // through the output. The two line ends take the cursor from row 1 to row 3, and the message
    // fills row 2 between them.
    EXPECT_EQ(fake_.Output(), "before\a\n\n");
    EXPECT_EQ(fake_.Row(1), ScreenRow("before"));
    EXPECT_EQ(fake_.Row(2), ScreenRow(Stopped("Too many procedures!")));
    EXPECT_EQ(fake_.CursorRow(), 3);
    EXPECT_EQ(fake_.CursorColumn(), 1);
    EXPECT_EQ(fake_.Errors(), "");
}

TEST_F(RunTest, TerminateWritesToStandardErrorWhenNoStatusLineCanBeShown) {
    // Each round takes away one of the two things a status line needs: first the output is no
    // terminal, then it is a terminal that cannot show the line. Both must lead to standard error.
    for (const bool terminal : {false, true}) {
        FakePlatform fake;
        FakeHostScope scope(fake);
        fake.SetOutputIsTerminal(terminal);
        fake.SetStatusVisible(!terminal);  // a terminal without a usable status line
        try {
            Terminate("No external routines required.");
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.ExitCode, kExitTerminated);
        }
        EXPECT_EQ(fake.Output(), "\a\n\n");
        // The text gets a line end here, which the status line does not need. The bell and the two
        // line ends still go to standard output.
        EXPECT_EQ(fake.Errors(), Stopped("No external routines required.") + "\n");
        EXPECT_TRUE(fake.StatusWrites().empty());
    }
}

TEST_F(RunTest, BannerThenTheEmptyTableTest) {
    disk_.AddFile("E.LST", "\r\n  \r\n");
    // Neither field gives a row: an object file brings no names, and the list has only blank
    // lines. The test for an empty table comes after all words are read and stops both runs.
    for (const char* tail : {"b.obj;", "E.LST;"}) {
        SCOPED_TRACE(tail);
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = SameFiles(fake);
        fake.SetCommandTail(tail);
        EXPECT_EQ(RunToEnd(), kExitTerminated);
        EXPECT_EQ(fake.Output(), std::string(kBanner) + "\a\n\n");
        EXPECT_EQ(fake.RowTrimmed(1), "");
        EXPECT_EQ(fake.RowTrimmed(2), "Tessaron Utility  Version 1.03");
        EXPECT_EQ(fake.RowTrimmed(3), "");
        EXPECT_EQ(fake.RowTrimmed(4), "");
        // The banner leaves the cursor on row 4, the two line ends move it to row 6, and the
        // message goes on the row above, row 5.
        EXPECT_EQ(fake.RowTrimmed(5), Stopped("No external routines required."));
        EXPECT_FALSE(disk.Exists("External.obj"));
        // E.LST is also the list file this run would write by default, so finding it unchanged
        // shows that the run ended before its output stage.
        EXPECT_EQ(test::ReadDiskFile(disk, "E.LST"), "\r\n  \r\n");
    }
}

TEST_F(RunTest, ThroughTheObjectStageToTheLinker) {
    disk_.AddFile("C.LST", "zeta\nAlpha\n");
    disk_.AddDirectory("obj");
    fake_.SetCommandTail("c.lst x.obj;");
    fake_.SetEnv("TMP", "obj");
    std::string statusRow;
    std::vector<FakePlatform::StatusWrite> writes;
    std::string list;
    bool objectThere = false;
    // The hook runs in place of LINK, in the middle of the run, so it sees the screen and the
    // files as LINK would. What it records is compared after the run, when the temporary files may
    // be gone.
    fake_.SetCommandHook([&](std::string_view) {
        statusRow = fake_.RowTrimmed(fake_.CursorRow());
        writes = fake_.StatusWrites();
        list = test::ReadDiskFile(disk_, "C.LST");
        objectThere = test::HasDiskFile(disk_, "obj/External.obj");
        // An empty message file and a library under the expected name together make the run count
        // LINK as successful.
        disk_.AddFile("LinkErr$.Tmp", "");
        disk_.AddFile("C.QLB", "library");
    });
    EXPECT_EQ(RunToEnd(), kExitCreated);
    ASSERT_EQ(fake_.Commands().size(), 1u);
    EXPECT_EQ(fake_.Commands()[0],
              "LINK /q/noe/seg:512 obj\\External.obj X.OBJ,C.QLB,nul,ZED7.LIB QBXQLB.LIB; > "
              "LinkErr$.Tmp");
    EXPECT_TRUE(objectThere);
    // The list file takes its name from the first word, so the run replaces the list it has read:
    // now sorted, in upper case and with DOS line ends.
    EXPECT_EQ(list, "ALPHA\r\nZETA\r\n");
    EXPECT_EQ(statusRow, "Creating C.QLB");
    // Guards the index below, which is unsigned and would wrap with fewer than two writes.
    ASSERT_GE(writes.size(), 2u);
    const auto& blank = writes[writes.size() - 2];
    const auto& creating = writes.back();
    // The row is first wiped with 78 blanks and then written from column 1, so no end of a longer
    // earlier text stays behind "Creating C.QLB".
    EXPECT_EQ(blank.Text, std::string(78, ' '));
    EXPECT_EQ(creating.Text, "Creating C.QLB");
    EXPECT_EQ(blank.Column, 1);
    EXPECT_EQ(creating.Column, 1);
    EXPECT_EQ(creating.Row, blank.Row);
    EXPECT_EQ(creating.Colour, -1);
}

// A blank in the TMP directory, or in the LIB directory the support library was found in, goes
// to LINK as on DOS: by the short (8.3) form the host gives for exactly that directory, in the
// command and in the response file. Where the host gives none, the run ends with the message
// as it always was; the host's hint (short names off), when it has one, follows it.
TEST_F(RunTest, BlankInTmpOrLibGoesByTheDirectorysShortName) {
    const std::string carry =
        "', which the link command cannot carry (a blank, <, >, |, a comma, ; or +)!";
    // Three names of 24 characters with a blank before each come to 75 characters. That makes the
    // command too long to be given directly, so these cases go through the response file.
    const std::string longList = " " + std::string(20, 'A') + ".OBJ " + std::string(20, 'B') +
                                 ".OBJ " + std::string(20, 'C') + ".OBJ";
    const struct {
        const char* Name;
        const char* Tmp;
        const char* Lib;
        std::string Tail;   // after C.LST on the command line
        const char* Asked;  // the directory the host is asked about, "" for none set
        ShortName Answer;
        std::string Command;   // "" when the run ends before LINK
        std::string Response;  // the response file's bytes, "" for none
        std::string Message;   // Terminate's text on the screen, "" when LINK ran
        std::string Hint;
    } cases[] = {
        {"tmp",
         "my tmp",
         nullptr,
         " X.OBJ;",
         "my tmp\\",
         {"MYTMP~1\\", ""},
         "LINK /q/noe/seg:512 MYTMP~1\\External.obj X.OBJ,C.QLB,nul,ZED7.LIB QBXQLB.LIB; > "
         "LinkErr$.Tmp",
         "",
         "",
         ""},
        {"tmpResponse",
         "my tmp\\",
         nullptr,
         longList + ";",
         "my tmp\\",
         {"MYTMP~1\\", ""},
         "LINK @MYTMP~1\\Kelvorin.rsp > LinkErr$.Tmp",
         "/q/noe/seg:512 MYTMP~1\\External.obj" + longList +
             ",\r\nC.QLB,nul,\r\nZED7.LIB+\r\nQBXQLB.LIB;\r\n",
         "",
         ""},
        {"lib",
         nullptr,
         "qb 45",
         " X.OBJ,,,zed7.lib,bqlb45;",
         "qb 45\\",
         {"QB45~1\\", ""},
         "LINK /q/noe/seg:512 External.obj X.OBJ,C.QLB,nul,ZED7.LIB QB45~1\\BQLB45.LIB; > "
         "LinkErr$.Tmp",
         "",
         "",
         ""},
        {"noShortName",
         "my tmp",
         nullptr,
         " X.OBJ;",
         "",
         {},
         "",
         "",
         "TMP gives `my tmp\\External.obj" + carry,
         ""},
        {"shortNamesOff",
         "my tmp",
         nullptr,
         " X.OBJ;",
         "my tmp\\",
         {"my tmp\\", "Short names are off."},
         "",
         "",
         "TMP gives `my tmp\\External.obj" + carry,
         "Short names are off. Set TMP to a directory without a blank."},
        {"libShortNamesOff",
         nullptr,
         "qb 45",
         " X.OBJ,,,zed7.lib,bqlb45;",
         "qb 45\\",
         {"qb 45\\", "Short names are off."},
         "",
         "",
         "LIB gives `qb 45\\BQLB45.LIB" + carry,
         "Short names are off. Set LIB to a directory without a blank."},
        // LINK's separators: the support library's field would end at the comma, and the
        // ";" of a TMP would end LINK's command before the output library.
        {"libComma",
         nullptr,
         "qb,45",
         " X.OBJ,,,zed7.lib,bqlb45;",
         "",
         {},
         "",
         "",
         "LIB gives `qb,45\\BQLB45.LIB" + carry,
         ""},
        {"tmpSemicolon",
         "t;u",
         nullptr,
         " X.OBJ;",
         "",
         {},
         "",
         "",
         "TMP gives `t;u\\External.obj" + carry,
         ""},
        {"tmpPlus",
         "t+u\\",
         nullptr,
         longList + ";",
         "",
         {},
         "",
         "",
         "TMP gives `t+u\\External.obj" + carry,
         ""},
    };
    // An empty Message marks the cases that reach LINK; the others must end before any command is
    // run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = SameFiles(fake);
        disk.AddFile("C.LST", "alpha\n");
        // On the memory disk the long and the short name are two separate directories. A file
        // written under the short name is therefore found in MYTMP~1 alone, which shows by which
        // name the run wrote it.
        disk.AddDirectory("my tmp");
        disk.AddDirectory("MYTMP~1");
        disk.AddDirectory("qb 45");
        disk.AddFile("qb 45\\BQLB45.LIB", "");
        disk.AddDirectory("qb,45");
        disk.AddFile("qb,45\\BQLB45.LIB", "");
        fake.SetCommandTail("c.lst" + c.Tail);
        if (c.Tmp != nullptr) fake.SetEnv("TMP", c.Tmp);
        if (c.Lib != nullptr) fake.SetEnv("LIB", c.Lib);
        // The answer is tied to this exact text, with its closing backslash, so the run must ask
        // about the directory alone and not about the file in it. "my tmp" and "my tmp\" both have
        // to lead to the same question.
        if (*c.Asked != '\0') fake.SetShortDirectoryName(c.Asked, c.Answer);
        std::string response;
        bool objectThere = false;
        fake.SetCommandHook([&](std::string_view) {
            // Without a response file the string stays empty, which is what the cases with a
            // direct command expect.
            if (test::HasDiskFile(disk, "MYTMP~1\\Kelvorin.rsp")) {
                response = test::ReadDiskFile(disk, "MYTMP~1\\Kelvorin.rsp");
            }
            // Where TMP is not set, the object file lies in the current directory under its plain
            // name.
            objectThere = test::HasDiskFile(
                disk, c.Tmp != nullptr ? "MYTMP~1\\External.obj" : "External.obj");
            disk.AddFile("LinkErr$.Tmp", "");
            disk.AddFile("C.QLB", "library");
        });
        const int exit = RunToEnd();
        if (c.Message.empty()) {
            EXPECT_EQ(exit, kExitCreated) << fake.Output();
            EXPECT_EQ(fake.Commands(), std::vector<std::string>{c.Command});
            EXPECT_TRUE(objectThere);
            EXPECT_EQ(response, c.Response);
            continue;
        }
        EXPECT_EQ(exit, kExitTerminated);
        EXPECT_EQ(fake.Commands(), std::vector<std::string>{});
        // A refused directory must be found out before the object file is written, so nothing is
        // left in it.
        EXPECT_FALSE(test::HasDiskFile(disk, "my tmp\\External.obj"));
        const std::string shown = Stopped(c.Message);
        // With its ending the message is longer than an 80-column row, and it is looked for in the
        // ordinary output instead of among the status writes.
        const std::size_t at = fake.Output().find(shown);
        ASSERT_NE(at, std::string::npos) << fake.Output();
        // Takes everything up to the end of the output, so a hint that should not be there fails
        // the case as surely as a missing one.
        EXPECT_EQ(fake.Output().substr(at + shown.size()),
                  c.Hint.empty() ? "\n" : "\n" + c.Hint + "\n");
    }
}

// A failure report about a file the user named through something else (a main-field word
// ending in .LST, the TMP setting) says so in a line of its own after it, and what to do; a
// report the hint would not fit (a full disk, another file) has none.
TEST_F(RunTest, FailureReportsSayWhatNamedTheFile) {
    const std::string namesList =
        "NOPE.LST is read as a names list, as the main field's words ending in .LST are (the "
        "list file of an earlier run): give one that exists, or the module itself (NOPE.BAS).";
    const struct {
        const char* What;
        const char* Tail;
        const char* Tmp;
        const char* FailingFile;  // with FailingCall and FailingText; nullptr for none
        FakeDisk::Call FailingCall;
        const char* FailingText;
        std::string Report;  // the lines after the report's own, as it shows them
    } cases[] = {
        {"a missing names list", "NOPE.LST;", "", nullptr, FakeDisk::Call::Open, "",
         "File not found\ncannot open NOPE.LST\n" + namesList},
        {"a names list in a missing directory", "NODIR\\NOPE.LST;", "", nullptr,
         FakeDisk::Call::Open, "",
         "Path not found\ncannot open NODIR\\NOPE.LST\nNODIR\\NOPE.LST is read as a names "
         "list, as the main field's words ending in .LST are (the list file of an earlier run): "
         "give one that exists, or the module itself (NODIR\\NOPE.BAS)."},
        {"a names list that cannot be read", "C.LST;", "", "C.LST", FakeDisk::Call::Open,
         "Device I/O error", "Device I/O error\ncannot open C.LST"},
        {"TMP names no directory", "C.LST;", "NODIR", nullptr, FakeDisk::Call::Open, "",
         "Path not found\ncannot create NODIR\\External.obj\nExternal.obj is written to the "
         "directory TMP names (TMP is NODIR), which is not there: create it, set TMP to one that "
         "is, or unset TMP for the current directory."},
        {"TMP names a directory the run may not write", "C.LST;", "OBJ", "OBJ\\External.obj",
         FakeDisk::Call::Create, "Permission denied",
         "Permission denied\ncannot create OBJ\\External.obj\nExternal.obj is written to the "
         "directory TMP names (TMP is OBJ), where this run may not write it: set TMP to a "
         "directory of your own, or unset TMP for the current directory."},
        {"no TMP, and a directory the run may not write", "C.LST;", "", "External.obj",
         FakeDisk::Call::Create, "Permission denied",
         "Permission denied\ncannot create External.obj\nExternal.obj is written to the current "
         "directory (TMP is not set), where this run may not write it: set TMP to a directory of "
         "your own."},
        {"a full disk", "C.LST;", "OBJ", "OBJ\\External.obj", FakeDisk::Call::Write, "Disk full",
         "Disk full\ncannot write OBJ\\External.obj"},
        {"the list file", "C.LST,,NODIR\\L;", "OBJ", nullptr, FakeDisk::Call::Open, "",
         "Path not found\ncannot create NODIR\\L.LST"},
    };
    disk_.AddFile("C.LST", "foo\r\n");
    disk_.AddDirectory("OBJ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = SameFiles(fake);
        disk.AddDirectory("OBJ");
        fake.SetCommandTail(c.Tail);
        if (*c.Tmp != '\0') fake.SetEnv("TMP", c.Tmp);
        // FailingCall and FailingText count only together with a FailingFile. The other cases fail
        // by themselves, because the file or its directory is not on the disk.
        if (c.FailingFile != nullptr) disk.FailAt(c.FailingFile, c.FailingCall, c.FailingText);
        fake.SetCommandHook([&](std::string_view) { disk.AddFile("LinkErr$.Tmp", ""); });
        std::string shown;
        try {
            // The name needs its namespace here: inside a test body a plain Run would find the
            // member of the same name in testing::Test.
            tess::Run();
            shown = "(no failure)";
        } catch (const HostFailure& failure) {
            // The report goes to a second fake with an empty screen, so the banner and other
            // output of the run do not mix with it.
            FakePlatform screen;
            FakeHostScope onScreen(screen);
            ReportFailure(failure);
            shown = screen.Output();
            // Cuts " in module ... at address ..." out of the first line, since the cases do not
            // state those values. The report begins with a line end, so the search for the end of
            // that first line starts at 1: "\nDisk full in module X at address Y\ncannot write"
            // becomes "\nDisk full\ncannot write".
            shown = shown.substr(0, shown.find(" in module ")) + shown.substr(shown.find('\n', 1));
        } catch (const RunEnd&) {
            shown = "(no failure)";
        }
        EXPECT_EQ(shown, "\n" + c.Report + "\n");
    }
}

TEST_F(RunTest, BreakEndsTheRunWithExitCodeOne) {
    fake_.RaiseBreak();
    EXPECT_EQ(RunToEnd(), kExitTerminated);
    // The Break was already waiting when the run began, so it takes effect before the banner is
    // shown.
    EXPECT_EQ(fake_.Output(), "*Break*\n");

    FakePlatform atPrompt;
    // This scope makes atPrompt the host for the second run, so the Break raised on fake_ has no
    // part in it.
    FakeHostScope scope(atPrompt);
    SameFiles(atPrompt);
    atPrompt.QueueBreakAnswer("pro");
    atPrompt.QueueAnswer("never read");
    EXPECT_EQ(RunToEnd(), kExitTerminated);
    EXPECT_EQ(atPrompt.Output(), std::string(kBanner) + "Main Module Name [.BAS]: pro\n*Break*\n");
    // The Break comes after "pro" is typed and ends the run there, so the next answer must still
    // be in the queue.
    EXPECT_EQ(atPrompt.AnswersWaiting(), 1u);
}

// A run that goes to its end returns its exit code, with or without the results; only a fatal
// end (Terminate, a Break, a signal) ends it by RunEnd.
TEST_F(RunTest, ARunThatGoesToItsEndReturnsItsExitCode) {
    disk_.AddFile("C.LST", "zeta\r\n");
    const struct {
        const char* What;
        const char* Tail;
        const char* LinkOutput;  // nullptr: LINK writes no library
        bool NoLink;
        bool NoWrite;
        int Exit;
    } cases[] = {
        {"library created", "c.lst;", "", false, false, kExitCreated},
        {"LINK complained", "c.lst;", "LINK : error L2029: 'ZETA' : unresolved external\r\n", false,
         false, kExitLinkFailed},
        {"no library written", "c.lst;", nullptr, false, false, kExitLinkFailed},
        {"--no-link", "c.lst;", "", true, false, kExitCreated},
        {"--no-write", "c.lst;", "", false, true, kExitCreated},
        {".BAS at the first prompt", "", "", false, false, kExitCreated},
    };
    // With Explain set the run also collects its results, and that must not change the exit code
    // of any case.
    for (const bool results : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (results ? ", with --explain" : ""));
            FakePlatform fake;
            FakeHostScope scope(fake);
            FakeDisk& disk = SameFiles(fake);
            fake.SetOutputIsTerminal(false);
            fake.SetCommandTail(c.Tail);
            // This is for the case with the empty command tail, which asks for the main module;
            // the other tails name theirs and end in a semicolon.
            fake.QueueAnswer(".BAS");
            fake.SetCommandHook([&](std::string_view) {
                // Success needs both an empty message file and a library. "LINK complained" has
                // the library but also a message, and "no library written" has neither, so each
                // case fails on a different condition.
                disk.AddFile("LinkErr$.Tmp", c.LinkOutput == nullptr ? "" : c.LinkOutput);
                if (c.LinkOutput != nullptr) disk.AddFile("C.QLB", "library");
            });
            RunOptions options;
            options.NoLink = c.NoLink;
            options.NoWrite = c.NoWrite;
            options.Explain = results;
            // Run is called without a catch for RunEnd: if one of these ordinary ends were to
            // throw, the test would fail even with the right code inside.
            EXPECT_EQ(tess::Run(options), c.Exit);
        }
    }
    FakePlatform fake;
    FakeHostScope scope(fake);
    // A list with one blank line gives no rows, so this run ends through Terminate and must not
    // return.
    SameFiles(fake).AddFile("E.LST", "\r\n");
    fake.SetCommandTail("E.LST;");
    try {
        tess::Run();
        ADD_FAILURE() << "the run returned";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.ExitCode, kExitTerminated);
        EXPECT_TRUE(end.Terminated);
    }
}

TEST_F(RunTest, FailureReportGoesWhereItCanBeSeen) {
    HostFailure failure("File not found", "cannot open MISSING.RSP");
    // Module and Address are set by hand, since this failure was not raised by a run; the report
    // puts them in its first line.
    failure.Module = "NAMES";
    failure.Address = "0000:002A";
    // The line after the report names the file; nothing waits for a key, so that a build
    // started from a terminal never hangs there.
    const std::string report =
        "\nFile not found in module NAMES at address 0000:002A\ncannot open MISSING.RSP\n";
    const struct {
        bool OutputTerminal;
        bool InputTerminal;
        std::string Output;
        std::string Errors;
    } cases[] = {
        {true, true, report, ""},
        {true, false, report, ""},
        {false, true, "", report},
        {false, false, "", report},
    };
    // All four pairs are tried to show that the output alone decides: a terminal gets the report
    // on the screen, anything else gets it on standard error, whatever the input is.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.OutputTerminal) + std::to_string(c.InputTerminal));
        FakePlatform fake;
        FakeHostScope scope(fake);
        fake.SetOutputIsTerminal(c.OutputTerminal);
        fake.SetInputIsTerminal(c.InputTerminal);
        // Two keys are ready, so a report that did wait would take one and go on. The wait count
        // of 0 and both keys still in the queue show that it did not.
        fake.QueueKeys("ab");
        ReportFailure(failure);
        EXPECT_EQ(fake.Output(), c.Output);
        EXPECT_EQ(fake.Errors(), c.Errors);
        EXPECT_EQ(fake.KeyWaits(), 0);
        EXPECT_EQ(fake.KeysWaiting(), 2u);
    }
}

}  // namespace
}  // namespace tess
