// File-name form, the small string routines, and FileExists / FindOnPath against files on the
// fake's memory disk. How the POSIX host matches a DOS name to its files is its own test
// (tests/platform/posix_names_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/memory_files.h"
#include "platform/fake.h"
#include "support/filecheck.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {
namespace {

struct NameCase {
    std::string Name;
    std::int16_t Expected;
};

TEST(IsValidFileName, JudgesTheNameByItsBytesAlone) {
    const NameCase cases[] = {
        {"A:FILE", kTrue},
        {"Z:FILE", kTrue},
        {"z:file", kTrue},
        {"\\DIR\\FILE.BAS", kTrue},
        {"DIR\\SUB\\FILE.BAS", kTrue},
        {"FILE.", kTrue},
        {"#1.$$$", kTrue},
        {std::string(64, 'A'), kTrue},
        {"!#$%&'()-@^_`{}~", kTrue},
        {"A\x7F\x80\xFF", kTrue},
        {std::string(60, 'A') + ".BAS", kTrue},
        // "." and ".." are directories, and a directory may have an extension of its own.
        {"..\\FILE.BAS", kTrue},
        {".\\CLOCK", kTrue},
        {"..\\..\\P11\\CLOCK.BAS", kTrue},
        {"C:..\\FILE", kTrue},
        {"\\..\\FILE", kTrue},
        {"DIR.X\\FILE", kTrue},
        {"V1.2\\CLOCK.BAS", kTrue},
        {"DIR.\\FILE", kTrue},
        {"", kFalse},
        {std::string(65, 'A'), kFalse},
        {"FILE.BAS ", kFalse},
        {"A:", kFalse},
        {"A:\\", kFalse},
        {"DIR\\", kFalse},
        {".BAS", kFalse},
        {"A.B.C", kFalse},
        {"A.B.C\\FILE", kFalse},
        {".", kFalse},
        {"..", kFalse},
        {"DIR\\..", kFalse},
        {"...\\FILE", kFalse},
        {"A..\\FILE", kFalse},
        {".DIR\\FILE", kFalse},
        {"..\\.BAS", kFalse},
        {"C:.BAS", kFalse},
        {"DIR\\.BAS", kFalse},
        {"DIR\\\\FILE", kFalse},
        {"1:FILE", kFalse},
        {"AB:FILE", kFalse},
        {"FILE*.BAS", kFalse},
        {"A+B", kFalse},
        {"X/Y", kFalse},  // the user's "/" becomes "\" before the check; the check still refuses it
        {"[NAME]", kFalse},
        {"A\tB", kFalse},
        {std::string("A\0B", 3), kFalse},
        {"A B", kFalse},
        {"A\"B", kFalse},
        {"A?B", kFalse},
        {"A,B", kFalse},
        {"A;B", kFalse},
        {"A<B", kFalse},
        {"A=B", kFalse},
        {"A>B", kFalse},
        {"A|B", kFalse},
        {"A\\B:C", kFalse},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(IsValidFileName(c.Name), c.Expected) << "name: [" << c.Name << "]";
    }
}

TEST(LeadingBlanks, CountsBlanksAndNulBytesUpToTheFirstOtherByte) {
    const struct {
        std::string Text;
        std::int16_t Expected;
    } cases[] = {
        {"", 0}, {"   X", 3}, {std::string("\0\0 X", 4), 3}, {"\t  ", 0}, {"    ", 4}, {"X  ", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeadingBlanks(c.Text), c.Expected) << "[" << c.Text << "]";
}

TEST(NameCutters, BaseNameAndStripExtension) {
    const struct {
        std::string Name;
        std::string Base;
        std::string Stem;
    } cases[] = {
        {"A:B\\C.D", "C.D", "A:B\\C"},
        {"A.B C", "A.B C", "A"},
        {"A B.C", "A B.C", "A"},
        {"ABC", "ABC", "ABC"},
        {"", "", ""},
        {"C:PROG.BAS", "PROG.BAS", "C:PROG"},
        {"..\\PROG.BAS", "PROG.BAS", "..\\PROG"},
        {".\\CLOCK", "CLOCK", ".\\CLOCK"},
        {"V1.2\\CLOCK", "CLOCK", "V1.2\\CLOCK"},
        {"V1.2\\CLOCK.BAS X.BAS", "CLOCK.BAS X.BAS", "V1.2\\CLOCK"},
        {"..", "..", ".."},
        {"C:..", "..", "C:.."},
        {"DIR\\", "", "DIR\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BaseName(c.Name), c.Base) << c.Name;
        EXPECT_EQ(StripExtension(c.Name), c.Stem) << c.Name;
    }
}

TEST(StringHelpers, UpperCaseTouchesOnlyAToZAndTrimTakesOnlyBlanks) {
    EXPECT_EQ(UpperCase("abz{`@AZ\xe4"), "ABZ{`@AZ\xe4");
    EXPECT_EQ(TrimBlanks("  a b  "), "a b");
    EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(StringLength(std::string("a\0b", 3)), 3);
}

// The fake on its memory disk, telling which names were looked up.
class RecordingFake : public FakePlatform {
public:
    std::vector<std::string> Searches;
    bool FindFirst(std::string_view dosName) override {
        Searches.emplace_back(dosName);
        return FakePlatform::FindFirst(dosName);
    }
};

// Names in DOS form: the host is asked once, with the name as it is, and its answer taken.
TEST(FileExists, FindsRegularFilesOnly) {
    RecordingFake fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = fake.UseMemoryDisk();
    disk.AddFile("Prog.Bas", "x");
    test::PutFile(disk, "sub/inner.txt", "");
    disk.AddDirectory("EMPTY.DIR");
    disk.AddFile(std::string(64, 'L'), "");
    disk.AddFile(std::string(65, 'M'), "");
    const NameCase cases[] = {
        {"PROG.BAS", kTrue},
        {"prog.bas", kTrue},  // asked as typed: the host matches it whatever its case
        {"*.BAS", kTrue},
        {"P?OG.*", kTrue},
        {"SUB\\INNER.TXT", kTrue},
        {"sub/Inner.Txt", kTrue},
        {std::string(64, 'l'), kTrue},
        {std::string(65, 'M'), kFalse},  // no search is made past 64 bytes
        {"*.XYZ", kFalse},
        {"NONE.BAS", kFalse},
        {"SUB", kFalse},  // a directory
        {"EMPTY.DIR", kFalse},
        {"NODIR\\PROG.BAS", kFalse},
        {"Q:PROG.BAS", kFalse},  // a drive the disk does not have
        {"", kFalse},
    };
    for (const NameCase& c : cases) {
        fake.Searches.clear();
        EXPECT_EQ(FileExists(c.Name), c.Expected) << "name: [" << c.Name << "]";
        // The disk would not find a name past 64 bytes either: what shows the limit is that
        // it is never asked.
        std::vector<std::string> asked;
        if (!c.Name.empty() && c.Name.size() <= 64) asked.push_back(c.Name);
        EXPECT_EQ(fake.Searches, asked) << "name: [" << c.Name << "]";
    }
}

// Which names FindOnPath looks up, with answers chosen by the test.
class SearchFake : public FakePlatform {
public:
    std::vector<std::string> Searches;
    std::string Present;
    bool FindFirst(std::string_view dosName) override {
        Searches.emplace_back(dosName);
        return dosName == Present;
    }
};

TEST(FindOnPath, TriesTheNameThenEachEntryWithItsBackslash) {
    const struct {
        std::string Present;
        std::string Name;  // after the search
        std::int16_t NotFound;
        std::vector<std::string> Searches;
    } cases[] = {
        {"X.LIB", "X.LIB", kFalse, {"X.LIB"}},
        {"b\\X.LIB", "b\\X.LIB", kFalse, {"X.LIB", "A\\X.LIB", "\\X.LIB", "b\\X.LIB"}},
        {"", "X.LIB", kTrue, {"X.LIB", "A\\X.LIB", "\\X.LIB", "b\\X.LIB", "C:\\X.LIB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Present);
        SearchFake fake;
        FakeHostScope scope(fake);
        fake.Present = c.Present;
        std::string name = "X.LIB";
        std::int16_t notFound = 7;
        FindOnPath(name, " A ; ;b\\ ;C:", notFound);
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(notFound, c.NotFound);
        EXPECT_EQ(fake.Searches, c.Searches);
    }
}

TEST(FindOnPath, DirectoriesOfTheDiskAndTheCurrentOneFirst) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = fake.UseMemoryDisk();
    test::PutFile(disk, "one/QBXQLB.LIB", "");
    test::PutFile(disk, "two/qbxqlb.lib", "");
    std::string name = "QBXQLB.LIB";
    std::int16_t notFound = 0;
    FindOnPath(name, "none;two;one", notFound);
    EXPECT_EQ(notFound, kFalse);
    EXPECT_EQ(name, "two\\QBXQLB.LIB");

    disk.AddFile("QBXQLB.LIB", "");
    name = "QBXQLB.LIB";
    FindOnPath(name, "one", notFound);
    EXPECT_EQ(notFound, kFalse);
    EXPECT_EQ(name, "QBXQLB.LIB");

    name = "NONE.LIB";
    FindOnPath(name, "one;two;", notFound);
    EXPECT_EQ(notFound, kTrue);
    EXPECT_EQ(name, "NONE.LIB");
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// LIB and INCLUDE as users write them: DOS lists at ";", and the Unix habit at ":", never
// splitting a drive's own colon.
TEST(DirectoryListSetting, DosListsStayUnixListsSplitAtColons) {
    const struct {
        const char* Value;
        const char* List;
    } cases[] = {
        {"", ""},
        {"C:\\QB;D:\\LIB", "C:\\QB;D:\\LIB"},
        {"C:\\QB", "C:\\QB"},
        {"C:/qb", "C:/qb"},
        {"A:B", "A:B"},
        {"/a:/b", "/a;/b"},
        {"/srv/qb45", "/srv/qb45"},
        {"../inc2:../inc", "../inc2;../inc"},
        {"inc:lib", "inc;lib"},
        {"/a;/b:c", "/a;/b:c"},  // a ";" says the value is a DOS list
    };
    for (const auto& c : cases) EXPECT_EQ(DirectoryListSetting(c.Value), c.List) << c.Value;
}

}  // namespace
}  // namespace tess
