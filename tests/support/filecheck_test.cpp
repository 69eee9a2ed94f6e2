// File-name form, the small string routines, and FileExists / FindOnPath against real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/filecheck.h"
#include "support/status.h"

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
        {"", kFalse},
        {std::string(65, 'A'), kFalse},
        {"FILE.BAS ", kFalse},
        {"A:", kFalse},
        {"A:\\", kFalse},
        {"DIR\\", kFalse},
        {".BAS", kFalse},
        {"..\\FILE.BAS", kFalse},
        {"A.B.C", kFalse},
        {"DIR.X\\FILE", kFalse},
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
        {"", 0},
        {"   X", 3},
        {std::string("\0\0 X", 4), 3},
        {"\t  ", 0},
        {"    ", 4},
        {"X  ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LeadingBlanks(c.Text), c.Expected) << "[" << c.Text << "]";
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
        {"..\\PROG.BAS", "PROG.BAS", ""},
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

}  // namespace
}  // namespace tess
