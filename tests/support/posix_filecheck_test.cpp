// FileExistsAs on the POSIX host: told by the identity of the name wherever that is enough,
// it must answer as FileExists does for every kind of thing a name can lead to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/tempdir.h"
#include "platform/platform.h"
#include "support/filecheck.h"

namespace tess {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(PosixFileExistsAs, AnswersAsFileExistsWhateverTheNameLeadsTo) {
    TempDir dir;
    WriteFile(dir / "PLAIN.BAS", "x");
    WriteFile(dir / "lower.bi", "x");
    WriteFile(dir / "a.b", "x");
    WriteFile(dir / "noext", "x");
    WriteFile(dir / "SUB/DEEP.BI", "x");
    test::MakeDirs(dir / "DIR.BAS");
    // A directory under the name as given, and a file among its case variants.
    test::MakeDirs(dir / "TWIN.BAS");
    WriteFile(dir / "twin.bas", "x");
    // Case variants only: the first in byte order a directory, or a file.
    test::MakeDirs(dir / "PAIR.BAS");
    WriteFile(dir / "pair.bas", "x");
    WriteFile(dir / "DUO.BAS", "x");
    test::MakeDirs(dir / "duo.bas");
    ASSERT_EQ(symlink("PLAIN.BAS", (dir / "LINK.BAS").c_str()), 0);
    ASSERT_EQ(symlink("DIR.BAS", (dir / "DIRLINK.BAS").c_str()), 0);
    ASSERT_EQ(symlink("NOWHERE", (dir / "DANGLING.BAS").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "PIPE.BAS").c_str(), 0644), 0);
    const std::string long64(60, 'L');
    WriteFile(dir / (long64 + ".BAS"), "x");   // 64 bytes
    WriteFile(dir / (long64 + "X.BAS"), "x");  // 65: never asked
    struct Case {
        std::string Name;
        std::int16_t Expected;
    };
    const Case cases[] = {
        {"PLAIN.BAS", kTrue},
        {"plain.bas", kTrue},  // another case
        {"LOWER.BI", kTrue},
        {"SUB\\DEEP.BI", kTrue},
        {"sub\\deep.bi", kTrue},
        {"NOEXT.", kTrue},
        {"A.B.", kFalse},  // a trailing dot takes only a name without an extension
        {"P*.BAS", kTrue},
        {"TWIN.BAS", kTrue},
        {"Pair.Bas", kTrue},
        {"Duo.Bas", kTrue},
        {"A.B", kTrue},
        {"NOEXT", kTrue},
        {"a*.b", kTrue},
        {"noext.*", kTrue},
        {"LINK.BAS", kTrue},
        {"DIR.BAS", kFalse},
        {"DIRLINK.BAS", kFalse},
        {"DANGLING.BAS", kFalse},
        {"PIPE.BAS", kFalse},
        {"NONE.BAS", kFalse},
        {"NODIR\\PLAIN.BAS", kFalse},
        {long64 + ".BAS", kTrue},
        {long64 + "X.BAS", kFalse},
        {"", kFalse},
    };
    NativeHost().RunBegins();
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.Name), c.Expected) << c.Name;
        EXPECT_EQ(FileExistsAs(c.Name, NativeHost().Identify(c.Name)), c.Expected) << c.Name;
    }
    // An identity that tells nothing (a host without the answer) leaves it to the disk.
    EXPECT_EQ(FileExistsAs("PLAIN.BAS", FileIdentity{}), kTrue);
    EXPECT_EQ(FileExistsAs("NONE.BAS", FileIdentity{}), kFalse);
    NativeHost().RunEnds();
}

}  // namespace
}  // namespace tess
