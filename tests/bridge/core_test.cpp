// The bridge's name handling, without DOSBox: which words are file names, which
// drive each name is reached through, and what DOS is told.
#include <gtest/gtest.h>

#include "dosbox.h"
#include "names.h"
#include "run_bridge.h"

namespace fs = std::filesystem;
using namespace linkbridge;
using bridgetest::TempDir;
using bridgetest::WriteFile;

namespace {

TEST(IsDosName, AcceptsWhatDosCanHoldAndNothingElse) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"EXTERNAL.OBJ", true}, {"External.obj", true}, {"A", true},     {"X.", true},
        {"LINKERR$.TMP", true}, {"A%B.OBJ", true},      {"{}~!.#'&", true},
        {"ABCDEFGHI.OBJ", false},  // base over 8
        {"A.OBJX", false},         // extension over 3
        {"Long-Name.obj", false},  {"A B.OBJ", false},  {".OBJ", false}, {"A.B.C", false},
        {"A+B.OBJ", false},        {"A,B", false},      {"A;B", false},  {"A[1].OBJ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDosName(c.name), c.valid) << c.name;
}

// A tree with the current directory, a library directory, a mapped drive D:
// (with a subdirectory), LINK.EXE's directory and a scratch directory.
class RewriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"work/External.obj", "work/sub/S.OBJ", "work/Long-Name.obj",
                                 "lib/QBXQLB.LIB", "d/ROOT.LIB", "d/Lib/QB.LIB", "dos/STANDIN.COM"})
            WriteFile(root / file, "");
        fs::create_directories(root / "scratch");
    }
    // Letters: D: mapped, then C: current directory, E: LINK.EXE, F: scratch, G: on.
    ArgRewriter Make() const { return ArgRewriter(work, {{'D', root / "d"}}, dos, scratch); }
    std::string Host(const char* rest) const { return (root / rest).string(); }
    // A host path as Tessaron writes it: DOS form, upper case, rooted at the host's root.
    std::string Dos(const char* rest) const {
        std::string text = ToUpper((root / rest).string());
        for (char& c : text)
            if (c == '/')
                c = '\\';
        return text;
    }

    TempDir tmp;
    const fs::path root = tmp.path();
    const fs::path work = root / "work", dos = root / "dos", scratch = root / "scratch";
};

TEST_F(RewriterTest, NamesInTheCurrentDirectoryAndOptionsStayAsGiven) {
    for (std::string word : {"/q/noe/seg:512", "External.obj,PROG.QLB,nul,ZED7.LIB", "QBXQLB.LIB;",
                             "X.OBJ/noe", "NUL.MAP", "/XRC:3"}) {
        ArgRewriter rewriter = Make();
        EXPECT_EQ(rewriter.RewriteWord(word), word);
    }
}

TEST_F(RewriterTest, NamesElsewhereAreReachedThroughADriveOfTheirOwn) {
    const struct {
        std::string word, dos;
    } cases[] = {
        {Host("lib/QBXQLB.LIB;"), "G:\\QBXQLB.LIB;"},             // host path
        {Host("lib/NEW.QLB"), "G:\\NEW.QLB"},                     // output, not there yet
        {Host("lib") + "\\QBXQLB.LIB", "G:\\QBXQLB.LIB"},         // as found through LIB
        {"..\\lib\\qbxqlb.lib+X.LIB", "G:\\QBXQLB.LIB+X.LIB"},    // DOS relative
        {"../lib/QBXQLB.LIB", "G:\\QBXQLB.LIB"},                  // host relative
        {Dos("lib") + "\\QBXQLB.LIB", "G:\\QBXQLB.LIB"},          // DOS rooted, any case
        {"D:\\LIB\\QB.LIB", "G:\\QB.LIB"},                        // below a mapped drive
        {"d:\\root.lib", "D:\\ROOT.LIB"},                         // a mapped drive's root
        {"SUB\\S.OBJ", "G:\\S.OBJ"},                              // a subdirectory
        {Dos("work") + "\\EXTERNAL.OBJ", "EXTERNAL.OBJ"},         // back in the current one
        {Host("dos/STANDIN.COM"), "E:\\STANDIN.COM"},             // LINK.EXE's drive
        {Host("lib/A.OBJ") + "," + Host("lib/B.OBJ") + "," + "D:\\Lib\\C.LIB",
         "G:\\A.OBJ,G:\\B.OBJ,H:\\C.LIB"},                        // one drive per directory
    };
    for (const auto& c : cases) {
        ArgRewriter rewriter = Make();
        EXPECT_EQ(rewriter.RewriteWord(c.word), c.dos) << c.word;
    }
}

TEST_F(RewriterTest, NamesDosCannotReachAreRefusedWithTheReason) {
    const std::string rule =
        "is not a DOS 8.3 file name (up to 8 characters, a dot, up to 3 more); rename the file, "
        "DOSBox would show it under a ~1 alias";
    const struct {
        std::string word, message;
    } cases[] = {
        {"Long-Name.obj", "\"Long-Name.obj\" " + rule},
        {Host("lib/TooLongName.lib"), Host("lib/TooLongName.lib") + ": \"TooLongName.lib\" " + rule},
        {"X.OBJ,Q:\\X.OBJ", "Q:\\X.OBJ: drive Q: is not mapped; set TESSARON_DRIVE_Q to its host "
                            "directory"},
        {"..\\nosuch\\X.OBJ", "..\\nosuch\\X.OBJ: directory not found"},
        {"sub\\", "sub\\: a directory where LINK wants a file name"},
        {"@NONE.RSP", "response file NONE.RSP not found"},
    };
    for (const auto& c : cases) {
        ArgRewriter rewriter = Make();
        try {
            rewriter.RewriteWord(c.word);
            ADD_FAILURE() << c.word << " was taken";
        } catch (const BridgeError& e) {
            EXPECT_EQ(e.what(), c.message) << c.word;
        }
    }
}

TEST_F(RewriterTest, ResponseFileIsRewrittenLineByLineIntoTheScratchDrive) {
    const std::string original = "/q External.obj " + Host("lib/A.OBJ") +
                                 ",\r\nOUT.QLB,nul,\r\n\t..\\lib\\QBXQLB.LIB;\r\n";
    WriteFile(work / "K.RSP", original);
    ArgRewriter rewriter = Make();
    EXPECT_EQ(rewriter.RewriteWord("@k.rsp"), "@F:\\K.RSP");
    ASSERT_EQ(rewriter.ResponseFiles().size(), 1u);
    EXPECT_EQ(rewriter.ResponseFiles()[0].dos_leaf, "K.RSP");
    EXPECT_EQ(rewriter.ResponseFiles()[0].text,
              "/q External.obj G:\\A.OBJ,\r\nOUT.QLB,nul,\r\n\tG:\\QBXQLB.LIB;\r\n");
    EXPECT_EQ(bridgetest::ReadFile(work / "K.RSP"), original);
}

TEST_F(RewriterTest, LibBecomesADosDirectoryListAndEveryDriveIsMounted) {
    ArgRewriter rewriter = Make();
    std::string lib = Host("lib") + ";;\\NOPE; d:\\;.;" + Dos("d") + "\\LIB";
    EXPECT_EQ(rewriter.DosLibList(lib), "G:\\;D:\\;C:\\;H:\\");
    std::vector<std::pair<char, fs::path>> drives;
    for (const Drive& d : rewriter.Drives())
        drives.emplace_back(d.letter, d.dir);
    const std::vector<std::pair<char, fs::path>> expected = {
        {'C', work}, {'D', root / "d"}, {'E', dos}, {'F', scratch}, {'G', root / "lib"},
        {'H', root / "d" / "Lib"}};
    EXPECT_EQ(drives, expected);
}

TEST_F(RewriterTest, MappedDrivesKeepTheirLettersButZStaysDosBoxs) {
    ArgRewriter rewriter(work, {{'C', root / "lib"}, {'Z', root / "d"}}, dos, scratch);
    EXPECT_EQ(rewriter.CwdLetter(), 'D');
    std::string letters;
    for (const Drive& d : rewriter.Drives())
        letters += d.letter;
    EXPECT_EQ(letters, "CDEF");
    // A name on Z: still resolves, through a drive of its own.
    EXPECT_EQ(rewriter.RewriteWord("Z:\\ROOT.LIB"), "G:\\ROOT.LIB");
}

TEST(MakeTail, DosCommandLineWhileItFitsElseAResponseFile) {
    // 1 + 125 bytes is the most a DOS command tail holds.
    const std::string fits(125, 'A'), over(126, 'A');
    EXPECT_EQ(MakeTail({fits}, 'E').text, fits);
    EXPECT_EQ(MakeTail({fits}, 'E').response_text, "");
    EXPECT_EQ(MakeTail({over}, 'E').text, "@E:\\BRIDGE$.RSP");
    EXPECT_EQ(MakeTail({over}, 'E').response_text, over + "\r\n");
    // DOSBox's shell would take these as redirections.
    EXPECT_EQ(MakeTail({"/q", "X.OBJ,A>B;"}, 'E').response_text, "/q X.OBJ,A>B;\r\n");
}

TEST(MakeTail, LongResponseLinesBreakOnlyWhereLinkContinues) {
    std::vector<std::string> words = {"/q"};
    std::string objects;
    for (int i = 10; i < 40; ++i)
        objects += (objects.empty() ? "" : "+") + ("OBJECT" + std::to_string(i) + ".OBJ");
    words.push_back(objects + ",OUT.QLB,nul,A.LIB+B.LIB;");
    Tail tail = MakeTail(words, 'E');
    std::string joined = "/q " + words[1];
    std::string rejoined;
    size_t start = 0, lines = 0;
    for (size_t end; (end = tail.response_text.find("\r\n", start)) != std::string::npos;
         start = end + 2, ++lines) {
        std::string line = tail.response_text.substr(start, end - start);
        EXPECT_LE(line.size(), 64u + 12u) << line;
        rejoined += line;
        if (end + 2 < tail.response_text.size()) {
            EXPECT_TRUE(line.back() == '+' || line.back() == ',') << line;
        }
    }
    EXPECT_EQ(start, tail.response_text.size());
    EXPECT_GT(lines, 4u);
    EXPECT_EQ(rejoined, joined);
}

}  // namespace
