// The built LINK bridge end to end. Refusals run without DOSBox; the rest run
// real DOSBox with STANDIN.COM (standin.asm) as LINK.EXE, which prints its
// command tail, any response file, LIB, and the output file and library it
// reached, so each test sees what DOS saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "run_bridge.h"

namespace fs = std::filesystem;
using namespace bridgetest;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

const std::string kStandInError = "STANDIN : error L0001: failure asked for\r\n";

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

size_t ErrorLines(const std::string& out) {
    size_t count = 0, start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        if (out.substr(start, end - start).find("error") != std::string::npos)
            ++count;
        start = end + 1;
    }
    return count;
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(scratch);
    }
    // Every run's scratch directory lives under SCRATCH and must be gone after it.
    void TearDown() override { EXPECT_EQ(Listing(scratch), std::vector<std::string>{}); }

    Env Settings() const {
        return {{"TESSARON_LINK_EXE", (root / "dos" / "STANDIN.COM").string()},
                {"TESSARON_DOSBOX", std::string(DOSBOX_PROGRAM)},
                {"TESSARON_LINK_TIMEOUT", "30"},
                {"TMPDIR", scratch.string()}};
    }
    Invocation In(const fs::path& cwd, std::vector<std::string> args, Env extra = {}) const {
        Env env = Settings();
        for (auto& [name, value] : extra)
            env[name] = value;
        return {cwd, std::move(args), env};
    }

    TempDir tmp;
    const fs::path root = tmp.path();
    const fs::path work = root / "work";
    // A blank and a "%" in TMPDIR: the DOSBox config mounts from there.
    const fs::path scratch = root / "scr %2";
};

// ---- Refusals: one line with "error", exit 1, DOSBox never started ----

class RefusalTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        WriteFile(root / "dos" / "STANDIN.COM", "");
        WriteFile(root / "dos" / "linker", "");
        fs::create_directories(root / "empty");
    }
    // If a refusal were missed, /bin/true would "run" and the bridge would say
    // something else, so the exact line shows DOSBox was never reached.
    Env Settings() const {
        Env env = BridgeTest::Settings();
        env["TESSARON_DOSBOX"] = "/bin/true";
        return env;
    }
    void ExpectRefused(const Invocation& run, const std::string& line) {
        Outcome outcome = RunBridge(run);
        EXPECT_EQ(outcome.out, "LINK bridge error: " + line + "\r\n");
        EXPECT_EQ(outcome.code, 1);
    }
};

TEST_F(RefusalTest, MissingOrWrongSettingsSayWhatToInstallOrSet) {
    const std::string install =
        "install Debian's dosbox package (apt-get install dosbox) or set TESSARON_DOSBOX";
    const std::string none = (root / "dos" / "NONE.EXE").string();
    const std::string linker = (root / "dos" / "linker").string();
    const struct {
        Env env;
        std::string line;
    } cases[] = {
        {{{"TESSARON_LINK_EXE", std::nullopt}},
         "TESSARON_LINK_EXE is not set; set it to the host path of the DOS LINK.EXE that comes "
         "with QuickBASIC or BASIC PDS"},
        {{{"TESSARON_LINK_EXE", none}},
         "LINK.EXE not found: TESSARON_LINK_EXE is " + none +
             "; set it to the host path of the DOS LINK.EXE"},
        {{{"TESSARON_LINK_EXE", linker}},
         "TESSARON_LINK_EXE is " + linker +
             ", which DOS cannot run; it must name an 8.3 .EXE or .COM file"},
        {{{"TESSARON_DOSBOX", std::nullopt}, {"PATH", (root / "empty").string()}},
         "dosbox not found; " + install},
        {{{"TESSARON_DOSBOX", (root / "nodosbox").string()}},
         "dosbox not found: TESSARON_DOSBOX is " + (root / "nodosbox").string() + "; " + install},
        {{{"TESSARON_LINK_TIMEOUT", "soon"}},
         "TESSARON_LINK_TIMEOUT is soon; set it to a number of seconds greater than 0"},
        // Something that is no DOSBox: the batch file never ran.
        {{}, "DOSBox (/bin/true) ended without running LINK.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Invocation run{work, {"X.OBJ,X.QLB;"}, Settings()};
        for (const auto& [name, value] : c.env)
            run.env[name] = value;
        ExpectRefused(run, c.line);
    }
}

TEST_F(RefusalTest, NamesDosCannotHoldAreRefusedNotAliased) {
    WriteFile(work / "Long-Name.obj", "");
    WriteFile(work / "BAD.RSP", "/q Long-Name.obj,X.QLB;\r\n");
    const std::string rule =
        " is not a DOS 8.3 file name (up to 8 characters, a dot, up to 3 more); rename the "
        "file, DOSBox would show it under a ~1 alias";
    const std::string outside = (root / "lib" / "TooLongName.lib").string();
    fs::create_directories(root / "lib");
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"/q", "Long-Name.obj,X.QLB;"}, "\"Long-Name.obj\"" + rule},
        {{"@BAD.RSP"}, "\"Long-Name.obj\"" + rule},
        {{"X.OBJ,X.QLB,nul," + outside + ";"}, outside + ": \"TooLongName.lib\"" + rule},
        {{"X.OBJ,Q:\\X.QLB;"},
         "Q:\\X.QLB: drive Q: is not mapped; set TESSARON_DRIVE_Q to its host directory"},
        {{"@NONE.RSP"}, "response file NONE.RSP not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        ExpectRefused(Invocation{work, c.args, Settings()}, c.line);
    }
}

// ---- Real DOSBox ----

class DosBoxTest : public BridgeTest {
protected:
    void SetUp() override {
        if (std::strlen(STANDIN_COM) == 0)
            GTEST_SKIP() << "nasm was not found when the build was configured, so there is no "
                            "DOS stand-in for LINK.EXE (apt-get install nasm)";
        if (std::strlen(DOSBOX_PROGRAM) == 0)
            GTEST_SKIP() << "dosbox was not found when the build was configured "
                            "(apt-get install dosbox)";
        BridgeTest::SetUp();
        fs::create_directories(root / "dos");
        fs::copy_file(STANDIN_COM, root / "dos" / "STANDIN.COM");
    }
    void TearDown() override {
        if (!IsSkipped())
            BridgeTest::TearDown();
    }
};

TEST_F(DosBoxTest, DirectCommandReachesLinkUntouched) {
    WriteFile(work / "External.obj", "");
    WriteFile(work / "ZED7.LIB", "");
    Outcome outcome = RunBridge(
        In(work, {"/q/noe/seg:512", "External.obj,PROG.QLB,nul,ZED7.LIB", "QBXQLB.LIB;"}));
    EXPECT_EQ(outcome.out,
              "tail: [ /q/noe/seg:512 External.obj,PROG.QLB,nul,ZED7.LIB QBXQLB.LIB;]\r\n"
              "output: PROG.QLB\r\n"
              "library: ZED7.LIB\r\n");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(ReadFile(work / "PROG.QLB"), "stand-in library\r\n");
    // Nothing of DOSBox's or the bridge's is left in the user's directory.
    EXPECT_EQ(Listing(work), (std::vector<std::string>{"External.obj", "PROG.QLB", "ZED7.LIB"}));
}

TEST_F(DosBoxTest, ResponseFileReachesLinkWithItsNamesRewritten) {
    // Tessaron's own response file, with its object module under TMP (named in
    // DOS form, upper case, while the host file is mixed case) and a library
    // given as a host path.
    WriteFile(root / "tmpobj" / "External.obj", "");
    WriteFile(root / "lib" / "X.LIB", "");
    WriteFile(work / "A.OBJ", "");
    std::string tmpobj = root.string() + "/TMPOBJ/EXTERNAL.OBJ";
    std::replace(tmpobj.begin(), tmpobj.end(), '/', '\\');
    const std::string rsp = "/q/noe/seg:512 " + tmpobj + " A.OBJ,\r\nPROG.QLB,nul,\r\n" +
                            (root / "lib" / "X.LIB").string() + " ZED7.LIB+\r\nQBXQLB.LIB;\r\n";
    WriteFile(work / "Kelvorin.rsp", rsp);
    Outcome outcome = RunBridge(In(work, {"@Kelvorin.rsp"}));
    // C: current directory, D: LINK.EXE, E: scratch, F: the TMP directory, G: the library's.
    EXPECT_EQ(outcome.out,
              "tail: [ @E:\\KELVORIN.RSP]\r\n"
              "response file:\r\n"
              "/q/noe/seg:512 F:\\EXTERNAL.OBJ A.OBJ,\r\nPROG.QLB,nul,\r\n"
              "G:\\X.LIB ZED7.LIB+\r\nQBXQLB.LIB;\r\n"
              "output: PROG.QLB\r\n"
              "library: G:\\X.LIB\r\n");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(ReadFile(work / "Kelvorin.rsp"), rsp);
    EXPECT_EQ(ReadFile(work / "PROG.QLB"), "stand-in library\r\n");
}

TEST_F(DosBoxTest, TailOver126BytesGoesThroughAResponseFile) {
    // The padding is a LINK option (no such host path), so it is passed as it is.
    auto args = [](size_t tail_bytes) {
        const std::string fields = "X.OBJ,OUT.QLB;";
        return std::vector<std::string>{"/" + std::string(tail_bytes - 3 - fields.size(), 'P'),
                                        fields};
    };
    fs::create_directories(root / "fits");
    fs::create_directories(root / "over");
    std::vector<Outcome> outcomes =
        RunAtOnce({In(root / "fits", args(126)), In(root / "over", args(127))});
    EXPECT_EQ(outcomes[0].out, "tail: [ " + Joined(args(126)) + "]\r\noutput: OUT.QLB\r\n");
    // In the response file the line is broken after the comma, where LINK allows it.
    EXPECT_EQ(outcomes[1].out, "tail: [ @E:\\BRIDGE$.RSP]\r\nresponse file:\r\n" +
                                   args(127)[0] + " X.OBJ,\r\nOUT.QLB;\r\noutput: OUT.QLB\r\n");
    for (const Outcome& o : outcomes)
        EXPECT_EQ(o.code, 0);
    EXPECT_EQ(ReadFile(root / "over" / "OUT.QLB"), "stand-in library\r\n");
}

TEST_F(DosBoxTest, LibReachesLinkAsDosDrives) {
    // One entry as a host path, one in Tessaron's DOS form; QB.LIB is only in the second.
    WriteFile(root / "lib" / "QBXQLB.LIB", "");
    WriteFile(root / "lib2" / "QB.LIB", "");
    std::string lib2 = (root / "lib2").string();
    std::replace(lib2.begin(), lib2.end(), '/', '\\');
    Outcome outcome = RunBridge(In(work, {"/q", "External.obj,PROG.QLB,nul,QB.LIB;"},
                                   {{"LIB", (root / "lib").string() + ";" + lib2}}));
    EXPECT_EQ(outcome.out,
              "tail: [ /q External.obj,PROG.QLB,nul,QB.LIB;]\r\n"
              "LIB=F:\\;G:\\\r\n"
              "output: PROG.QLB\r\n"
              "library: G:\\QB.LIB\r\n");
    EXPECT_EQ(outcome.code, 0);
}

TEST_F(DosBoxTest, NamesOutsideTheCurrentDirectoryAreReachedAndWritten) {
    WriteFile(root / "d" / "Sub" / "x.obj", "");
    WriteFile(root / "lib" / "QBXQLB.LIB", "");
    fs::create_directories(root / "out");
    // A mapped drive's name, an output file as a host path that does not exist
    // yet, and a library up and over.
    Outcome outcome = RunBridge(
        In(work, {"/q", "D:\\SUB\\X.OBJ," + (root / "out" / "PROG.QLB").string() +
                            ",nul,..\\lib\\QBXQLB.LIB;"},
           {{"TESSARON_DRIVE_D", (root / "d").string()}}));
    // D: mapped; C: current directory, E: LINK.EXE, F: scratch, then G:, H:, I:.
    EXPECT_EQ(outcome.out,
              "tail: [ /q G:\\X.OBJ,H:\\PROG.QLB,nul,I:\\QBXQLB.LIB;]\r\n"
              "output: H:\\PROG.QLB\r\n"
              "library: I:\\QBXQLB.LIB\r\n");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(ReadFile(root / "out" / "PROG.QLB"), "stand-in library\r\n");
    EXPECT_EQ(Listing(work), std::vector<std::string>{});
}

TEST_F(DosBoxTest, PercentSurvivesInNamesAndDirectories) {
    // "%" starts a batch variable; here it is in a name on the command line,
    // in the current directory's host name and in a library directory's.
    const fs::path cwd = root / "w %1";
    WriteFile(cwd / "A%B.OBJ", "");
    WriteFile(root / "l%x" / "Q%.LIB", "");
    Outcome outcome =
        RunBridge(In(cwd, {"A%B.OBJ,P%Q.QLB,nul," + (root / "l%x" / "Q%.LIB").string() + ";"}));
    EXPECT_EQ(outcome.out,
              "tail: [ A%B.OBJ,P%Q.QLB,nul,F:\\Q%.LIB;]\r\n"
              "output: P%Q.QLB\r\n"
              "library: F:\\Q%.LIB\r\n");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(ReadFile(cwd / "P%Q.QLB"), "stand-in library\r\n");
}

TEST_F(DosBoxTest, ComplaintsAndExitCodesComeBack) {
    const struct {
        std::vector<std::string> args;
        int code;
        bool complains;
    } cases[] = {
        {{"/XERR", "X.OBJ,A.QLB;"}, 0, true},
        {{"/XRC:1", "X.OBJ,A.QLB;"}, 1, false},
        {{"/XRC:2", "/XERR", "X.OBJ,A.QLB;"}, 2, true},
        {{"/XRC:128", "X.OBJ,A.QLB;"}, 128, false},
        {{"/XRC:255", "X.OBJ,A.QLB;"}, 255, false},
    };
    std::vector<Invocation> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        fs::create_directories(root / std::to_string(i));
        runs.push_back(In(root / std::to_string(i), cases[i].args));
    }
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(Joined(cases[i].args));
        EXPECT_EQ(outcomes[i].out, "tail: [ " + Joined(cases[i].args) + "]\r\noutput: A.QLB\r\n" +
                                       (cases[i].complains ? kStandInError : ""));
        EXPECT_EQ(outcomes[i].code, cases[i].code);
    }
}

TEST_F(DosBoxTest, TwoRunsAtOnceStayApart) {
    // Both need a response file of the bridge's (same name in each scratch
    // directory) and both write an output file.
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    const std::vector<std::string> a = {"/" + std::string(120, 'A'), "A.OBJ,ALPHA.QLB;"};
    const std::vector<std::string> b = {"/" + std::string(120, 'B'), "B.OBJ,BETA.QLB;"};
    std::vector<Outcome> outcomes = RunAtOnce({In(root / "a", a), In(root / "b", b)});
    EXPECT_EQ(outcomes[0].out, "tail: [ @E:\\BRIDGE$.RSP]\r\nresponse file:\r\n" + a[0] +
                                   " A.OBJ,\r\nALPHA.QLB;\r\noutput: ALPHA.QLB\r\n");
    EXPECT_EQ(outcomes[1].out, "tail: [ @E:\\BRIDGE$.RSP]\r\nresponse file:\r\n" + b[0] +
                                   " B.OBJ,\r\nBETA.QLB;\r\noutput: BETA.QLB\r\n");
    EXPECT_EQ(Listing(root / "a"), std::vector<std::string>{"ALPHA.QLB"});
    EXPECT_EQ(Listing(root / "b"), std::vector<std::string>{"BETA.QLB"});
}

TEST_F(DosBoxTest, AHangingLinkIsStoppedWithTheWholeDosBox) {
    // The stand-in waits for a key that never comes; the timeout or a signal
    // to the bridge must end DOSBox too, and say so in one "error" line.
    const struct {
        const char* timeout;
        int signal_after_ms;
        std::string line;
    } cases[] = {
        {"1.5", 0,
         "LINK bridge error: LINK.EXE did not finish within 1.5 seconds and DOSBox was stopped "
         "(it may wait for input; TESSARON_LINK_TIMEOUT sets the limit)\r\n"},
        {"30", 1500, "LINK bridge error: stopped by signal 15 before LINK.EXE finished\r\n"},
    };
    std::vector<Invocation> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        fs::create_directories(root / std::to_string(i));
        runs.push_back(In(root / std::to_string(i), {"/XHANG", "X.OBJ,A.QLB;"},
                          {{"TESSARON_LINK_TIMEOUT", cases[i].timeout}}));
        runs.back().signal_after_ms = cases[i].signal_after_ms;
    }
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line);
        const std::string& out = outcomes[i].out;
        ASSERT_GE(out.size(), cases[i].line.size());
        EXPECT_EQ(out.substr(out.size() - cases[i].line.size()), cases[i].line);
        EXPECT_EQ(ErrorLines(out), 1u);
        EXPECT_EQ(outcomes[i].code, 1);
        EXPECT_GE(outcomes[i].seconds, 1.4);
        EXPECT_LT(outcomes[i].seconds, 6.0);
    }
    EXPECT_FALSE(ProcessMentions(scratch.string()));
}

// ---- Tessaron itself, with the bridge as the LINK on PATH ----

TEST_F(DosBoxTest, TessaronBuildsItsLibraryThroughTheBridge) {
    // Tessaron writes the command; markers for the stand-in go into ZED7.LIB,
    // the library it opens. A complaint is shown after a bell and a blank row.
    const std::string shown = "\a" + std::string(79, ' ') + "\n";
    std::string objects;  // enough to make the command longer than DOS takes
    for (int i = 10; i < 16; ++i)
        objects += " OBJECT" + std::to_string(i) + ".OBJ";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string zed7;  // the bytes of ZED7.LIB
        Env env;
        int code;
        std::string out_ends;
    } cases[] = {
        {"direct", {"X.LST,PROG.QLB;"}, "", {}, 0, "\nPROG.QLB Created.\n"},
        // A long command goes through Kelvorin.rsp, with External.obj under TMP
        // and QBXQLB.LIB found through LIB, both outside the current directory.
        {"response",
         {"X.LST" + objects + ",PROG.QLB;"},
         "",
         {{"TMP", (root / "response-tmp").string()}, {"LIB", (root / "response-lib").string()}},
         0,
         "\nPROG.QLB Created.\n"},
        {"complaint", {"X.LST,PROG.QLB;"}, "/XERR", {}, 2,
         shown + "STANDIN : error L0001: failure asked for\n"},
        {"no LINK.EXE", {"X.LST,PROG.QLB;"}, "", {{"TESSARON_LINK_EXE", std::nullopt}}, 2,
         shown + "LINK bridge error: TESSARON_LINK_EXE is not set; set it to the host path of "
                 "the DOS LINK.EXE that comes with QuickBASIC or BASIC PDS\n"},
    };
    std::vector<Invocation> runs;
    for (const auto& c : cases) {
        const fs::path dir = root / c.name;
        WriteFile(dir / "X.LST", "blink\r\n");
        WriteFile(dir / "ZED7.LIB", c.zed7);
        WriteFile(c.env.count("LIB") ? fs::path(*c.env.at("LIB")) / "QBXQLB.LIB"
                                     : dir / "QBXQLB.LIB",
                  "");
        if (c.env.count("TMP"))
            fs::create_directories(*c.env.at("TMP"));
        Env env = c.env;
        env["PATH"] = fs::path(LINKBRIDGE_EXE).parent_path().string();
        runs.push_back(In(dir, c.args, env));
        runs.back().program = TESSARON_EXE;
    }
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string& out = outcomes[i].out;
        EXPECT_EQ(outcomes[i].code, c.code) << out;
        ASSERT_GE(out.size(), c.out_ends.size()) << out;
        EXPECT_EQ(out.substr(out.size() - c.out_ends.size()), c.out_ends);
        const fs::path dir = root / c.name;
        if (c.code == 0) {
            EXPECT_EQ(ReadFile(dir / "PROG.QLB"), "stand-in library\r\n");
        }
        EXPECT_FALSE(fs::exists(dir / "LinkErr$.Tmp"));
    }
    EXPECT_TRUE(fs::exists(root / "response-tmp" / "External.obj"));
}

}  // namespace
