// The bundled example and the help words, as a newcomer meets them.
#include <gtest/gtest.h>

#include <string>

#include "common/omf_reader.h"
#include "e2e/e2e_support.h"

#ifndef TESS_SOURCE_DIR
#error "TESS_SOURCE_DIR must name the source tree"
#endif

namespace tess::e2e {
namespace {

using test::ReadFile;
using test::WriteFile;

std::string Padded(const std::string& name) { return "   " + name + std::string(30 - name.size(), ' '); }

class ExampleTest : public RunDirTest {
protected:
    ExampleTest() {
        for (const char* name : {"CLOCK.MAK", "CLOCK.BAS", "DOSUTIL.BAS", "DOSINT.BI"}) {
            WriteFile(Here(name), ReadFile(std::string(TESS_SOURCE_DIR) + "/examples/clock/" + name));
        }
    }
};

// What the example's README promises: two declared-only routines reported, one external
// routine, INTERRUPT, in the list and the object module.
TEST_F(ExampleTest, ReportsAndListsWhatItsReadmeSays) {
    const test::ToolResult result = RunTessaron({"CLOCK;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    const std::string note =
        "Note: The following procedures have been declared or defined but never used.";
    const std::string declared = " was DECLAREd but not used.";
    EXPECT_EQ(ReadFile(Here("CLOCK.UNR")),
              note + "\r\nCLOCK.BAS\r\n" + Padded("INTERRUPTX") + declared + "\r\n" +
                  Padded("BEEP3") + declared + "\r\n");
    EXPECT_EQ(ReadFile(Here("DOSUTIL.UNR")),
              "DOSUTIL.BAS\r\n" + Padded("INTERRUPTX") + declared + "\r\n");
    EXPECT_EQ(ReadFile(Here("CLOCK.LST")), "INTERRUPT\r\n");
    const test::OmfModule object = test::ReadOmf(ReadFile(Here("External.obj")));
    EXPECT_EQ(object.Error, "");
    EXPECT_EQ(object.ExternalNames, std::vector<std::string>{"INTERRUPT"});
    EXPECT_NE(result.Out.find("\nCLOCK.QLB Created.\n"), std::string::npos) << result.Out;
}

struct HelpCase {
    std::vector<std::string> Args;
    std::string FirstLine;  // "" for no help at all
};

// The help words count only when given alone and as typed; anything else is the linker syntax.
TEST_F(ExampleTest, HelpWordsAloneAndOnlyAlone) {
    const std::string usageStart = "Tessaron Utility  Version 1.03\nBuilds a QuickBASIC Quick library";
    const HelpCase cases[] = {
        {{"--help"}, usageStart},
        {{"-h"}, usageStart},
        {{"/?"}, usageStart},
        {{"--version"}, "Tessaron Utility  Version 1.03\n"},
    };
    for (const HelpCase& c : cases) {
        const test::ToolResult result = RunTessaron(c.Args);
        EXPECT_EQ(result.ExitCode, 0) << c.Args[0] << result.Summary();
        EXPECT_EQ(result.Out.rfind(c.FirstLine, 0), 0u) << c.Args[0] << ": " << result.Out;
        EXPECT_EQ(result.Err, "");
    }
    const test::ToolResult usage = RunTessaron({"--help"});
    for (const char* word : {"TMP", "LIB", "INCLUDE", "COMSPEC", "TESSARON_LINK_EXE", "@file", "255"}) {
        EXPECT_NE(usage.Out.find(word), std::string::npos) << word;
    }
    // With more words, --help is a module name like any other: the run starts with the banner
    // and stops at the first field's module.
    const test::ToolResult run = RunTessaron({"--help", "X;"});
    EXPECT_EQ(run.ExitCode, 1) << run.Summary();
    EXPECT_EQ(run.Out.rfind(kBanner, 0), 0u) << run.Out;
}

}  // namespace
}  // namespace tess::e2e
