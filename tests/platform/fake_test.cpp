// The fake host is what every unit test of the screen and the prompts sees, so its PC
// screen rules must hold exactly.
#include "platform/fake.h"

#include <gtest/gtest.h>

#include "common/tempdir.h"

namespace tess {
namespace {

// One run of expected text on a single row, with row and column counted from 1. A write that wraps
// needs one entry for each row it touches.
struct CellText {
    int Row;
    int Column;
    std::string Text;
};

struct WriteCase {
    const char* Name;
    int Row;
    int Column;
    std::string Text;
    // -1 keeps the attribute each cell has. Otherwise the low byte becomes the attribute, except
    // that a low byte of 255 also keeps it: 0x14E gives 0x4E, while 0x1FF leaves 0x07.
    int Colour;
    std::vector<CellText> Expected;  // what the screen shows afterwards, besides row 1
    // Looked at only in the cells Expected names, so it plays no part when Expected is empty.
    std::uint8_t WrittenAttribute;
};

// GoogleTest finds this by argument-dependent lookup and names the case in a failure message
// instead of dumping the bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Name; }

class WriteAtCursorTest : public ::testing::TestWithParam<WriteCase> {};

// Builds the whole screen as it should look and compares all of it, so a character put in any
// wrong cell fails the case, not just a missing one.
TEST_P(WriteAtCursorTest, FollowsThePcScreenRules) {
    const WriteCase& c = GetParam();
    FakePlatform fake;
    fake.Print("top");  // must survive: no scroll
    fake.SetCursor(c.Row, c.Column);
    fake.WriteAtCursor(c.Text, c.Colour);

    std::vector<std::string> expected(FakePlatform::kRows,
                                      std::string(FakePlatform::kColumns, ' '));
    expected[0].replace(0, 3, "top");
    // Rows and columns count from 1, string indexes from 0. Each replacement is as long as what it
    // covers, so a row stays 80 wide as long as the run fits: "ABCDEF" at column 75 fills indexes
    // 74 to 79.
    for (const CellText& cell : c.Expected) {
        expected[cell.Row - 1].replace(cell.Column - 1, cell.Text.size(), cell.Text);
    }
    EXPECT_EQ(fake.Screen(), expected);
    // A status write leaves the cursor where it was set, even when the text wraps or is clipped.
    EXPECT_EQ(fake.CursorRow(), c.Row);
    EXPECT_EQ(fake.CursorColumn(), c.Column);
    // A BEL in the text fills a cell like any other byte and does not ring.
    EXPECT_EQ(fake.Bells(), 0);
    EXPECT_EQ(fake.Output(), "top");  // never on the console stream
    for (const CellText& cell : c.Expected) {
        for (std::size_t i = 0; i < cell.Text.size(); ++i) {
            EXPECT_EQ(fake.Attribute(cell.Row, cell.Column + static_cast<int>(i)),
                      c.WrittenAttribute)
                << cell.Row << "," << cell.Column + i;
        }
    }
    // An assertion that ends the test, since the lines below index the first entry. The record
    // holds the text as passed, before clipping: "XYZW" at column 78 of row 25 shows only "XYZ"
    // but is recorded whole. An empty text is recorded too.
    ASSERT_EQ(fake.StatusWrites().size(), 1u);
    EXPECT_EQ(fake.StatusWrites()[0].Text, c.Text);
    EXPECT_EQ(fake.StatusWrites()[0].Row, c.Row);
    EXPECT_EQ(fake.StatusWrites()[0].Column, c.Column);
}

// From column 75 six cells are left in the row, so "ABCDEFGHIJ" puts "GHIJ" at the start of row 4.
// After the last cell of row 25 the rest is dropped, where printing would scroll. The text with
// control bytes is given its length, 8, because a plain literal would end at the NUL. The case
// names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteAtCursorTest,
    ::testing::Values(
        WriteCase{"InRow", 5, 11, "Examining X", -1, {{5, 11, "Examining X"}}, 0x07},
        WriteCase{
            "WrapsToNextRow", 3, 75, "ABCDEFGHIJ", -1, {{3, 75, "ABCDEF"}, {4, 1, "GHIJ"}}, 0x07},
        WriteCase{"ClipsAtLastCell", 25, 78, "XYZW", -1, {{25, 78, "XYZ"}}, 0x07},
        WriteCase{"FullLastRowNoScroll",
                  25,
                  1,
                  std::string(81, '#'),
                  -1,
                  {{25, 1, std::string(80, '#')}},
                  0x07},
        WriteCase{"NoByteInterpreted",
                  2,
                  1,
                  std::string("a\nb\a\r\t\0z", 8),
                  -1,
                  {{2, 1, std::string("a\nb\a\r\t\0z", 8)}},
                  0x07},
        WriteCase{"ColourSetsAttribute", 7, 1, "abc", 0x1F, {{7, 1, "abc"}}, 0x1F},
        WriteCase{"LowByte255Keeps", 7, 1, "abc", 0x1FF, {{7, 1, "abc"}}, 0x07},
        WriteCase{"HighByteIgnored", 7, 1, "abc", 0x14E, {{7, 1, "abc"}}, 0x4E},
        WriteCase{"EmptyChangesNothing", 9, 9, "", 0x1F, {}, 0x07}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.Name); });

// The cursor never moves between the three writes, so each starts again at column 1: "abcd", then
// "XYcd", then "ZYcd". Print starts there as well and replaces "ZY".
TEST(FakeScreen, WrittenCellsKeepOrTakeAttributeOthersUntouched) {
    FakePlatform fake;
    fake.WriteAtCursor("abcd", 0x4E);
    fake.WriteAtCursor("XY", -1);  // keeps 4E
    fake.WriteAtCursor("Z", 0x1F);
    EXPECT_EQ(fake.RowTrimmed(1), "ZYcd");
    EXPECT_EQ(fake.Attribute(1, 1), 0x1F);
    EXPECT_EQ(fake.Attribute(1, 2), 0x4E);
    EXPECT_EQ(fake.Attribute(1, 4), 0x4E);
    EXPECT_EQ(fake.Attribute(1, 5), 0x07);
    fake.Print("pq");  // printing keeps the attribute of the cell, as the teletype does
    EXPECT_EQ(fake.RowTrimmed(1), "pqcd");
    EXPECT_EQ(fake.Attribute(1, 1), 0x1F);
}

// Hiding the status line stops only the drawing. The record is still kept, so a test can check
// what was announced without its being on the screen.
TEST(FakeScreen, StatusNotShownWhenInvisibleButRecorded) {
    FakePlatform fake;
    fake.SetStatusVisible(false);
    fake.WriteAtCursor("Creating X.QLB", -1);
    EXPECT_EQ(fake.RowTrimmed(1), "");
    ASSERT_EQ(fake.StatusWrites().size(), 1u);
    EXPECT_EQ(fake.StatusWrites()[0].Text, "Creating X.QLB");
}

struct PrintCase {
    const char* Name;
    std::vector<std::string> Prints;
    // Compared with trailing blanks removed, so spaces at the end of a row cannot be told from
    // cells never written.
    std::vector<std::string> Rows;  // the top rows expected; the rest blank
    int CursorRow;
    int CursorColumn;
    int Bells;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.Name; }

class PrintTest : public ::testing::TestWithParam<PrintCase> {};

// Each text goes out in its own Print call, so a case can show that the cursor carries over from
// one call to the next.
TEST_P(PrintTest, MovesCursorWrapsAndScrolls) {
    const PrintCase& c = GetParam();
    FakePlatform fake;
    std::string transcript;
    for (const std::string& text : c.Prints) {
        fake.Print(text);
        transcript += text;
    }
    // Goes through all rows, not just those listed, so text left behind by a scroll is caught.
    for (int row = 1; row <= FakePlatform::kRows; ++row) {
        const std::size_t i = static_cast<std::size_t>(row - 1);
        EXPECT_EQ(fake.RowTrimmed(row), i < c.Rows.size() ? c.Rows[i] : "") << "row " << row;
    }
    EXPECT_EQ(fake.CursorRow(), c.CursorRow);
    EXPECT_EQ(fake.CursorColumn(), c.CursorColumn);
    EXPECT_EQ(fake.Bells(), c.Bells);
    // The transcript keeps each byte printed, bells and line ends included, even after the row it
    // stood on has scrolled away.
    EXPECT_EQ(fake.Output(), transcript);
}

// Both ends are included. Each line is an element of its own and so becomes a separate Print call.
std::vector<std::string> Lines(int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) lines.push_back("L" + std::to_string(i) + "\n");
    return lines;
}

// The same lines as Lines gives, as they look on the screen, without the line end.
std::vector<std::string> Trimmed(int from, int to) {
    std::vector<std::string> rows;
    for (int i = from; i <= to; ++i) rows.push_back("L" + std::to_string(i));
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTest,
    ::testing::Values(
        PrintCase{"KeepsColumnAcrossCalls", {"ab", "cd"}, {"abcd"}, 1, 5, 0},
        PrintCase{"LineEnd", {"ab\ncd"}, {"ab", "cd"}, 2, 3, 0},
        PrintCase{"BellTakesNoCell", {"a\ab\a"}, {"ab"}, 1, 3, 2},
        PrintCase{
            "WrapsPastColumn80", {std::string(81, 'x')}, {std::string(80, 'x'), "x"}, 2, 2, 0},
        // The teletype wraps at once after column 80, so a line end then gives an empty row.
        PrintCase{"Full80ThenLineEnd",
                  {std::string(80, 'y'), "\n", "z"},
                  {std::string(80, 'y'), "", "z"},
                  3,
                  2,
                  0},
        PrintCase{"FillsWithoutScrolling", Lines(1, 24), Trimmed(1, 24), 25, 1, 0},
        PrintCase{"ScrollsBelowLastRow", Lines(1, 25), Trimmed(2, 25), 25, 1, 0},
        PrintCase{"ScrollsManyRows", Lines(1, 30), Trimmed(7, 30), 25, 1, 0}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.Name); });

// The write leaves the cursor on row 25, so the line end scrolls at once. Attributes move up with
// their text, and the new row takes 0x07 rather than the 0x1F of the row that stood there.
TEST(FakeScreen, ScrolledInRowIsBlankWithPlainAttribute) {
    FakePlatform fake;
    fake.SetCursor(25, 1);
    fake.WriteAtCursor("old", 0x1F);
    fake.PrintLineEnd();
    EXPECT_EQ(fake.RowTrimmed(24), "old");
    EXPECT_EQ(fake.Attribute(24, 1), 0x1F);
    EXPECT_EQ(fake.RowTrimmed(25), "");
    EXPECT_EQ(fake.Attribute(25, 1), 0x07);
}

TEST(FakeScreen, CursorToColumnStaysOnRowAndRefusesOffScreen) {
    FakePlatform fake;
    fake.Print("\n\nabc");
    fake.CursorToColumn(11);
    EXPECT_EQ(fake.CursorRow(), 3);
    EXPECT_EQ(fake.CursorColumn(), 11);
    fake.CursorToColumn(1);
    fake.Print("X");
    EXPECT_EQ(fake.RowTrimmed(3), "Xbc");
    // The limits are 1 and 80. Here -1 is refused like any other column off the screen; it has no
    // meaning of its own as it has for a colour.
    for (const int column : {0, 81, -1}) {
        try {
            fake.CursorToColumn(column);
            // ADD_FAILURE records the fault and goes on, so the remaining columns are still tried.
            ADD_FAILURE() << "column " << column << " accepted";
        } catch (const HostFailure& failure) {
            EXPECT_EQ(failure.Message, "Illegal function call");
        }
    }
}

// Output and errors have separate transcripts but share one screen and one cursor. The line end in
// "err\n" moves to row 2 and PrintLineEnd to row 3, while the bell goes to the output transcript
// without moving anything.
TEST(FakeConsole, PrintErrorShowsOnScreenInItsOwnTranscript) {
    FakePlatform fake;
    fake.Print("out ");
    fake.PrintError("err\n");
    fake.Bell();
    fake.PrintLineEnd();
    EXPECT_EQ(fake.Output(), "out \a\n");
    EXPECT_EQ(fake.Errors(), "err\n");
    EXPECT_EQ(fake.RowTrimmed(1), "out err");
    EXPECT_EQ(fake.Bells(), 1);
    EXPECT_EQ(fake.CursorRow(), 3);
}

// An empty answer and the end of the queue both give "". Only the counts tell them apart: three
// lines read, no answers waiting.
TEST(FakeKeyboard, ReadLineEchoesAnswersThenReadsEndOfInputAsEnter) {
    FakePlatform fake;
    fake.QueueAnswer("prog");
    fake.QueueAnswer("");
    fake.Print("Main Module Name [.BAS]: ");
    EXPECT_EQ(fake.ReadLine(), "prog");
    fake.Print("Output Library Name [PROG.QLB]: ");
    EXPECT_EQ(fake.ReadLine(), "");
    fake.Print("List File Name [PROG.LST]: ");
    EXPECT_EQ(fake.ReadLine(), "");  // queue used up: end of input
    fake.Print("next");
    // The echo of each answer and its line end are part of the output transcript, so every prompt
    // starts on a new row and "next" lands on row 4.
    EXPECT_EQ(fake.Output(),
              "Main Module Name [.BAS]: prog\n"
              "Output Library Name [PROG.QLB]: \n"
              "List File Name [PROG.LST]: \n"
              "next");
    EXPECT_EQ(fake.RowTrimmed(1), "Main Module Name [.BAS]: prog");
    EXPECT_EQ(fake.RowTrimmed(4), "next");
    EXPECT_EQ(fake.ReadLines(), 3);
    EXPECT_EQ(fake.AnswersWaiting(), 0u);
}

// The break does not come as an exception: ReadLine returns the text typed so far, just as for
// Enter. A caller has to ask BreakPressed afterwards to tell the two apart, and that answer is
// true only once. The next queued answer stays in the queue.
TEST(FakeKeyboard, BreakDuringReadLineReturnsTypedTextAndLeavesTheRow) {
    FakePlatform fake;
    fake.QueueBreakAnswer("pro");
    fake.QueueAnswer("never");
    fake.Print("Q: ");
    EXPECT_EQ(fake.ReadLine(), "pro");
    EXPECT_TRUE(fake.BreakPressed());
    EXPECT_FALSE(fake.BreakPressed());
    EXPECT_EQ(fake.RowTrimmed(1), "Q: pro");
    EXPECT_EQ(fake.CursorRow(), 2);
    EXPECT_EQ(fake.CursorColumn(), 1);
    EXPECT_EQ(fake.AnswersWaiting(), 1u);
}

// Keys come out in the order queued, and -1 means none is waiting. KeyWaits counts both calls of
// WaitKey, the one that took 'b' and the one that found the queue empty.
TEST(FakeKeyboard, KeysPollInOrderDiscardAndWait) {
    FakePlatform fake;
    fake.QueueKeys("ab");
    fake.QueueKey(3);
    EXPECT_EQ(fake.PollKey(), 'a');
    fake.WaitKey();  // takes 'b'
    EXPECT_EQ(fake.PollKey(), 3);
    EXPECT_EQ(fake.PollKey(), -1);
    fake.WaitKey();  // nothing waits: returns at once
    fake.QueueKeys("xyz");
    fake.DiscardKeys();
    EXPECT_EQ(fake.PollKey(), -1);
    EXPECT_EQ(fake.KeyWaits(), 2);
    EXPECT_EQ(fake.Discards(), 1);
}

TEST(FakeKeyboard, BreakAnswersTrueOnceAtTheChosenCheck) {
    FakePlatform fake;
    EXPECT_FALSE(fake.BreakPressed());
    fake.RaiseBreak();
    EXPECT_TRUE(fake.BreakPressed());
    EXPECT_FALSE(fake.BreakPressed());
    // The number counts checks from the creation of the fake, not from this call. Three were made
    // above, so the loop makes checks 4, 5 and 6, and the second of them answers true.
    fake.RaiseBreakAtCheck(5);
    std::vector<bool> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(fake.BreakPressed());
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(fake.BreakChecks(), 6);
}

// A variable that is not set reads as "", so Env cannot tell it from one set to nothing. Names
// must match in case, unlike file names on the fake's disk.
TEST(FakeSystem, EnvironmentIsItsOwnAndExactCase) {
    FakePlatform fake;
    EXPECT_EQ(fake.Env("PATH"), "");  // the real environment is not read
    fake.SetEnv("TMP", "C:\\T\\");
    EXPECT_EQ(fake.Env("TMP"), "C:\\T\\");
    EXPECT_EQ(fake.Env("tmp"), "");
    fake.UnsetEnv("TMP");
    EXPECT_EQ(fake.Env("TMP"), "");
    fake.SetCommandTail("prog;");
    EXPECT_EQ(fake.CommandTail(), "prog;");
    EXPECT_EQ(fake.FreeMemory(), 16u * 1024u * 1024u);
    fake.SetFreeMemory(1000);
    EXPECT_EQ(fake.FreeMemory(), 1000u);
    EXPECT_TRUE(fake.OutputIsTerminal());
    fake.SetInputIsTerminal(false);
    EXPECT_FALSE(fake.InputIsTerminal());
}

TEST(FakeSystem, RunCommandIsRecordedAndHookRuns) {
    FakePlatform fake;
    std::vector<std::string> seen;
    // The hook gets a view, so the text is copied into a string to outlast the call.
    fake.SetCommandHook([&](std::string_view command) { seen.emplace_back(command); });
    fake.RunCommand("LINK /q a,b; > LinkErr$.Tmp");
    fake.RunCommand("X");
    EXPECT_EQ(fake.Commands(), (std::vector<std::string>{"LINK /q a,b; > LinkErr$.Tmp", "X"}));
    EXPECT_EQ(seen, fake.Commands());
    // This replaces the first hook. The command is recorded before the hook runs, so "Y" counts as
    // the third command although its hook throws.
    fake.SetCommandHook([](std::string_view) { throw HostFailure("Bad file name"); });
    EXPECT_THROW(fake.RunCommand("Y"), HostFailure);
    EXPECT_EQ(fake.Commands().size(), 3u);
}

TEST(FakeHost, ScopeInstallsFakeAndRestores) {
    Platform* before = &Host();
    {
        FakePlatform fake;
        // Declared after the fake, so it is destroyed first and the old host is back before the
        // fake is gone. Nested scopes undo themselves in reverse order, each restoring the host it
        // found.
        FakeHostScope scope(fake);
        EXPECT_EQ(&Host(), &fake);
        {
            FakePlatform inner;
            FakeHostScope nested(inner);
            EXPECT_EQ(&Host(), &inner);
        }
        EXPECT_EQ(&Host(), &fake);
    }
    EXPECT_EQ(&Host(), before);
}

// A fake keeps its files on its own disk unless the test asks for the real one: nothing a
// test writes reaches the directory it runs in by chance.
TEST(FakeHost, FilesLiveOnTheMemoryDiskByDefault) {
    test::TempDir dir;
    FakePlatform fake;
    auto writer = fake.CreateText("OUT.TXT");
    writer->WriteLine("A");
    writer->Close();
    EXPECT_TRUE(fake.Disk().Exists("OUT.TXT"));
    // The two disks are separate in both directions: the fake's file does not appear here, and
    // REAL.TXT, written here below, is not found through the fake.
    EXPECT_FALSE(test::HostFileExists(dir / "OUT.TXT"));
    EXPECT_TRUE(fake.FindFirst("out.txt"));
    test::WriteFile(dir / "REAL.TXT", "R\r\n");
    EXPECT_FALSE(fake.FindFirst("REAL.TXT"));
}

TEST(FakeHost, FilesAreRealHostFiles) {
    test::TempDir dir;
    FakePlatform fake;
    // Comes before the first file call, so that OUT.TXT is made in the temporary directory.
    fake.UseRealDisk();
    auto writer = fake.CreateText("OUT.TXT");
    writer->WriteLine("A");
    writer->Close();
    EXPECT_EQ(test::ReadFile(dir / "OUT.TXT"), "A\r\n");
    EXPECT_TRUE(fake.FindFirst("out.txt"));
    fake.Delete("OUT.TXT");
    EXPECT_FALSE(test::HostFileExists(dir / "OUT.TXT"));
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// The fake's disk behaves as a host's does where the tool relies on it: names match whatever
// their case, an output takes its name only when closed, a transient file is never made over
// an existing one, and an injected failure strikes at exactly its call.
TEST(FakeDiskTest, BehavesAsAHostDiskDoes) {
    FakePlatform fake;
    // The disk belongs to the fake. Through this reference the test sets up and inspects files
    // directly, without going through the host calls being tested.
    FakeDisk& disk = fake.UseMemoryDisk();
    disk.AddDirectory("SRC");
    // The literal is split before D because D is a hex digit and would otherwise be read as part
    // of the \x1A escape.
    disk.AddFile("src\\prog.bas",
                 "A\r\nB\nC\x1A"
                 "D");
    EXPECT_TRUE(fake.FindFirst("SRC\\PROG.BAS"));
    EXPECT_TRUE(fake.FindFirst("SRC/*.BAS"));
    EXPECT_FALSE(fake.FindFirst("SRC\\*.BI"));
    EXPECT_FALSE(fake.FindFirst("SRC"));  // a directory is no file
    std::unique_ptr<TextReader> reader = fake.OpenText("Src\\Prog.Bas");
    std::vector<std::string> lines;
    while (!reader->AtEnd()) lines.push_back(reader->ReadLine());
    // CR LF and a lone LF both end a line. "C" counts as a line without one, and the D after the
    // Ctrl-Z is never seen.
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "B", "C"}));
    // The bytes as they are, past the Ctrl-Z the line reader stops at, up to the limit.
    EXPECT_EQ(fake.ReadBytes("SRC\\PROG.BAS", 100),
              "A\r\nB\nC\x1A"
              "D");
    EXPECT_EQ(fake.ReadBytes("src\\PROG.bas", 3), "A\r\n");

    std::unique_ptr<TextWriter> report = fake.CreateText("SRC\\PROG.UNR");
    report->WriteLine("X");
    EXPECT_FALSE(disk.Exists("SRC\\PROG.UNR"));
    report->Close();
    EXPECT_EQ(disk.Bytes("src\\prog.unr"), "X\r\n");
    {
        // Dropped without Close: the file keeps what it held.
        std::unique_ptr<TextWriter> lost = fake.CreateText("SRC\\PROG.UNR");
        lost->WriteLine("Y");
    }
    EXPECT_EQ(disk.Bytes("SRC\\PROG.UNR"), "X\r\n");
    // Replaced under the name it already had.
    std::unique_ptr<TextWriter> again = fake.CreateText("SRC\\Prog.Unr");
    // Closing without a write leaves an empty file, not the old contents. The listing below keeps
    // the spelling SRC\PROG.UNR, not the one used here, and does not include the directory.
    again->Close();
    EXPECT_EQ(disk.Files(), (std::vector<std::string>{"src\\prog.bas", "SRC\\PROG.UNR"}));

    EXPECT_THROW(fake.CreateTransientText("SRC\\PROG.UNR"), HostFailure);
    // Joins both texts of a failure so that one comparison checks them together. The last return
    // is an explicit std::string because all returns of a lambda with a deduced type must agree.
    const auto failure = [&](const std::function<void()>& action) {
        try {
            action();
        } catch (const HostFailure& f) {
            return f.Message + " / " + f.Detail;
        }
        return std::string("no failure");
    };
    // The two texts differ in what is missing: the directory gives "Path not found", the file
    // alone "File not found". The detail repeats the name as the caller wrote it.
    EXPECT_EQ(failure([&] { fake.OpenText("NODIR\\A.BAS"); }),
              "Path not found / cannot open NODIR\\A.BAS");
    EXPECT_EQ(failure([&] { fake.OpenText("A.BAS"); }), "File not found / cannot open A.BAS");
    EXPECT_EQ(failure([&] { fake.ReadBytes("A.QLB", 10); }), "File not found / cannot open A.QLB");
    EXPECT_EQ(failure([&] { fake.ReadBytes("SRC", 10); }),
              "Path/File access error / cannot open SRC: it is a directory, not a file");
    EXPECT_EQ(failure([&] { fake.CreateText("NODIR\\A.LST"); }),
              "Path not found / cannot create NODIR\\A.LST");
    // Arms the third write to this name, counted from 1, before the file is created. The writes of
    // "1" and "2" go through, and since the writer is never closed, no OUT.LST appears.
    disk.FailAt("OUT.LST", FakeDisk::Call::Write, "Disk full", 3);
    std::unique_ptr<TextWriter> out = fake.CreateText("OUT.LST");
    out->Write("1");
    out->Write("2");
    EXPECT_EQ(failure([&] { out->Write("3"); }), "Disk full / cannot write OUT.LST");
    EXPECT_FALSE(disk.Exists("OUT.LST"));
    const FileIdentity before = fake.Identify("SRC\\PROG.UNR");
    std::unique_ptr<TextWriter> replaced = fake.CreateText("SRC\\PROG.UNR");
    replaced->Close();
    // Nothing is written in either round, yet the closed output is a new file with a new inode. An
    // identity taken before an output is closed no longer describes the file at that name.
    EXPECT_NE(fake.Identify("SRC\\PROG.UNR").Inode, before.Inode);
}

}  // namespace
}  // namespace tess
