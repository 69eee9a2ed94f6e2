// ReadBytes, on the host of the build and on the fake's disk: a library's or object's bytes
// exactly as they are (no DOS text rules: NUL, Ctrl-Z and lone CR stay), cut at the limit,
// and the host's failures as DOS texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/tempdir.h"
#include "platform/fake.h"
#include "platform/platform.h"

namespace tess {
namespace {

const std::string kBinary =
    std::string("\xF0\x0D\x00\x00\x1A\r\n\r\0\xFF", 10) + std::string(70000, 'x');

std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HostFailure& failure) {
        return failure.Message + (failure.Detail.empty() ? "" : " / " + failure.Detail);
    }
    return "(no failure)";
}

TEST(ReadBytes, GivesTheBytesAsTheyAreUpToTheLimit) {
    test::TempDir dir;
    test::WriteFile(dir / "Comm.lib", kBinary);
    test::MakeDirs(dir / "SUB.LIB");
    FakePlatform fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = fake.UseMemoryDisk();
    disk.AddFile("COMM.LIB", kBinary);
    disk.AddDirectory("SUB.LIB");
    for (Platform* host : {&NativeHost(), static_cast<Platform*>(&fake)}) {
        SCOPED_TRACE(host == &fake ? "fake" : "host");
        EXPECT_EQ(host->ReadBytes("COMM.LIB", 1 << 20), kBinary);  // in another case too
        EXPECT_EQ(host->ReadBytes("comm.lib", 5), kBinary.substr(0, 5));
        EXPECT_EQ(FailureOf([&] { host->ReadBytes("GONE.LIB", 100); }),
                  "File not found / cannot open GONE.LIB");
        EXPECT_EQ(FailureOf([&] { host->ReadBytes("SUB.LIB", 100); }),
                  "Path/File access error / cannot open SUB.LIB: it is a directory, not a file");
    }
}

}  // namespace
}  // namespace tess
