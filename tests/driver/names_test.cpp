// The five name fields: command tail, response file, prompts, defaults, checks and the
// library search, observed through the fake screen with the files on its memory disk.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/hints.h"
#include "common/memory_files.h"
#include "driver/names.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace tess {
namespace {

// The fake, also telling which names the library search looked up and where the cursor
// stood when each answer was read.
class NamesFake : public FakePlatform {
public:
    // Names in the order they were asked for, hits and misses alike, so a test can check both the
    // order of the places searched and where the search stopped.
    std::vector<std::string> Searches;
    // An exact, case-sensitive match on the whole name with its directory. While it is set, files
    // on the memory disk have no say in the search.
    std::optional<std::set<std::string>> Present;  // answers the search instead of the files
    std::vector<int> AnswerColumns;

    bool FindFirst(std::string_view dosName) override {
        Searches.emplace_back(dosName);
        if (Present) return Present->count(std::string(dosName)) > 0;
        return FakePlatform::FindFirst(dosName);
    }
    std::string ReadLine() override {
        // The column is taken before the base class reads, because reading echoes the answer and
        // its line end and so moves the cursor off the end of the prompt.
        AnswerColumns.push_back(CursorColumn());
        return FakePlatform::ReadLine();
    }
};

// What GetNames left: the five fields joined with "|" when it returned, "exit 0" for the
// silent end, "exit 1: " and Terminate's screen text for a fatal one.
std::string Gather(FakePlatform& fake) {
    NameFields names;
    // The last status write is taken as the message, since Terminate's text goes there and not to
    // Output(). A silent end wrote no status, which leaves the bare "exit 0".
    const auto ended = [&](int exitCode) {
        std::string result = "exit " + std::to_string(exitCode);
        if (!fake.StatusWrites().empty()) result += ": " + fake.StatusWrites().back().Text;
        return result;
    };
    try {
        // A false return is the silent end; a fatal end arrives as a RunEnd instead. A HostFailure
        // is not caught here and would leave Gather, so the response-file test calls GetNames
        // itself.
        if (!GetNames(names)) return ended(kExitCreated);
    } catch (const RunEnd& end) {
        return ended(end.ExitCode);
    }
    return names.MainModule + "|" + names.OutputLibrary + "|" + names.ListFile + "|" +
           names.InputLibraries + "|" + names.SupportLibrary;
}

// The helper is static and takes the fake as an argument because the tests build their own fakes,
// some of them several in one body; nothing is shared through the fixture.
class NamesTest : public ::testing::Test {
protected:
    // The fake's disk with the libraries of the defaults in the current directory.
    static FakeDisk& WithLibraries(FakePlatform& fake) {
        FakeDisk& disk = fake.UseMemoryDisk();
        // Empty files are enough, as the names only have to be found. ZED7.LIB is the default when
        // the input libraries are not given or are answered with Enter; ZED.LIB is the default
        // when the command line gives that field but leaves it empty.
        for (const char* library : {"ZED7.LIB", "ZED.LIB", "QBXQLB.LIB"}) disk.AddFile(library, "");
        return disk;
    }
};

// The console when the stem is PROG and each of the four prompts is answered with Enter. The last
// line end is the empty line that follows the prompts; a run that asks nothing does not print it.
const char kAllFour[] =
    "Output Library Name [PROG.QLB]: \n"
    "List File Name [PROG.LST]: \n"
    "Input Libraries [ZED7.LIB]: \n"
    "BQLB## Library Name [QBXQLB.LIB]: \n"
    "\n";
// The main module stays as typed, without an extension, while the other four fields carry theirs.
const char kProgDefaults[] = "PROG|PROG.QLB|PROG.LST|ZED7.LIB|QBXQLB.LIB";
// The message itself is a status write, so it is missing from the transcript and is checked
// through the result instead.
const char kTerminate[] = "\a\n\n";  // the bell and the two line ends around the message

// Must match what Gather builds for a fatal end, including the two blanks before "Program". The
// caller's message brings its own "!".
std::string Stopped(const std::string& message) {
    return "exit 1: " + message + "  Program terminated.";
}

// One run of GetNames on a fresh fake. A prompt that finds no queued answer behaves as if Enter
// was pressed, so an empty Answers list can still go with a transcript full of prompts.
struct NameCase {
    const char* What;
    std::string Tail;
    std::vector<std::string> Answers;
    // Added to the three libraries of WithLibraries, so a case lists only what it needs beyond
    // them.
    std::vector<std::pair<std::string, std::string>> Files;  // name, bytes
    std::string Transcript;  // the console: prompts, echoed answers, line ends, bell
    std::string Result;      // as Gather gives it
};

// The cases fix the order of the checks, which decides the message when several fields are wrong:
// output library, list file and support library names first, then each input library checked and
// searched in turn, then the search for the support library. In "PROG,,,ZED NONE [B],NOSUCH;" ZED
// is found and NONE stops the run, so the bad [B] is never reported, and NOSUCH appears only in
// the hint.
TEST_F(NamesTest, FieldsPromptsAndMessages) {
    // A field left empty differs from one not given. "MAIN,,,," has four fields, because the last
    // ',' opens none: the three empty ones take defaults, ZED.LIB among them, and only the support
    // library is asked for. A ';' ends the text only when there is no ',': "PROG;X" is PROG, but
    // "A;B,C" has the fields "A;B" and "C", so the default list file becomes A;B.LST and is
    // refused.
    const NameCase cases[] = {
        {"a ';' takes every default and asks nothing", "PROG;", {}, {}, "", kProgDefaults},
        {"no ';': the four missing fields are asked, then an empty line",
         "prog",
         {},
         {},
         kAllFour,
         kProgDefaults},
        {"an empty tail asks for the main module; Enter ends the run silently",
         "",
         {},
         {},
         "Main Module Name [.BAS]: \n",
         "exit 0"},
        {"a tail of blanks is empty", "   ", {}, {}, "Main Module Name [.BAS]: \n", "exit 0"},
        {"'.bas' typed at the first prompt ends the run",
         "",
         {".bas"},
         {},
         "Main Module Name [.BAS]: .bas\n",
         "exit 0"},
        {"a bare ';' at the first prompt ends the run",
         "",
         {" ; "},
         {},
         "Main Module Name [.BAS]:  ; \n",
         "exit 0"},
        {"the first answer sets the stem of the defaults",
         "",
         {"prog"},
         {},
         std::string("Main Module Name [.BAS]: prog\n") + kAllFour,
         kProgDefaults},
        {"a ';' ending the first answer asks nothing more",
         "",
         {"prog;"},
         {},
         "Main Module Name [.BAS]: prog;\n\n",
         kProgDefaults},
        {"a ',' at the very end opens no field", "PROG,", {}, {}, kAllFour, kProgDefaults},
        {"an empty second field counts as given",
         "PROG, ",
         {},
         {},
         "List File Name [PROG.LST]: \nInput Libraries [ZED7.LIB]: \n"
         "BQLB## Library Name [QBXQLB.LIB]: \n\n",
         kProgDefaults},
        {"a bare ';' answer takes the default and skips the rest",
         "PROG",
         {";"},
         {},
         "Output Library Name [PROG.QLB]: ;\n\n",
         kProgDefaults},
        {"answers are trimmed, upper-cased, '/' read as '\\'",
         "PROG",
         {" out/lib.qlb ", "", " zed ", "qbxqlb"},
         {},
         "Output Library Name [PROG.QLB]:  out/lib.qlb \nList File Name [PROG.LST]: \n"
         "Input Libraries [ZED7.LIB]:  zed \nBQLB## Library Name [QBXQLB.LIB]: qbxqlb\n\n",
         "PROG|OUT\\LIB.QLB|PROG.LST|ZED|QBXQLB.LIB"},
        {"the blank before an answer's ';' stays",
         "PROG",
         {"A ;"},
         {},
         std::string("Output Library Name [PROG.QLB]: A ;\n\n") + kTerminate,
         Stopped("`A .QLB' is not a valid file name!")},
        {"MAIN,,,, asks only for the support library",
         "MAIN,,,,",
         {},
         {},
         "BQLB## Library Name [QBXQLB.LIB]: \n\n",
         "MAIN|MAIN.QLB|MAIN.LST|ZED.LIB|QBXQLB.LIB"},
        {"A;B,C keeps the ';' in the first field and asks nothing",
         "A;B,C",
         {},
         {},
         kTerminate,
         Stopped("`A;B.LST' is not a valid file name!")},
        {"with no ',' the ';' ends the field and the splitting",
         "PROG;X",
         {},
         {},
         "",
         kProgDefaults},
        {"fields are trimmed and upper-cased; past the fifth ignored",
         " a , b,c , zed,qbxqlb ,f",
         {},
         {},
         "\n",
         "A|B.QLB|C.LST|ZED|QBXQLB.LIB"},
        {"the defaults come from the base name of the stem",
         "C:\\SRC\\PROG.BAS;",
         {},
         {},
         "",
         "C:\\SRC\\PROG.BAS|PROG.QLB|PROG.LST|ZED7.LIB|QBXQLB.LIB"},
        {"'/' on the command line is read as '\\'",
         "src/prog.bas;",
         {},
         {},
         "",
         "SRC\\PROG.BAS|PROG.QLB|PROG.LST|ZED7.LIB|QBXQLB.LIB"},
        // "." and ".." are directories and a dot in a directory is no extension: only the
        // last element's counts, for the defaults and for the extensions put on.
        {"..\\PROG.BAS gives the defaults of PROG",
         "..\\PROG.BAS;",
         {},
         {},
         "",
         "..\\PROG.BAS|PROG.QLB|PROG.LST|ZED7.LIB|QBXQLB.LIB"},
        {"./CLOCK gives the defaults of CLOCK",
         "./clock;",
         {},
         {},
         "",
         ".\\CLOCK|CLOCK.QLB|CLOCK.LST|ZED7.LIB|QBXQLB.LIB"},
        {"a dot in a directory of the main module",
         "v1.2/clock;",
         {},
         {},
         "",
         "V1.2\\CLOCK|CLOCK.QLB|CLOCK.LST|ZED7.LIB|QBXQLB.LIB"},
        {"the list file's default after a relative library",
         "../p11/CLOCK.BAS,X.QLB;",
         {},
         {},
         "",
         "..\\P11\\CLOCK.BAS|X.QLB|CLOCK.LST|ZED7.LIB|QBXQLB.LIB"},
        {"extensions go on names in directories with dots",
         "PROG,../V1.2/OUT,./LIST,,V1.2/QBXQLB;",
         {},
         {{"V1.2\\QBXQLB.LIB", ""}},
         "",
         "PROG|..\\V1.2\\OUT.QLB|.\\LIST.LST|ZED.LIB|V1.2\\QBXQLB.LIB"},
        {"a names list is also the default list file",
         "X.LST;",
         {},
         {},
         "",
         "X.LST|X.QLB|X.LST|ZED7.LIB|QBXQLB.LIB"},
        {"input libraries keep their blanks",
         "PROG,,,ZED  ZED7;",
         {},
         {},
         "",
         "PROG|PROG.QLB|PROG.LST|ZED  ZED7|QBXQLB.LIB"},
        {"response file: '+' becomes a blank; its ';' does not stop the prompts",
         "@RESP",
         {},
         {{"RESP", "PROG,PROG.QLB,,\r\nLIB1+\r\nLIB2;\r\n"}, {"LIB1.LIB", ""}, {"LIB2.LIB", ""}},
         "BQLB## Library Name [QBXQLB.LIB]: \n\n",
         "PROG|PROG.QLB|PROG.LST|LIB1 LIB2|QBXQLB.LIB"},
        {"response-file lines join with nothing between; '/' read as '\\'",
         "x @resp y",
         {},
         {{"RESP", "src/PROG\n\n.bas;\n"}},
         kAllFour,
         "SRC\\PROG.BAS|PROG.QLB|PROG.LST|ZED7.LIB|QBXQLB.LIB"},
        {"the empty first field", ",X", {}, {}, kTerminate, Stopped("No Source File Name!")},
        {"a lone ';'", ";", {}, {}, kTerminate, Stopped("No Source File Name!")},
        {"an empty response file",
         "@EMPTY",
         {},
         {{"EMPTY", ""}},
         kTerminate,
         Stopped("No Source File Name!")},
        {"bad output library, checked first",
         "PROG,X>Y,A+B,,S*;",
         {},
         {},
         kTerminate,
         Stopped("`X>Y.QLB' is not a valid file name!")},
        {"bad list file",
         "PROG,,A+B,,S*;",
         {},
         {},
         kTerminate,
         Stopped("`A+B.LST' is not a valid file name!")},
        {"bad support library, before the input libraries",
         "PROG,,,[A] NONE,S*;",
         {},
         {},
         kTerminate,
         Stopped("`S*.LIB' is not a valid file name!")},
        {"input libraries: validity and search, one name after the other",
         "PROG,,,ZED [B] NONE;",
         {},
         {},
         kTerminate,
         Stopped("`[B].LIB' is not a valid file name!")},
        {"input library not found, before the support search",
         "PROG,,,ZED NONE [B],NOSUCH;",
         {},
         {},
         std::string(kTerminate) + "NOSUCH.LIB is not found either. " + test::kLibraryNotFoundHint,
         Stopped("NONE.LIB not found!")},
        // One run names every library that is missing, not one per run; a name found, met
        // twice, or refused by the name check (left for its own message) is not listed.
        {"the other missing libraries are named after the first",
         "ANSITERM,,,COMMQB4.LIB QB.LIB,BQLB45.LIB;",
         {},
         {{"COMMQB4.LIB", ""}},
         std::string(kTerminate) + "BQLB45.LIB is not found either. " + test::kLibraryNotFoundHint,
         Stopped("QB.LIB not found!")},
        {"each missing library once, in the order given",
         "PROG,,,ZED7  A B ZED7 A [X] C.X,NOSUCH;",
         {},
         {},
         std::string(kTerminate) + "B.LIB, C.X and NOSUCH.LIB are not found either. " +
             test::kLibraryNotFoundHint,
         Stopped("A.LIB not found!")},
        {"support library not found",
         "PROG,,,,NOSUCH.X;",
         {},
         {},
         std::string(kTerminate) + test::kLibraryNotFoundHint,
         Stopped("NOSUCH.X not found!")},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A new fake for each case, so that screen text, status writes, unread answers and files
        // of one case cannot reach the next.
        FakePlatform fake;
        // GetNames takes no platform argument, so the scope has to be in place before Gather calls
        // it.
        FakeHostScope scope(fake);
        FakeDisk& disk = WithLibraries(fake);
        fake.SetCommandTail(c.Tail);
        for (const std::string& answer : c.Answers) fake.QueueAnswer(answer);
        for (const auto& [name, bytes] : c.Files) {
            // The directory goes on the disk before its file: "V1.2\QBXQLB.LIB" adds V1.2 first,
            // while "RESP" has no '\' and goes straight into the current directory.
            const std::size_t directory = name.rfind('\\');
            if (directory != std::string::npos) disk.AddDirectory(name.substr(0, directory));
            disk.AddFile(name, bytes);
        }

        // Gather must come first, since it is the call that runs GetNames; the two checks after it
        // look at what that run left behind.
        EXPECT_EQ(Gather(fake), c.Result);
        EXPECT_EQ(fake.Output(), c.Transcript);
        // An answer left over means that a prompt the case counts on was not asked.
        EXPECT_EQ(fake.AnswersWaiting(), 0u);
    }
}

TEST_F(NamesTest, PromptRowsEndInColonBlankWithTheCursorAfterIt) {
    NamesFake fake;
    FakeHostScope scope(fake);
    WithLibraries(fake);
    fake.SetCommandTail("PROG");
    EXPECT_EQ(Gather(fake), kProgDefaults);
    // The untrimmed row shows the blank after the colon: 32 characters of prompt and 48 blanks
    // fill the 80 columns. The other rows are trimmed and lose it.
    EXPECT_EQ(fake.Row(1), std::string("Output Library Name [PROG.QLB]: ") + std::string(48, ' '));
    EXPECT_EQ(fake.RowTrimmed(2), "List File Name [PROG.LST]:");
    EXPECT_EQ(fake.RowTrimmed(3), "Input Libraries [ZED7.LIB]:");
    EXPECT_EQ(fake.RowTrimmed(4), "BQLB## Library Name [QBXQLB.LIB]:");
    // The empty line after the last prompt takes row 5, which leaves the cursor on row 6.
    EXPECT_EQ(fake.RowTrimmed(5), "");
    EXPECT_EQ(fake.CursorRow(), 6);
    // Columns count from 1, so each number is the prompt's length plus one: "List File Name
    // [PROG.LST]: " has 27 characters and the answer starts in column 28.
    EXPECT_EQ(fake.AnswerColumns, (std::vector<int>{33, 28, 29, 35}));
}

TEST_F(NamesTest, LibrarySearchOrderAndTheDirectoryPutInFront) {
    NamesFake fake;
    FakeHostScope scope(fake);
    WithLibraries(fake);
    fake.SetCommandTail("PROG,,,A  B;");
    // Four entries: the blanks around "c:\qb" are dropped, the empty one stands for the root
    // directory, and "C:" is not reached here because the support library is found in D:\LIB.
    fake.SetEnv("LIB", " c:\\qb ;;D:\\LIB;C:");
    // QBXQLB.LIB is on the memory disk, but this set leaves out the bare name, so the search has
    // to go on into the LIB directories.
    fake.Present = std::set<std::string>{"c:\\qb\\A.LIB", "B.LIB", "D:\\LIB\\QBXQLB.LIB"};
    // Only the support library gets the directory it was found in. The input libraries stay as
    // typed, both blanks included, although A.LIB was found in c:\qb.
    EXPECT_EQ(Gather(fake), "PROG|PROG.QLB|PROG.LST|A  B|D:\\LIB\\QBXQLB.LIB");
    // The bare name, meaning the current directory, is tried first, then the entries of LIB in
    // order up to the first hit: A.LIB takes two lookups, B.LIB one and QBXQLB.LIB four.
    EXPECT_EQ(fake.Searches, (std::vector<std::string>{"A.LIB", "c:\\qb\\A.LIB", "B.LIB",
                                                       "QBXQLB.LIB", "c:\\qb\\QBXQLB.LIB",
                                                       "\\QBXQLB.LIB", "D:\\LIB\\QBXQLB.LIB"}));

    // Not found anywhere: every entry is tried, "C:" as the root of its drive.
    NamesFake missing;
    FakeHostScope again(missing);
    WithLibraries(missing);
    // ZED7 is found at once, so the rest of the recorded lookups belong to the support library
    // X.LIB.
    missing.SetCommandTail("PROG,,,ZED7,X.LIB;");
    missing.SetEnv("LIB", "C:\\QB;;C:");
    missing.Present = std::set<std::string>{"ZED7.LIB"};
    EXPECT_EQ(Gather(missing), Stopped("X.LIB not found!"));
    EXPECT_EQ(missing.Searches, (std::vector<std::string>{"ZED7.LIB", "X.LIB", "C:\\QB\\X.LIB",
                                                          "\\X.LIB", "C:\\X.LIB"}));
}

TEST_F(NamesTest, LibrariesFoundInHostDirectoriesOfLib) {
    // Only through LIB: one relative directory, one absolute directory, any case.
    FakePlatform fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = fake.UseMemoryDisk();
    // The default asked for is ZED7.LIB, so this file does not satisfy the search and both
    // libraries have to come from LIB.
    disk.AddFile("ZED.LIB", "");
    test::PutFile(disk, "libs/qbxqlb.lib", "");
    test::PutFile(disk, "/srv/qb/far/Zed7.Lib", "");
    fake.SetCommandTail("PROG;");
    // "nope" does not exist; such an entry is passed over and the search goes on with the next.
    fake.SetEnv("LIB", "nope;libs;/srv/qb/far");
    // The support library's path joins the directory as LIB spells it with the upper-case name
    // that was searched for, not the lower-case name on the disk.
    EXPECT_EQ(Gather(fake), "PROG|PROG.QLB|PROG.LST|ZED7.LIB|libs\\QBXQLB.LIB");
}

// Once the user names the libraries, the hint after a missing one names LIB as typed and
// no longer the settings that are already in use.
TEST_F(NamesTest, HintAfterAMissingLibraryOfTheSettings) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    fake.UseMemoryDisk().AddFile("QB.LIB", "");
    fake.SetCommandTail("PROG;");
    // Both settings replace built-in defaults, and "PROG;" takes every default. If this one were
    // ignored, the run would stop at ZED7.LIB, which is not on the disk, before it came to the
    // support library.
    fake.SetEnv("TESSARON_LIBS", "qb.lib");
    // Written without extension and in lower case, yet the message names BQLB45.LIB: the setting
    // is upper-cased and given its extension like a typed name.
    fake.SetEnv("TESSARON_SUPPORT_LIB", "bqlb45");
    fake.SetEnv("LIB", "/srv/qb45:../lib");
    EXPECT_EQ(Gather(fake), "exit 1: BQLB45.LIB not found!  Program terminated.");
    EXPECT_EQ(fake.Output(),
              "\a\n\nLibraries are looked for in the current directory and in the LIB directories "
              "(LIB is /srv/qb45:../lib). Set LIB to the directory that holds it, or run tessaron "
              "--no-link for the report without LINK.\n");
}

TEST_F(NamesTest, AMissingResponseFileIsAHostFailure) {
    // A name with no file behind it, an '@' with nothing after it, and an '@' followed by a blank:
    // the last two leave no file name to open.
    for (const char* tail : {"@NOFILE", "@", "X @ Y"}) {
        SCOPED_TRACE(tail);
        FakePlatform fake;
        FakeHostScope scope(fake);
        WithLibraries(fake);
        fake.SetCommandTail(tail);
        NameFields names;
        try {
            GetNames(names);
            // Reached whether GetNames returns true or false; without it a run that throws nothing
            // would pass unnoticed.
            ADD_FAILURE() << "GetNames returned";
        } catch (const HostFailure& failure) {
            EXPECT_FALSE(failure.Message.empty());
            // Only the missing file has a fixed text. For the two tails without a name it is
            // enough that some reason is given.
            if (std::string(tail) == "@NOFILE") {
                EXPECT_EQ(failure.Message, "File not found");
            }
        }
        // The failure comes before any prompt and without Terminate's bell and line ends.
        EXPECT_EQ(fake.Output(), "");
    }
}

TEST(UserText, SlashesBecomeBackslashesAndNothingElseChanges) {
    // The case is kept: names are upper-cased in a separate step, not here.
    EXPECT_EQ(UserText("src/sub/prog.bas"), "src\\sub\\prog.bas");
    // A '\' already there is not doubled, and blanks, ';', ',', '@' and '+' pass through, since
    // the splitting into fields and the response file still depend on them.
    EXPECT_EQ(UserText("a\\b c;,@+"), "a\\b c;,@+");
}

}  // namespace
}  // namespace tess
