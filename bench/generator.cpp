/*
 * Builds whole BASIC programs in memory, as lists of file names and bytes, for its callers to
 * write out. One seeded Random is passed by reference through the small line makers, so the order
 * of draws shapes the text: one draw more or less changes what follows in the same stream.
 * GenerateProgram takes its names from ProcedureNames, splits them by index into module
 * procedures, externals and never-called ones, and builds the .MAK list, the include files and the
 * modules from that split. A "%" at the end of a name tells CodeLine that it is a function.
 * GenerateSharedPrefixProgram uses numbered names and no include files.
 */
#include "bench/generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace tess::bench {

namespace {

// xorshift32: the same numbers on every host, unlike the standard distributions.
struct Random {
    std::uint32_t State;
    explicit Random(std::uint32_t seed) : State(seed * 2654435761u + 0x9E3779B9u) {
        // The shifts and xors in Next turn 0 into 0 for ever. Each of them can be undone, so no
        // other value ever reaches 0 and this one check is enough.
        if (State == 0) State = 1;
    }
    std::uint32_t Next() {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
    // Gives 0 to n - 1; n must be above 0, since it is the divisor. The remainder is taken
    // unsigned, so a State with its top bit set cannot give a negative index.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    // Takes one draw whatever the percentage: 0 is never true, 100 always.
    bool Chance(int percent) { return Below(100) < percent; }
    template <std::size_t N>
    std::string_view Pick(const std::array<std::string_view, N>& from) {
        return from[Below(N)];
    }
};

constexpr std::array<std::string_view, 16> kPrefixes = {
    "Com",  "Mouse", "Vid", "Bios", "Dos", "Kbd", "Win", "Menu",
    "File", "Prn",   "Xms", "Ems",  "Snd", "Tmr", "Str", "Db"};
constexpr std::array<std::string_view, 12> kVerbs = {"Open", "Close", "Read", "Write",
                                                     "Draw", "Show",  "Hide", "Init",
                                                     "Get",  "Set",   "Move", "Clear"};
constexpr std::array<std::string_view, 10> kNouns = {
    "Byte", "Line", "Box", "Window", "Cursor", "Status", "Buffer", "Field", "Page", "Item"};
// The type suffixes are among the delimiters of the recognition, so Count% reaches it as the word
// COUNT with a delimiter after it.
constexpr std::array<std::string_view, 14> kVariables = {
    "Count%", "Total&", "Msg$", "X",       "Y",     "I",       "J",
    "Row%",   "Col%",   "Buf$", "Amount#", "Rate!", "FileNum", "Attr%"};
// "don't" puts an apostrophe, which elsewhere starts a comment, inside string literals too.
constexpr std::array<std::string_view, 8> kWords = {"the",   "buffer", "is",  "full",
                                                    "don't", "wait",   "for", "retry"};

std::string Indent(Random& random) {
    switch (random.Below(4)) {
        case 0: return "";
        case 1: return "  ";
        case 2: return "    ";
        default: return "\t";
    }
}

std::string Number(Random& random) { return std::to_string(random.Below(1000)); }

std::string Phrase(Random& random, int words) {
    std::string text;
    for (int w = 0; w < words; ++w) {
        if (w) text += ' ';
        text += random.Pick(kWords);
    }
    return text;
}

std::string Variable(Random& random) { return std::string(random.Pick(kVariables)); }

// The loop stops at the first size of at least length, which is 300 to 1199, and one step adds at
// most 5 bytes ("999, "). With the closing 0, which keeps the list from ending in a comma, a line
// has 301 to 1204 bytes.
std::string LongLine(Random& random) {
    std::string line = "DATA ";
    const int length = 300 + random.Below(900);
    while (static_cast<int>(line.size()) < length) line += Number(random) + ", ";
    line += "0";
    return line;
}

// One line of ordinary code; procedure names ending in "%" are functions.
std::string CodeLine(Random& random, const std::vector<std::string>& called) {
    std::string line = Indent(random);
    const int kind = random.Below(100);
    // With names to call, kinds 80 to 99 use one, a fifth of the lines. Without any, those kinds
    // fall through to the switch below and give ordinary code.
    if (!called.empty() && kind >= 80) {
        const std::string& name = called[random.Below(static_cast<int>(called.size()))];
        // The suffix decides before kind does: a function always stands in an expression. For a
        // SUB, kinds 80 to 91 give a CALL and 92 to 99 a bare use. Names must not be empty, as
        // back() reads the last character.
        const bool function = name.back() == '%';
        if (function) {
            line +=
                Variable(random) + " = " + name + "(" + Variable(random) + ") + " + Number(random);
        } else if (kind >= 92) {
            line += name + " " + Variable(random) + ", " + Number(random);  // bare use
        } else {
            line += "CALL " + name + "(" + Variable(random) + ", " + Number(random) + ")";
        }
        if (random.Chance(20)) line += "   ' " + Phrase(random, 3);
        return line;
    }
    // When calls took 80 to 99, the 80 kinds left give each of the 16 forms five. With no names to
    // call, kinds 96 to 99 give the first four forms seven and the others six.
    switch (kind % 16) {
        case 0: return line + "' " + Phrase(random, 2 + random.Below(6));
        case 1: return line + "REM " + Phrase(random, 3);
        case 2: return line + Variable(random) + " = " + Variable(random) + " + " + Number(random);
        case 3: return line + "Total& = Total& + Count% * " + Number(random) + "   ' running total";
        case 4: return line + "Msg$ = \"" + Phrase(random, 3) + "\" + CHR$(" + Number(random) + ")";
        case 5: return line + "PRINT USING \"###.##\"; Amount#; TAB(" + Number(random) + "); Msg$";
        case 6:
            return line + "IF " + Variable(random) + " > " + Number(random) + " THEN " +
                   Variable(random) + " = 0 ELSE " + Variable(random) + " = 1";
        case 7: return line + "FOR I = 1 TO " + Number(random) + " STEP 2";
        case 8: return line + "NEXT I";
        case 9:
            return line + "DO WHILE LEN(Buf$) < " + Number(random) + ": Buf$ = Buf$ + \"x\": LOOP";
        case 10: return line + "LOCATE Row%, Col%: COLOR " + Number(random) + ", 1: PRINT Msg$;";
        case 11: return line + "SELECT CASE Attr%";
        case 12: return line + "CASE " + Number(random) + " TO " + Number(random) + ": GOSUB 100";
        case 13: return line + "END SELECT";
        case 14: return line;  // blank or indentation only
        default:
            return line + "Buf$ = MID$(Msg$, " + Number(random) + ", 2) + LEFT$(\"" +
                   Phrase(random, 2) + "\", 1)";
    }
}

// The last line gets its end too, so the line feeds in a file equal its lines, which is how the
// benchmarks count them.
std::string Join(const std::vector<std::string>& lines, std::string_view end) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += end;
    }
    return bytes;
}

std::string ModuleName(int m) {  // m from 1
    if (m == 1) return "PROG.BAS";
    char name[32];
    std::snprintf(name, sizeof name, "MOD%03d.BAS", m);
    return name;
}

std::string GroupName(int g) {
    char name[32];
    std::snprintf(name, sizeof name, "GROUP%02d.BI", g);
    return name;
}

}  // namespace

// The pool holds 16 * 12 * 10 = 1920 names. The long ending adds 24 characters to names 7, 30, 53
// and so on, which takes pool names of 8 to 16 characters to 32 to 40. The generator is local, so
// asking for names uses up none of a caller's draws.
std::vector<std::string> ProcedureNames(int count, std::uint32_t seed) {
    Random random(seed);
    std::vector<std::string> all;
    for (std::string_view p : kPrefixes) {
        for (std::string_view v : kVerbs) {
            for (std::string_view n : kNouns)
                all.push_back(std::string(p) + std::string(v) + std::string(n));
        }
    }
    // Fisher-Yates with our own numbers, so the order is the same everywhere.
    for (std::size_t i = all.size() - 1; i > 0; --i) {
        // The whole pool is shuffled whatever count is, so a smaller count gets the first names of
        // the same order.
        std::swap(all[i], all[static_cast<std::size_t>(random.Below(static_cast<int>(i) + 1))]);
    }
    // Past the pool, the same names again with a round number: still distinct, and the
    // names of smaller counts stay as they were.
    const std::size_t pool = all.size();
    // Name 1920 is name 0 with "2" added, name 3840 the same with "3". They are copied before the
    // long ending is put on, so they don't inherit it from the name they repeat.
    for (std::size_t i = pool; i < static_cast<std::size_t>(std::max(0, count)); ++i)
        all.push_back(all[i % pool] + std::to_string(i / pool + 1));
    // A negative count is taken as 0 and gives an empty list.
    all.resize(std::min<std::size_t>(all.size(), static_cast<std::size_t>(std::max(0, count))));
    // Now and then a name past the 30 characters that a usage row keeps.
    for (std::size_t i = 7; i < all.size(); i += 23) all[i] += "WithTimeoutAndRetryCount";
    return all;
}

std::vector<std::string> CodeLines(int count, std::uint32_t seed,
                                   const std::vector<std::string>& calledNames) {
    Random random(seed);
    std::vector<std::string> lines;
    // count must not be negative, as it becomes an unsigned size here.
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) lines.push_back(CodeLine(random, calledNames));
    return lines;
}

std::vector<GeneratedFile> GenerateProgram(const ProgramShape& shape) {
    // At least one module, so that PROG.BAS exists and the divisions by modules and by defining
    // below have a divisor.
    const int modules = std::max(1, shape.Modules);
    // A run holds at most 300 procedures: 60 names of the program's own plus two in each of
    // the first 120 modules. Modules past those define none; they call the procedures of one
    // of the first groups, in turn, as more callers of the same library would.
    const int defining = std::min(modules, kMaxDefiningModules);
    // Rounded up: 100 defining modules make 10 groups, 101 make 11.
    const int groups = (defining + 9) / 10;
    // By index: two names per defining module, then 40 externals, then 20 that are only declared.
    // With 100 modules these are 0 to 199, 200 to 239 and 240 to 259; the lambdas and loops below
    // rely on this layout.
    const std::vector<std::string> names = ProcedureNames(2 * defining + 60, shape.Seed);
    auto moduleSub = [&](int m) { return names[2 * (m - 1)]; };
    auto moduleFunction = [&](int m) { return names[2 * (m - 1) + 1] + "%"; };
    std::vector<std::string> externals;  // 30 SUBs, then 10 FUNCTIONs
    for (int e = 0; e < 40; ++e)
        externals.push_back(names[2 * defining + e] + (e >= 30 ? "%" : ""));
    std::vector<GeneratedFile> files;
    // One stream serves the modules in turn, so a change in what one module draws changes the
    // modules after it.
    Random random(shape.Seed);

    std::vector<std::string> makLines;
    for (int m = 1; m <= modules; ++m) {
        std::string name = ModuleName(m);
        if (m % 2 == 0) name.resize(name.size() - 4);  // the .BAS that a .MAK may leave out
        makLines.push_back(name);
    }
    files.push_back({"PROG.MAK", Join(makLines, "\r\n")});

    std::vector<std::string> common = {
        "' COMMON.BI: declarations shared by every module",
        "DEFINT A-Z",
        "TYPE RegType",
        "  AX AS INTEGER: BX AS INTEGER: CX AS INTEGER: DX AS INTEGER",
        "END TYPE",
        "CONST TRUE = -1, FALSE = 0",
    };
    for (int e = 0; e < 40; ++e) {
        const std::string& name = externals[e];
        // The name already carries its "%", so the declaration matches the uses that CodeLine
        // writes.
        if (e >= 30) {
            common.push_back("DECLARE FUNCTION " + name + " (BYVAL Port%)");
        } else if (e % 5 == 0) {
            // Six of the 30 SUBs (0, 5, ... 25) get an alias: ComReadByte becomes "_comreadbyte".
            // It is read from a string literal, so the recognition must keep the literals of such
            // a line.
            std::string alias = name;
            std::transform(alias.begin(), alias.end(), alias.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
            common.push_back("DECLARE SUB " + name + " ALIAS \"_" + alias + "\" (BYVAL A%, B$)");
        } else {
            common.push_back("DECLARE SUB " + name + " (A%, B$)");
        }
    }
    // These names never enter called, so they stay unused and go on being looked for through the
    // scan.
    for (int u = 0; u < 20; ++u) {
        common.push_back("DECLARE SUB " + names[2 * defining + 40 + u] + " (SEG R AS RegType)");
    }
    common.push_back("COMMON SHARED Count%, Total&, Msg$, Buf$");
    files.push_back({"COMMON.BI", Join(common, "\r\n")});

    for (int g = 1; g <= groups; ++g) {
        std::vector<std::string> lines = {"' " + GroupName(g) + ": the procedures of one group"};
        // Group 2 declares modules 11 to 20; the last group stops at defining, so with 95 modules
        // group 10 holds 91 to 95.
        for (int m = 10 * (g - 1) + 1; m <= std::min(defining, 10 * g); ++m) {
            lines.push_back("DECLARE SUB " + moduleSub(m) + " (A%, B%)");
            lines.push_back("DECLARE FUNCTION " + moduleFunction(m) + " (N%)");
        }
        files.push_back({GroupName(g), Join(lines, "\r\n")});
    }

    // Small shapes are raised to 40 lines a module, so the program can be longer than Lines asks
    // for. The division drops its remainder.
    const int perModule = std::max(40, shape.Lines / modules);
    // Line ends as sources come: mostly CR LF, some from a Unix checkout, some with Ctrl-Z.
    auto store = [&](int m, const std::vector<std::string>& lines) {
        std::string bytes = Join(lines, m % 10 == 3 ? "\n" : "\r\n");
        // The Ctrl-Z, the old DOS end-of-file mark, comes after the last line end and so adds no
        // line.
        if (m % 10 == 7) bytes += '\x1a';
        files.push_back({ModuleName(m), std::move(bytes)});
    };
    for (int m = 1; m <= modules; ++m) {
        const bool defines = m <= defining;
        // A defining module gets its own group: 11 gives 10 / 10 + 1 = 2. Past 120 the numbers
        // wrap round: 121 gives group 1 and 135 gives 14 / 10 + 1 = 2.
        const int g = (m - 1) % defining / 10 + 1;
        std::vector<std::string> called;
        // Names are drawn only from what the module's two include files declare. The same external
        // may come up twice and is then called more often. These 12 also mean that called is never
        // empty.
        for (int k = 0; k < 12; ++k) called.push_back(externals[random.Below(40)]);
        for (int n = 10 * (g - 1) + 1; n <= std::min(defining, 10 * g); ++n) {
            if (n == m) continue;
            if (random.Chance(40)) called.push_back(moduleSub(n));
            if (random.Chance(40)) called.push_back(moduleFunction(n));
        }
        std::vector<std::string> lines = {
            "' " + ModuleName(m) + ": module " + std::to_string(m) + " of the generated program",
            "'$INCLUDE: 'COMMON.BI'",
            "REM $INCLUDE: '" + GroupName(g) + "'",
        };
        const int fixed = 12;
        const int body = std::max(0, perModule - fixed - static_cast<int>(lines.size()));
        // Half the body is main code and the rest is split between the SUB and the FUNCTION, which
        // takes the odd line: a body of 1985 gives 992, 496 and 497.
        const int mainPart = body / 2;
        auto addBody = [&](int count) {
            for (int i = 0; i < count; ++i) {
                // The test for above 0 comes first because Below cannot take 0. With long lines
                // turned off no number is drawn here, so the rest of the text changes as well.
                if (shape.LongLineEvery > 0 && random.Below(shape.LongLineEvery) == 0) {
                    lines.push_back(LongLine(random));
                    continue;
                }
                std::string line = CodeLine(random, called);
                // The whole line is folded, procedure names included, so these calls are matched
                // only by a search that ignores case.
                if (random.Chance(3)) {  // an old habit: lower-case source
                    std::transform(line.begin(), line.end(), line.begin(), [](char c) {
                        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
                    });
                }
                lines.push_back(std::move(line));
            }
        };
        if (!defines) {  // main-module code only: its share of the fixed lines goes to the body
            // For 2000 lines a module, body is 1985 and this adds 1994, which with the three lines
            // above and the three below makes 2000.
            addBody(body + fixed - 3);
            lines.push_back("END");
            lines.push_back("100 RETURN");
            lines.push_back("' end of module");
            store(m, lines);
            continue;
        }
        addBody(mainPart);
        lines.push_back("END");
        lines.push_back("100 RETURN");
        // With no DECLARE before it, this line is what makes the recognition set the procedure's
        // State, marking it as defined.
        lines.push_back("SUB " + moduleSub(m) + " (A%, B%) STATIC");
        addBody((body - mainPart) / 2);
        // EXIT SUB here and END SUB below end their lines. The keyword searched for is SUB with a
        // blank after it, so neither counts as a hit.
        lines.push_back("  IF A% = 0 THEN EXIT SUB");
        lines.push_back("END SUB");
        lines.push_back("");
        lines.push_back("FUNCTION " + moduleFunction(m) + " (N%)");
        addBody(body - mainPart - (body - mainPart) / 2);
        lines.push_back("  " + moduleFunction(m) + " = N% * 2");
        // Once the comment is cut, only blanks follow FUNCTION, the case that KeywordPass skips
        // without taking a name.
        lines.push_back("END FUNCTION   ' " + std::to_string(m));
        lines.push_back("' end of module");
        store(m, lines);
    }
    return files;
}

std::vector<GeneratedFile> GenerateSharedPrefixProgram(const ProgramShape& shape) {
    // 159 and 141 add up to the 300 procedures a run can hold, so raising one means lowering the
    // other.
    constexpr int kNever = 159;
    constexpr int kCalled = 141;
    const int modules = std::max(1, shape.Modules);
    auto numbered = [](const char* stem, int n) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%03d", stem, n);
        return std::string(name);
    };
    std::vector<GeneratedFile> files;
    Random random(shape.Seed);

    std::vector<std::string> makLines;
    for (int m = 1; m <= modules; ++m) makLines.push_back(ModuleName(m));
    files.push_back({"PROG.MAK", Join(makLines, "\r\n")});

    // At least 169 lines, which leaves 8 for calls after the heading, the 159 declarations and
    // END. With 2000 lines a module, 1839 are calls.
    const int perModule = std::max(kNever + 10, shape.Lines / modules);
    for (int m = 1; m <= modules; ++m) {
        std::vector<std::string> lines = {"' " + ModuleName(m) + ": names that share a prefix"};
        for (int n = 0; n < kNever; ++n)
            lines.push_back("DECLARE SUB " + numbered("PROCNEVER", n) + " (A%, B%)");
        const int body = perModule - kNever - 2;
        for (int i = 0; i < body; ++i) {
            // The PROC names are neither declared nor defined in this program; a CALL is the first
            // the scan sees of them.
            std::string line = Indent(random) + "CALL " + numbered("PROC", random.Below(kCalled)) +
                               "(" + Variable(random) + ", " + Number(random) + ")";
            if (random.Chance(20)) line += "   ' " + Phrase(random, 3);
            lines.push_back(std::move(line));
        }
        lines.push_back("END");
        files.push_back({ModuleName(m), Join(lines, "\r\n")});
    }
    return files;
}

}  // namespace tess::bench
