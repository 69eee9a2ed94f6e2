// What the POSIX host keeps for the length of a run (its user, its current directory, the
// directories whose leftovers it has looked for) holds for that run only: a process that runs
// again elsewhere, or as another user, is told what is true then.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/tempdir.h"
#include "platform/platform.h"

namespace tess {
namespace {

using test::ListDir;
using test::TempDir;
using test::WriteFile;

using Lines = std::vector<std::string>;

std::string Canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

void WriteReport(const char* dosName) {
    std::unique_ptr<TextWriter> out = NativeHost().CreateText(dosName);
    out->WriteLine("R");
    out->Close();
}

// Two runs of one process, the second in another directory (entered while the first still
// exists, as a test's runs are), then a look outside any run in a third: each places its
// files in its own directory, and each run removes the leftovers found there, as a process
// that ran nothing before would.
TEST(PosixRunMemo, ARunInAnotherDirectoryIsToldItsOwn) {
    TempDir first;
    WriteFile(first / "Prog.Bas", "1");
    WriteFile(first / ".tessaron-Ab12Cd", "left by a killed run");
    NativeHost().RunBegins();
    EXPECT_EQ(NativeHost().Identify("PROG.BAS").HostPath, Canonical(first / "Prog.Bas"));
    WriteReport("PROG.UNR");
    EXPECT_EQ(ListDir(first.Path()), (Lines{"PROG.UNR", "Prog.Bas"}));
    NativeHost().RunEnds();

    TempDir second;
    WriteFile(second / "prog.bas", "2");
    WriteFile(second / ".tessaron-Ef34Gh", "left by a killed run");
    NativeHost().RunBegins();
    EXPECT_EQ(NativeHost().CurrentDirectory(), Canonical(second.Path()));
    const FileIdentity identity = NativeHost().Identify("PROG.BAS");
    EXPECT_TRUE(identity.Exists);
    EXPECT_EQ(identity.HostPath, Canonical(second / "prog.bas"));
    WriteReport("PROG.UNR");
    EXPECT_EQ(ListDir(second.Path()), (Lines{"PROG.UNR", "prog.bas"}));
    NativeHost().RunEnds();

    TempDir third;
    WriteFile(third / "PROG.bas", "3");
    EXPECT_EQ(NativeHost().CurrentDirectory(), Canonical(third.Path()));
    EXPECT_EQ(NativeHost().Identify("PROG.BAS").HostPath, Canonical(third / "PROG.bas"));
}

// A run whose directory is renamed while it runs goes on finding its files, links among them,
// in the directory it is in (not in whatever has come to stand at the old name).
TEST(PosixRunMemo, ARunWhoseDirectoryIsRenamedFindsItsFilesThere) {
    TempDir parent;
    test::MakeDirs(parent / "OLD");
    ASSERT_EQ(chdir((parent / "OLD").c_str()), 0);
    WriteFile(parent / "OLD/PROG.BAS", "x");
    ASSERT_EQ(symlink("PROG.BAS", (parent / "OLD/LINK.BAS").c_str()), 0);
    NativeHost().RunBegins();
    EXPECT_TRUE(NativeHost().Identify("PROG.BAS").Exists);
    ASSERT_EQ(rename((parent / "OLD").c_str(), (parent / "NEW").c_str()), 0);
    test::MakeDirs(parent / "OLD");
    for (const char* name : {"PROG.BAS", "LINK.BAS"}) {
        SCOPED_TRACE(name);
        const FileIdentity identity = NativeHost().Identify(name);
        struct stat info {};
        ASSERT_EQ(stat(name, &info), 0);
        EXPECT_TRUE(identity.Exists);
        EXPECT_TRUE(identity.IsRegular);
        EXPECT_EQ(identity.Inode, info.st_ino);
    }
    NativeHost().RunEnds();
    ASSERT_EQ(chdir(parent.Path().c_str()), 0);
}

// A child that becomes another user after its parent's run has ended judges files as that
// user: the file of its parent's user is not its own.
TEST(PosixRunMemo, AProcessThatChangedItsUserAfterARunIsToldTheNewOne) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can become another user here";
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    WriteFile(dir / "ROOTS.BAS", "x");
    NativeHost().RunBegins();
    EXPECT_TRUE(NativeHost().Identify("ROOTS.BAS").Ours);
    NativeHost().RunEnds();
    EXPECT_EQ(test::InChild([] {
                  if (!test::BecomeUnprivileged()) return std::string("cannot become nobody");
                  const FileIdentity identity = NativeHost().Identify("ROOTS.BAS");
                  if (!identity.Exists) return std::string("not found");
                  return std::string(identity.Ours ? "its own" : "another user's");
              }),
              "another user's");
}

}  // namespace
}  // namespace tess
