// --inspect on the real Quick libraries of the corpus: what each holds (its routines, data
// names, absolute symbols and segments, counted from the library's own symbol table and
// segment list), and what a program would miss in one; no LINK runs and no file is written.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/qlb_fixture.h"
#include "e2e/e2e_support.h"

#ifndef TESS_SOURCE_DIR
#error "TESS_SOURCE_DIR must name the source tree"
#endif

namespace tess::e2e {
namespace {

using test::ListDir;
using test::ReadFile;
using test::WriteFile;

// The path starts at TESS_SOURCE_DIR, so the corpus is found whatever directory the tests are
// started from. The name is appended as it stands, with the upper case the corpus files have.
std::string CorpusPath(const std::string& name) {
    return std::string(TESS_SOURCE_DIR) + "/tests/corpus/pdqcomm/" + name;
}

// Cuts the text at each "\n" and drops the newline. An empty line in the middle is kept, but the
// end of the last line adds none: "a\n\nb\n" gives "a", "", "b", and an empty text gives no lines
// at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        // When the last line has no newline, end is npos and the count end - start is far too
        // large; substr then takes just what is left.
        lines.push_back(text.substr(start, end - start));
        // This has to come before the step below: npos + 1 wraps round to 0, and the loop would
        // begin again at the first line without end.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The whole line must be equal, blanks included, so a test that asks for a line also pins its
// indent and its column widths.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

class InspectTest : public RunDirTest {
protected:
    // Each file keeps its corpus name in the run directory. The tool works on these copies, so a
    // run that wrote where it should not would leave the source tree as it is.
    void CopyCorpus(const std::vector<std::string>& names) {
        for (const std::string& name : names) WriteFile(Here(name), ReadFile(CorpusPath(name)));
    }
};

// What one library's listing must show. The title line is the first of Head and is not repeated in
// Headings, although it too starts at the left margin.
struct Listing {
    const char* File;
    std::vector<std::string> Head;      // the first lines, exactly
    std::vector<std::string> Headings;  // the group lines, in order
};

// The expected counts agree with one another: the segment total on the third line is the sum of
// the two segment groups, as in COMMQB4.QLB, where 30 and 51 make 81. A change to one number
// therefore needs its partner changed as well.
TEST_F(InspectTest, EachRealLibraryIsListedWithItsCounts) {
    const Listing listings[] = {
        {"COMMQB4.QLB",
         {"COMMQB4.QLB: a Quick library for QuickBASIC 4.x",
          "  86 code routines, 70 data names, 14 absolute symbols",
          "  81 segments (2 COMMON): code and far data 7696 bytes, DGROUP 13648 bytes", ""},
         {"Code routines (86):", "Data names (70):", "Absolute symbols (14):", "Segments (30):",
          "Empty segments (51):"}},
        {"COMMBC7.QLB",
         {"COMMBC7.QLB: a Quick library for BASIC PDS 7.x",
          "  104 code routines, 79 data names, 14 absolute symbols",
          "  84 segments (2 COMMON): code and far data 9136 bytes, DGROUP 13184 bytes", ""},
         {"Code routines (104):", "Data names (79):", "Absolute symbols (14):", "Segments (34):",
          "Empty segments (50):"}},
        {"COMMVBD.QLB",
         {"COMMVBD.QLB: a Quick library for Visual Basic for MS-DOS",
          "  116 code routines, 68 data names, 14 absolute symbols",
          "  87 segments (2 COMMON): code and far data 9472 bytes, DGROUP 17680 bytes", ""},
         {"Code routines (116):", "Data names (68):", "Absolute symbols (14):", "Segments (35):",
          "Empty segments (52):"}},
    };
    for (const Listing& listing : listings) {
        SCOPED_TRACE(listing.File);
        CopyCorpus({listing.File});
        // Taken after the library is copied in, so that the comparison at the end of the round can
        // differ only by what the run itself added or removed.
        const std::vector<std::string> before = ListDir(dir_.Path());
        const test::ToolResult result = RunTessaron({"--inspect", listing.File});
        ASSERT_EQ(result.ExitCode, 0) << result.Summary();
        EXPECT_EQ(result.Err, "");
        const std::vector<std::string> lines = Lines(result.Out);
        // The head is cut out of lines by iterator just below, which is valid only if there are at
        // least that many lines; a short listing ends the test here instead.
        ASSERT_GT(lines.size(), listing.Head.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + listing.Head.size()),
                  listing.Head);
        std::vector<std::string> headings;
        for (const std::string& line : lines) {
            // Group headings and the title start in the first column, while the entries and the
            // count lines are indented by two blanks. That indent is all that tells them apart
            // here.
            if (!line.empty() && line[0] != ' ') headings.push_back(line);
        }
        // The first entry is the title line, already compared as part of Head, so the comparison
        // starts at the second.
        EXPECT_EQ(std::vector<std::string>(headings.begin() + 1, headings.end()), listing.Headings);
        EXPECT_TRUE(HasLine(lines, "  Segment        Address    Bytes"));
        EXPECT_EQ(ListDir(dir_.Path()), before);
        // The next round then starts without this library, and its directory listing holds only
        // its own.
        test::RemoveFile(Here(listing.File));
    }
}

// The name is typed in lower case while the file is in upper case, so this also shows that the
// library is found whatever the case.
TEST_F(InspectTest, SegmentLinesGiveAddressSizeAndCommon) {
    CopyCorpus({"COMMQB4.QLB"});
    const test::ToolResult result = RunTessaron({"--inspect", "commqb4.qlb"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    const std::vector<std::string> lines = Lines(result.Out);
    // The addresses are segment:offset in hexadecimal and the sizes are decimal. PDQCOMM_TEXT
    // starts at 0 with 4138 bytes; BIOSINKY_TEXT at 0102:000A lies at 0x1020 + 0xA = 0x102A, which
    // is 4138, right behind it. The last two lines come from the name groups, each with a column
    // width of its own.
    for (const char* line :
         {"  PDQCOMM_TEXT   0000:0000    4138", "  BIOSINKY_TEXT  0102:000A      26",
          "  NMALLOC        052C:0002       6  COMMON", "  SYMBOL         0536:0000    4504",
          "  ADJUSTRECBUFFER  CHECKSUM         PARSECOMPARAM    XOFF",
          "  FIARQQ        FIERQQ        FJARQQ        __acrtused    __fpsignal"}) {
        EXPECT_TRUE(HasLine(lines, line)) << line;
    }
}

// The last count can be worked out from the listing: COMMQB4.QLB has 86 routines and 70 data
// names, 156 in all, and 156 less the 24 found leaves 132. The 14 absolute symbols do not enter
// into it. Exit code 2 marks a comparison that found something lacking.
TEST_F(InspectTest, AnsitermAgainstCommQb4LacksInterruptAndWritesNothing) {
    CopyCorpus({"ANSITERM.MAK", "ANSITERM.BAS", "ANSIDISP.BAS", "FILESPEC.BAS", "XSTAT1.BAS",
                "XYMODEM.BAS", "COMMDECL.BAS", "TERM.BI", "ANSI.BI", "COMMQB4.QLB"});
    const std::vector<std::string> before = ListDir(dir_.Path());
    const test::ToolResult result = RunTessaron({"--inspect", "COMMQB4.QLB", "ANSITERM;"});
    EXPECT_EQ(result.ExitCode, 2) << result.Summary();
    EXPECT_EQ(result.Err, "");
    const std::string tail =
        "\nProgram ANSITERM: 25 routines needed, 24 of them in COMMQB4.QLB; it lacks 1:\n"
        "  INTERRUPT\n"
        "COMMQB4.QLB holds 132 routines and data names that the program does not need.\n";
    // Without this check a short output would make the unsigned subtraction below wrap round, and
    // substr would throw instead of the test failing with a clear message.
    ASSERT_GE(result.Out.size(), tail.size());
    EXPECT_EQ(result.Out.substr(result.Out.size() - tail.size()), tail);
    // No unused report on the screen, no .UNR, no External.obj or list file; no LINK.
    EXPECT_EQ(result.Out.find("Note:"), std::string::npos);
    EXPECT_EQ(ListDir(dir_.Path()), before);
}

// ShutPort is declared with the alias CloseCom, and it is the alias that must be looked up, since
// the library is said to hold all three routines: CloseCom, OpenCom and Pause. COMMBC7.QLB has 104
// routines and 79 data names, 183 in all, so 180 are left over.
TEST_F(InspectTest, AProgramWhoseRoutinesAreAllThereEndsWell) {
    CopyCorpus({"COMMBC7.QLB"});
    WriteFile(Here("PROG.BAS"),
              "DECLARE SUB ShutPort ALIAS \"CloseCom\" ()\r\nCALL ShutPort\r\nCALL OpenCom\r\n"
              "CALL Pause\r\n");
    const test::ToolResult result = RunTessaron({"--inspect", "COMMBC7.QLB", "PROG"});
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    const std::string tail =
        "\nProgram PROG: 3 routines needed, all in COMMBC7.QLB.\n"
        "COMMBC7.QLB holds 180 routines and data names that the program does not need.\n";
    ASSERT_GE(result.Out.size(), tail.size());
    EXPECT_EQ(result.Out.substr(result.Out.size() - tail.size()), tail);
    EXPECT_FALSE(test::HostFileExists(Here("PROG.UNR")));
    EXPECT_FALSE(test::HostFileExists(Here("PROG.LST")));
}

// A small library of no known product, listed whole.
TEST_F(InspectTest, ABuiltLibraryOfNoKnownProductIsListedWhole) {
    test::QlbFixture fixture;
    WriteFile(Here("SMALL.QLB"), fixture.Build());
    ASSERT_GE(fixture.BlockSize, 100);  // three digits, as the line below has them
    ASSERT_LT(fixture.BlockSize, 1000);
    const test::ToolResult result = RunTessaron({"--inspect", "SMALL.QLB"});
    EXPECT_EQ(result.ExitCode, 0) << result.Summary();
    // The numbers fit together. B_TEXT's 36 bytes end at 0002:0004, where C_TEXT starts; with its
    // 12 they make the 48 bytes of code and end at 0003:0000. The 8 of _DATA and 24 of NMALLOC
    // make DGROUP's 32 and end at 0005:0000, where SYMBOL starts. SYMBOL's own size is in neither
    // total.
    EXPECT_EQ(result.Out,
              "SMALL.QLB: a Quick library for a product not known (SYMBOL lies 67 bytes past its "
              "header)\n"
              "  2 code routines, 1 data name, 1 absolute symbol\n"
              "  6 segments (1 COMMON): code and far data 48 bytes, DGROUP 32 bytes\n"
              "\n"
              "Code routines (2):\n"
              "  ALPHA   Beta_c\n"
              "Data names (1):\n"
              "  GAMMA\n"
              "Absolute symbols (1):\n"
              "  FIWRQQ\n"
              "Segments (5):\n"
              "  Segment  Address    Bytes\n"
              "  B_TEXT   0000:0000      36\n"
              "  C_TEXT   0002:0004      12\n"
              "  _DATA    0003:0000       8\n"
              "  NMALLOC  0003:0008      24  COMMON\n"
              "  SYMBOL   0005:0000     " +
                  std::to_string(fixture.BlockSize) +
                  "\n"
                  "Empty segments (1):\n"
                  "  A_TEXT\n");
    EXPECT_EQ(result.Err, "");
}

// The two bad files fail at different steps. TEXT.QLB has 13 bytes, newline included, and is
// turned down for its length; the real COMMQB4.LIB is long enough and is turned down for not being
// an MZ executable.
TEST_F(InspectTest, WhatIsNoQuickLibraryEndsTheRunWithItsReason) {
    WriteFile(Here("TEXT.QLB"), "QLB stand-in\n");
    WriteFile(Here("COMMQB4.LIB"), ReadFile(CorpusPath("COMMQB4.LIB")));
    struct Case {
        std::vector<std::string> Args;
        std::string Err;
    };
    const Case cases[] = {
        {{"--inspect"},
         "--inspect needs the name of a Quick library!  Program terminated.\n"
         "As in: tessaron --inspect PROG.QLB, or tessaron --inspect PROG.QLB PROG to compare "
         "it with the program PROG.\n"},
        {{"--inspect", "NOSUCH.QLB"}, "NOSUCH.QLB not found!  Program terminated.\n"},
        {{"--inspect", "TEXT.QLB"},
         "TEXT.QLB is not a Quick library: the file is shorter than an MZ header (13 "
         "bytes)!  Program terminated.\n"},
        {{"--inspect", "COMMQB4.LIB"},
         "COMMQB4.LIB is not a Quick library: the file is no MZ executable!  Program "
         "terminated.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.back());
        const test::ToolResult result = RunTessaron(c.Args);
        EXPECT_EQ(result.ExitCode, 1) << result.Summary();
        EXPECT_EQ(result.Err, c.Err);
    }
}

// The library looked into is an input of the run: the results file may not take its place,
// by its name or through a link.
TEST_F(InspectTest, TheResultsFileIsNeverTheLibraryLookedInto) {
    CopyCorpus({"COMMQB4.QLB"});
    // Kept from before the first run, as the measure for both cases; the library is not copied in
    // again between them.
    const std::string library = ReadFile(Here("COMMQB4.QLB"));
    ASSERT_EQ(symlink("COMMQB4.QLB", Here("LINKED.JSON").c_str()), 0);
    struct Case {
        std::vector<std::string> Args;
        std::string Err;
    };
    // The second case turns the options round and types the results file in lower case. The
    // refusal must hold in either order and despite the different case, and the message repeats
    // each name as it was typed.
    const Case cases[] = {
        {{"--inspect", "COMMQB4.QLB", "--json", "COMMQB4.QLB"},
         "Results file COMMQB4.QLB would overwrite the library COMMQB4.QLB!  Program "
         "terminated.\n"},
        {{"--json", "commqb4.qlb", "--inspect", "COMMQB4.QLB"},
         "Results file commqb4.qlb would overwrite the library COMMQB4.QLB!  Program "
         "terminated.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.back());
        const test::ToolResult result = RunTessaron(c.Args);
        EXPECT_EQ(result.ExitCode, 1) << result.Summary();
        EXPECT_EQ(result.Err, c.Err);
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure to one short message;
        // EXPECT_EQ would print both binary libraries.
        EXPECT_TRUE(ReadFile(Here("COMMQB4.QLB")) == library) << "the library was written over";
    }
}

// The listing the README and the man page show is the tool's own, line for line.
TEST_F(InspectTest, TheDocumentedListingIsWhatTheToolShows) {
    CopyCorpus({"ANSITERM.MAK", "ANSITERM.BAS", "ANSIDISP.BAS", "FILESPEC.BAS", "XSTAT1.BAS",
                "XYMODEM.BAS", "COMMDECL.BAS", "TERM.BI", "ANSI.BI", "COMMQB4.QLB"});
    const test::ToolResult result = RunTessaron({"--inspect", "COMMQB4.QLB", "ANSITERM"});
    ASSERT_EQ(result.ExitCode, 2) << result.Summary();

    const std::string readme = ReadFile(std::string(TESS_SOURCE_DIR) + "/README.md");
    // The opening fence and the command line are part of the search text, so the listing proper
    // begins right behind them, at start + command.size().
    const std::string command =
        "```\n$ cd tests/corpus/pdqcomm && tessaron --inspect COMMQB4.QLB ANSITERM\n";
    const std::size_t start = readme.find(command);
    ASSERT_NE(start, std::string::npos);
    // The closing fence is looked for together with the marker after it and only from start
    // onward, so that another code block of the README is not taken for the end.
    const std::size_t end = readme.find("```\n<!-- end inspect-listing -->", start);
    ASSERT_NE(end, std::string::npos);
    // No line may be left out or shortened here: any change to the tool's listing needs the README
    // block changed with it.
    EXPECT_EQ(readme.substr(start + command.size(), end - start - command.size()), result.Out);

    // The man page shows it shortened: its lines, but the marked gaps, come in the same order.
    const std::string man = ReadFile(std::string(TESS_SOURCE_DIR) + "/man/tessaron.1");
    const std::size_t from = man.find(".ft CR\ntessaron \\-\\-inspect COMMQB4.QLB ANSITERM\n");
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = man.find(".ft R\n", from);
    std::vector<std::string> shown = Lines(man.substr(from, to - from));
    // The first two lines are the font request and the command itself, which the tool does not
    // print.
    shown.erase(shown.begin(), shown.begin() + 2);
    const std::vector<std::string> lines = Lines(result.Out);
    // The place reached in the real listing. It only moves forward, which is what makes the order
    // of the man page's lines count.
    std::size_t at = 0;
    std::size_t matched = 0, real = 0;
    for (std::string line : shown) {
        // An italic line is the mark for a gap. It stands for lines left out and has no
        // counterpart in the listing, so it is not counted either.
        if (line.rfind(".I ", 0) == 0) continue;
        ++real;
        // In the man page's source a printed backslash is written as \e; it is turned back into a
        // plain one before the line is compared.
        for (std::size_t e = line.find("\\e"); e != std::string::npos; e = line.find("\\e", e)) {
            line.replace(e, 2, "\\");
        }
        while (at < lines.size() && lines[at] != line) ++at;
        EXPECT_LT(at, lines.size()) << line;
        matched += at < lines.size();
    }
    EXPECT_EQ(matched, real);
    // Were the excerpt empty, matched and real would both be 0 and agree; this lower limit makes
    // sure that something was compared.
    EXPECT_GE(real, 15u);
}

}  // namespace
}  // namespace tess::e2e
