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

std::string Padded(const std::string& name) {
    return "   " + name + std::string(30 - name.size(), ' ');
}

class ExampleTest : public RunDirTest {
protected:
    ExampleTest() {
        for (const char* name : {"CLOCK.MAK", "CLOCK.BAS", "DOSUTIL.BAS", "DOSINT.BI"}) {
            WriteFile(Here(name),
                      ReadFile(std::string(TESS_SOURCE_DIR) + "/examples/clock/" + name));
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
    EXPECT_EQ(ReadFile(Here("CLOCK.UNR")), note + "\r\nCLOCK.BAS\r\n" + Padded("INTERRUPTX") +
                                               declared + "\r\n" + Padded("BEEP3") + declared +
                                               "\r\n");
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
    const std::string usageStart =
        "Tessaron Utility  Version 1.03\nBuilds a QuickBASIC Quick library";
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
    for (const char* word : {"TMP", "LIB", "INCLUDE", "COMSPEC", "TESSARON_LINK_EXE", "@file",
                             "255", "--no-link", "TESSARON_LIBS", "TESSARON_SUPPORT_LIB"}) {
        EXPECT_NE(usage.Out.find(word), std::string::npos) << word;
    }
}

// A leading --word is an option: --no-link, or a usage error; never a file name.
TEST_F(ExampleTest, UnknownOptionIsAUsageError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help", "X;"},
                                                 {"--nolink", "CLOCK;"},
                                                 {"--no-link", "--x", "CLOCK;"}}) {
        const std::string option = args[0] == "--no-link" ? args[1] : args[0];
        const test::ToolResult run = RunTessaron(args);
        EXPECT_EQ(run.ExitCode, 1) << run.Summary();
        EXPECT_EQ(run.Out, "\a\n\n");
        const std::string hint =
            option == "--help"
                ? "It is a word of its own: give it alone, as in tessaron --help.\n"
                : "tessaron --help shows what it takes: the options, then the fields.\n";
        EXPECT_EQ(run.Err,
                  "`" + option + "' is not an option of this tool!  Program terminated.\n" + hint);
        EXPECT_FALSE(test::HostFileExists(Here("CLOCK.UNR")));
    }
}

// The first run on one's own program: no libraries and no LINK needed for the report, the
// names list and the object module.
TEST_F(ExampleTest, NoLinkNeedsNeitherLibrariesNorLink) {
    test::RemoveFile(Here("ZED7.LIB"));
    test::RemoveFile(Here("QBXQLB.LIB"));
    env_["PATH"] = "/nonexistent";
    const test::ToolResult result = RunTessaron({"--no-link", "CLOCK;"});
    ASSERT_EQ(result.ExitCode, 0) << result.Summary();
    // After the fields too: their ";" would otherwise cut it off unseen.
    const test::ToolResult after = RunTessaron({"CLOCK;", "--no-link"});
    EXPECT_EQ(after.ExitCode, 0) << after.Summary();
    EXPECT_EQ(after.Out, result.Out);
    EXPECT_EQ(result.Err, "");
    const std::string ending =
        "\nObject module External.obj and list file CLOCK.LST written; LINK not run (--no-link).\n";
    ASSERT_GE(result.Out.size(), ending.size());
    EXPECT_EQ(result.Out.substr(result.Out.size() - ending.size()), ending);
    EXPECT_NE(result.Out.find("CLOCK.BAS\n   INTERRUPTX"), std::string::npos) << result.Out;
    EXPECT_EQ(ReadFile(Here("CLOCK.LST")), "INTERRUPT\r\n");
    EXPECT_TRUE(test::HostFileExists(Here("CLOCK.UNR")));
    EXPECT_TRUE(test::HostFileExists(Here("External.obj")));
    EXPECT_FALSE(test::HostFileExists(Here("link-args.txt")));
}

// Settings stand in for the built-in default libraries wherever a default applies.
TEST_F(ExampleTest, LibrarySettingsReplaceTheDefaults) {
    WriteFile(Here("QB.LIB"), "");
    WriteFile(Here("BQLB45.LIB"), "");
    env_["TESSARON_LIBS"] = "qb.lib";
    env_["TESSARON_SUPPORT_LIB"] = "bqlb45";
    for (const std::string& tail : {std::string("CLOCK;"), std::string("CLOCK,,,,;")}) {
        SCOPED_TRACE(tail);
        const test::ToolResult result = RunTessaron({tail});
        ASSERT_EQ(result.ExitCode, 0) << result.Summary();
        EXPECT_EQ(ReadFile(Here("link-args.txt")),
                  "LINK\n/q/noe/seg:512\nExternal.obj,CLOCK.QLB,nul,QB.LIB\nBQLB45.LIB;\n");
    }
    // The prompts show them in their brackets.
    const test::ToolResult asked = RunTessaron({"CLOCK"});
    EXPECT_NE(asked.Out.find("Input Libraries [QB.LIB]: \nBQLB## Library Name [BQLB45]: \n"),
              std::string::npos)
        << asked.Out;
}

}  // namespace
}  // namespace tess::e2e
