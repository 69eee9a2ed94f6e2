// Lines of code to the rows they leave in ProcTable and in the module's usage column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/recognize.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace tess {
namespace {

// Feeds lines of BASIC source to RecognizeLine and compares the procedure table and one module's
// usage column with the rows expected. Row and Use hold expected rows, a Case pairs them with
// source lines, and Tables owns the real tables, runs the lines through one Scan and checks the
// outcome. The order of lines matters, because a bare use counts only for a name already in the
// module's column. Expected rows are listed in the order of their creation, since they are
// compared by position. Later tests build lines by loop to reach table limits, block edges and a
// Break in mid-line.
struct Row {
    std::string Name;
    std::string Alias;  // "" when the field was never written (zero bytes)
    // 0 for a name only declared or called, -1 once a SUB or FUNCTION line defines it, -2 when it
    // is defined and also called, in either order. A bare use leaves -1 as it is, until a later
    // DECLARE of the used name turns it into -2.
    int State;
    // 2 after a use of either kind, by CALL or bare, and 0 while there is none. It belongs to the
    // procedure and not to a module, so a use in one module shows in the row that all of them
    // share.
    int UseKind;
};
// Name may be written in full: Expect cuts it to 30 characters, so the 35 of kLong still match. A
// Count of 0 is a name that a keyword brought in but that nothing has used yet.
struct Use {
    std::string Name;
    int Count;
};

// Members are initialised in the order they are declared, so Procs and Usage must stay above Scan,
// which is built from them. RecognizeLine gets only Scan while Expect reads Procs and Usage, so
// both sides have to work on the same objects.
struct Tables {
    explicit Tables(int columns = 1) : Usage(columns) {}
    ProcTable Procs;
    ModuleUsage Usage;
    ScanTables Scan{Procs, Usage, std::string(40, ' ')};

    // The lines run in sequence on the same Scan, so names brought in by one call of Lines are
    // still known in the next. Columns count from 1, one for each module.
    void Lines(const std::vector<std::string>& lines, int column = 1) {
        for (const std::string& line : lines) RecognizeLine(Scan, line, column);
    }
    // Compares the row counts as well as the rows, so a row too many fails as surely as a wrong
    // one. Table rows count from 1 and the vectors from 0, hence the + 1 below. A call checks one
    // usage column only; a test with two modules calls it once for each.
    void Expect(const std::vector<Row>& rows, const std::vector<Use>& uses, int column,
                const std::string& what) {
        SCOPED_TRACE(what);
        // A failed ASSERT leaves Expect but not the test that called it. It keeps the loop from
        // reading rows that were never filled, and the usage checks are skipped along with it.
        ASSERT_EQ(Procs.ProcCount, static_cast<int>(rows.size()));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const ProcEntry& entry = Procs.Row(static_cast<int>(r) + 1);
            EXPECT_EQ(entry.NameText(), FixedField(rows[r].Name, 40)) << "row " << r + 1;
            // An alias never written is 40 zero bytes, whereas a written one goes through
            // FixedField. The two must stay distinct, so an empty expected alias cannot take the
            // FixedField path.
            const std::string alias =
                rows[r].Alias.empty() ? std::string(40, '\0') : FixedField(rows[r].Alias, 40);
            EXPECT_EQ(entry.AliasText(), alias) << rows[r].Name;
            EXPECT_EQ(entry.State.Get(), rows[r].State) << rows[r].Name;
            EXPECT_EQ(entry.UseKind.Get(), rows[r].UseKind) << rows[r].Name;
        }
        // Checked before the loop for the same reason as the row count: Cell would otherwise be
        // asked for entries past the end of the column.
        ASSERT_EQ(Usage.Count(column), static_cast<int>(uses.size()));
        for (std::size_t u = 0; u < uses.size(); ++u) {
            const UsageEntry& cell = Usage.Cell(column, static_cast<int>(u) + 1);
            EXPECT_EQ(cell.NameText(), FixedField(uses[u].Name, 30)) << "usage row " << u + 1;
            EXPECT_EQ(cell.UseCount.Get(), uses[u].Count) << uses[u].Name;
        }
    }
};

// What reaches the failure output through SCOPED_TRACE; without it a failure would not tell which
// case broke, as they all fail at the same source lines in Expect.
struct Case {
    const char* What;
    std::vector<std::string> Lines;
    std::vector<Row> Rows;
    std::vector<Use> Uses;
};

const std::string kLong = "COMPUTE" + std::string(28, 'Z');  // 35 characters
// A usage row cuts this name and kLong to the same text, while the 40 characters of ProcTable keep
// them as two rows.
const std::string kLongToo = kLong.substr(0, 30) + "QQQQQ";  // the same first 30

// A keyword puts a name into the module's column, with count 0 for SUB, FUNCTION or DECLARE and 1
// for CALL. Bare uses are looked for after the keywords of the same line, so DECLARE FUNCTION FOO:
// X = FOO ends at 1. They count only while the name is still at 0, though a line that finds it
// first counts all its uses: FOO(1) + FOO(2) gives 2, and a later line adds nothing. A defined
// name before = at the start of a statement is an assignment, not a use; after a mere declaration
// it is a use.
TEST(RecognizeLine, LinesToRowsAndUseCounts) {
    // Within a line, rows come by pass and not by place: FUNCTION before SUB, CALL before CALLS.
    // So CALL A CALLS B CALL C CALLS D must list A, C, B, D. Usage rows go by the name as written,
    // procedure rows by name or alias: with FOO declared ALIAS "_FOO", CALL _FOO leaves one
    // procedure row but two usage rows, FOO at 0 and _FOO at 1. A statement may begin after a line
    // number, a colon, THEN, ELSE or LET, which is why 10 CONT = 4 is an assignment and X10 AREA =
    // 1 a use.
    const std::vector<Case> cases = {
        // Declarations, definitions and calls.
        {"declaration", {"DECLARE SUB FOO (X AS INTEGER)"}, {{"FOO", "", 0, 0}}, {{"FOO", 0}}},
        {"declared, then called",
         {"DECLARE SUB FOO (X AS INTEGER)", "CALL FOO(1)"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        {"call, new row", {"CALL BLINK(3)"}, {{"BLINK", "", 0, 2}}, {{"BLINK", 1}}},
        {"CALLS is a call", {"CALLS FOO"}, {{"FOO", "", 0, 2}}, {{"FOO", 1}}},
        {"definition, new row", {"SUB TIDY"}, {{"TIDY", "", -1, 0}}, {{"TIDY", 0}}},
        {"called, then defined", {"CALL FOO", "SUB FOO (A)"}, {{"FOO", "", -2, 2}}, {{"FOO", 1}}},
        {"defined, then called", {"SUB FOO (A)", "CALL FOO"}, {{"FOO", "", -2, 2}}, {{"FOO", 1}}},
        {"declared existing row keeps State 0",
         {"CALL FOO", "DECLARE SUB FOO"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        {"declaration of a defined, used row",
         {"SUB FOO", "FOO 5", "DECLARE SUB FOO"},
         {{"FOO", "", -2, 2}},
         {{"FOO", 1}}},
        {"declaration of a defined, unused row",
         {"SUB FOO", "DECLARE SUB FOO"},
         {{"FOO", "", -1, 0}},
         {{"FOO", 0}}},
        {"type suffix ends the name",
         {"DECLARE FUNCTION MAX% (A%, B%)"},
         {{"MAX", "", 0, 0}},
         {{"MAX", 0}}},
        {"period, digits and '_' belong to the name; a comma ends it",
         {"SUB PRINT.LINE_2 (A$)", "CALL X,1"},
         {{"PRINT.LINE_2", "", -1, 0}, {"X", "", 0, 2}},
         {{"PRINT.LINE_2", 0}, {"X", 1}}},
        {"bytes from 128 up belong to the name",
         {"SUB \x8EPFEL\xE9 (A$)"},
         {{"\x8EPFEL\xE9", "", -1, 0}},
         {{"\x8EPFEL\xE9", 0}}},
        {"every CALL of a line",
         {"CALL A(1): CALL B"},
         {{"A", "", 0, 2}, {"B", "", 0, 2}},
         {{"A", 1}, {"B", 1}}},
        {"every SUB of a line",
         {"DECLARE SUB A: DECLARE SUB B"},
         {{"A", "", 0, 0}, {"B", "", 0, 0}},
         {{"A", 0}, {"B", 0}}},
        {"every FUNCTION of a line",
         {"DECLARE FUNCTION F1%: DECLARE FUNCTION F2$ (A$)"},
         {{"F1", "", 0, 0}, {"F2", "", 0, 0}},
         {{"F1", 0}, {"F2", 0}}},
        {"keyword after a tab",
         {"IF X THEN\tCALL FOO\tELSE CALL BAR"},
         {{"FOO", "", 0, 2}, {"BAR", "", 0, 2}},
         {{"FOO", 1}, {"BAR", 1}}},
        {"no hit inside a longer word; the search goes on",
         {"GOSUB 100: SUB LATER", "END SUB", "EXIT SUB"},
         {{"LATER", "", -1, 0}},
         {{"LATER", 0}}},
        {"a keyword after a character that cannot be part of a name",
         {"X = 1:CALL BAR(2)", "IF X THEN(CALL BAZ)"},
         {{"BAR", "", 0, 2}, {"BAZ", "", 0, 2}},
         {{"BAR", 1}, {"BAZ", 1}}},
        {"SUB and FUNCTION after END or EXIT are no hits",
         {"IF A THEN EXIT SUB ELSE CALL BAZ", "END FUNCTION X", "IF B THEN EXIT  FUNCTION: SUB Q"},
         {{"BAZ", "", 0, 2}, {"Q", "", -1, 0}},
         {{"BAZ", 1}, {"Q", 0}}},
        {"blanks or a tab after DECLARE: a declaration",
         {"DECLARE  SUB QUX ()", "DECLARE\tFUNCTION Y%"},
         {{"QUX", "", 0, 0}, {"Y", "", 0, 0}},
         {{"QUX", 0}, {"Y", 0}}},
        {"DECLARE as part of a longer word: a definition",
         {"XDECLARE SUB Z"},
         {{"Z", "", -1, 0}},
         {{"Z", 0}}},
        {"DECLARE later in the line", {"X = 1: DECLARE SUB Y"}, {{"Y", "", 0, 0}}, {{"Y", 0}}},
        {"blanks and tabs after the keyword are skipped",
         {"CALL  FOO", "CALL \t BAR"},
         {{"FOO", "", 0, 2}, {"BAR", "", 0, 2}},
         {{"FOO", 1}, {"BAR", 1}}},
        {"a name in a table is found again",
         {"DECLARE SUB FOO", "CALL BAR", "CALL FOO"},
         {{"FOO", "", 0, 2}, {"BAR", "", 0, 2}},
         {{"FOO", 1}, {"BAR", 1}}},
        // String literals and ALIAS.
        {"literal taken out", {"PRINT \"CALL X\""}, {}, {}},
        {"every literal", {"PRINT \"A\"; \"X CALL ZZZ\""}, {}, {}},
        {"a literal that held a name after CALL",
         {"DATA \"BUSY\",7,1,\"NO CALL WAITING\",11,1,\"DIAL\",13,1",
          "PRINT \"USAGE:\"; \"! CALL GETSTRLOC; THEN READ\""},
         {},
         {}},
        {"a literal reads as a blank between two words",
         {"DECLARE FUNCTION NOP", "X = N\"X\"OP", "CALL\"X\"FOO"},
         {{"NOP", "", 0, 0}, {"FOO", "", 0, 2}},
         {{"NOP", 0}, {"FOO", 1}}},
        {"unclosed literal runs to the end",
         {"CALL Y: PRINT \"CALL X", "PRINT \"SUB Q"},
         {{"Y", "", 0, 2}},
         {{"Y", 1}}},
        {"the alias belongs only to the declaration before ALIAS",
         {"DECLARE SUB FOO ALIAS \"_FOO\" (X): CALL BAR: PRINT \" CALL NOTME \""},
         {{"FOO", "_FOO", 0, 0}, {"BAR", "", 0, 2}},
         {{"FOO", 0}, {"BAR", 1}}},
        {"each declaration of a line with its own alias (the FUNCTION pass comes first)",
         {"DECLARE SUB A ALIAS \"_a\": DECLARE FUNCTION B% ALIAS \"_b\" (X%)",
          "DECLARE SUB C ALIAS \"_c\": DECLARE SUB D ALIAS \"_d\""},
         {{"B", "_B", 0, 0}, {"A", "_A", 0, 0}, {"C", "_C", 0, 0}, {"D", "_D", 0, 0}},
         {{"B", 0}, {"A", 0}, {"C", 0}, {"D", 0}}},
        {"CDECL may stand before ALIAS; blanks and a tab around it",
         {"DECLARE SUB C CDECL ALIAS\t \"_c\" (BYVAL X%)"},
         {{"C", "_C", 0, 0}},
         {{"C", 0}}},
        {"an alias is cut at 40",
         {"DECLARE SUB LONG ALIAS \"" + std::string(45, 'y') + "\""},
         {{"LONG", std::string(40, 'Y'), 0, 0}},
         {{"LONG", 0}}},
        {"ALIAS with no literal right after it, or not after the name: no alias",
         {"DECLARE SUB P1 ALIAS X \"_p\"", "DECLARE SUB P2 (X) ALIAS \"_p\"",
          "DECLARE SUB P3 ALIAS \"_p", "SUB P4 ALIAS \"_p\""},
         {{"P1", "", 0, 0}, {"P2", "", 0, 0}, {"P3", "", 0, 0}, {"P4", "", -1, 0}},
         {{"P1", 0}, {"P2", 0}, {"P3", 0}, {"P4", 0}}},
        {"alias only when the row is created",
         {"CALL FOO", "DECLARE SUB FOO ALIAS \"_FOO\" (BYVAL X%)"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        {"ALIAS without a later quote",
         {"CALL SETALIAS", "DECLARE SUB Q ALIAS"},
         {{"SETALIAS", "", 0, 2}, {"Q", "", 0, 0}},
         {{"SETALIAS", 1}, {"Q", 0}}},
        {"ALIAS inside a longer word is no ALIAS",
         {"CALL SETALIAS(\"X\"): CALL B", "DECLARE SUB D SETALIAS \"_d\""},
         {{"SETALIAS", "", 0, 2}, {"B", "", 0, 2}, {"D", "", 0, 0}},
         {{"SETALIAS", 1}, {"B", 1}, {"D", 0}}},
        {"a call through the alias finds the row",
         {"DECLARE SUB FOO ALIAS \"_FOO\"", "CALL _FOO"},
         {{"FOO", "_FOO", 0, 2}},
         {{"FOO", 0}, {"_FOO", 1}}},
        // The line as it stands, with the names of earlier hits taken out.
        {"the alias read from the line as it was",
         {"DECLARE SUB G ALIAS \"CALL H\" (X)"},
         {{"G", "CALL H", 0, 0}},
         {{"G", 0}}},
        {"DECLARE inside a name taken out",
         {"FUNCTION QDECLARE SUB Z"},
         {{"QDECLARE", "", -1, 0}, {"Z", "", -1, 0}},
         {{"QDECLARE", 0}, {"Z", 0}}},
        {"a name that reads CALL is taken out; X after it is no name",
         {"CALL CALL X: CALL Y"},
         {{"CALL", "", 0, 2}, {"Y", "", 0, 2}},
         {{"CALL", 1}, {"Y", 1}}},
        {"CALLS after names taken out by CALL",
         {"CALL A CALLS B CALL C CALLS D"},
         {{"A", "", 0, 2}, {"C", "", 0, 2}, {"B", "", 0, 2}, {"D", "", 0, 2}},
         {{"A", 1}, {"C", 1}, {"B", 1}, {"D", 1}}},
        // Keywords with nothing after them.
        {"keyword followed by blanks only",
         {"END SUB ", "EXIT FUNCTION   ", "CALL ", "SUB"},
         {},
         {}},
        {"keyword followed by a blank, then a delimiter",
         {"CALL  (X): CALL FOO"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        // Bare uses.
        {"SUB used without CALL", {"SUB BAR", "BAR 5"}, {{"BAR", "", -1, 2}}, {{"BAR", 1}}},
        {"assignment to the function's own name",
         {"FUNCTION AREA (R)", "AREA = 3.14 * R * R"},
         {{"AREA", "", -1, 0}},
         {{"AREA", 0}}},
        {"a comparison is a use",
         {"FUNCTION CHECKFIT", "IF CHECKFIT = FALSE THEN"},
         {{"CHECKFIT", "", -1, 2}},
         {{"CHECKFIT", 1}}},
        {"a comparison after UNTIL, with a period in the name",
         {"FUNCTION MOUSE.GETB", "LOOP UNTIL MOUSE.GETB = 0"},
         {{"MOUSE.GETB", "", -1, 2}},
         {{"MOUSE.GETB", 1}}},
        {"= after the name, not where a statement begins: a use",
         {"FUNCTION FIT", "X = FIT = 0"},
         {{"FIT", "", -1, 2}},
         {{"FIT", 1}}},
        {"<= after the name is a use",
         {"FUNCTION FIT", "IF FIT <= 0 THEN"},
         {{"FIT", "", -1, 2}},
         {{"FIT", 1}}},
        {"comparison after a call",
         {"FUNCTION AREA (R)", "IF AREA(1) = 0 THEN"},
         {{"AREA", "", -1, 2}},
         {{"AREA", 1}}},
        {"an assignment wherever a statement begins, suffix and blanks before =",
         {"FUNCTION CONT% (I%)", "CONT% = I%", "CONT  = 0", "CONT\t= 0", "X = 1: CONT = 2",
          "IF X THEN CONT = 1 ELSE CONT = 2", "LET CONT = 3", "10 CONT = 4", "\t20\tCONT = 5",
          "L1:CONT=6"},
         {{"CONT", "", -1, 0}},
         {{"CONT", 0}}},
        {"the assignment in the defining line itself",
         {"FUNCTION CONT% (I%): CONT% = I%"},
         {{"CONT", "", -1, 0}},
         {{"CONT", 0}}},
        {"= after a number that begins no line: a use",
         {"FUNCTION AREA", "X = 10 AREA = 1"},
         {{"AREA", "", -1, 2}},
         {{"AREA", 1}}},
        {"= after ELSEIF: a use",
         {"FUNCTION AREA", "ELSEIF AREA = 1 THEN"},
         {{"AREA", "", -1, 2}},
         {{"AREA", 1}}},
        {"= after THEN inside a longer word: a use",
         {"FUNCTION AREA", "XTHEN AREA = 1"},
         {{"AREA", "", -1, 2}},
         {{"AREA", 1}}},
        {"= after a name and digits that begin the line: a use",
         {"FUNCTION AREA", "X10 AREA = 1"},
         {{"AREA", "", -1, 2}},
         {{"AREA", 1}}},
        {"= after a declared-only name is a use",
         {"DECLARE FUNCTION FOO ()", "FOO = 1"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        {"every whole word of a line",
         {"DECLARE FUNCTION FOO% (X%)", "X = FOO(1) + FOO(2)"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 2}}},
        {"MAXX and MAX.Y are no uses of MAX",
         {"DECLARE FUNCTION MAX%", "Y = MAXX + MAX.Y + MAX_Z + MAX2 + A.MAX"},
         {{"MAX", "", 0, 0}},
         {{"MAX", 0}}},
        {"not a whole word inside another",
         {"DECLARE FUNCTION FOO", "X = FOOD + XFOO"},
         {{"FOO", "", 0, 0}},
         {{"FOO", 0}}},
        {"a later whole word counts",
         {"DECLARE FUNCTION FOO", "X = XFOO + FOO"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        {"used before its keyword line: not counted",
         {"X = FOO(1)", "DECLARE FUNCTION FOO"},
         {{"FOO", "", 0, 0}},
         {{"FOO", 0}}},
        {"a keyword line's own bare use",
         {"DECLARE FUNCTION FOO: X = FOO"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        {"a name after CALL is no bare use", {"CALL FOO"}, {{"FOO", "", 0, 2}}, {{"FOO", 1}}},
        {"used once, no longer searched",
         {"DECLARE FUNCTION FOO", "X = FOO", "Y = FOO + FOO"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        {"a use in a literal does not count",
         {"DECLARE FUNCTION FOO", "PRINT \"FOO\"", "PRINT \"A\"; \" FOO \"", "PRINT \"A\"; \"FOO"},
         {{"FOO", "", 0, 0}},
         {{"FOO", 0}}},
        {"a use between literals counts",
         {"DECLARE FUNCTION LISTBOX.ITEM$ (I%)",
          "PRINT \"SO, YOU'RE NAME IS \" + LISTBOX.ITEM(1) + \"?\""},
         {{"LISTBOX.ITEM", "", 0, 2}},
         {{"LISTBOX.ITEM", 1}}},
        {"delimiters around a use",
         {"DECLARE FUNCTION FOO", "X$ = MID$(A$,1)-FOO%"},
         {{"FOO", "", 0, 2}},
         {{"FOO", 1}}},
        // Long names: the usage row keeps 30 characters, the search uses the full name.
        {"long name used in an expression",
         {"DECLARE FUNCTION " + kLong + "% (X)", "Y = " + kLong + "(1)"},
         {{kLong, "", 0, 2}},
         {{kLong, 1}}},
        {"long name assigned to itself",
         {"FUNCTION " + kLong + " (R)", kLong + " = 3"},
         {{kLong, "", -1, 0}},
         {{kLong, 0}}},
        {"long names sharing 30 characters share a usage row",
         {"DECLARE FUNCTION " + kLong, "DECLARE FUNCTION " + kLongToo, "Y = " + kLongToo},
         {{kLong, "", 0, 0}, {kLongToo, "", 0, 0}},
         {{kLong, 0}}},
        {"long alias used without CALL",
         {"DECLARE SUB X ALIAS \"" + kLong + "\" (BYVAL A%)", "DECLARE SUB " + kLong + " (A%)",
          kLong + " 5"},
         {{"X", kLong, 0, 2}},
         {{"X", 0}, {kLong, 1}}},
    };
    // New tables for every case: a name left over from the one before would be found again, and no
    // new row would be made for it.
    for (const Case& c : cases) {
        Tables t;
        t.Lines(c.Lines);
        t.Expect(c.Rows, c.Uses, 1, c.What);
    }
}

// A module that knows many unused names has its lines tested against their first bytes
// before any search; that test must never hide a use.
TEST(RecognizeLine, UsesFoundWithFewOrManyNamesUnused) {
    // Two bytes and 33 more make 35, so this name too is cut in its usage row and has to be
    // searched for by its full text.
    const std::string high = "Q\xC4" + std::string(33, 'R');  // a byte from 128 up, long
    // The order must be that of the declarations below, because the expected counts are matched to
    // usage rows by position.
    const std::vector<std::string> used = {"A", "F3", "LONGER5", "X", kLong, high};
    for (const int unused : {0, 12}) {
        Tables t;
        std::vector<Use> uses;
        // The unused names are declared first and so take usage rows 1 to 12 in the second round.
        // They never occur in the tested line and must stay at 0.
        for (int i = 1; i <= unused; ++i) {
            t.Lines({"DECLARE FUNCTION N" + std::to_string(i)});
            uses.push_back({"N" + std::to_string(i), 0});
        }
        t.Lines({"DECLARE FUNCTION A", "DECLARE FUNCTION F3%", "DECLARE FUNCTION LONGER5",
                 "DECLARE SUB  X", "DECLARE FUNCTION " + kLong, "DECLARE FUNCTION " + high});
        // The names stand between different neighbours, such as + before F3 and ( after it. The =
        // behind kLong makes no assignment: the name is only declared, and it stands within an
        // expression.
        const std::string line = "Y = A+F3(1)*LONGER5;( X)," + kLong + "=" + high + "(2)";
        // The second pass over the same line must add nothing, as the first one has found each of
        // the six names. A count of 2 would show a name still being looked for after its first
        // use.
        t.Lines({line, line});
        for (const std::string& name : used) uses.push_back({name, 1});
        ASSERT_EQ(t.Usage.Count(1), static_cast<int>(uses.size()));
        for (std::size_t u = 0; u < uses.size(); ++u) {
            EXPECT_EQ(t.Usage.Cell(1, static_cast<int>(u) + 1).UseCount.Get(), uses[u].Count)
                << "'" << uses[u].Name << "' with " << unused << " unused names";
        }
    }
}

// A name waits for its first use; once every name a module knows is used, its lines look
// nothing up, until a keyword brings a new name in. Later bare uses of a used name are not
// counted, its calls are.
TEST(RecognizeLine, NamesWaitForTheirFirstUseOnly) {
    // In the first case A is counted by its bare line and B by its CALL, so B: A adds nothing.
    // Declaring C gives the module a waiting name again, and X = C + C brings it to 2 at once. In
    // the third case the bare A and two calls make 3, and the bare A after the last call is not
    // counted.
    const std::vector<Case> cases = {
        {"a name declared once all are used is looked for",
         {"DECLARE SUB A", "DECLARE SUB B", "A", "CALL B", "B: A", "DECLARE SUB C", "X = C + C"},
         {{"A", "", 0, 2}, {"B", "", 0, 2}, {"C", "", 0, 2}},
         {{"A", 1}, {"B", 1}, {"C", 2}}},
        {"a call of a new name leaves the waiting names waiting",
         {"DECLARE SUB A", "CALL Z", "A"},
         {{"A", "", 0, 2}, {"Z", "", 0, 2}},
         {{"A", 1}, {"Z", 1}}},
        {"a call after all are used still counts",
         {"DECLARE SUB A", "A", "CALL A", "CALL A: A"},
         {{"A", "", 0, 2}},
         {{"A", 3}}},
        {"a literal once all are used hides a new name",
         {"DECLARE SUB A", "A", "PRINT \"D\": DECLARE SUB D: PRINT \"D\"", "PRINT \"x\"; D"},
         {{"A", "", 0, 2}, {"D", "", 0, 2}},
         {{"A", 1}, {"D", 1}}},
        {"a name used on the line that declares another",
         {"DECLARE SUB A", "A: DECLARE SUB E", "E"},
         {{"A", "", 0, 2}, {"E", "", 0, 2}},
         {{"A", 1}, {"E", 1}}},
    };
    for (const Case& c : cases) {
        Tables t;
        t.Lines(c.Lines);
        t.Expect(c.Rows, c.Uses, 1, c.What);
    }
}

// The procedure row exists before the module has named it, so its usage column is still empty when
// the line arrives. ProcCount must stay 1, which shows that the line found the row by name and did
// not add a second.
TEST(RecognizeLine, StatesSetBeforeTheLine) {
    struct StateCase {
        const char* What;
        std::string Line;
        int Before;
        int After;
    };
    // A row read from a names list (State 0) or reported in an earlier call (State 1).
    for (const StateCase& c :
         std::vector<StateCase>{{"call keeps State 1", "CALL FOO", 1, 1},
                                {"definition replaces State 1", "SUB FOO", 1, -1},
                                {"declaration keeps State 1", "DECLARE SUB FOO", 1, 1},
                                {"call keeps State 0", "CALL FOO", 0, 0},
                                {"call of a defined row", "CALL FOO", -1, -2}}) {
        Tables t;
        // The row is filled by hand, without a line that would set its State. ProcCount has to be
        // raised along with it, as it tells how many rows are in use.
        t.Procs.ProcCount = 1;
        t.Procs.Row(1).SetName("FOO");
        // State is handed a 16-bit value; the cast spells out the narrowing from int, and the
        // values here, from -1 to 1, fit.
        t.Procs.Row(1).State.Set(static_cast<std::int16_t>(c.Before));
        t.Lines({c.Line});
        EXPECT_EQ(t.Procs.Row(1).State.Get(), c.After) << c.What;
        EXPECT_EQ(t.Procs.ProcCount, 1) << c.What;
    }
}

// Procedure rows are shared while usage columns are not. The CALL in module 2 marks FOO's shared
// row with UseKind 2 and counts 1 in column 2, yet FOO stays at 0 in column 1.
TEST(RecognizeLine, ModulesKeepTheirOwnUsage) {
    Tables t(2);
    t.Lines({"DECLARE SUB FOO", "DECLARE FUNCTION BAR"}, 1);
    t.Lines({"CALL FOO", "X = BAR(1)"}, 2);
    // Module 2 never named BAR after a keyword, so its use there is not seen.
    t.Expect({{"FOO", "", 0, 2}, {"BAR", "", 0, 0}}, {{"FOO", 1}}, 2, "module 2");
    t.Expect({{"FOO", "", 0, 2}, {"BAR", "", 0, 0}}, {{"FOO", 0}, {"BAR", 0}}, 1, "module 1");
}

TEST(RecognizeLine, BareUseWithoutAProcTableRowOnlyCounts) {
    Tables t;
    // Entry 0 of a column holds the number of its rows in UseCount. Setting it to 1 makes the
    // entry filled in below part of the column.
    t.Usage.Cell(1, 0).UseCount.Set(1);
    t.Usage.Cell(1, 1).SetName("GHOST");
    // GHOST stands where an assignment would, but no procedure row says it is defined, so it
    // counts as a use. The empty list of rows below also shows that a bare use creates no
    // procedure.
    t.Lines({"GHOST = 1"});
    t.Expect({}, {{"GHOST", 1}}, 1, "no row");
}

TEST(RecognizeLine, UseCountPastItsRangeIsAnOverflow) {
    Tables t;
    t.Lines({"CALL FOO"});
    // 32767 is the largest signed 16-bit number, so one more call cannot be stored. It has to be a
    // CALL: a bare FOO would not be counted at all, since the name already has its first use.
    t.Usage.Cell(1, 1).UseCount.Set(32767);
    try {
        t.Lines({"CALL FOO"});
        FAIL() << "no failure";
    } catch (const HostFailure& failure) {
        // The overflow arrives as a HostFailure with its message and not as the RunEnd that a full
        // table gives, so the two cannot share a handler.
        EXPECT_EQ(failure.Message, "Overflow");
    }
}

TEST(RecognizeLine, ThreeHundredFirstUsageRowEndsTheRun) {
    FakePlatform fake;
    // Declared after the fake and so destroyed before it. It must be alive when the run ends,
    // because the closing message is read back from this fake's status writes.
    FakeHostScope scope(fake);
    // Names found through an alias share a ProcTable row but not a usage row.
    Tables t;
    // Each round adds one procedure row but two usage rows: P1 by its declaration and A1 by the
    // call through the alias. After 150 rounds the column is full at 300 while ProcTable is only
    // half full, so the usage limit alone is what the next call meets.
    for (int i = 1; i <= 150; ++i) {
        const std::string n = std::to_string(i);
        t.Lines({"DECLARE SUB P" + n + " ALIAS \"A" + n + "\"", "CALL A" + n});
    }
    ASSERT_EQ(t.Procs.ProcCount, 150);
    ASSERT_EQ(t.Usage.Count(1), 300);
    // A151 is neither a name nor an alias in the table, so it would need usage row 301. The counts
    // checked below show that the refused line leaves both tables at their old size.
    EXPECT_THROW(t.Lines({"CALL A151"}), RunEnd);
    EXPECT_EQ(fake.StatusWrites().back().Text, "Too many procedures!  Program terminated.");
    EXPECT_EQ(t.Procs.ProcCount, 150);
    EXPECT_EQ(t.Usage.Count(1), 300);
    // 301 distinct names in ProcTable end it the same way.
    Tables full;
    // Distinct names called directly take one row in each table, so here ProcTable reaches 300 as
    // well, and a SUB line meets the limit just as a CALL does.
    for (int i = 1; i <= 300; ++i) full.Lines({"CALL N" + std::to_string(i)}, 1);
    EXPECT_THROW(full.Lines({"SUB N301"}), RunEnd);
    EXPECT_EQ(full.Procs.ProcCount, 300);
}

TEST(RecognizeLine, LongLineOfCalls) {
    Tables t;
    t.Lines({"DECLARE SUB C ALIAS \"CC\""});
    std::string line;
    // The remainder of i by 3 picks the piece, so A, B and CC get 10000 calls each, well under the
    // 32767 that a count can hold.
    for (int i = 0; i < 30000; ++i)
        line += i % 3 == 0 ? "CALL A: " : i % 3 == 1 ? "CALL B(1) " : "CALL CC ";
    // The tail adds the one bare use of C and a CALL followed by ALIAS. The calls of CC reach C's
    // procedure row through its alias but count in a usage row of their own, so C itself stands at
    // 1.
    t.Lines({line + "IF C THEN CALL D ALIAS \"DD\""});
    // No CALL takes an alias.
    t.Expect({{"C", "CC", 0, 2}, {"A", "", 0, 2}, {"B", "", 0, 2}, {"D", "", 0, 2}},
             {{"C", 1}, {"A", 10000}, {"B", 10000}, {"CC", 10000}, {"D", 1}}, 1, "long line");
}

// Ctrl-C ends the run within a long line, not only between lines.
TEST(RecognizeLine, BreakEndsALongLine) {
    std::string calls, uses = "X = 0";
    // 20000 uses stay below the largest count of 32767, so a Break that went unnoticed would show
    // as a count too high and not as an overflow.
    for (int i = 0; i < 20000; ++i) calls += "CALL F: ";
    for (int i = 0; i < 20000; ++i) uses += " + G(1)";
    for (const std::string& line : {calls, uses}) {
        FakePlatform fake;
        fake.SetOutputIsTerminal(false);
        FakeHostScope scope(fake);
        Tables t;
        // G has to be in the column before the long line, or its bare uses would not be looked
        // for. F needs no declaration, as its first CALL brings it in.
        t.Lines({"DECLARE FUNCTION G"});
        // Raised after the declaration has gone through, so it is the long line that has to notice
        // it.
        fake.RaiseBreak();
        try {
            t.Lines({line});
            FAIL() << "no Break in " << line.substr(0, 20);
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.ExitCode, kExitTerminated);
        }
        EXPECT_EQ(fake.Output(), "*Break*\n");
        // Ended well before the end of the line.
        int counted = 0;
        // Adds up the whole column, so the same check serves the line of calls, which counts in F,
        // and the line of uses, which counts in G.
        for (int u = 1; u <= t.Usage.Count(1); ++u) counted += t.Usage.Cell(1, u).UseCount.Get();
        EXPECT_LT(counted, 10000) << line.substr(0, 20);
    }
}

TEST(RecognizeLine, LongLineOfUses) {
    Tables t;
    t.Lines({"DECLARE FUNCTION F", "DECLARE FUNCTION G"});
    // The line starts with 5 bytes and grows by 7 with each use, so it reaches exactly 100000
    // bytes after 14285 uses, the count expected below. G never occurs in it and stays at 0.
    std::string line = "X = 0";
    while (line.size() < 100000) line += " + F(1)";
    t.Lines({line});
    t.Expect({{"F", "", 0, 2}, {"G", "", 0, 0}}, {{"F", 14285}, {"G", 0}}, 1, "long line");
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// The same lines in lower case, and with their words across the edges of the blocks, give the
// tables that the upper-case lines give: case is folded where a word is compared.
TEST(RecognizeLine, AnyCaseAndAnyPlaceInTheBlocks) {
    // With a pad of 50 to 72, AREA begins at byte 53 to 75 of its line, counted from 0, so it lies
    // before, across and after byte 64. The other words sit behind longer beginnings and move over
    // the same range by one byte a round.
    for (std::size_t pad = 50; pad <= 72; ++pad) {
        const std::string blanks(pad, ' ');
        const std::vector<std::string> upper = {
            "DECLARE FUNCTION AREA (R)",
            "DECLARE SUB LONGNAMEDPROCEDURE",
            "CALL  SPACED",
            "X =" + blanks + "AREA(2) + Q",
            "IF Y THEN" + blanks + "LONGNAMEDPROCEDURE 1, 2",
            "Z = W" + blanks + " SPACED",
            "PRINT \"LITERAL\"" + blanks + "CALL BLINK",
        };
        Tables upperTables;
        upperTables.Lines(upper);
        std::vector<std::string> lower;
        for (const std::string& line : upper) {
            std::string folded = line;
            // Only A to Z are changed, by their distance from 'a'. The text inside the literal is
            // folded too, which makes no difference because literals are taken out.
            for (char& c : folded) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            lower.push_back(folded);
        }
        Tables lowerTables;
        lowerTables.Lines(lower);
        SCOPED_TRACE(pad);
        // The raw bytes of both tables are compared, so a name stored in lower case would fail
        // even if its counts were right.
        EXPECT_EQ(lowerTables.Procs.Bytes(), upperTables.Procs.Bytes());
        EXPECT_EQ(lowerTables.Usage.ColumnBytes(1), upperTables.Usage.ColumnBytes(1));
        // And the uses are there: AREA, LONGNAMEDPROCEDURE and SPACED each once, BLINK by
        // its call.
        ASSERT_EQ(upperTables.Usage.Count(1), 4);
        // SPACED has its 1 from the CALL; the bare SPACED two lines from the end adds nothing,
        // since the name is no longer waiting by then.
        for (int u = 1; u <= 4; ++u) EXPECT_EQ(upperTables.Usage.Cell(1, u).UseCount.Get(), 1) << u;
    }
}

// A block whose words are all shorter than the shortest name waiting is passed over: a name
// of just that length, or one that runs across the edge of a block, is still found wherever
// it stands among short words.
TEST(RecognizeLine, NamesOfTheShortestLengthAnywhereAmongShortWords) {
    for (std::size_t pad = 0; pad <= 140; ++pad) {
        // Adds pairs of X and a blank while they fit, then the resize fills an odd pad with one
        // more blank: a pad of 5 gives two pairs and a blank. The filler is therefore exactly pad
        // bytes long, and ABCDE begins at byte 4 + pad.
        std::string shortWords;
        while (shortWords.size() + 2 <= pad) shortWords += "X ";
        shortWords.resize(pad, ' ');
        Tables t;
        // ABCDE, with 5 characters, is the shortest name waiting, and the filler words have only
        // one. LONGERNAME waits beside it, so the shortest length and a longer one are both looked
        // for in the same line.
        t.Lines({"DECLARE SUB ABCDE", "DECLARE SUB LONGERNAME",
                 "Y = " + shortWords + "ABCDE + LONGERNAME(I)"});
        SCOPED_TRACE(pad);
        EXPECT_EQ(t.Usage.Cell(1, 1).UseCount.Get(), 1) << "ABCDE";
        EXPECT_EQ(t.Usage.Cell(1, 2).UseCount.Get(), 1) << "LONGERNAME";
    }
}

// A name whose text is no word (an alias with a blank in it, found through a full 30-character
// usage Name) is still searched for as the rule reads.
TEST(RecognizeLine, NameWithABlankFoundAsASubstring) {
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD";
    Tables t;
    // The second declaration's usage row is cut to the 30 letters, which also begin X1's alias. X1
    // stands first in ProcTable, so the full text searched for is that alias, blank and E1
    // included. The use is then counted in the row of 30 letters, and X1, not the second
    // procedure, gets UseKind 2.
    t.Lines({"DECLARE SUB X1 ALIAS \"" + thirty + " E1\"", "DECLARE SUB " + thirty + "Z",
             "PRINT 1: " + thirty + " E1"});
    t.Expect({{"X1", thirty + " E1", 0, 2}, {thirty + "Z", "", 0, 0}}, {{"X1", 0}, {thirty, 1}}, 1,
             "the alias with its blank, as a whole word");
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// A line that is one closed literal leaves no text at all once the literal is out; a name
// that stood only in a literal is no use.
TEST(RecognizeLine, LineThatIsAllLiteral) {
    Tables t;
    // The second and third lines are empty once their literals are out and must leave FOO at 0,
    // CALL or not. In the last line two literals stand side by side, and only the FOO behind them
    // counts.
    t.Lines({"DECLARE SUB FOO", "\"FOO\"", "\"CALL FOO\"", "\"A\"\"B\" FOO"});
    t.Expect({{"FOO", "", 0, 2}}, {{"FOO", 1}}, 1,
             "only the last line uses FOO, after its literal");
}

}  // namespace
}  // namespace tess
