// What counts as a use, declaration, definition and call, seen from outside: real lines of
// BASIC in PROG.BAS, run through the binary with the stand-in LINK, to the list file, the
// names in External.obj, the .UNR report and the screen, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/omf_reader.h"
#include "e2e/e2e_support.h"

namespace tess::e2e {
namespace {

using test::ReadFile;
using test::WriteFile;

// It holds no line end of its own, since the screen text adds "\n" and the .UNR file "\r\n".
const std::string kNote =
    "Note: The following procedures have been declared or defined but never used.";

// The blanks fill the name to 30 columns: "MAX" gets 27, so the phrase starts in the same column
// for each name. A name must not pass 30 characters, or the unsigned subtraction wraps round and
// the string constructor throws.
std::string Declared(const std::string& name) {
    return "   " + name + std::string(30 - name.size(), ' ') + " was DECLAREd but not used.";
}
std::string Unused(const std::string& name) {
    return "   " + name + std::string(30 - name.size(), ' ') + " is an unused BASIC procedure.";
}

// The cases are filled by position, so the order of these members is the order of the braces in
// the table.
struct Case {
    const char* What;
    std::vector<std::string> Lines;     // of PROG.BAS
    std::vector<std::string> External;  // the list file, as External.obj holds them too
    std::vector<std::string> Report;    // the report lines after PROG.BAS; none: no report
};

// The end follows the last line too: {"A", "B"} with "\r\n" gives "A\r\nB\r\n", and an empty list
// gives an empty text, as a file without lines has.
std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

class RecognitionTest : public RunDirTest {};

TEST_F(RecognitionTest, RealLinesToTheLibraryAndTheReport) {
    // Expected names are in upper case and without type marks, sorted by the BASIC name even where
    // an alias stands for it: _FOO comes after BAR, where FOO belongs. MAX is reported in the
    // first case because MaxX and Max.Y are names of their own, not uses of Max. In the second,
    // CONT has nothing but the assignment of its own result, while CheckFit and Mouse.getB are
    // each compared once.
    const std::vector<Case> cases = {
        {"a use after any character that cannot be part of a name",
         {"DECLARE FUNCTION Ext% (A%)", "DECLARE FUNCTION StrTok$ (P$, D$)", "DECLARE SUB V1 ()",
          "DECLARE FUNCTION Tail% (A%)", "DECLARE FUNCTION MaxX% ()", "DECLARE FUNCTION Max% ()",
          "X% = 2*Ext%(1)", "Token$=StrTok$(P$,D$)", "COLOR 7:V1", "PRINT \"n=\";Tail%(1)",
          "Y = MaxX + Max.Y"},
         {"EXT", "MAXX", "STRTOK", "TAIL", "V1"},
         {Declared("MAX")}},
        {"a comparison is a use, an assignment where a statement begins is none",
         {"DECLARE FUNCTION CheckFit ()", "DECLARE FUNCTION Cont% (I%)",
          "DECLARE FUNCTION Mouse.getB% ()", "DECLARE SUB Place ()", "CALL Place",
          "FUNCTION CheckFit", "CheckFit = -1", "END FUNCTION", "FUNCTION Cont% (I%)", "Cont% = I%",
          "END FUNCTION", "FUNCTION Mouse.getB%", "IF X THEN Mouse.getB = 1", "END FUNCTION",
          "SUB Place", "IF CheckFit = FALSE THEN CALL Blink", "DO: LOOP UNTIL Mouse.getB = 0",
          "END SUB"},
         {"BLINK"},
         {Unused("CONT")}},
        {"every literal taken out; keywords after ':' and before blanks",
         {"DECLARE SUB Zzz ()", "PRINT \"a\"; \"x CALL Zzz\"",
          "DATA \"BUSY\",7,1,\"NO CALL WAITING\",11,1,\"DIAL\",13,1",
          "PRINT \"Usage:\"; \"! CALL getstrloc; then read\"", "X = 1:CALL Bar(2)", "CALL  Foo",
          "DECLARE  SUB Qux ()", "CALL Qux", "IF A THEN EXIT SUB ELSE CALL Baz"},
         {"BAR", "BAZ", "FOO", "QUX"},
         {Declared("ZZZ")}},
        {"every declaration of a line, each alias with its own declaration",
         {"DECLARE SUB A: DECLARE SUB B", "DECLARE SUB Foo ALIAS \"_foo\" (X): CALL Bar",
          "DECLARE SUB P ALIAS \"_p\": DECLARE SUB Q ALIAS \"_q\"", "CALL SetAlias(\"x\")",
          "CALL A: CALL B: CALL Foo: CALL P: CALL Q"},
         {"A", "B", "BAR", "_FOO", "_P", "_Q", "SETALIAS"},
         {}},
        {"comments start outside literals, REM where a statement begins",
         {"DECLARE SUB Cleanup ()", "DECLARE FUNCTION ListBox.Item$ (I%)",
          "IF X THEN PRINT \"Can't open\": CALL Cleanup",
          "PRINT \"So, you're name is \" + ListBox.Item(1) + \"?\"", "X = PREM : CALL Keep",
          "100 REM CALL Gone", "CALL Kept ' CALL Gone2"},
         {"CLEANUP", "KEEP", "KEPT", "LISTBOX.ITEM"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // All cases share one run directory, so each run has to replace what the one before it
        // left. The fourth case expects an empty PROG.UNR where the third wrote a report on ZZZ.
        WriteFile(Here("PROG.BAS"), Joined(c.Lines, "\r\n"));
        const test::ToolResult result = RunTessaron({"PROG;"});
        // The files compared below mean something only after a run that succeeded, so a failure
        // here ends the whole test, later cases included.
        ASSERT_EQ(result.ExitCode, 0) << result.Summary();
        // Screen form of the report, with bare "\n"; the .UNR comparison below builds the same
        // lines with "\r\n".
        const std::string report =
            c.Report.empty() ? "" : kNote + "\nPROG.BAS\n" + Joined(c.Report, "\n");
        // The blank line before the report belongs to the report: without one, the closing message
        // follows the banner directly.
        EXPECT_EQ(result.Out, kBanner + (report.empty() ? "" : "\n" + report) + kCreated);
        EXPECT_EQ(ReadFile(Here("PROG.LST")), Joined(c.External, "\r\n"));
        EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), Joined(c.External, "\n"));
        // Names alone would not show a malformed object module, so the reader's error text must be
        // empty too.
        EXPECT_EQ(test::ReadOmf(ReadFile(Here("External.obj"))).Error, "");
        // Without anything to report the file is written empty.
        EXPECT_EQ(ReadFile(Here("PROG.UNR")),
                  c.Report.empty() ? "" : kNote + "\r\nPROG.BAS\r\n" + Joined(c.Report, "\r\n"));
    }
}

// Two main modules with a run of blanks between them, as a response file gives them when the
// field goes on, after a "+", on the next line.
TEST_F(RecognitionTest, MainModulesSeparatedByBlanks) {
    // Each module calls a different undeclared routine, so both names in the list prove that both
    // modules were read. BLANK comes first although the second module calls it: the list is sorted
    // over the whole program.
    WriteFile(Here("ANSITERM.BAS"), "CALL Blink\r\n");
    WriteFile(Here("XYMODEM.BAS"), "CALL Blank\r\n");
    const test::ToolResult typed = RunTessaron({"ANSITERM  XYMODEM;"});
    ASSERT_EQ(typed.ExitCode, 0) << typed.Summary();
    // With no library named, the output takes its name from the first module.
    EXPECT_EQ(typed.Out, std::string(kBanner) + "\nANSITERM.QLB Created.\n");
    EXPECT_EQ(ReadFile(Here("ANSITERM.LST")), "BLANK\r\nBLINK\r\n");
    EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), "BLANK\nBLINK\n");

    // The line end after "+" and the one blank before it must together count as one separator,
    // like the two blanks typed above.
    WriteFile(Here("PROG.RSP"), "ANSITERM +\r\nXYMODEM,ANSI.QLB;\r\n");
    const test::ToolResult response = RunTessaron({"@PROG.RSP"});
    ASSERT_EQ(response.ExitCode, 0) << response.Summary();
    EXPECT_NE(response.Out.find("\nANSI.QLB Created.\n"), std::string::npos) << response.Out;
    EXPECT_EQ(response.Out.find("not a valid file name"), std::string::npos) << response.Out;
    // The list file still follows the first module, though the library is now named ANSI.QLB.
    EXPECT_EQ(ReadFile(Here("ANSITERM.LST")), "BLANK\r\nBLINK\r\n");
    EXPECT_EQ(ReadFile(Here("link-extdefs.txt")), "BLANK\nBLINK\n");
}

}  // namespace
}  // namespace tess::e2e
