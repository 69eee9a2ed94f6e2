// A names list given as the main module, through the real binary: the names come back as an
// object module and a rewritten list, sorted, before the linker stage is reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hints.h"
#include "common/omf_reader.h"
#include "common/run_tool.h"
#include "common/tempdir.h"
#include "objout/object_bytes.h"

namespace tess::test {
namespace {

TEST(NamesListRun, ListBecomesSortedObjectAndRewrittenList) {
    TempDir dir(false);
    MakeDirs(dir / "nolink");
    WriteFile(dir / "ZED7.LIB", "");
    WriteFile(dir / "QBXQLB.LIB", "");
    // Mixed case, blank lines, a lone LF, leading blanks, a line past 40 characters and a
    // byte above 127.
    WriteFile(dir / "X.LST",
              "zeta\r\nAlpha\r\n\r\n      \r\nMID_1\r\nbeta\n  lead\r\n"
              "LONGNAME_" +
                  std::string(36, 'x') + "\r\n\x80high\r\n");
    const std::vector<std::string> sorted = {
        "  LEAD", "ALPHA", "BETA", "LONGNAME_" + std::string(31, 'X'), "MID_1", "ZETA", "\x80HIGH"};
    std::string list;
    for (const std::string& name : sorted) list += name + "\r\n";
    const std::string object = kObjHeader + Extdef(sorted) + kObjTrailer;

    ToolOptions options;
    options.Args = {"X.LST;"};
    options.Directory = dir.Path();
    options.Env = {{"PATH", dir / "nolink"},  {"TMP", std::nullopt},     {"LIB", std::nullopt},
                   {"INCLUDE", std::nullopt}, {"COMSPEC", std::nullopt}, {"TERM", std::nullopt}};
    // The second run reads the list the first one wrote and must write the same two files.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const ToolResult result = RunTool(options);
        EXPECT_EQ(result.ExitCode, 1) << result.Summary();
        EXPECT_EQ(result.Err,
                  std::string("Cannot find [LINK.EXE]!  Program terminated.\n") + kLinkNotFoundHint)
            << result.Summary();
        ASSERT_TRUE(HostFileExists(dir / "External.obj")) << result.Summary();
        const std::string written = ReadFile(dir / "External.obj");
        EXPECT_EQ(written, object);
        const OmfModule module = ReadOmf(written);
        EXPECT_EQ(module.Error, "");
        EXPECT_EQ(module.ExternalNames, sorted);
        EXPECT_EQ(ReadFile(dir / "X.LST"), list);
    }
}

}  // namespace
}  // namespace tess::test
