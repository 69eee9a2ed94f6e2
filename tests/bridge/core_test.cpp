// The bridge's name handling and DOSBox plan, without DOSBox: which words are
// file names, which drive each name is reached through, what is refused, and
// what DOS is told.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include <cstdlib>

#include "dosbox.h"
#include "host.h"
#include "names.h"
#include "omf_scan.h"
#include "run_bridge.h"

namespace fs = std::filesystem;
using namespace linkbridge;
using bridgetest::TempDir;
using bridgetest::WriteFile;

namespace {

// One row holds one rule: an empty extension after the dot passes ("X."), an empty base does not
// (".OBJ"), and a second dot, a blank or a character LINK reads as a separator (+ , ;) refuses the
// name. Length is counted per part, so ABCDEFGHI fails with nine characters although the whole
// name is short.
TEST(IsDosName, AcceptsWhatDosBoxCanOpenAndNothingElse) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"EXTERNAL.OBJ", true},
        {"External.obj", true},
        {"A", true},
        {"X.", true},
        {"LINKERR$.TMP", true},
        {"A%B.OBJ", true},
        {"{}~!.#'&", true},
        {"ABCDEFGHI.OBJ", false},  // base over 8
        {"A.OBJX", false},         // extension over 3
        {"Long-Name.obj", false},
        {"A B.OBJ", false},
        {".OBJ", false},
        {"A.B.C", false},
        {"A+B.OBJ", false},
        {"A,B", false},
        {"A;B", false},
        {"A[1].OBJ", false},
        {"", false},
        {"A\"B.OBJ", false},
        {"\xc3\xa9.OBJ", false},  // UTF-8: DOSBox finds no such file
        {"\xe9.LIB", false},      // a code-page letter as the host spells it: the same
        {"A\x1b.OBJ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDosName(c.name), c.valid) << c.name;
}

// Some literals are split after a hex escape because C++ lets the escape run on through following
// hex digits: "\x9b2J" would be read as \x9b2 and a J. The row with a zero byte passes its length,
// 5, since a plain literal would end at the zero.
TEST(Printable, ShowsEveryTerminalControlAsHex) {
    const struct {
        std::string raw, shown;
    } cases[] = {
        {"plain D:\\X.OBJ", "plain D:\\X.OBJ"},
        {"a\x1b[2Jb", "a<1B>[2Jb"},
        {std::string("nul\0x", 5), "nul<00>x"},
        {"\r\n\t\x7f", "<0D><0A><09><7F>"},
        {"\x9b"
         "2J",
         "<9B>2J"},  // the 8-bit CSI
        {"\xc2\x9b"
         "2J",
         "<C2><9B>2J"},  // the same in UTF-8
        {"\xc2\x85", "<C2><85>"},
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},  // letters and a no-break space stay
        // Whole characters stay whole; a byte that is no part of one is shown.
        {"prix\xe2\x82\xac.obj", "prix\xe2\x82\xac.obj"},
        {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
        {"\xc2", "<C2>"},
        {"caf\xe9.LIB", "caf<E9>.LIB"},            // a code-page letter, not UTF-8
        {"\xe2\x82.obj", "<E2><82>.obj"},          // cut short
        {"\xed\xa0\x80", "<ED><A0><80>"},          // a surrogate
        {"\xc0\x9b", "<C0><9B>"},                  // an overlong CSI
        {"\xe2\x82\xac\x82", "\xe2\x82\xac<82>"},  // a continuation byte too many
    };
    for (const auto& c : cases) EXPECT_EQ(Printable(c.raw), c.shown) << c.raw;
}

// The two answers exclude each other, and both are false for an ordinary name such as NULL or
// COM5. Case and extension do not count: nul.map is still the device NUL, and lpt3.qlb is still a
// device DOS knows and DOSBox lacks.
TEST(IsDosDevice, OnlyTheDevicesDosBoxHasPassAsDevices) {
    const struct {
        const char* name;
        bool device, missing;
    } cases[] = {
        {"NUL", true, false},      {"nul.map", true, false},    {"CON", true, false},
        {"PRN", true, false},      {"AUX", true, false},        {"COM1", true, false},
        {"com2.x", true, false},   {"LPT1", true, false},       {"LPT2", false, true},
        {"lpt3.qlb", false, true}, {"COM3", false, true},       {"COM4.MAP", false, true},
        {"CLOCK$", false, true},   {"clock$.lib", false, true}, {"NULL", false, false},
        {"COM5", false, false},    {"X.OBJ", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDosDevice(c.name), c.device) << c.name;
        EXPECT_EQ(IsMissingDosDevice(c.name), c.missing) << c.name;
    }
}

// Builds one object-module record: the type byte, a two-byte length with the low byte first, the
// body and a checksum. The length counts the checksum too, hence the + 1. The six-byte body
// "\x05X.BAS" gives length 7, stored as 07 00, and a record of ten bytes in all.
std::string OmfRecord(unsigned char type, const std::string& body) {
    std::string record(1, static_cast<char>(type));
    record += static_cast<char>((body.size() + 1) & 0xFF);
    record += static_cast<char>((body.size() + 1) >> 8);
    return record + body + '\0';  // the checksum, which LINK allows to be 0
}

TEST(DefaultLibraryNames, ComeFromTheCommentsOfModulesAndLibraries) {
    const std::string theadr = OmfRecord(0x80, "\x05X.BAS");
    const std::string modend = OmfRecord(0x8A, std::string(1, '\0'));
    // A comment record's body is an attribute byte, here 0, then the class byte, then the text.
    auto coment = [](unsigned char cls, const std::string& text) {
        // The braces make a string of exactly these two characters; with parentheses the same two
        // values would be read as a count and a fill character.
        return OmfRecord(0x88, std::string{'\0', static_cast<char>(cls)} + text);
    };
    // Classes 9F and 81 carry library names and class 00 does not, so its text must not turn up in
    // the result. The last name has a length byte in front (6 for "QB.LIB"), which must be
    // dropped, while the others are plain text.
    const std::string object = theadr + coment(0x9F, "BRT45") + coment(0x00, "not a library") +
                               coment(0x81, "OLDLIB.LIB") + coment(0x9F, "\x06QB.LIB") + modend;
    // A library: 32-byte pages, the second module after the first one's padding.
    std::string library = OmfRecord(0xF0, std::string(28, '\0'));
    // The header record is 3 + 28 + 1 = 32 bytes, which is also the page size, so the first module
    // starts at 32. It takes 10 + 5 bytes and ends at 47; the padding to 64 puts the second module
    // on a page boundary, where the reader has to look for it.
    library += theadr + modend;
    library.resize(64, '\0');
    library += theadr + coment(0x9F, "SECOND") + modend;
    library.resize(96, '\0');
    // F1 ends the library's modules. A well-formed comment follows it so that a reader running on
    // past the end would report AFTEREND and fail the row.
    library += OmfRecord(0xF1, "") + coment(0x9F, "AFTEREND");
    // The row cut short keeps six bytes of the first comment record, which ends it after the B of
    // BRT45; a partial name must not be reported. The bytes that are not OMF begin with a comment
    // record and no module header before it, so its text does not count either.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
    } cases[] = {
        {"object", object, {"BRT45", "OLDLIB.LIB", "QB.LIB"}},
        {"library", library, {"SECOND"}},
        {"two objects",
         object + theadr + coment(0x9F, "MORE") + modend,
         {"BRT45", "OLDLIB.LIB", "QB.LIB", "MORE"}},
        {"cut short", object.substr(0, theadr.size() + 6), {}},
        {"not OMF",
         "\x88\x07\x00\x00\x9f"
         "ABCDE",
         {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DefaultLibraryNames(c.bytes), c.names) << c.what;
}

TEST(HomeDirs, TmpdirLiftsTheRuleForNoHome) {
    // Only /tmp and /var/tmp may be a HOME that is mounted; a TMPDIR naming a
    // home (or /root) leaves it a home.
    TempDir tmp;
    // HomeDirs is compared by exact path below, so the expected side is resolved as well; a
    // temporary directory reached through a link would otherwise not match.
    const fs::path home = fs::canonical(tmp.path());
    const char* old_home = std::getenv("HOME");
    const char* old_tmpdir = std::getenv("TMPDIR");
    // The values are copied before the loop because setenv may invalidate what getenv returned.
    // After that the old pointers only tell whether the variable was set at all.
    const std::string saved_home = old_home ? old_home : "",
                      saved_tmpdir = old_tmpdir ? old_tmpdir : "";
    const struct {
        std::string home, tmpdir;
        std::vector<fs::path> in, out;
    } cases[] = {
        {home.string(), home.string(), {home}, {}},
        {home.string(), "/root", {home}, {}},
        {"/tmp", "/tmp", {}, {fs::canonical("/tmp")}},
        {"/var/tmp", home.string(), {}, {fs::canonical("/var/tmp")}},
    };
    // Both variables are set anew for each row and HomeDirs is called after that, so a row does
    // not depend on the one before it.
    for (const auto& c : cases) {
        ::setenv("HOME", c.home.c_str(), 1);
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        std::vector<fs::path> homes = HomeDirs();
        auto has = [&homes](const fs::path& dir) {
            return std::find(homes.begin(), homes.end(), dir) != homes.end();
        };
        for (const fs::path& dir : c.in) EXPECT_TRUE(has(dir)) << c.home << " " << c.tmpdir;
        for (const fs::path& dir : c.out) EXPECT_FALSE(has(dir)) << c.home << " " << c.tmpdir;
        // Machines without /root skip this check. Where it exists it must be listed in each row,
        // also in the one where TMPDIR names it.
        if (fs::is_directory("/root")) {
            EXPECT_TRUE(has(fs::canonical("/root")));
        }
    }
    // A variable that was not set is removed again and not left as an empty string, since other
    // tests in the same process could see the difference. The checks above are EXPECTs, which do
    // not leave the function, so a failed row still gets here.
    if (old_home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
    if (old_tmpdir)
        ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// A tree with the current directory, a library directory, a mapped drive D:
// (with a subdirectory), LINK.EXE's directory, a home directory and a scratch
// directory.
class RewriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names mix upper and lower case on purpose: the tests ask for them in other
        // spellings, such as qbxqlb.lib or EXTERNAL.OBJ, and the rewriter has to find the host's
        // entry without regard to case.
        for (const char* file : {"work/External.obj", "work/sub/S.OBJ", "work/Long-Name.obj",
                                 "lib/QBXQLB.LIB", "d/ROOT.LIB", "d/Lib/QB.LIB", "dos/STANDIN.COM",
                                 "home/X.OBJ", "home/proj/P.OBJ", "lib/long-target.lib"})
            WriteFile(root / file, "");
        // None of the files above lies in the scratch directory, so it has to be made by itself.
        fs::create_directories(scratch);
    }
    Places Where() const {
        // The order is that of Places: current directory, mapped drives, LINK.EXE's directory,
        // scratch directory, the root above it, and the homes. Giving the home explicitly keeps
        // these tests independent of the HOME of whoever runs them.
        return {work, {{'D', root / "d"}}, root / "dos", scratch, scratch_root, {root / "home"}};
    }
    // Letters: D: mapped, then C: current directory, E: LINK.EXE, F: scratch, G: on.
    ArgRewriter Make() const { return ArgRewriter(Where(), Deadline{}); }
    std::string Host(const char* rest) const { return (root / rest).string(); }
    // A host path as Tessaron writes it: DOS form, upper case, rooted at the host's root.
    std::string Dos(const char* rest) const {
        // The whole path is put in upper case, the temporary directory's own name included, so
        // each component has to be matched without case and not just the last one.
        std::string text = ToUpper((root / rest).string());
        for (char& c : text)
            if (c == '/') c = '\\';
        return text;
    }
    // Turns a refusal into its message and an accepted word into "(taken)", so that a table can
    // compare one string either way. Exceptions other than BridgeError pass through and fail the
    // test.
    std::string Refusal(ArgRewriter& rewriter, const std::string& word) const {
        try {
            rewriter.RewriteWord(word);
        } catch (const BridgeError& e) {
            return e.what();
        }
        return "(taken)";
    }

    // Members are initialised in the order they are declared, and each path here is built from an
    // earlier one: tmp, then root, then work and scratch_root, then scratch. Moving tmp or root
    // further down would read a member not yet constructed.
    TempDir tmp;
    const fs::path root = tmp.path();
    const fs::path work = root / "work", scratch_root = root / "scr",
                   scratch = scratch_root / "dos";
};

TEST_F(RewriterTest, NamesInTheCurrentDirectoryAndOptionsStayAsGiven) {
    // These words must come back unchanged for different reasons: "seg:512" has a colon but no
    // drive letter, PROG.QLB does not exist yet, NUL.MAP is a device, and QBXQLB.LIB lies in lib
    // but is a bare name, which LINK looks up along LIB itself.
    for (std::string word : {"/q/noe/seg:512", "External.obj,PROG.QLB,nul,ZED7.LIB", "QBXQLB.LIB;",
                             "X.OBJ/noe", "NUL.MAP", "/XRC:3"}) {
        ArgRewriter rewriter = Make();
        EXPECT_EQ(rewriter.RewriteWord(word), word);
    }
}

TEST_F(RewriterTest, NamesElsewhereAreReachedThroughADriveOfTheirOwn) {
    // One link leads to another directory and one to a neighbour in the same directory. The second
    // must still come back with its drive, C:\EXTERNAL.OBJ, because the name to be opened is no
    // longer the name that was given.
    fs::create_symlink(root / "lib" / "QBXQLB.LIB", work / "LINKED.LIB");
    fs::create_symlink("External.obj", work / "SAME.OBJ");
    // A rewritten name is a drive's root and a file name, with no directories in between. C: to F:
    // are taken from the start, so the first new directory gets G:. In the last row A.OBJ and
    // B.OBJ share lib and therefore G:, while D:\Lib is another directory and gets H:.
    const struct {
        std::string word, dos;
    } cases[] = {
        {Host("lib/QBXQLB.LIB;"), "G:\\QBXQLB.LIB;"},           // host path
        {Host("lib/NEW.QLB"), "G:\\NEW.QLB"},                   // output, not there yet
        {Host("lib") + "\\QBXQLB.LIB", "G:\\QBXQLB.LIB"},       // as found through LIB
        {"..\\lib\\qbxqlb.lib+X.LIB", "G:\\QBXQLB.LIB+X.LIB"},  // DOS relative
        {"../lib/QBXQLB.LIB", "G:\\QBXQLB.LIB"},                // host relative
        {Dos("lib") + "\\QBXQLB.LIB", "G:\\QBXQLB.LIB"},        // DOS rooted, any case
        {"D:\\LIB\\QB.LIB", "G:\\QB.LIB"},                      // below a mapped drive
        {"d:\\root.lib", "D:\\ROOT.LIB"},                       // a mapped drive's root
        {"D:\\..\\..\\ROOT.LIB", "D:\\ROOT.LIB"},               // ".." stops there, as on DOS
        {"D:\\LIB\\..\\LIB\\..\\ROOT.LIB", "D:\\ROOT.LIB"},
        {"SUB\\S.OBJ", "G:\\S.OBJ"},                       // a subdirectory
        {Dos("work") + "\\EXTERNAL.OBJ", "EXTERNAL.OBJ"},  // back in the current one
        {Host("dos/STANDIN.COM"), "E:\\STANDIN.COM"},      // LINK.EXE's drive
        {Host("home/proj/P.OBJ"), "G:\\P.OBJ"},            // below a home is fine
        {"LINKED.LIB", "G:\\QBXQLB.LIB"},                  // a link: where it leads
        {"SAME.OBJ", "C:\\EXTERNAL.OBJ"},
        {Host("lib/A.OBJ") + "," + Host("lib/B.OBJ") + "," + "D:\\Lib\\C.LIB",
         "G:\\A.OBJ,G:\\B.OBJ,H:\\C.LIB"},  // one drive per directory
    };
    for (const auto& c : cases) {
        // Letters are handed out as directories are met, so a rewriter shared between rows would
        // go on to H: and I: where the table expects G:.
        ArgRewriter rewriter = Make();
        EXPECT_EQ(rewriter.RewriteWord(c.word), c.dos) << c.word;
    }
}

TEST_F(RewriterTest, NamesDosCannotReachOrTheBridgeWillNotMountAreRefusedWithTheReason) {
    // The expected messages are spelled out in full because they are what the user reads; a change
    // of wording in the bridge has to be made here too.
    const std::string rule =
        "is not a DOS 8.3 file name (up to 8 characters, a dot, up to 3 more); rename the file, "
        "DOSBox would show it under a ~1 alias";
    const std::string no_drive =
        ", which the bridge does not mount as a DOS drive; keep LINK's files in a directory of "
        "their own";
    // The links test that the target decides: SHORT.LIB is a valid 8.3 name but leads to
    // long-target.lib, and HOMELINK.OBJ lies in the current directory but leads into a home.
    fs::create_symlink(root / "nowhere" / "X.QLB", work / "DANGLING.QLB");
    fs::create_symlink(root / "lib" / "long-target.lib", work / "SHORT.LIB");
    fs::create_symlink(root / "home" / "X.OBJ", work / "HOMELINK.OBJ");
    // The file really exists, so the refusal below can only come from where it lies.
    WriteFile(scratch / "BRIDGE1.RSP", "");
    // The row with ten ".." relies on the test tree lying no deeper than that; steps beyond the
    // top stay at /. "sub\.." is refused as a directory as well, since it resolves to the current
    // directory itself.
    const struct {
        std::string word, message;
    } cases[] = {
        {"Long-Name.obj", "\"Long-Name.obj\" " + rule},
        {Host("lib/TooLongName.lib"),
         Host("lib/TooLongName.lib") + ": \"TooLongName.lib\" " + rule},
        {"\xc3\xa9.OBJ", "\"\xc3\xa9.OBJ\" " + rule},
        {"X.OBJ,Q:\\X.OBJ",
         "Q:\\X.OBJ: drive Q: is not mapped; set TESSARON_DRIVE_Q to its host "
         "directory"},
        {"..\\nosuch\\X.OBJ", "..\\nosuch\\X.OBJ: directory not found"},
        // Above the mapped drive's root, where DOS cannot go, though the host has a "work".
        {"D:\\..\\WORK\\EXTERNAL.OBJ", "D:\\..\\WORK\\EXTERNAL.OBJ: directory not found"},
        {"sub\\", "sub\\: a directory where LINK wants a file name"},
        {"sub", "sub: a directory where LINK wants a file name"},
        {"sub\\..", "sub\\..: a directory where LINK wants a file name"},
        {Host("lib"), Host("lib") + ": a directory where LINK wants a file name"},
        {"/dev/null", "/dev/null: not a regular file"},
        {"\\X.OBJ", "\\X.OBJ: / is the host's root directory" + no_drive},
        {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\X.OBJ",
         "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\X.OBJ: / is the host's root directory" +
             no_drive},
        {Host("home/X.OBJ"),
         Host("home/X.OBJ") + ": " + Host("home") + " is a home directory" + no_drive},
        {"HOMELINK.OBJ", "HOMELINK.OBJ: " + Host("home") + " is a home directory" + no_drive},
        {(scratch / "BRIDGE1.RSP").string(),
         (scratch / "BRIDGE1.RSP").string() + ": " + scratch.string() +
             " is in the bridge's scratch directory" + no_drive},
        {"DANGLING.QLB", "DANGLING.QLB: a symbolic link to nothing; give LINK the file itself"},
        {"SHORT.LIB", "SHORT.LIB: \"long-target.lib\" " + rule},
        {"..\\lib\\CON.LIB",
         "..\\lib\\CON.LIB: DOS would take \"CON.LIB\" for one of its "
         "devices; rename the file"},
        {"@NONE.RSP", "response file NONE.RSP not found"},
        {"X.OBJ,@", "\"@\" without a response file name"},
    };
    for (const auto& c : cases) {
        ArgRewriter rewriter = Make();
        EXPECT_EQ(Refusal(rewriter, c.word), c.message) << c.word;
    }
}

TEST_F(RewriterTest, NamesThatDifferOnlyInCaseMustMatchOneAsWritten) {
    // The pairs need a file system that tells case apart; on one that does not, the second write
    // would land in the first file. One.Lib has no partner, so a differently spelled "one.lib" is
    // still clear.
    for (const char* file :
         {"work/pair.obj", "work/PAIR.OBJ", "work/Dir/X.OBJ", "work/DIR/X.OBJ", "work/One.Lib"})
        WriteFile(root / file, "");
    const std::string several = " that differ only in case (";
    // The candidates in a message are in byte order, with capitals first: PAIR.OBJ before
    // pair.obj, DIR before Dir. Each file of a pair may be named alone; naming both in one word
    // fails, because DOS would see C:\PAIR.OBJ twice.
    const struct {
        std::string word, result;  // result: the DOS text, or the refusal
    } cases[] = {
        {"pair.obj", "pair.obj"},
        {"PAIR.OBJ", "PAIR.OBJ"},
        {"one.lib", "one.lib"},  // one entry without case: that one
        {"Pair.obj", "\"Pair.obj\" matches several entries in " + work.string() + several +
                         "PAIR.OBJ, pair.obj) and none as written; give the name as the one "
                         "meant is written"},
        // Both as written: two files that DOS would see under one name.
        {"pair.obj+PAIR.OBJ", (work / "pair.obj").string() + " and " +
                                  (work / "PAIR.OBJ").string() +
                                  " would both be C:\\PAIR.OBJ for DOS, which does not tell "
                                  "case apart; name only one of them"},
        {"Dir\\X.OBJ", "G:\\X.OBJ"},
        // In a directory's name too.
        {"dir\\X.OBJ", "\"dir\" matches several entries in " + work.string() + several +
                           "DIR, Dir) and none as written; give the name as the one meant is "
                           "written"},
    };
    for (const auto& c : cases) {
        ArgRewriter rewriter = Make();
        // The rewritten word and the refusal go into the same string, so a row fails whether the
        // rewriter accepts what it should refuse or the other way round.
        std::string got;
        try {
            got = rewriter.RewriteWord(c.word);
        } catch (const BridgeError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.result) << c.word;
    }
}

TEST_F(RewriterTest, ExactlyTheFilesLinkIsToReadAreStaged) {
    // Named files (existing outputs too), the extensions LINK adds, what a bare
    // name finds along LIB, and the default library an object names.
    std::string object = OmfRecord(0x80, "\x05X.BAS") +
                         OmfRecord(0x88, std::string("\x00\x9f", 2) + "qbxqlb") +
                         OmfRecord(0x8A, std::string(1, '\0'));
    // Main.obj asks for "qbxqlb" in lower case and without an extension, so staging has to read
    // the object, add .LIB and match it without case.
    WriteFile(work / "Main.obj", object);
    WriteFile(work / "OLD.QLB", "old");
    WriteFile(work / "Y.OBJ", "");
    // Nothing names this file. It must be absent from the list below, which shows that the
    // directory is not staged as a whole.
    WriteFile(work / "UNNAMED.OBJ", "");
    WriteFile(root / "lib" / "EXTRA.LIB", "");
    ArgRewriter rewriter = Make();
    EXPECT_EQ(rewriter.RewriteWord("Main.obj+Y,OLD.QLB,nul,EXTRA+" + Host("lib/QBXQLB.LIB") + ";"),
              "Main.obj+Y,OLD.QLB,nul,EXTRA+G:\\QBXQLB.LIB;");
    // The directory already has G: from the library named in the word above, and the LIB list
    // reuses that letter. The list is given before StageLibraries because EXTRA can only be found
    // through it.
    EXPECT_EQ(rewriter.DosLibList(Host("lib")), "G:\\");
    // This step needs the names and the LIB directories collected above. It adds EXTRA.LIB, which
    // is why that entry comes last. QBXQLB.LIB was named on the command line and is wanted by
    // Main.obj too, yet is listed once.
    rewriter.StageLibraries();
    std::vector<std::string> staged;
    for (const ArgRewriter::Staged& f : rewriter.StagedFiles())
        staged.push_back(std::string{f.Letter, ':'} + f.DosLeaf +
                         (f.Named ? " named " : " found ") + fs::relative(f.Host, root).string());
    EXPECT_EQ(staged, (std::vector<std::string>{
                          "C:MAIN.OBJ named work/Main.obj",
                          "C:Y.OBJ found work/Y.OBJ",
                          "C:OLD.QLB named work/OLD.QLB",
                          "G:QBXQLB.LIB named lib/QBXQLB.LIB",
                          "G:EXTRA.LIB found lib/EXTRA.LIB",
                      }));
    // What LINK may make: names of the command's base names, where a name reached.
    const struct {
        char letter;
        const char* leaf;
        bool may;
    } outputs[] = {{'C', "MAIN.QLB", true},   {'C', "OLD.MAP", true},    {'C', "QBXQLB.MAP", true},
                   {'C', "PWNED.TXT", false}, {'G', "QBXQLB.BAK", true}, {'G', "MAIN.QLB", false},
                   {'E', "OLD.QLB", false},   {'F', "OLD.QLB", false}};
    // Both the base name and the drive count. The base QBXQLB passes on C: and on G:, MAIN passes
    // on C: but not on G:, and PWNED, a base no word contained, fails even on C:. LINK.EXE's drive
    // E: and the scratch drive F: refuse OLD although the command named it.
    for (const auto& o : outputs) EXPECT_EQ(rewriter.MayCreate(o.letter, o.leaf), o.may) << o.leaf;
}

TEST_F(RewriterTest, TheCurrentDirectoryAndLinkExeMustBeMountableToo) {
    // Each set of places differs from the usual one in a single directory, so the message shows
    // which check refused it.
    Places in_home = Where();
    in_home.Cwd = root / "home";
    Places link_in_root = Where();
    link_in_root.LinkDir = "/";
    const std::string tail =
        ", which the bridge does not mount as a DOS drive; keep LINK's "
        "files in a directory of their own";
    const struct {
        Places places;
        std::string message;
    } cases[] = {
        {in_home, "the current directory: " + Host("home") + " is a home directory" + tail},
        {link_in_root, "LINK.EXE's directory: / is the host's root directory" + tail},
    };
    for (const auto& c : cases) {
        try {
            // The constructor itself has to throw, before any name is rewritten; the next line is
            // reached only if it accepted the places.
            ArgRewriter rewriter(c.places, Deadline{});
            ADD_FAILURE() << "taken: " << c.message;
        } catch (const BridgeError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST_F(RewriterTest, ResponseFilesAreRewrittenEveryWordAndCopiedUnderTheBridgesNames) {
    // Tessaron's kind of response file, one "@" in it naming another, a name
    // the bridge uses itself, and two response files of the same name.
    const std::string original = "/q External.obj " + Host("lib/A.OBJ") +
                                 ",\r\nOUT.QLB,nul,\r\n\t..\\lib\\QBXQLB.LIB @sub\\k.rsp;\r\n";
    // Holds a tab, line breaks, options and a nested "@" in another case, so the copy shows that
    // the text between the words is kept exactly.
    WriteFile(work / "K.RSP", original);
    // Names in it count from the current directory, as LINK reads them.
    WriteFile(work / "sub" / "K.RSP", "..\\lib\\QBXQLB.LIB\r\n");
    WriteFile(work / "BRIDGE$.OUT", "@K.RSP @SUB\\K.RSP\r\n");
    ArgRewriter rewriter = Make();
    // Numbers are given when a file is begun, not when it is finished: K.RSP becomes BRIDGE1 and
    // the file nested in it BRIDGE2, although the nested one is complete first. The next new file
    // is therefore BRIDGE3.
    EXPECT_EQ(rewriter.RewriteWord("@k.rsp"), "@F:\\BRIDGE1.RSP");
    EXPECT_EQ(rewriter.RewriteWord("X.OBJ,@BRIDGE$.OUT"), "X.OBJ,@F:\\BRIDGE3.RSP");
    // An ASSERT, because the lines below index the list and would read past its end if it were
    // shorter.
    ASSERT_EQ(rewriter.ResponseFiles().size(), 3u);
    EXPECT_EQ(rewriter.ResponseFiles()[0].DosLeaf, "BRIDGE1.RSP");
    EXPECT_EQ(rewriter.ResponseFiles()[0].Text,
              "/q External.obj G:\\A.OBJ,\r\nOUT.QLB,nul,\r\n"
              "\tG:\\QBXQLB.LIB @F:\\BRIDGE2.RSP;\r\n");
    EXPECT_EQ(rewriter.ResponseFiles()[1].DosLeaf, "BRIDGE2.RSP");
    EXPECT_EQ(rewriter.ResponseFiles()[1].Text, "G:\\QBXQLB.LIB\r\n");
    // A file met again is not copied again.
    EXPECT_EQ(rewriter.ResponseFiles()[2].Text, "@F:\\BRIDGE1.RSP @F:\\BRIDGE2.RSP\r\n");
    // The rewritten text goes only into the copy; the user's own file must keep its bytes.
    EXPECT_EQ(bridgetest::ReadFile(work / "K.RSP"), original);
}

TEST_F(RewriterTest, ResponseFilesThatLoopOrGrowWithoutBoundAreRefused) {
    // The two files name each other. The message says "loop.rsp" because that is the spelling in
    // the second file, where the loop closes, which also shows that the comparison ignores case.
    WriteFile(work / "LOOP.RSP", "X.OBJ @LOOP2.RSP");
    WriteFile(work / "LOOP2.RSP", "@loop.rsp");
    WriteFile(work / "BIG.RSP", std::string(kMaxResponseBytes + 1, ' '));
    std::string chain;
    // With the limit of 99 the loop writes C0 to C99, each naming the next, and C100 ends the
    // chain with an object. Following it would take 101 files, so the count has to stop it, not a
    // loop or a file that is not found. The expected messages hold both limits as plain numbers
    // and must change with the constants.
    for (int i = 0; i <= kMaxResponseFiles; ++i) {
        WriteFile(work / ("C" + std::to_string(i) + ".RSP"), "@C" + std::to_string(i + 1) + ".RSP");
    }
    WriteFile(work / ("C" + std::to_string(kMaxResponseFiles + 1) + ".RSP"), "X.OBJ");
    const struct {
        std::string word, message;
    } cases[] = {
        {"@LOOP.RSP", "response file loop.rsp is named again inside itself (through \"@\")"},
        {"@BIG.RSP",
         "response file BIG.RSP brings the response text over 1048576 bytes, more "
         "than the bridge takes"},
        {"@C0.RSP", "more than 99 response files in one command"},
    };
    for (const auto& c : cases) {
        ArgRewriter rewriter = Make();
        EXPECT_EQ(Refusal(rewriter, c.word), c.message) << c.word;
    }
}

TEST_F(RewriterTest, LibBecomesADosDirectoryListAndOnlyUsedDrivesAreMounted) {
    ArgRewriter rewriter = Make();
    // The list mixes what LIB may hold: a host path, an empty entry, a directory that does not
    // exist, a mapped drive after a blank, "." and a DOS path in upper case. The empty and the
    // nonexistent one are dropped, and the other four become G:, D:, C: and H: in the order given.
    std::string lib = Host("lib") + ";;\\NOPE; d:\\;.;" + Dos("d") + "\\LIB";
    EXPECT_EQ(rewriter.DosLibList(lib), "G:\\;D:\\;C:\\;H:\\");
    std::vector<std::pair<char, fs::path>> drives;
    for (const Drive& d : rewriter.Drives()) drives.emplace_back(d.Letter, d.Dir);
    const std::vector<std::pair<char, fs::path>> expected = {
        {'C', work},    {'D', root / "d"},   {'E', root / "dos"},
        {'F', scratch}, {'G', root / "lib"}, {'H', root / "d" / "Lib"}};
    // D: is in the list because a LIB entry used it. E: and F: are there although no entry did,
    // since LINK.EXE and the scratch files need them.
    EXPECT_EQ(drives, expected);
}

TEST_F(RewriterTest, LibIsSplitAtColonsOnlyInTheUnixForm) {
    // Both forms contain colons, so the separator depends on the entry: "/a:/b" is two
    // directories, while the colon in "d:\lib" belongs to the drive. The second row ends in a
    // colon and names a directory that does not exist; neither adds an entry.
    const struct {
        std::string lib, dos;
    } cases[] = {
        {Host("lib") + ":" + Host("d/Lib"), "G:\\;H:\\"},  // /a:/b
        {Host("lib") + ":" + Host("nope") + ":", "G:\\"},
        {"D:\\;" + Host("lib"), "D:\\;G:\\"},  // DOS form: ";" only
        {"d:\\lib", "G:\\"},
        {Host("lib") + ";" + Host("d/Lib"), "G:\\;H:\\"},
    };
    for (const auto& c : cases) {
        ArgRewriter rewriter = Make();
        EXPECT_EQ(rewriter.DosLibList(c.lib), c.dos) << c.lib;
    }
    ArgRewriter rewriter = Make();
    try {
        // A directory that exists but may not be mounted is an error, unlike one that does not
        // exist, which is skipped. In the message the first "/" is the entry as given and the
        // second the directory it leads to.
        rewriter.DosLibList(Host("lib") + ":/");
        ADD_FAILURE() << "LIB with / was taken";
    } catch (const BridgeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "LIB entry /: / is the host's root directory, which the bridge does not mount "
                  "as a DOS drive; keep LINK's files in a directory of their own");
    }
}

TEST_F(RewriterTest, MappedDrivesKeepTheirLettersAndAreMountedWhenUsed) {
    Places places = Where();
    // C: is mapped here, so the current directory has to move on to the next free letter, D:, and
    // LINK.EXE and the scratch directory follow as E: and F:.
    places.Mapped = {{'C', root / "lib"}, {'Z', root / "d"}};
    ArgRewriter rewriter(places, Deadline{});
    EXPECT_EQ(rewriter.CwdLetter(), 'D');
    auto letters = [&rewriter] {
        std::string text;
        for (const Drive& d : rewriter.Drives()) text += d.Letter;
        return text;
    };
    EXPECT_EQ(letters(), "DEF");  // C: is kept free but not mounted
    EXPECT_EQ(rewriter.RewriteWord("C:\\QBXQLB.LIB"), "C:\\QBXQLB.LIB");
    // A name on Z: still resolves, through a drive of its own.
    EXPECT_EQ(rewriter.RewriteWord("Z:\\ROOT.LIB"), "G:\\ROOT.LIB");
    // The drives come in the order of their letters, not of their first use: C: was mounted after
    // D:, E: and F: and still stands first.
    EXPECT_EQ(letters(), "CDEFG");
}

TEST_F(RewriterTest, MappingNamesStopsAtTheDeadline) {
    // The limit ran out a second ago. The text "5" is not used for timing; it is what the message
    // reports as the setting.
    Deadline passed{std::chrono::steady_clock::now() - std::chrono::seconds(1), "5"};
    // Constructing the rewriter must still succeed with the time used up; the refusal comes from
    // the first call that maps names, and LIB is checked the same way.
    ArgRewriter rewriter(Where(), passed);
    const std::string message =
        "the bridge did not finish mapping LINK's file names within 5 seconds, so DOSBox was "
        "not started (TESSARON_LINK_TIMEOUT sets the limit)";
    EXPECT_EQ(Refusal(rewriter, "X.OBJ"), message);
    try {
        rewriter.DosLibList(Host("lib"));
        ADD_FAILURE() << "LIB mapped after the deadline";
    } catch (const BridgeError& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST(MakeTail, DosCommandLineWhileItFitsElseAResponseFile) {
    // 1 + 125 bytes is the most a DOS command tail holds.
    const std::string fits(125, 'A'), over(126, 'A');
    EXPECT_EQ(MakeTail({fits}, 'E').Text, fits);
    EXPECT_EQ(MakeTail({fits}, 'E').ResponseText, "");
    // One character more moves the whole command into the response file, and the tail is then only
    // "@" and its path on the scratch drive, whose letter is the second argument.
    EXPECT_EQ(MakeTail({over}, 'E').Text, "@E:\\BRIDGE$.RSP");
    EXPECT_EQ(MakeTail({over}, 'E').ResponseText, over + "\r\n");
    // DOSBox's shell would take these as redirections, or a '"' would hide the bridge's own.
    for (const char* unsafe : {"X.OBJ,A>B;", "X.OBJ,A<B;", "A|B", "/\"", "A\x7f", "A\x1b"}) {
        // Words are joined by one blank, and a single unsuitable word sends the whole command to
        // the file, "/q" included, though it would easily fit the tail.
        EXPECT_EQ(MakeTail({"/q", unsafe}, 'E').Text, "@E:\\BRIDGE$.RSP") << unsafe;
        EXPECT_EQ(MakeTail({"/q", unsafe}, 'E').ResponseText, "/q " + std::string(unsafe) + "\r\n");
    }
}

TEST(MakeTail, LongResponseLinesBreakOnlyWhereLinkContinues) {
    std::vector<std::string> words = {"/q"};
    std::string objects;
    // Thirty names of 12 characters with 29 plus signs make 389 characters, far over the tail's
    // limit and enough for several lines.
    for (int i = 10; i < 40; ++i)
        objects += (objects.empty() ? "" : "+") + ("OBJECT" + std::to_string(i) + ".OBJ");
    words.push_back(objects + ",OUT.QLB,nul,A.LIB+B.LIB;");
    Tail tail = MakeTail(words, 'E');
    std::string joined = "/q " + words[1];
    std::string rejoined;
    size_t start = 0, lines = 0;
    // Takes the response text apart at its line ends and puts the pieces together without them.
    for (size_t end; (end = tail.ResponseText.find("\r\n", start)) != std::string::npos;
         start = end + 2, ++lines) {
        std::string line = tail.ResponseText.substr(start, end - start);
        // A line may run past 64 characters by one name of 12, since a break has to wait for the
        // next separator.
        EXPECT_LE(line.size(), 64u + 12u) << line;
        rejoined += line;
        // The last line is left out of this check: it ends the command and so has no need of a
        // separator.
        if (end + 2 < tail.ResponseText.size()) {
            EXPECT_TRUE(line.back() == '+' || line.back() == ',') << line;
        }
    }
    // The loop stops where no further line end is found; being at the end of the text then means
    // that the last line is terminated as well.
    EXPECT_EQ(start, tail.ResponseText.size());
    EXPECT_GT(lines, 4u);
    // Breaking may neither add nor lose a character. The blank after "/q" counts too, and a break
    // there would have failed the check on the line's last character.
    EXPECT_EQ(rejoined, joined);
}

TEST(MakeConfig, HoldsNoHostPathAndStaysWithinWhatDosBoxKeeps) {
    // The most a run can ask for: every letter a drive, a full tail, a long LIB.
    RunPlan plan;
    // The host directory contains line breaks and a section header. Copied into the configuration
    // it would add lines of its own, which is what the searches below look for.
    for (char c = 'C'; c <= 'Y'; ++c)
        plan.Drives.push_back({c, "/any/host\n[autoexec]\nmount x /"});
    for (char c = 'C'; c <= 'Y'; ++c)
        plan.Lib += std::string(plan.Lib.empty() ? "" : ";") + c + ":\\";
    plan.CwdLetter = 'C';
    plan.ScratchLetter = 'E';
    plan.Program = "D:\\LINK.EXE";
    // A percent sign is the worst case for length, because the batch needs it doubled: 125 in the
    // tail become 250 in the command line.
    plan.CommandTail = std::string(125, '%');
    std::string conf = MakeConfig(plan);
    EXPECT_EQ(conf.find("/any"), std::string::npos);
    EXPECT_EQ(conf.find("mount x /"), std::string::npos);
    // Drives are mounted through a relative directory named after the letter, so the host's path
    // need not appear in the text.
    EXPECT_NE(conf.find("mount y \"m/Y/\"\n"), std::string::npos);
    EXPECT_NE(conf.find("\nD:\\LINK.EXE " + std::string(250, '%') + " >E:\\BRIDGE$.OUT\n"),
              std::string::npos);
    // Measured from the section's header to the end of the text, so the commands after LINK's line
    // count towards the limit.
    EXPECT_LE(conf.size() - conf.find("[autoexec]"), kMaxAutoexec);
    for (char c : conf) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 32 && c != 127));
    // The ERRORLEVEL preset is the key's place in CHOICE's list.
    EXPECT_NE(conf.find("CHOICE /N /C:ABCDEFGHIJKLMNOPQRSTUVWXYZ <E:\\BRIDGE$.KEY >NUL\n"),
              std::string::npos);
    // CHOICE counts its keys from 1 and find from 0, hence the + 1. The configuration, the key
    // file and the constant have to agree: the preset value is how a LINK.EXE that never ran is
    // recognised afterwards.
    EXPECT_EQ(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").find(KeyFileText()) + 1,
              static_cast<size_t>(kNotStartedCode));
}

TEST(MakeConfig, HostPathsInMountLinesAreQuotedOrRefused) {
    // Where the host gives no directory links (Windows) the mount line holds
    // the directory: "%" doubled for the batch, and nothing that would end the
    // quotes, steer the line or reach DOSBox in another code page.
    const struct {
        std::string dir;
        std::string line;  // empty: refused
    } cases[] = {
        {"C:\\Users\\ann\\qb 4.5 & (x86)", "mount d \"C:\\Users\\ann\\qb 4.5 & (x86)\"\n"},
        {"C:\\lib 100%", "mount d \"C:\\lib 100%%\"\n"},
        {"C:\\a\"b", ""},
        {"C:\\a\nmount x C:\\", ""},
        {"C:\\caf\xc3\xa9", ""},
        {"C:\\a?b", ""},
    };
    // The program and the other two drives are harmless in each row, so a refusal can only come
    // from the directory under test.
    for (const auto& c : cases) {
        RunPlan plan;
        plan.Drives = {{'C', "C:\\work"}, {'D', c.dir}, {'E', "C:\\scratch"}};
        plan.CwdLetter = 'C';
        plan.ScratchLetter = 'E';
        plan.Program = "D:\\LINK.EXE";
        plan.MountHostPaths = true;
        if (c.line.empty()) {
            EXPECT_THROW(MakeConfig(plan), BridgeError) << c.dir;
            continue;
        }
        std::string conf = MakeConfig(plan);
        // The three mount lines are searched for as one block, which fixes their order and shows
        // that nothing got in between them.
        EXPECT_NE(conf.find("\nmount c \"C:\\work\"\n" + c.line + "mount e \"C:\\scratch\"\n"),
                  std::string::npos)
            << conf;
    }
}

// The commands after LINK's line as DOSBox's shell runs them: %VAR% expanded,
// IF ERRORLEVEL n true for ERRORLEVEL >= n modulo 256 (as DOSBox reads n),
// SET, and the ECHO into the code file, whose text comes back.
std::string RunLadder(const std::string& conf, int errorlevel) {
    std::map<std::string, std::string> vars;
    std::string echoed = "(nothing)";
    // A std::function, so that the lambda can call itself: what follows an IF may be another IF, a
    // SET or an ECHO.
    std::function<void(std::string)> run = [&](std::string line) {
        if (line.starts_with("SET ")) {
            size_t eq = line.find('=');
            vars[line.substr(4, eq - 4)] = line.substr(eq + 1);
        } else if (line.starts_with("IF ")) {
            bool negate = line.starts_with("IF NOT ");
            // Drops "IF NOT " (7 characters) or "IF " (3), leaving "ERRORLEVEL n command".
            std::string rest = line.substr(negate ? 7 : 3);
            EXPECT_TRUE(rest.starts_with("ERRORLEVEL ")) << line;
            rest = rest.substr(11);
            size_t blank = rest.find(' ');
            int n = std::stoi(rest.substr(0, blank)) % 256;
            // The test is "at least", not "equal": with exit code 37, IF ERRORLEVEL 30 runs its
            // command and IF NOT ERRORLEVEL 30 does not. With NOT the command runs only for codes
            // below n.
            if ((errorlevel >= n) != negate) run(rest.substr(blank + 1));
        } else if (line.starts_with("ECHO ")) {
            echoed = line.substr(5, line.find(" >") - 5);
        } else {
            // A command this small shell does not know fails the test, so that a new kind of line
            // in the configuration cannot pass unexecuted.
            ADD_FAILURE() << "unexpected command " << line;
        }
    };
    // LINK's line is recognised by its redirection; the commands to be run begin on the line after
    // it.
    size_t at = conf.find(" >E:\\BRIDGE$.OUT\n");
    at = conf.find('\n', at) + 1;
    for (size_t end; (end = conf.find('\n', at)) != std::string::npos; at = end + 1) {
        // The whole line is expanded before any of it runs, as the shell does it. A variable set
        // on a line is therefore seen only from the next line on.
        std::string line = conf.substr(at, end - at), expanded;
        if (line == "EXIT") break;
        for (size_t i = 0; i < line.size(); ++i) {
            // A name between two percent signs is replaced by its value, or by nothing if it was
            // never set: with D holding 3, "%D%5" becomes "35". A percent sign without a partner
            // stays as it is.
            size_t close = line[i] == '%' ? line.find('%', i + 1) : std::string::npos;
            if (close == std::string::npos) {
                expanded += line[i];
            } else {
                expanded += vars[line.substr(i + 1, close - i - 1)];
                i = close;
            }
        }
        run(expanded);
    }
    return echoed;
}

TEST(MakeConfig, TheErrorLevelLadderGivesBackEveryExitCode) {
    RunPlan plan;
    plan.Drives = {{'C', "/w"}, {'D', "/d"}, {'E', "/s"}};
    plan.CwdLetter = 'C';
    plan.ScratchLetter = 'E';
    plan.Program = "D:\\LINK.EXE";
    const std::string conf = MakeConfig(plan);
    // Tries each code a DOS program can return, 0 to 255. The result is compared as a number, so
    // leading zeros in the echoed text would not matter.
    for (int code = 0; code <= 255; ++code)
        EXPECT_EQ(std::atoi(RunLadder(conf, code).c_str()), code) << RunLadder(conf, code);
}

// Makes a file of zeros with an EXE header: bytes used in the last 512-byte page (0 for a full
// one), number of pages, header size and least extra memory, both in 16-byte paragraphs. Four full
// pages describe 2048 bytes. The size is given apart from these, so that a header can contradict
// its file.
std::string Exe(unsigned last_page, unsigned pages, unsigned header_paras, unsigned min_paras,
                size_t size) {
    std::string bytes(size, '\0');
    // Header fields are 16-bit numbers with the low byte first.
    auto put = [&bytes](size_t at, unsigned value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put(2, last_page);
    put(4, pages);
    put(8, header_paras);
    put(10, min_paras);
    put(0x18, 0x1C);
    return bytes;
}

TEST(DosProgramProblem, OnlyWhatDosBoxCanStartPasses) {
    // What marks a Windows program is the number at 3C, which points to the "PE" signature, here
    // at 80. The relocation table is moved to 40 so that it lies behind that field.
    std::string pe = Exe(0x90, 3, 4, 0, 0x200);
    pe[0x18] = 0x40;
    pe[0x3C] = static_cast<char>(0x80);
    pe.replace(0x80, 4, std::string("PE\0\0", 4));
    const std::string com("\xb8\x00\x4c\xcd\x21", 5);  // mov ax,4C00h / int 21h
    // The size is passed beside the bytes: the row of 100 bytes speaks for a 64 KB file. The
    // damaged headers have no pages, 600 bytes in a 512-byte page, and a 144-byte header in a
    // 64-byte file. A000 paragraphs are 640 KB before the program's own bytes are counted; the
    // last row asks for 635 KB and adds its own, which makes about 636.
    const struct {
        std::string bytes;
        std::uintmax_t size;
        std::string problem;
    } cases[] = {
        {"", 0, "it is an empty file"},
        {"\x7f"
         "ELF\x02\x01",
         6, "it is a Linux program"},
        {"#!/bin/sh\nexec link \"$@\"\n", 25, "it is a script"},
        {"LINK /q X.OBJ;\r\n\x1a", 17, "it is a text file"},
        {pe, pe.size(),
         "it is a Windows program (its DOS part only says \"This program cannot "
         "be run in DOS mode.\")"},
        {"MZ\x10", 3, "its EXE header is cut short"},
        {Exe(0, 0, 2, 0, 64), 64, "its EXE header is damaged"},
        {Exe(600, 1, 2, 0, 64), 64, "its EXE header is damaged"},
        {Exe(64, 1, 9, 0, 64), 64, "its EXE header is damaged"},
        {Exe(0, 4, 2, 0xA000, 2048), 2048, "it needs 643 KB of memory, more than DOS has"},
        {std::string(100, '\x90'), 0x10000,
         "it has no EXE header and is too large for a .COM "
         "program"},
        {com, com.size(), ""},
        {Exe(0, 4, 2, 0x100, 2048), 2048, ""},
        // What DOSBox has free (632 KB) is less than DOS's 640 KB: passed here,
        // caught after the run.
        {Exe(0, 2, 2, (636 * 1024 - 1024) / 16, 1024), 1024, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosProgramProblem(c.bytes, c.size), c.problem) << c.problem;
}

TEST(EndingProblem, WhatDosBoxLeftWhenLinkDidNotRunIsAnError) {
    // Output and exit code are judged together. Silence is an error with the preset code or with
    // 4, but not with 0. "Illegal command" counts in the first row, where it names LINK.EXE and
    // the preset code is still there; with code 0 and more text, or another program's name, it
    // does not. A fatal error LINK printed itself needs no further explanation.
    const struct {
        std::string output;
        int code;
        std::string problem;
    } cases[] = {
        {"Illegal command: D:\\LINK.EXE.\r\n", kNotStartedCode,
         "DOSBox could not find LINK.EXE as D:\\LINK.EXE (it said \"Illegal command\")"},
        {"", kNotStartedCode,
         "DOSBox did not start LINK.EXE (D:\\LINK.EXE): it printed nothing and left the exit "
         "code the bridge had set before it; is TESSARON_LINK_EXE a DOS program that fits in DOS "
         "memory?"},
        {"", 4, "LINK.EXE ended with exit code 4 and printed nothing"},
        {"", 0, ""},
        {"Illegal command: D:\\LINK.EXE.\r\nmore\r\n", 0, ""},
        {"Illegal command: D:\\OTHER.EXE.\r\n", 0, ""},
        {"LINK : fatal error L1093: object not found\r\n", 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndingProblem("D:\\LINK.EXE", c.output, c.code), c.problem) << c.output;
}

}  // namespace
