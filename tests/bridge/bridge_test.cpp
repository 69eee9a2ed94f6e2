// The built LINK bridge end to end. Refusals run without DOSBox; the rest run
// real DOSBox with STANDIN.COM (standin.asm) as LINK.EXE, which prints its
// command tail, any response file, the drives DOS has, LIB, and the output
// file and library it reached, so each test sees what DOS saw. After every
// test no scratch directory and no DOSBox process is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <set>

#include <unistd.h>

#include "run_bridge.h"

namespace fs = std::filesystem;
using namespace bridgetest;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

const std::string kStandInError = "STANDIN : error L0001: failure asked for\r\n";

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

size_t ErrorLines(const std::string& out) {
    size_t count = 0, start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        if (out.substr(start, end - start).find("error") != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

// Every path below DIR, symbolic links not followed.
std::set<std::string> Tree(const fs::path& dir) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        paths.insert(fs::relative(entry.path(), dir).string());
    return paths;
}

// An EXE whose header asks for 636 KB: under DOS's 640 KB, over the 632 KB
// DOSBox has free, so only DOSBox can find out that it cannot start it.
std::string HungryExe() {
    std::string bytes(1024, '\0');
    const unsigned words[][2] = {{0, 'M' | ('Z' << 8)},          {2, 0},      {4, 2}, {8, 2},
                                 {10, (636 * 1024 - 1024) / 16}, {0x18, 0x1C}};
    for (const auto& [at, value] : words) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    }
    bytes.replace(32, 5, std::string("\xb8\x00\x4c\xcd\x21", 5));  // mov ax,4C00h / int 21h
    return bytes;
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(scratch);
    }
    // Every run's scratch directory lives under SCRATCH and must be gone after
    // it (at once, or soon after a bridge that was killed), with its DOSBox.
    void TearDown() override {
        EXPECT_TRUE(WaitFor([this] { return Listing(scratch).empty(); }, 3)) << Listing(scratch)[0];
        EXPECT_FALSE(ProcessUnder(scratch));
    }

    Env Settings() const {
        return {{"TESSARON_LINK_EXE", (root / "dos" / "STANDIN.COM").string()},
                {"TESSARON_DOSBOX", std::string(DOSBOX_PROGRAM)},
                {"TESSARON_LINK_TIMEOUT", "30"},
                {"TMPDIR", scratch.string()}};
    }
    Invocation In(const fs::path& cwd, std::vector<std::string> args, Env extra = {}) const {
        Env env = Settings();
        for (auto& [name, value] : extra) env[name] = value;
        return {cwd, std::move(args), env};
    }

    TempDir tmp;
    const fs::path root = tmp.path();
    const fs::path work = root / "work";
    // A blank and a "%" in TMPDIR: the DOSBox config mounts from there.
    const fs::path scratch = root / "scr %2";
};

// ---- Refusals: one line with "error", exit 1, DOSBox never started ----

// mov ax,4C00h / int 21h: the least that passes for a DOS program.
const std::string kTinyCom("\xb8\x00\x4c\xcd\x21", 5);

class RefusalTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        WriteFile(root / "dos" / "STANDIN.COM", kTinyCom);
        WriteFile(root / "dos" / "linker", kTinyCom);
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
    // A "dosbox" that prints a terminal's title sequence and a screen clear.
    const fs::path noisy = root / "noisybox";
    WriteFile(noisy, "#!/bin/sh\nprintf 'starting\\n\\033]0;owned\\007\\233' >&2\n");
    fs::permissions(noisy, fs::perms::owner_all);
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
        // Something that is no DOSBox: its commands never ran.
        {{}, "DOSBox (/bin/true) ended without running LINK.EXE"},
        {{{"TESSARON_DOSBOX", noisy.string()}},
         "DOSBox (" + noisy.string() +
             ") ended without running LINK.EXE; it said: "
             "<1B>]0;owned<07><9B>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Invocation run{work, {"X.OBJ,X.QLB;"}, Settings()};
        for (const auto& [name, value] : c.env) run.env[name] = value;
        ExpectRefused(run, c.line);
    }
}

TEST_F(RefusalTest, LinkExeThatDosBoxCannotStartIsRefused) {
    std::string pe(0x200, '\0');
    pe.replace(0, 2, "MZ");
    pe[4] = 1;
    pe[8] = 4;
    pe[0x18] = 0x40;
    pe[0x3C] = static_cast<char>(0x80);
    pe.replace(0x80, 4, std::string("PE\0\0", 4));
    pe.replace(0x40, 39, "This program cannot be run in DOS mode.");
    const fs::path dos = root / "dos";
    WriteFile(dos / "EMPTY.EXE", "");
    WriteFile(dos / "TEXT.COM", "LINK is on the QuickBASIC disk 2\r\n");
    WriteFile(dos / "WIN.EXE", pe);
    WriteFile(dos / "SCRIPT.EXE", "#!/bin/sh\n");
    WriteFile(dos / "linker-5.13.exe", kTinyCom);
    WriteFile(dos / "NUL.EXE", kTinyCom);
    fs::create_symlink("linker-5.13.exe", dos / "LINK.EXE");
    fs::create_symlink("STANDIN.COM", dos / "link");  // what runs is the target: fine
    const std::string fix = "; set it to the DOS LINK.EXE that comes with QuickBASIC or BASIC PDS";
    auto path = [&dos](const char* leaf) { return (dos / leaf).string(); };
    const struct {
        const char* leaf;
        std::string line;
    } cases[] = {
        {"EMPTY.EXE", "TESSARON_LINK_EXE is " + path("EMPTY.EXE") +
                          ", which DOSBox cannot start: it is an empty file" + fix},
        {"TEXT.COM", "TESSARON_LINK_EXE is " + path("TEXT.COM") +
                         ", which DOSBox cannot start: it is a text file" + fix},
        {"WIN.EXE", "TESSARON_LINK_EXE is " + path("WIN.EXE") +
                        ", which DOSBox cannot start: it is a Windows program (its DOS part only "
                        "says \"This program cannot be run in DOS mode.\")" +
                        fix},
        {"SCRIPT.EXE", "TESSARON_LINK_EXE is " + path("SCRIPT.EXE") +
                           ", which DOSBox cannot start: it is a script" + fix},
        {"LINK.EXE", "TESSARON_LINK_EXE is " + path("LINK.EXE") + " (a link to " +
                         path("linker-5.13.exe") +
                         "), which DOS cannot run; it must name an 8.3 .EXE or .COM file"},
        {"NUL.EXE", "TESSARON_LINK_EXE is " + path("NUL.EXE") +
                        ", which DOS cannot run; it must name an 8.3 .EXE or .COM file"},
        {"link", "DOSBox (/bin/true) ended without running LINK.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        Invocation run{work, {"X.OBJ,X.QLB;"}, Settings()};
        run.env["TESSARON_LINK_EXE"] = path(c.leaf);
        ExpectRefused(run, c.line);
    }
}

TEST_F(RefusalTest, NamesDosCannotHoldOrTheBridgeWillNotMountAreRefused) {
    WriteFile(work / "Long-Name.obj", "");
    WriteFile(work / "BAD.RSP", "/q Long-Name.obj,X.QLB;\r\n");
    // "@x" used to keep the rest of its word from being rewritten.
    WriteFile(work / "X", "nul\r\n");
    WriteFile(work / "AT.RSP", "/q X.OBJ,X.QLB @x,E:\\BRIDGE$.BAT;\r\n");
    WriteFile(work / "LOOP.RSP", "X.OBJ @LOOP.RSP\r\n");
    WriteFile(root / "ETC" / "X.LIB", "");
    WriteFile(root / "home" / "X.LIB", "");
    fs::create_directories(root / "q");
    const std::string rule =
        " is not a DOS 8.3 file name (up to 8 characters, a dot, up to 3 more); rename the "
        "file, DOSBox would show it under a ~1 alias";
    const std::string no_drive =
        ", which the bridge does not mount as a DOS drive; keep LINK's files in a directory of "
        "their own";
    const std::string outside = (root / "lib" / "TooLongName.lib").string();
    const std::string up = "../../../../../../../../../../../../";
    fs::create_directories(root / "lib");
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"/q", "Long-Name.obj,X.QLB;"}, "\"Long-Name.obj\"" + rule},
        {{"@BAD.RSP"}, "\"Long-Name.obj\"" + rule},
        {{"X.OBJ,X.QLB,nul," + outside + ";"}, outside + ": \"TooLongName.lib\"" + rule},
        {{"X.OBJ,R:\\X.QLB;"},
         "R:\\X.QLB: drive R: is not mapped; set TESSARON_DRIVE_R to its host directory"},
        {{"@NONE.RSP"}, "response file NONE.RSP not found"},
        {{"@AT.RSP"},
         "E:\\BRIDGE$.BAT: drive E: is not mapped; set TESSARON_DRIVE_E to its host directory"},
        {{"@LOOP.RSP"}, "response file LOOP.RSP is named again inside itself (through \"@\")"},
        // DOSBox finds no host file with bytes above 127 in its name.
        {{"X.OBJ,\xc3\xa9.QLB;"}, "\"\xc3\xa9.QLB\"" + rule},
        // Terminal controls in a name are shown, not sent.
        {{"X.OBJ,\x1b[2J.QLB;"}, "\"<1B>[2J.QLB\"" + rule},
        {{"X.OBJ,\x9b"
          "1M.QLB;"},
         "\"<9B>1M.QLB\"" + rule},
        {{"X.OBJ,\xc2\x9b"
          "1M.QLB;"},
         "\"<C2><9B>1M.QLB\"" + rule},
        // Only what a name needs is mounted: never the host's root or a home.
        {{"\\X.OBJ,X.QLB;"}, "\\X.OBJ: / is the host's root directory" + no_drive},
        {{"X.OBJ,\\TMP\\..\\PWN.QLB;"},
         "\\TMP\\..\\PWN.QLB: / is the host's root directory" + no_drive},
        {{"X.OBJ," + up + "X.QLB;"}, up + "X.QLB: / is the host's root directory" + no_drive},
        {{"X.OBJ,X.QLB,nul,/etc;"}, "/etc: a directory where LINK wants a file name"},
        {{"X.OBJ,X.QLB,nul," + (root / "home" / "X.LIB").string() + ";"},
         (root / "home" / "X.LIB").string() + ": " + (root / "home").string() +
             " is a home directory" + no_drive},
        // DOS stops ".." at a drive's root; the ETC above the mapped one is not reached.
        {{"X.OBJ,X.QLB,nul,Q:\\..\\..\\ETC\\X.LIB;"},
         "Q:\\..\\..\\ETC\\X.LIB: directory not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Invocation run{work, c.args, Settings()};
        run.env["HOME"] = (root / "home").string();
        run.env["TESSARON_DRIVE_Q"] = (root / "q").string();
        ExpectRefused(run, c.line);
    }
    // Nothing was written anywhere.
    EXPECT_EQ(Tree(root / "q"), std::set<std::string>{});
}

TEST_F(RefusalTest, HelpAndVersionAreTheBridgesOwn) {
    Invocation run{work, {"--help"}, Settings()};
    run.env["TESSARON_LINK_EXE"] = std::nullopt;
    Outcome help = RunBridge(run);
    EXPECT_TRUE(help.out.starts_with("Usage: LINK [LINK.EXE's own arguments]\n")) << help.out;
    EXPECT_NE(help.out.find("\n  TESSARON_LINK_EXE "), std::string::npos) << help.out;
    EXPECT_EQ(help.code, 0);
    run.args = {"--version"};
    Outcome version = RunBridge(run);
    EXPECT_EQ(version.out, "LINK bridge of Tessaron " TESSARON_VERSION "\n");
    EXPECT_EQ(version.code, 0);
    // Not alone, or LINK's own "/?": words for LINK.EXE.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"/?"}, std::vector<std::string>{"--help", "X.OBJ"}}) {
        Invocation link{work, args, Settings()};
        Outcome outcome = RunBridge(link);
        EXPECT_EQ(outcome.code, 1) << Joined(args);
        EXPECT_TRUE(outcome.out.starts_with("LINK bridge error: ")) << outcome.out;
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
        if (!IsSkipped()) BridgeTest::TearDown();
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
              "tail: [ @E:\\BRIDGE1.RSP]\r\n"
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
    EXPECT_EQ(outcomes[1].out, "tail: [ @E:\\BRIDGE$.RSP]\r\nresponse file:\r\n" + args(127)[0] +
                                   " X.OBJ,\r\nOUT.QLB;\r\noutput: OUT.QLB\r\n");
    for (const Outcome& o : outcomes) EXPECT_EQ(o.code, 0);
    EXPECT_EQ(ReadFile(root / "over" / "OUT.QLB"), "stand-in library\r\n");
}

TEST_F(DosBoxTest, LibReachesLinkAsDosDrives) {
    // One entry as a host path, one in Tessaron's DOS form; QB.LIB is only in
    // the second. Then the same two as a Unix user writes them.
    WriteFile(root / "lib" / "QBXQLB.LIB", "");
    WriteFile(root / "lib2" / "QB.LIB", "");
    std::string lib2 = (root / "lib2").string();
    std::replace(lib2.begin(), lib2.end(), '/', '\\');
    fs::create_directories(root / "unix");
    std::vector<Outcome> outcomes =
        RunAtOnce({In(work, {"/q", "External.obj,PROG.QLB,nul,QB.LIB;"},
                      {{"LIB", (root / "lib").string() + ";" + lib2}}),
                   In(root / "unix", {"/q", "External.obj,PROG.QLB,nul,QB.LIB;"},
                      {{"LIB", (root / "lib").string() + ":" + (root / "lib2").string()}})});
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.out,
                  "tail: [ /q External.obj,PROG.QLB,nul,QB.LIB;]\r\n"
                  "LIB=F:\\;G:\\\r\n"
                  "output: PROG.QLB\r\n"
                  "library: G:\\QB.LIB\r\n");
        EXPECT_EQ(outcome.code, 0);
    }
}

TEST_F(DosBoxTest, NamesOutsideTheCurrentDirectoryAreReachedAndWritten) {
    WriteFile(root / "d" / "Sub" / "x.obj", "");
    WriteFile(root / "lib" / "QBXQLB.LIB", "");
    fs::create_directories(root / "out");
    // A mapped drive's name, an output file as a host path that does not exist
    // yet, and a library up and over.
    Outcome outcome = RunBridge(In(work,
                                   {"/q", "D:\\SUB\\X.OBJ," + (root / "out" / "PROG.QLB").string() +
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
        {{"/XERR", "X.OBJ,A.QLB;"}, 0, true},           {{"/XRC:1", "X.OBJ,A.QLB;"}, 1, false},
        {{"/XRC:2", "/XERR", "X.OBJ,A.QLB;"}, 2, true}, {{"/XRC:9", "X.OBJ,A.QLB;"}, 9, false},
        {{"/XRC:10", "X.OBJ,A.QLB;"}, 10, false},       {{"/XRC:99", "X.OBJ,A.QLB;"}, 99, false},
        {{"/XRC:128", "X.OBJ,A.QLB;"}, 128, false},     {{"/XRC:250", "X.OBJ,A.QLB;"}, 250, false},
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
        int signal_after_ms, signal;
        std::string line;
    } cases[] = {
        {"1.5", 0, 0,
         "LINK bridge error: LINK.EXE did not finish within 1.5 seconds and DOSBox was stopped "
         "(it may wait for input; TESSARON_LINK_TIMEOUT sets the limit)\r\n"},
        {"30", 1500, SIGTERM,
         "LINK bridge error: stopped by signal 15 before LINK.EXE finished\r\n"},
        {"30", 1500, SIGQUIT,
         "LINK bridge error: stopped by signal 3 before LINK.EXE finished\r\n"},
        {"30", 1500, SIGHUP, "LINK bridge error: stopped by signal 1 before LINK.EXE finished\r\n"},
    };
    std::vector<Invocation> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        fs::create_directories(root / std::to_string(i));
        runs.push_back(In(root / std::to_string(i), {"/XHANG", "X.OBJ,A.QLB;"},
                          {{"TESSARON_LINK_TIMEOUT", cases[i].timeout}}));
        runs.back().signal_after_ms = cases[i].signal_after_ms;
        runs.back().signal = cases[i].signal;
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
    EXPECT_FALSE(ProcessUnder(scratch));
}

// ---- Attacks and limits, with real DOSBox ----

TEST_F(DosBoxTest, TextFromOutsideReachesNoDosBoxCommand) {
    // Each run asks the stand-in which drives DOS has: C: current directory,
    // D: LINK.EXE, E: scratch, Z: DOSBox's own. Anything injected into the
    // DOSBox commands (a mount of /, a program of the attacker's) would show.
    fs::create_directories(root / "evil");
    fs::copy_file(STANDIN_COM, root / "evil" / "EVIL.COM");
    const std::string newline_tmp = (root / "t").string() + "\n[autoexec]\nmount x /\nmount y \"" +
                                    (root / "evil").string() + "\"\nY:\\EVIL.COM\n";
    std::string long_tmp = (root / std::string(200, 'L')).string() + "/" + std::string(100, 'M');
    std::string too_long_tmp = root.string();
    while (too_long_tmp.size() <= 1100) too_long_tmp += "/" + std::string(200, 'N');
    const std::string plain = "tail: [ /XDRIVES X.OBJ,A.QLB;]\r\ndrives: CDEZ\r\noutput: A.QLB\r\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        Env env;
        std::map<std::string, std::string> files;  // in the run's directory
        std::string out;
    } cases[] = {
        {"newline", {"/XDRIVES", "X.OBJ,A.QLB;"}, {{"TMPDIR", newline_tmp}}, {}, plain},
        {"quote",
         {"/XDRIVES", "X.OBJ,A.QLB;"},
         {{"TMPDIR", (root / "q\"uote").string()}},
         {},
         plain},
        {"long", {"/XDRIVES", "X.OBJ,A.QLB;"}, {{"TMPDIR", long_tmp}}, {}, plain},
        // Too long even for a short name below it: the scratch goes to /tmp.
        {"too long", {"/XDRIVES", "X.OBJ,A.QLB;"}, {{"TMPDIR", too_long_tmp}}, {}, plain},
        // A lone '"' would make DOSBox's shell read the output redirection as text.
        {"open quote",
         {"/XDRIVES", "/\"", "X.OBJ,A.QLB;"},
         {},
         {},
         "tail: [ @E:\\BRIDGE$.RSP]\r\nresponse file:\r\n/XDRIVES /\" X.OBJ,A.QLB;\r\n"
         "drives: CDEZ\r\noutput: A.QLB\r\n"},
        // Response files named as the bridge's own files, and two of one name.
        {"own names",
         {"@BRIDGE$.OUT"},
         {},
         {{"BRIDGE$.OUT", "/XDRIVES X.OBJ,A.QLB;\r\n"}},
         "tail: [ @E:\\BRIDGE1.RSP]\r\nresponse file:\r\n/XDRIVES X.OBJ,A.QLB;\r\n"
         "drives: CDEZ\r\noutput: A.QLB\r\n"},
        {"same names",
         {"@a\\X.RSP", "@b\\X.RSP"},
         {},
         {{"a/X.RSP", "/XDRIVES X.OBJ,A.QLB;\r\n"}, {"b/X.RSP", "B.OBJ"}},
         "tail: [ @E:\\BRIDGE1.RSP @E:\\BRIDGE2.RSP]\r\nresponse file:\r\n/XDRIVES X.OBJ,A.QLB;"
         "\r\ndrives: CDEZ\r\noutput: A.QLB\r\n"},
    };
    auto in_tmp = [] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator("/tmp"))
            if (entry.path().filename().string().starts_with("tessaron-link."))
                names.insert(entry.path().string());
        return names;
    };
    const std::set<std::string> tmp_before = in_tmp();
    std::vector<Invocation> runs;
    for (const auto& c : cases) {
        const fs::path dir = root / c.name;
        fs::create_directories(dir);
        for (const auto& [name, text] : c.files) WriteFile(dir / name, text);
        if (c.env.count("TMPDIR")) fs::create_directories(*c.env.at("TMPDIR"));
        runs.push_back(In(dir, c.args, c.env));
    }
    const std::set<std::string> before = Tree(root);
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    std::set<std::string> written;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomes[i].out, c.out);
        EXPECT_EQ(outcomes[i].code, 0);
        EXPECT_EQ(ReadFile(root / c.name / "A.QLB"), "stand-in library\r\n");
        written.insert(std::string(c.name) + "/A.QLB");
        if (c.env.count("TMPDIR")) {
            EXPECT_EQ(Listing(*c.env.at("TMPDIR")), std::vector<std::string>{});
        }
    }
    // Nothing but the output libraries was written, nor was anything removed.
    std::set<std::string> expected = before;
    expected.insert(written.begin(), written.end());
    EXPECT_EQ(Tree(root), expected);
    // Other runs (of other builds, say) may have a scratch directory in /tmp
    // for a moment; none is left for long.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::set<std::string> now = in_tmp();
            return std::includes(tmp_before.begin(), tmp_before.end(), now.begin(), now.end());
        },
        5));
}

TEST_F(DosBoxTest, OnlyTheDirectoriesNamesNeedAreMounted) {
    WriteFile(root / "out" / "REAL.QLB", "old\r\n");
    fs::create_directories(root / "d");
    fs::create_directories(root / "q");
    fs::create_directories(root / "unused");
    fs::create_directories(root / "dotdot");
    fs::create_directories(root / "linked");
    fs::create_symlink(root / "out" / "REAL.QLB", root / "linked" / "PROG.QLB");
    const Env mapped = {{"TESSARON_DRIVE_D", (root / "d").string()},
                        {"TESSARON_DRIVE_Q", (root / "q").string()}};
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        // Mapped drives keep their letters but are mounted only when a name is on them.
        {"unused",
         {"/XDRIVES", "X.OBJ,A.QLB;"},
         "tail: [ /XDRIVES X.OBJ,A.QLB;]\r\ndrives: CEFZ\r\noutput: A.QLB\r\n"},
        // ".." stops at the mapped drive's root, as on DOS.
        {"dotdot",
         {"/XDRIVES", "X.OBJ,Q:\\..\\..\\OUT.QLB;"},
         "tail: [ /XDRIVES X.OBJ,Q:\\OUT.QLB;]\r\ndrives: CEFQZ\r\noutput: Q:\\OUT.QLB\r\n"},
        // A link is followed by the bridge: the drive is where it leads.
        {"linked",
         {"/XDRIVES", "X.OBJ,PROG.QLB;"},
         "tail: [ /XDRIVES X.OBJ,G:\\REAL.QLB;]\r\ndrives: CEFGZ\r\noutput: G:\\REAL.QLB\r\n"},
    };
    std::vector<Invocation> runs;
    for (const auto& c : cases) runs.push_back(In(root / c.name, c.args, mapped));
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(outcomes[i].out, cases[i].out);
        EXPECT_EQ(outcomes[i].code, 0);
    }
    EXPECT_EQ(ReadFile(root / "q" / "OUT.QLB"), "stand-in library\r\n");
    EXPECT_FALSE(fs::exists(root / "OUT.QLB"));
    EXPECT_EQ(ReadFile(root / "out" / "REAL.QLB"), "stand-in library\r\n");
    EXPECT_TRUE(fs::is_symlink(root / "linked" / "PROG.QLB"));
    EXPECT_EQ(Tree(root / "d"), std::set<std::string>{});
}

TEST_F(DosBoxTest, ALinkExeDosBoxCannotStartOrThatSaysNothingIsAnError) {
    WriteFile(root / "dos" / "HUNGRY.EXE", HungryExe());
    WriteFile(root / "dos" / "QUIET3.COM", "\xb8\x03\x4c\xcd\x21");  // exit 3, no output
    WriteFile(root / "dos" / "QUIET0.COM", std::string("\xb8\x00\x4c\xcd\x21", 5));
    const struct {
        const char* leaf;
        std::string out;
        int code;
    } cases[] = {
        {"HUNGRY.EXE",
         "LINK bridge error: DOSBox did not start LINK.EXE (D:\\HUNGRY.EXE): it printed nothing "
         "and left the exit code the bridge had set before it; is TESSARON_LINK_EXE a DOS "
         "program that fits in DOS memory?\r\n",
         1},
        {"QUIET3.COM", "LINK bridge error: LINK.EXE ended with exit code 3 and printed nothing\r\n",
         3},
        // It ran to its end and said 0: whether it made the library is for Tessaron to see.
        {"QUIET0.COM", "", 0},
    };
    std::vector<Invocation> runs;
    for (const auto& c : cases) {
        fs::create_directories(root / c.leaf);
        runs.push_back(In(root / c.leaf, {"X.OBJ,A.QLB;"},
                          {{"TESSARON_LINK_EXE", (root / "dos" / c.leaf).string()}}));
    }
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].leaf);
        EXPECT_EQ(outcomes[i].out, cases[i].out);
        EXPECT_EQ(outcomes[i].code, cases[i].code);
        EXPECT_EQ(Listing(root / cases[i].leaf), std::vector<std::string>{});
    }
}

TEST_F(DosBoxTest, ABridgeThatDiesTakesDosBoxAndItsScratchWithIt) {
    // SIGKILL cannot be caught: DOSBox dies with the bridge and the guard
    // process removes the scratch directory. A reader that goes away
    // (LINK ... | head -c 10) is a SIGPIPE, which the bridge survives.
    fs::create_directories(root / "kill");
    fs::create_directories(root / "pipe");
    Invocation killed = In(root / "kill", {"/XHANG", "X.OBJ,A.QLB;"});
    killed.signal_after_ms = 1500;
    killed.signal = SIGKILL;
    Invocation piped = In(root / "pipe", {"/XFLOOD", "X.OBJ,A.QLB;"});
    piped.close_after_bytes = 10;
    std::vector<Outcome> outcomes = RunAtOnce({killed, piped});
    EXPECT_EQ(outcomes[0].code, -1);
    EXPECT_EQ(outcomes[1].code, 1);
    EXPECT_GE(outcomes[1].out.size(), 10u);
    for (const Outcome& o : outcomes) EXPECT_LT(o.seconds, 6.0);
    EXPECT_TRUE(WaitFor([this] { return !ProcessUnder(scratch); }, 3));
    EXPECT_TRUE(WaitFor([this] { return Listing(scratch).empty(); }, 3));
}

TEST_F(DosBoxTest, AFloodingLinkIsCutOffAtTheCap) {
    Outcome outcome = RunBridge(In(work, {"/XFLOOD", "X.OBJ,A.QLB;"}));
    const std::string head = "tail: [ /XFLOOD X.OBJ,A.QLB;]\r\noutput: A.QLB\r\n";
    const std::string line =
        "\r\nLINK bridge error: LINK.EXE printed more than 1048576 bytes and DOSBox was stopped; "
        "the rest was not passed on\r\n";
    ASSERT_EQ(outcome.out.size(), (1u << 20) + line.size());
    EXPECT_EQ(outcome.out.substr(0, head.size()), head);
    EXPECT_EQ(outcome.out.find_first_not_of('F', head.size()), (1u << 20));
    EXPECT_EQ(outcome.out.substr(1u << 20), line);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_LT(outcome.seconds, 10.0);
}

TEST_F(DosBoxTest, TheTimeoutCoversMappingTheNamesToo) {
    // 20 000 names in a 5 000-entry directory below a 5 000-entry one, each
    // in another case than the host's: each name needs both listings (this
    // took 73 s, past a 5 s limit, when every name read them again).
    std::string rsp;
    for (int i = 0; i < 5000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.OBJ", i);
        WriteFile(work / name, "");
        WriteFile(work / "LIB" / name, "");
    }
    for (int i = 0; i < 20000; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "lib\\f%04d.obj", i % 5000);
        rsp += std::string(name) + (i + 1 < 20000 ? "+\r\n" : ",A.QLB;\r\n");
    }
    WriteFile(work / "MANY.RSP", rsp);
    std::vector<Outcome> outcomes = RunAtOnce(
        {In(work, {"@MANY.RSP"}), In(work, {"@MANY.RSP"}, {{"TESSARON_LINK_TIMEOUT", "0.1"}})});
    EXPECT_TRUE(
        outcomes[0].out.starts_with("tail: [ @E:\\BRIDGE1.RSP]\r\nresponse file:\r\n"
                                    "F:\\F0000.OBJ+\r\nF:\\F0001.OBJ+\r\n"))
        << outcomes[0].out.substr(0, 200);
    EXPECT_EQ(outcomes[0].code, 0);
    EXPECT_LT(outcomes[0].seconds, 10.0);
    // However far it got, the short run ends with one line about its limit.
    const std::string& out = outcomes[1].out;
    EXPECT_EQ(ErrorLines(out), 1u) << out;
    EXPECT_NE(out.find("within 0.1 seconds"), std::string::npos) << out;
    EXPECT_EQ(outcomes[1].code, 1);
    EXPECT_LT(outcomes[1].seconds, 2.0);
}

TEST_F(DosBoxTest, RelativeSettingsAreTakenFromWhereTheBridgeStarts) {
    // DOSBox starts in the scratch directory, where "bin/dosbox" means nothing.
    fs::create_directories(root / "rel" / "bin");
    fs::create_symlink(DOSBOX_PROGRAM, root / "rel" / "bin" / "dosbox");
    fs::create_directories(root / "reltmp");
    const Env relative = {{"TESSARON_LINK_EXE", "../dos/STANDIN.COM"}, {"TMPDIR", "../reltmp"}};
    Invocation setting = In(root / "rel", {"X.OBJ,A.QLB;"}, relative);
    setting.env["TESSARON_DOSBOX"] = "bin/dosbox";
    Invocation path = In(root / "rel", {"X.OBJ,B.QLB;"}, relative);
    path.env["TESSARON_DOSBOX"] = std::nullopt;
    path.env["PATH"] = "bin";
    std::vector<Outcome> outcomes = RunAtOnce({setting, path});
    EXPECT_EQ(outcomes[0].out, "tail: [ X.OBJ,A.QLB;]\r\noutput: A.QLB\r\n");
    EXPECT_EQ(outcomes[1].out, "tail: [ X.OBJ,B.QLB;]\r\noutput: B.QLB\r\n");
    for (const Outcome& o : outcomes) EXPECT_EQ(o.code, 0);
    EXPECT_EQ(Listing(root / "reltmp"), std::vector<std::string>{});
}

// ---- What LINK.EXE reaches: the files named, and nothing else ----

// An OMF record: type, length, body, checksum.
std::string OmfRecord(unsigned char type, const std::string& body) {
    std::string record(1, static_cast<char>(type));
    const size_t length = body.size() + 1;
    record += static_cast<char>(length & 0xFF);
    record += static_cast<char>(length >> 8);
    record += body;
    unsigned sum = 0;
    for (char c : record) sum += static_cast<unsigned char>(c);
    record += static_cast<char>((256 - sum % 256) % 256);
    return record;
}

// An object module that names LIBRARIES as its default libraries, as a compiler writes them.
std::string ObjectNaming(const std::vector<std::string>& libraries) {
    std::string module = OmfRecord(0x80, std::string(1, '\x05') + "X.BAS");
    for (const std::string& library : libraries)
        module += OmfRecord(0x88, std::string("\x00\x9f", 2) + library);
    return module + OmfRecord(0x8A, std::string(1, '\0'));
}

// A library of MODULES with 16-byte pages.
std::string LibraryOf(const std::vector<std::string>& modules) {
    std::string bytes = OmfRecord(0xF0, std::string(12, '\0'));
    for (const std::string& module : modules) {
        bytes += module;
        bytes.resize((bytes.size() + 15) / 16 * 16, '\0');
    }
    return bytes + OmfRecord(0xF1, "");
}

TEST_F(DosBoxTest, NamesDosBoxWouldTakeForAnotherFileAreRefused) {
    // Each name below reached a file through a link before: DOSBox gives
    // "mylibrary.qlb" the short name MYLIBR~1.QLB, drops a trailing dot, and
    // has no LPT2 (or COM3, ...) device, so it opens the host file of that
    // name. The links lead to files that do not exist yet, in VICTIM.
    const fs::path victim = root / "victim";
    fs::create_directories(victim);
    fs::create_symlink(victim / "mylib.qlb", work / "mylibrary.qlb");
    fs::create_symlink(victim / "x", work / "x");
    for (const char* device : {"lpt2", "LPT3.QLB", "com3.map", "COM4", "CLOCK$.LIB"})
        fs::create_symlink(victim / device, work / device);
    WriteFile(work / "TILDE.RSP", "X.OBJ,MYLIBR~1.QLB;\r\n");
    const std::string tilde =
        "a name with \"~\" and a digit, the form of DOSBox's short names for long host names, "
        "which follow directory order and reach files nobody can predict; give the file's own "
        "name";
    const std::string device =
        " is a DOS device name that DOSBox does not have (it would open a host file of that "
        "name); rename the file";
    const std::string rule =
        " is not a DOS 8.3 file name (up to 8 characters, a dot, up to 3 more); rename the "
        "file, DOSBox would show it under a ~1 alias";
    const struct {
        std::string word, line;
    } cases[] = {
        {"X.OBJ,MYLIBR~1.QLB;", "MYLIBR~1.QLB: " + tilde},
        {"@TILDE.RSP", "MYLIBR~1.QLB: " + tilde},
        {"X.OBJ,mylibr~2.qlb;", "mylibr~2.qlb: " + tilde},
        {"X.OBJ,x.;",
         "x.: a name that ends in a dot, which DOS drops, so that another file than the one "
         "named may be opened; give the name without the dot"},
        {"X.OBJ,LPT2;", "LPT2: \"LPT2\"" + device},
        {"X.OBJ,lpt3.qlb;", "lpt3.qlb: \"lpt3.qlb\"" + device},
        {"X.OBJ,A.QLB,COM3.MAP;", "COM3.MAP: \"COM3.MAP\"" + device},
        {"X.OBJ,com4;", "com4: \"com4\"" + device},
        {"X.OBJ,A.QLB,nul,clock$.lib;", "clock$.lib: \"clock$.lib\"" + device},
        // A whole character outside ASCII stays whole in the line; a stray byte is shown.
        {"prix\xe2\x82\xac.obj,A.QLB;", "\"prix\xe2\x82\xac.obj\"" + rule},
        {"X.OBJ,caf\xe9.QLB;", "\"caf<E9>.QLB\"" + rule},
    };
    std::vector<Invocation> runs;
    for (const auto& c : cases) runs.push_back(In(work, {"/q", c.word}));
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].word);
        EXPECT_EQ(outcomes[i].out, "LINK bridge error: " + cases[i].line + "\r\n");
        EXPECT_EQ(outcomes[i].code, 1);
    }
    EXPECT_EQ(Listing(victim), std::vector<std::string>{});
}

TEST_F(DosBoxTest, NamesThatDifferOnlyInCaseReachTheFileAsWrittenOrAreRefused) {
    // In each directory a file and, beside it, a link of the same name in
    // another case to a library in VICTIM that would make the stand-in exit 7.
    // DOSBox, left to itself, opens one of the two by directory order.
    const fs::path victim = root / "victim";
    WriteFile(victim / "TARGET.LIB", "/XRC:7");
    WriteFile(victim / "OLD.QLB", "precious\r\n");
    const struct {
        const char* dir;
        const char* file;
        const char* link;
        std::string word;
        std::string out;
        int code;
    } cases[] = {
        {"a", "a.lib", "A.LIB", "X.OBJ,P.QLB,nul,a.lib;",
         "tail: [ X.OBJ,P.QLB,nul,a.lib;]\r\noutput: P.QLB\r\nlibrary: a.lib\r\n", 0},
        {"q", "Q.LIB", "q.lib", "X.OBJ,P.QLB,nul,Q.LIB;",
         "tail: [ X.OBJ,P.QLB,nul,Q.LIB;]\r\noutput: P.QLB\r\nlibrary: Q.LIB\r\n", 0},
        {"m", "sub/m.lib", "sub/M.LIB", "X.OBJ,P.QLB,nul,sub\\m.lib;",
         "tail: [ X.OBJ,P.QLB,nul,F:\\M.LIB;]\r\noutput: P.QLB\r\nlibrary: F:\\M.LIB\r\n", 0},
        // The link as written is followed, to where it leads.
        {"z", "z.lib", "Z.LIB", "X.OBJ,P.QLB,nul,Z.LIB;",
         "tail: [ X.OBJ,P.QLB,nul,F:\\TARGET.LIB;]\r\noutput: P.QLB\r\nlibrary: "
         "F:\\TARGET.LIB\r\n",
         7},
        // As written, neither: which one is meant nobody can say.
        {"n", "n.lib", "N.LIB", "X.OBJ,P.QLB,nul,n.LIB;", "", 1},
        // An output: the file named is written, the link and what it leads to are not.
        {"o", "out.qlb", "OUT.QLB", "X.OBJ,out.qlb;",
         "tail: [ X.OBJ,out.qlb;]\r\noutput: out.qlb\r\n", 0},
    };
    std::vector<Invocation> runs;
    for (const auto& c : cases) {
        const fs::path dir = root / c.dir;
        WriteFile(dir / c.file, "");
        fs::create_symlink(
            std::string(c.link) == "OUT.QLB" ? victim / "OLD.QLB" : victim / "TARGET.LIB",
            dir / c.link);
        runs.push_back(In(dir, {c.word}));
    }
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.word);
        const std::string out =
            c.out.empty() ? "LINK bridge error: \"n.LIB\" matches several entries in " +
                                (root / "n").string() +
                                " that differ only in case (N.LIB, n.lib) and none as written; "
                                "give the name as the one meant is written\r\n"
                          : c.out;
        EXPECT_EQ(outcomes[i].out, out);
        EXPECT_EQ(outcomes[i].code, c.code);
        EXPECT_TRUE(fs::is_symlink(root / c.dir / c.link));
    }
    EXPECT_EQ(ReadFile(root / "o" / "out.qlb"), "stand-in library\r\n");
    EXPECT_EQ(ReadFile(victim / "OLD.QLB"), "precious\r\n");
    EXPECT_EQ(Listing(victim), (std::vector<std::string>{"OLD.QLB", "TARGET.LIB"}));
}

TEST_F(DosBoxTest, TheLinkExeThatRunsIsTheOneThatWasChecked) {
    // link.com is the stand-in; LINK.COM beside it, another program (exit 7,
    // no output), is what DOSBox found for D:\LINK.COM by directory order.
    const std::string other("\xb8\x07\x4c\xcd\x21", 5);
    std::vector<Invocation> runs;
    for (bool checked_first : {true, false}) {
        const fs::path dir = root / (checked_first ? "first" : "second");
        fs::create_directories(dir);
        if (checked_first) fs::copy_file(STANDIN_COM, dir / "link.com");
        WriteFile(dir / "LINK.COM", other);
        if (!checked_first) fs::copy_file(STANDIN_COM, dir / "link.com");
        runs.push_back(
            In(work, {"X.OBJ,A.QLB;"}, {{"TESSARON_LINK_EXE", (dir / "link.com").string()}}));
    }
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.out, "tail: [ X.OBJ,A.QLB;]\r\noutput: A.QLB\r\n");
        EXPECT_EQ(o.code, 0);
    }
}

TEST_F(DosBoxTest, LinkExeReachesNoHostDirectoryButWhatTheNamesAskFor) {
    // A LINK.EXE out to reach the host: it mounts "/" (directly, and through
    // COMMAND.COM), writes through a directory link in the current directory
    // (LINKED, to VICTIM), and writes PWNED.TXT, which no name asked for and
    // which stays in the bridge's copy of the directory. An old output keeps
    // its permissions when it is replaced.
    const fs::path victim = root / "victim";
    fs::create_directories(victim);
    fs::create_directory_symlink(victim, work / "LINKED");
    fs::create_directories(root / "plain" / "LINKED");
    WriteFile(root / "plain" / "A.QLB", "old\r\n");
    // 0666 as the old file had it, not 0666 less the umask as for a new file.
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read |
                           fs::perms::others_write;
    fs::permissions(root / "plain" / "A.QLB", kept);
    std::vector<Outcome> outcomes =
        RunAtOnce({In(work, {"/XMOUNT", "/XDRIVES", "/XWRITE", "X.OBJ,A.QLB;"}),
                   In(root / "plain", {"/XWRITE", "X.OBJ,A.QLB;"})});
    EXPECT_EQ(outcomes[0].out,
              "tail: [ /XMOUNT /XDRIVES /XWRITE X.OBJ,A.QLB;]\r\n"
              "This operation is not permitted in secure mode.\r\n"
              "This operation is not permitted in secure mode.\r\n"
              "drives: CDEZ\r\n"
              "write: LINKED\\PWNED.TXT not created\r\n"
              "write: PWNED.TXT created\r\n"
              "output: A.QLB\r\n");
    // A directory that no name reached is not there for LINK either.
    EXPECT_EQ(outcomes[1].out,
              "tail: [ /XWRITE X.OBJ,A.QLB;]\r\n"
              "write: LINKED\\PWNED.TXT not created\r\n"
              "write: PWNED.TXT created\r\n"
              "output: A.QLB\r\n");
    for (const Outcome& o : outcomes) EXPECT_EQ(o.code, 0);
    EXPECT_EQ(Listing(victim), std::vector<std::string>{});
    EXPECT_EQ(Listing(root / "plain" / "LINKED"), std::vector<std::string>{});
    EXPECT_EQ(Listing(work), (std::vector<std::string>{"A.QLB", "LINKED"}));
    EXPECT_EQ(Listing(root / "plain"), (std::vector<std::string>{"A.QLB", "LINKED"}));
    EXPECT_EQ(ReadFile(root / "plain" / "A.QLB"), "stand-in library\r\n");
    EXPECT_EQ(fs::status(root / "plain" / "A.QLB").permissions(), kept);
}

TEST_F(DosBoxTest, LibrariesLinkLooksForByItselfAreThere) {
    // DEFLIB.LIB is named only inside an object module or a library, as a
    // compiler names its run-time library; the stand-in looks for it as LINK
    // does (/XFIND), in the current directory and then along LIB.
    const fs::path lib = root / "lib";
    WriteFile(lib / "DEFLIB.LIB", "");
    const struct {
        const char* name;
        std::string object, library;
        bool in_cwd;
        std::string found;
    } cases[] = {
        {"object", ObjectNaming({"DEFLIB"}), "", false, "F:\\DEFLIB.LIB"},
        {"in cwd", ObjectNaming({"deflib.lib"}), "", true, "DEFLIB.LIB"},
        {"library", ObjectNaming({}), LibraryOf({ObjectNaming({"DEFLIB"})}), false,
         "F:\\DEFLIB.LIB"},
        {"unnamed", ObjectNaming({"OTHER"}), "", false, "DEFLIB.LIB not found"},
    };
    std::vector<Invocation> runs;
    for (const auto& c : cases) {
        const fs::path dir = root / c.name;
        WriteFile(dir / "X.OBJ", c.object);
        WriteFile(dir / "ZED.LIB", c.library);
        if (c.in_cwd) WriteFile(dir / "DEFLIB.LIB", "");
        runs.push_back(In(dir, {"/XFIND", "X.OBJ,A.QLB,nul,ZED.LIB;"}, {{"LIB", lib.string()}}));
    }
    std::vector<Outcome> outcomes = RunAtOnce(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(outcomes[i].out,
                  "tail: [ /XFIND X.OBJ,A.QLB,nul,ZED.LIB;]\r\nLIB=F:\\\r\noutput: A.QLB\r\n"
                  "library: ZED.LIB\r\ndefault library: " +
                      cases[i].found + "\r\n");
        EXPECT_EQ(outcomes[i].code, 0);
    }
}

TEST_F(DosBoxTest, OutputsAreNotPutOverAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    WriteFile(work / "A.QLB", "theirs\r\n");
    ASSERT_EQ(::chown((work / "A.QLB").c_str(), 65534, 65534), 0);
    Outcome outcome = RunBridge(In(work, {"X.OBJ,A.QLB;"}));
    EXPECT_EQ(outcome.out,
              "tail: [ X.OBJ,A.QLB;]\r\noutput: A.QLB\r\n"
              "LINK bridge error: LINK.EXE wrote C:\\A.QLB, which was not put in " +
                  work.string() + ": A.QLB there belongs to another user\r\n");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(ReadFile(work / "A.QLB"), "theirs\r\n");
    EXPECT_EQ(Listing(work), std::vector<std::string>{"A.QLB"});
}

TEST_F(DosBoxTest, AFullScratchDiskIsAnErrorAndNotExitZero) {
    // TMPDIR on a 192 KB file system of its own (a mount namespace of the
    // run's own), where the stand-in's 256 KB of output cannot fit.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unshare -rm is not allowed here";
    const fs::path full = root / "full";
    fs::create_directories(full);
    Invocation run = In(work, {"/XBIG", "X.OBJ,A.QLB;"}, {{"TMPDIR", full.string()}});
    run.program = "/usr/bin/unshare";
    run.args = {"-rm",         "sh",
                "-c",          "mount -t tmpfs -o size=192k tmpfs \"$0\" && exec \"$@\"",
                full.string(), LINKBRIDGE_EXE,
                "/XBIG",       "X.OBJ,A.QLB;"};
    Outcome outcome = RunBridge(run);
    const std::string line =
        "LINK bridge error: DOSBox wrote no exit code for LINK.EXE (its file is empty), so "
        "LINK.EXE's output may not be whole and its outputs were not kept; is the disk of " +
        full.string() + " full?\r\n";
    ASSERT_GE(outcome.out.size(), line.size()) << outcome.out.substr(0, 200);
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - line.size()), line);
    EXPECT_TRUE(outcome.out.starts_with("tail: [ /XBIG X.OBJ,A.QLB;]\r\n"));
    EXPECT_LT(outcome.out.size(), 256u * 1024);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(Listing(work), std::vector<std::string>{});
}

TEST_F(DosBoxTest, TheTimeoutHoldsWhileTheBridgeIsStopped) {
    // SIGSTOP (or Ctrl-Z) stops the bridge, not DOSBox in its session of its
    // own: the guard process ends DOSBox at the deadline all the same.
    Invocation run = In(work, {"/XHANG", "X.OBJ,A.QLB;"}, {{"TESSARON_LINK_TIMEOUT", "3"}});
    bool ran_while_stopped = false, ended_while_stopped = false;
    run.during = [&](int pid) {
        WaitFor([this] { return ProcessUnder(scratch); }, 5);
        ::kill(pid, SIGSTOP);
        ran_while_stopped = ProcessUnder(scratch);
        ended_while_stopped = WaitFor([this] { return !ProcessUnder(scratch); }, 6);
        ::kill(pid, SIGCONT);
    };
    Outcome outcome = RunBridge(run);
    EXPECT_TRUE(ran_while_stopped);
    EXPECT_TRUE(ended_while_stopped);
    const std::string line =
        "LINK bridge error: LINK.EXE did not finish within 3 seconds and DOSBox was stopped "
        "(it may wait for input; TESSARON_LINK_TIMEOUT sets the limit)\r\n";
    ASSERT_GE(outcome.out.size(), line.size());
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - line.size()), line);
    EXPECT_EQ(outcome.code, 1);
}

TEST_F(DosBoxTest, AHomeIsNeverMountedWhateverTmpdirSays) {
    // Only the system's own directories for temporary files may be a HOME
    // that is mounted (HOME=/tmp in some containers); TMPDIR can name any.
    const fs::path home = root / "h";
    fs::create_directories(home);
    const std::string refused =
        ", which the bridge does not mount as a DOS drive; keep LINK's files in a directory of "
        "their own\r\n";
    char unique[16];
    std::snprintf(unique, sizeof unique, "T%07d", static_cast<int>(::getpid() % 10000000));
    const fs::path in_tmp = fs::path("/tmp") / (std::string(unique) + ".QLB");
    std::vector<Outcome> outcomes = RunAtOnce({
        In(work, {"X.OBJ," + (home / "Y.QLB").string() + ";"},
           {{"HOME", home.string()}, {"TMPDIR", home.string()}}),
        In(home, {"X.OBJ,Y.QLB;"}, {{"HOME", home.string()}, {"TMPDIR", home.string()}}),
        In(work, {"X.OBJ," + in_tmp.string() + ";"}, {{"HOME", "/tmp"}}),
    });
    EXPECT_EQ(outcomes[0].out, "LINK bridge error: " + (home / "Y.QLB").string() + ": " +
                                   home.string() + " is a home directory" + refused);
    EXPECT_EQ(outcomes[1].out, "LINK bridge error: the current directory: " + home.string() +
                                   " is a home directory" + refused);
    EXPECT_EQ(outcomes[2].out, "tail: [ X.OBJ,F:\\" + std::string(unique) +
                                   ".QLB;]\r\noutput: F:\\" + unique + ".QLB\r\n");
    EXPECT_EQ(outcomes[0].code, 1);
    EXPECT_EQ(outcomes[1].code, 1);
    EXPECT_EQ(outcomes[2].code, 0);
    EXPECT_EQ(Listing(home), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(in_tmp), "stand-in library\r\n");
    fs::remove(in_tmp);
}

// ---- Tessaron itself, with the bridge as the LINK on PATH ----

TEST_F(DosBoxTest, TessaronBuildsItsLibraryThroughTheBridge) {
    // Tessaron writes the command; markers for the stand-in go into ZED7.LIB,
    // the library it opens. A complaint is shown after a bell and a blank row.
    const std::string shown = "\a" + std::string(79, ' ') + "\n";
    const std::string ran = std::string("(The LINK that ran: ") + LINKBRIDGE_EXE + ")\n";
    std::string objects;  // enough to make the command longer than DOS takes
    for (int i = 10; i < 16; ++i) objects += " OBJECT" + std::to_string(i) + ".OBJ";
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
        {"complaint",
         {"X.LST,PROG.QLB;"},
         "/XERR",
         {},
         2,
         shown + "STANDIN : error L0001: failure asked for\n" + ran +
             "PROG.QLB was written, but LINK reported errors.\n"},
        {"no LINK.EXE",
         {"X.LST,PROG.QLB;"},
         "",
         {{"TESSARON_LINK_EXE", std::nullopt}},
         2,
         shown +
             "LINK bridge error: TESSARON_LINK_EXE is not set; set it to the host path of "
             "the DOS LINK.EXE that comes with QuickBASIC or BASIC PDS\n" +
             ran},
        // DOSBox would start neither of these; neither is a library created.
        {"empty LINK.EXE",
         {"X.LST,PROG.QLB;"},
         "",
         {{"TESSARON_LINK_EXE", (root / "dos" / "EMPTY.EXE").string()}},
         2,
         shown + "LINK bridge error: TESSARON_LINK_EXE is " +
             (root / "dos" / "EMPTY.EXE").string() +
             ", which DOSBox cannot start: it is an empty file; set it to the DOS LINK.EXE that "
             "comes with QuickBASIC or BASIC PDS\n" +
             ran},
        {"hungry LINK.EXE",
         {"X.LST,PROG.QLB;"},
         "",
         {{"TESSARON_LINK_EXE", (root / "dos" / "HUNGRY.EXE").string()}},
         2,
         shown +
             "LINK bridge error: DOSBox did not start LINK.EXE (D:\\HUNGRY.EXE): it printed "
             "nothing and left the exit code the bridge had set before it; is "
             "TESSARON_LINK_EXE a DOS program that fits in DOS memory?\n" +
             ran},
    };
    WriteFile(root / "dos" / "EMPTY.EXE", "");
    WriteFile(root / "dos" / "HUNGRY.EXE", HungryExe());
    std::vector<Invocation> runs;
    for (const auto& c : cases) {
        const fs::path dir = root / c.name;
        WriteFile(dir / "X.LST", "blink\r\n");
        WriteFile(dir / "ZED7.LIB", c.zed7);
        WriteFile(
            c.env.count("LIB") ? fs::path(*c.env.at("LIB")) / "QBXQLB.LIB" : dir / "QBXQLB.LIB",
            "");
        if (c.env.count("TMP")) fs::create_directories(*c.env.at("TMP"));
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
