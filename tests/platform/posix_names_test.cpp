// DOS names on the POSIX host: separators, case folding per element, drive letters, the
// name a created file gets, and the find-first search behind FileExists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/tempdir.h"
#include "platform/names-posix.h"
#include "platform/platform.h"

namespace tess {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using Lines = std::vector<std::string>;

Lines ReadLines(std::string_view dosName) {
    std::unique_ptr<TextReader> reader = NativeHost().OpenText(dosName);
    Lines lines;
    while (!reader->AtEnd()) lines.push_back(reader->ReadLine());
    return lines;
}

std::string FailureOf(std::string_view dosName) {
    try {
        NativeHost().OpenText(dosName);
    } catch (const HostFailure& failure) {
        return failure.Message;
    }
    return "(opened)";
}

TEST(PosixNames, EveryElementMatchesWhateverItsCaseWithEitherSeparator) {
    TempDir dir;
    WriteFile(dir / "Src/Inc/Qb.Bi", "QB");
    WriteFile(dir / "Prog", "P");
    for (const char* name : {"SRC\\INC\\QB.BI", "src/inc/qb.bi", "Src\\inc/QB.bi",
                             ".\\SRC\\..\\src\\INC\\QB.BI", "SRC\\\\INC\\QB.BI"}) {
        EXPECT_EQ(ReadLines(name), Lines{"QB"}) << name;
    }
    // A name ending in its dot has no extension, as on DOS.
    EXPECT_EQ(ReadLines("PROG."), Lines{"P"});
    EXPECT_EQ(FailureOf("SRC\\INCX\\QB.BI"), "Path not found");
    EXPECT_EQ(FailureOf("SRC\\INC\\QB.BIX"), "File not found");
}

TEST(PosixNames, ExactNameFirstThenTheFirstCaseVariantInByteOrder) {
    TempDir dir;
    WriteFile(dir / "names.lst", "lower");
    WriteFile(dir / "NAMES.LST", "upper");
    WriteFile(dir / "Names.lst", "mixed");
    EXPECT_EQ(ReadLines("names.lst"), Lines{"lower"});
    EXPECT_EQ(ReadLines("Names.lst"), Lines{"mixed"});
    EXPECT_EQ(ReadLines("NAMES.LST"), Lines{"upper"});
    EXPECT_EQ(ReadLines("nAMES.LST"), Lines{"upper"});  // "NAMES.LST" sorts first
}

TEST(PosixNames, LeadingSeparatorIsTheHostRoot) {
    TempDir dir;
    WriteFile(dir / "Root.Txt", "R");
    std::string dosName = dir / "ROOT.TXT";
    for (char& c : dosName) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    EXPECT_EQ(ReadLines(dosName), Lines{"R"}) << dosName;
}

TEST(PosixNames, DriveLetterIsTheDirectoryOfItsSettingAndUnmappedFindsNothing) {
    TempDir dir;
    WriteFile(dir / "drive/Lib/Zed7.lib", "Z");
    setenv("TESSARON_DRIVE_L", (dir / "drive").c_str(), 1);
    for (const char* name : {"L:\\LIB\\ZED7.LIB", "l:lib\\zed7.lib", "L:/Lib/Zed7.lib"}) {
        EXPECT_EQ(ReadLines(name), Lines{"Z"}) << name;
    }
    EXPECT_TRUE(NativeHost().FindFirst("L:\\LIB\\*.LIB"));
    std::unique_ptr<TextWriter> out = NativeHost().CreateText("L:NEW.LST");
    out->WriteLine("X");
    out->Close();
    EXPECT_EQ(ReadFile(dir / "drive/NEW.LST"), "X\r\n");

    for (const char* setting : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        if (setting == nullptr) {
            unsetenv("TESSARON_DRIVE_L");
        } else {
            setenv("TESSARON_DRIVE_L", setting, 1);
        }
        EXPECT_FALSE(NativeHost().FindFirst("L:\\LIB\\ZED7.LIB"));
        EXPECT_EQ(FailureOf("L:\\LIB\\ZED7.LIB"), "Path not found");
    }
    // Never the current directory in its place.
    WriteFile(dir / "NEW.LST", "here");
    EXPECT_FALSE(NativeHost().FindFirst("L:NEW.LST"));
}

TEST(PosixNames, CreatingReplacesACaseVariantUnderItsOwnName) {
    TempDir dir;
    WriteFile(dir / "Prog.Lst", "an old and longer list\r\n");
    test::MakeDirs(dir / "Out");
    std::unique_ptr<TextWriter> text = NativeHost().CreateText("PROG.LST");
    text->WriteLine("NEW");
    text->Close();
    EXPECT_EQ(ListDir(dir.Path()), (Lines{"Out", "Prog.Lst"}));
    EXPECT_EQ(ReadFile(dir / "Prog.Lst"), "NEW\r\n");

    // No variant: the name as given, in the directory found whatever its case.
    std::unique_ptr<BinaryWriter> bytes = NativeHost().CreateBinary("OUT\\External.obj");
    bytes->Write("\x88");
    bytes->Close();
    EXPECT_EQ(ListDir(dir / "Out"), Lines{"External.obj"});
    EXPECT_EQ(ReadFile(dir / "Out/External.obj"), "\x88");
}

// A directory is listed once for names in another case; what the run itself creates and
// deletes there is seen without a second look.
TEST(PosixNames, TheListingSeesTheRunsOwnCreatesAndDeletes) {
    TempDir dir;
    WriteFile(dir / "Other.Bas", "O");
    EXPECT_EQ(FailureOf("NEW.LST"), "File not found");  // the directory is listed now

    std::unique_ptr<TextWriter> out = NativeHost().CreateText("New.Lst");
    out->WriteLine("N");
    out->Close();
    EXPECT_EQ(ReadLines("NEW.LST"), Lines{"N"});
    std::unique_ptr<TextWriter> transient = NativeHost().CreateTransientText("LinkErr$.Tmp");
    transient->Close();
    EXPECT_EQ(ReadLines("LINKERR$.TMP"), Lines{});

    // Gone from the listing too: a new file of the name is made under the name as given.
    NativeHost().Delete("new.lst");
    EXPECT_EQ(FailureOf("NEW.LST"), "File not found");
    EXPECT_TRUE(NativeHost().RemoveFile("linkerr$.tmp"));
    EXPECT_EQ(FailureOf("LINKERR$.TMP"), "File not found");
    out = NativeHost().CreateText("NEW.LST");
    out->WriteLine("M");
    out->Close();
    EXPECT_EQ(ListDir(dir.Path()), (Lines{"NEW.LST", "Other.Bas"}));
    EXPECT_EQ(ReadLines("new.lst"), Lines{"M"});
}

// A command may make any file: after one, the names are listed afresh.
TEST(PosixNames, AFileACommandMadeInAnotherCaseIsFound) {
    TempDir dir;
    WriteFile(dir / "bin/MAKER", "#!/bin/sh\nprintf 'C\\r\\n' > Made.Lst\n");
    chmod((dir / "bin/MAKER").c_str(), 0755);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path != nullptr ? path : "";
    setenv("PATH", (dir / "bin").c_str(), 1);
    const char* comspec = std::getenv("COMSPEC");
    const std::string savedComspec = comspec != nullptr ? comspec : "";
    unsetenv("COMSPEC");
    EXPECT_EQ(FailureOf("MADE.LST"), "File not found");  // listed before the command
    const CommandOutcome outcome = NativeHost().RunCommand("MAKER");
    setenv("PATH", savedPath.c_str(), 1);
    if (comspec != nullptr) setenv("COMSPEC", savedComspec.c_str(), 1);
    ASSERT_TRUE(outcome.Started);
    EXPECT_EQ(ReadLines("MADE.LST"), Lines{"C"});
}

TEST(PosixFindFirst, RegularFilesOnlyWithDosWildcards) {
    TempDir dir;
    WriteFile(dir / "ro.bas", "x");
    chmod((dir / "ro.bas").c_str(), 0444);
    WriteFile(dir / "Mixed.Bi", "x");
    WriteFile(dir / "noext", "x");
    WriteFile(dir / "sub/Deep.Lib", "x");
    test::MakeDirs(dir / "dir.qlb");
    ASSERT_EQ(symlink("ro.bas", (dir / "link.bas").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling.obj").c_str()), 0);
    // Long names are searched whatever their length (FileExists itself stops at 64 bytes).
    const std::string long64(64, 'L');
    const std::string lower64(64, 'l');
    const std::string long65(65, 'M');
    WriteFile(dir / long64, "x");
    WriteFile(dir / long65, "x");
    // Case variants of one name: a directory first in byte order, the file after it.
    test::MakeDirs(dir / "TWIN.BAS");
    WriteFile(dir / "twin.bas", "x");
    WriteFile(dir / "a.b", "x");
    struct Case {
        const char* Name;
        bool Found;
    };
    const Case cases[] = {
        {"RO.BAS", true},  // read-only, other case
        {"ro.bas", true},
        {"MIXED.BI", true},
        {"*.BAS", true},
        {"?IXED.B?", true},
        {"M*D.BI", true},
        {"M*D.B", false},
        {"*.*", true},
        {"NOEXT", true},
        {"NOEXT.", true},
        {"NOEXT.*", true},
        {"Twin.Bas", true},  // the file among its case variants, not the directory
        {"A.B", true},
        {"A.B.", false},  // a trailing dot takes only a name without an extension
        {"SUB\\*.LIB", true},
        {"sub/deep.lib", true},
        {"LINK.BAS", true},  // a symbolic link to a file
        {"DIR.QLB", false},  // a directory
        {"*.QLB", false},    // only a directory matches
        {"DANGLING.OBJ", false},
        {"NODIR\\RO.BAS", false},
        {"RO.BAS\\X", false},
        {"SUB", false},
        {"SUB\\", false},
        {"*.XYZ", false},
        {"", false},
        {"Q:\\RO.BAS", false},  // unmapped drive
        {"Q:RO.BAS", false},
        {lower64.c_str(), true},
        {long65.c_str(), true},
    };
    unsetenv("TESSARON_DRIVE_Q");
    for (const Case& c : cases) EXPECT_EQ(NativeHost().FindFirst(c.Name), c.Found) << c.Name;
}

}  // namespace
}  // namespace tess
