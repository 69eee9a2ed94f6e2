// The Windows tessaron.exe under wine against the Linux build on the same fixtures: the
// console output, the exit code and every file the run leaves (.UNR, list, External.obj, the
// library, the link command and the response file as the stand-in LINK got them) must be the
// same bytes, but that the Windows console output ends its lines with CR LF. The Linux run
// must end as the case says (the Linux end-to-end cases assert its bytes), so that a case
// fails when the two differ and not only when both go wrong the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/hints.h"
#include "wine/wine_support.h"

namespace tess::wine {
namespace {

using test::HostFileExists;
using test::ReadFile;

// An object-file word of exactly this many characters.
std::string Obj(std::size_t length) { return std::string(length - 4, 'Q') + ".OBJ"; }

const char kComplaint[] =
    "\r\nMicrosoft (R) Segmented-Executable Linker  Version 5.10\r\n\r\n"
    "LINK : fatal error L1093: ZED7.LIB : object not found\r\n";

class SameAsLinuxTest;

struct PairCase {
    const char* Name;
    std::function<void(SameAsLinuxTest&)> Setup;  // fixtures and settings of both runs
    std::vector<std::string> Args;
    std::optional<std::string> Input;
    int ExitCode;  // the Linux run's, which the Windows run must match
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.Name; }

class SameAsLinuxTest : public PairTest, public ::testing::WithParamInterface<PairCase> {
public:
    // Lets a case's setup reach the fixture's settings.
    using PairTest::env_;
    using PairTest::LinkPrints;
    using PairTest::MakeDir;
    using PairTest::Put;
    using PairTest::PutFromSource;
    using PairTest::Remove;
};

// A line end that is not CR LF, which Windows programs would show without its CR.
bool HasLoneLf(const std::string& text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return true;
    }
    return false;
}

// The LINK that ran, as each host names it in the line after a complaint.
std::string WithoutLinkPath(std::string text, const std::string& path) {
    if (path.empty()) return text;
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
        text.replace(at, path.size(), "<LINK>");
    }
    return text;
}

TEST_P(SameAsLinuxTest, OutputsAreTheLinuxBuildsByteForByte) {
    const PairCase& c = GetParam();
    c.Setup(*this);
    const test::ToolResult linux = RunLinux(c.Args, c.Input);
    ASSERT_EQ(linux.ExitCode, c.ExitCode) << "the Linux run: " << linux.Summary() << linux.Out;
    const test::ToolResult windows = RunWindows(c.Args, c.Input);
    EXPECT_EQ(windows.ExitCode, linux.ExitCode) << windows.Summary() << windows.Out;
    const std::string winLink = WindowsPath(WinStandinDir()) + "\\LINK.EXE";
    const std::string linuxLink = LinuxStandinDir() + "/LINK";
    EXPECT_EQ(WithoutLinkPath(UnixLines(windows.Out), winLink),
              WithoutLinkPath(linux.Out, linuxLink));
    EXPECT_EQ(WithoutLinkPath(UnixLines(windows.Err), winLink),
              WithoutLinkPath(linux.Err, linuxLink));
    EXPECT_FALSE(HasLoneLf(windows.Out)) << windows.Out;
    EXPECT_FALSE(HasLoneLf(windows.Err)) << windows.Err;
    ExpectSameFiles();
    EXPECT_FALSE(HostFileExists(win_ / "LinkErr$.Tmp"));
}

void TypicalProgram(SameAsLinuxTest& t) {
    t.Put("PROG.BAS", "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\nSUB Unused\r\nEND SUB\r\n");
}

void ClockExample(SameAsLinuxTest& t) {
    for (const char* name : {"CLOCK.MAK", "CLOCK.BAS", "DOSUTIL.BAS", "DOSINT.BI"}) {
        t.PutFromSource(std::string("examples/clock/") + name, name);
    }
}

// Names in lower case in the .MAK list and the $INCLUDE: line: found whatever their case, and
// the report of "shop" is written under that name on both hosts.
void ShopProgram(SameAsLinuxTest& t) {
    for (const char* name : {"SHOP.BAS", "SHOP.BI", "SHOP.MAK", "STOCK.BAS"}) {
        t.PutFromSource(std::string("tests/analysis/fixtures/shop/") + name, name);
    }
}

void NamesList(SameAsLinuxTest& t) { t.Put("X.LST", "blink\r\n"); }

INSTANTIATE_TEST_SUITE_P(
    Runs, SameAsLinuxTest,
    ::testing::Values(
        PairCase{"TypicalRun", TypicalProgram, {"PROG;"}, std::nullopt, 0},
        PairCase{"ClockExample", ClockExample, {"CLOCK;"}, std::nullopt, 0},
        PairCase{"MakListInLowerCase", ShopProgram, {"SHOP;"}, std::nullopt, 0},
        PairCase{"NoLink", TypicalProgram, {"--no-link", "PROG;"}, std::nullopt, 0},
        PairCase{"NoWrite", TypicalProgram, {"PROG;", "--no-write"}, std::nullopt, 0},
        // DOS device names in the output fields: NUL as the list file is none (not the
        // device's file there, nor a file NUL.LST); CON is refused, not the console.
        PairCase{"NulListFile", TypicalProgram, {"PROG,,nul;"}, std::nullopt, 0},
        PairCase{"ConListFile", TypicalProgram, {"PROG,,CON;"}, std::nullopt, 1},
        PairCase{"NulLibrary", TypicalProgram, {"PROG,NUL.QLB;"}, std::nullopt, 1},
        PairCase{"RelativePathsWithDots",
                 [](SameAsLinuxTest& t) {
                     t.Put("V1.2/PROG.BAS", "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\n");
                 },
                 {"--no-link", "./v1.2/../V1.2/PROG;"},
                 std::nullopt,
                 0},
        // What --explain, --diagnostics and --json tell, after the run's own output: the
        // document too is the same bytes on both hosts.
        PairCase{"ExplainDiagnosticsJson",
                 ClockExample,
                 {"--no-link", "--explain", "--diagnostics", "--json", "Clock.json", "CLOCK;"},
                 std::nullopt,
                 0},
        // Not a terminal: each answer is echoed with a line end, end of input is Enter.
        PairCase{"PromptsAnsweredFromAPipe", TypicalProgram, {"PROG"}, "\nP2.QLB\n", 0},
        PairCase{"SourceDirectoryTypedWithSlash",
                 [](SameAsLinuxTest& t) { t.Put("SRC/PROG.BAS", "CALL Blink\r\n"); },
                 {"src/prog;"},
                 std::nullopt,
                 0},
        PairCase{"TwoInputLibraries",
                 NamesList,
                 {"X.LST,PROG.QLB,,ZED7.LIB QBXQLB.LIB;"},
                 std::nullopt,
                 0},
        PairCase{"ResponseFileAndObjectInTmp",
                 [](SameAsLinuxTest& t) {
                     NamesList(t);
                     t.env_["TMP"] = "T";
                     t.MakeDir("T");
                 },
                 {"X.LST A.OBJ " + Obj(39) + ",PROG.QLB;"},
                 std::nullopt,
                 0},
        PairCase{"ResponseFileWithLibOfTwoDirectories",
                 [](SameAsLinuxTest& t) {
                     NamesList(t);
                     t.env_["LIB"] = "L1;L2";
                     t.Remove("ZED7.LIB");
                     t.Remove("QBXQLB.LIB");
                     t.Put("L1/ZED7.LIB", "");
                     t.Put("L2/QBXQLB.LIB", "");
                 },
                 {"X.LST A.OBJ " + Obj(39) + ",PROG.QLB;"},
                 std::nullopt,
                 0},
        PairCase{"LinkComplains",
                 [](SameAsLinuxTest& t) {
                     TypicalProgram(t);
                     t.LinkPrints(kComplaint);
                 },
                 {"PROG;"},
                 std::nullopt,
                 2},
        PairCase{"LinkComplainsIntoARedirectedRun",
                 [](SameAsLinuxTest& t) {
                     NamesList(t);
                     t.LinkPrints(kComplaint);
                     t.env_["STANDIN_EXIT"] = "2";
                 },
                 {"X.LST,PROG.QLB;"},
                 std::nullopt,
                 2},
        // A non-zero exit alone says nothing: the library was written and nothing complained.
        PairCase{"LinkExitsNonZeroWithoutComplaint",
                 [](SameAsLinuxTest& t) {
                     NamesList(t);
                     t.env_["STANDIN_EXIT"] = "3";
                 },
                 {"X.LST,PROG.QLB;"},
                 std::nullopt,
                 0},
        PairCase{"LinkWritesNoLibrary",
                 [](SameAsLinuxTest& t) {
                     NamesList(t);
                     t.env_["STANDIN_LIBRARY"] = "none";
                 },
                 {"X.LST,PROG.QLB;"},
                 std::nullopt,
                 2},
        PairCase{"LibraryNotFound", NamesList, {"X.LST,PROG.QLB,,NOSUCH.LIB;"}, std::nullopt, 1},
        // The report on the libraries from a real library and object of the corpus, and a
        // missing library named in it.
        PairCase{"LibraryReportWithoutLink",
                 [](SameAsLinuxTest& t) {
                     t.Put("X.LST", "openport\r\ninterrupt\r\nopencom\r\npause\r\n");
                     t.PutFromSource("tests/corpus/pdqcomm/COMMQB4.LIB", "COMMQB4.LIB");
                     t.PutFromSource("tests/corpus/pdqcomm/QB40BEXT.OBJ", "QB40BEXT.OBJ");
                 },
                 {"--no-link", "X.LST QB40BEXT.OBJ,PROG.QLB,,COMMQB4.LIB NOSUCH.LIB;"},
                 std::nullopt,
                 0},
        PairCase{"LinkComplainsAfterWritingTheLibrary",
                 [](SameAsLinuxTest& t) {
                     t.Put("X.LST", "interrupt\r\nopencom\r\n");
                     t.PutFromSource("tests/corpus/pdqcomm/COMMQB4.LIB", "COMMQB4.LIB");
                     t.LinkPrints(kComplaint);
                 },
                 {"X.LST,PROG.QLB,,COMMQB4.LIB;"},
                 std::nullopt,
                 2},
        PairCase{
            "IncludeNotFound",
            [](SameAsLinuxTest& t) { t.Put("PROG.BAS", "'$INCLUDE: 'QB.BI'\r\nCALL Blink\r\n"); },
            {"PROG;"},
            std::nullopt,
            1}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.Name; });

// TMP named with a drive letter, as Windows always sets it: External.obj and the response
// file go there and the command names them by that path. Windows' drive Z: is the Unix root
// under wine; the Linux build is given the same drive with TESSARON_DRIVE_Z, so that both
// write into one directory (one after the other) and must give LINK the same command.
struct DriveTmpCase {
    const char* Name;
    std::string Args;
    bool ResponseFile;  // the command is too long to be given directly
};

void PrintTo(const DriveTmpCase& c, std::ostream* os) { *os << c.Name; }

class DriveTmpTest : public PairTest, public ::testing::WithParamInterface<DriveTmpCase> {};

TEST_P(DriveTmpTest, ObjectAndResponseFileInTmpOnADrive) {
    Put("X.LST", "blink\r\n");
    const std::string tmp = aux_ / "tmp";
    test::MakeDirs(tmp);
    env_["TMP"] = WindowsPath(tmp);
    env_["TESSARON_DRIVE_Z"] = "/";
    const std::vector<std::string> args = {GetParam().Args};
    const test::ToolResult linux = RunLinux(args);
    ASSERT_EQ(linux.ExitCode, 0) << "the Linux run: " << linux.Summary() << linux.Out;
    const std::string linuxObject = ReadFile(tmp + "/External.obj");
    test::RemoveFile(tmp + "/External.obj");
    const test::ToolResult windows = RunWindows(args);
    EXPECT_EQ(windows.ExitCode, 0) << windows.Summary() << windows.Out;
    EXPECT_EQ(UnixLines(windows.Out), linux.Out);
    ExpectSameFiles();
    EXPECT_EQ(ReadFile(tmp + "/External.obj"), linuxObject);
    EXPECT_EQ(test::ListDir(tmp), std::vector<std::string>{"External.obj"});
    const std::string named =
        ReadFile(GetParam().ResponseFile ? win_ / "link-rsp.bin" : win_ / "link-args.txt");
    EXPECT_NE(named.find(WindowsPath(tmp) + "\\External.obj"), std::string::npos) << named;
    if (GetParam().ResponseFile) {
        EXPECT_EQ(ReadFile(win_ / "link-args.txt"),
                  "LINK\n@" + WindowsPath(tmp) + "\\Kelvorin.rsp\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DriveTmpTest,
    ::testing::Values(DriveTmpCase{"Direct", "X.LST,PROG.QLB;", false},
                      DriveTmpCase{"ResponseFile", "X.LST A.OBJ " + Obj(39) + ",PROG.QLB;", true}),
    [](const ::testing::TestParamInfo<DriveTmpCase>& info) { return info.param.Name; });

// TMP with a blank, as Windows sets it for a user whose name has one: the link command cannot
// carry the blank, so External.obj and the response file are named by the directory's short
// (8.3) form, as DOS would name them (a Linux run ends with the message instead). wine makes
// up a short name for every Unix directory whose name is not 8.3 (such as MYTMP~1A2), so the
// case runs under wine; a Windows volume with short names off has none, and then the run ends
// with the message and a hint (the fake host's cases in tests/driver show that).
class ShortTmpTest : public PairTest {};

TEST_F(ShortTmpTest, TmpWithABlankIsNamedByItsShortForm) {
    Put("X.LST", "blink\r\n");
    const std::string tmp = aux_ / "my tmp";
    test::MakeDirs(tmp);
    env_["TMP"] = WindowsPath(tmp);
    for (const bool responseFile : {false, true}) {
        SCOPED_TRACE(responseFile ? "response file" : "direct");
        Remove("link-rsp.bin");
        const std::vector<std::string> args = {
            responseFile ? "X.LST " + Obj(60) + " " + Obj(60) + ",PROG.QLB;" : "X.LST,PROG.QLB;"};
        const test::ToolResult windows = RunWindows(args);
        ASSERT_EQ(windows.ExitCode, 0) << windows.Summary() << windows.Out << windows.Err;
        // LINK read the module by the short name.
        EXPECT_EQ(ReadFile(win_ / "link-extdefs.txt"), "BLINK\n");
        EXPECT_EQ(test::ListDir(tmp), std::vector<std::string>{"External.obj"});
        EXPECT_EQ(HostFileExists(win_ / "link-rsp.bin"), responseFile);
        const std::string named =
            ReadFile(responseFile ? win_ / "link-rsp.bin" : win_ / "link-args.txt");
        const std::size_t object = named.find("\\External.obj");
        ASSERT_NE(object, std::string::npos) << named;
        const std::size_t start = named.find_last_of(" \n", object) + 1;
        const std::string directory = named.substr(start, object - start);
        EXPECT_EQ(directory.rfind("Z:\\", 0), 0u) << named;
        EXPECT_EQ(directory.find(' '), std::string::npos) << named;
        if (responseFile) {
            EXPECT_EQ(ReadFile(win_ / "link-args.txt"), "LINK\n@" + directory + "\\Kelvorin.rsp\n");
        }
    }
}

// The example's README gives its command for cmd.exe as well, and that command runs there.
// cmd.exe gives quotes no meaning of their own to the program, so the POSIX shell's
// `tessaron 'CLOCK;'` would look for 'CLOCK.BAS. The words are given to cmd.exe /c one by one.
class ExampleReadmeTest : public PairTest {};

TEST_F(ExampleReadmeTest, ItsCmdExeCommandRunsInCmdExe) {
    for (const char* name : {"CLOCK.MAK", "CLOCK.BAS", "DOSUTIL.BAS", "DOSINT.BI"}) {
        PutFromSource(std::string("examples/clock/") + name, name);
    }
    const std::string readme = ReadFile(std::string(TESS_SOURCE_DIR) + "/examples/clock/README.md");
    const std::size_t cmd = readme.find("cmd.exe");
    ASSERT_NE(cmd, std::string::npos) << "the README says nothing of cmd.exe";
    const std::size_t open = readme.find('`', cmd);
    const std::size_t close = open == std::string::npos ? open : readme.find('`', open + 1);
    ASSERT_NE(close, std::string::npos);
    const std::string command = readme.substr(open + 1, close - open - 1);
    ASSERT_EQ(command.rfind("tessaron ", 0), 0u) << command;

    auto env = WinEnv();
    env["PATH"] = winPath_ + ";" + WindowsPath(TESS_WIN_BUILD);
    std::vector<std::string> args = {WinRun()};
    for (const auto& [name, value] : env) args.push_back(value ? name + "=" + *value : "-" + name);
    args.insert(args.end(), {"--", "cmd.exe", "/c"});
    for (std::size_t at = 0; at < command.size();) {
        const std::size_t end = std::min(command.find(' ', at), command.size());
        args.push_back(command.substr(at, end - at));
        at = end + 1;
    }
    test::ToolOptions options;
    options.Program = TESS_WINE;
    options.Args = args;
    options.Directory = win_.Path();
    options.Env = {{"WINEDEBUG", "-all"}};
    const test::ToolResult result = test::RunTool(options);
    EXPECT_EQ(result.ExitCode, 0) << command << ": " << result.Summary() << result.Out;
    EXPECT_NE(result.Out.find("CLOCK.QLB Created."), std::string::npos) << result.Out;
}

// --- characters the ANSI code page lacks ------------------------------------------------

// A name typed or set with a character that code page 1252 does not have (an Omega, full-width
// letters) must not reach the file functions as Windows' "best fit" of it (O, the ASCII
// letters), which names another program's files: the run ends as with a bad name and leaves
// everything as it was. wine starts the program with the Unix arguments and environment
// converted from UTF-8 (LANG=C.UTF-8) to UTF-16, as Windows keeps them.
struct LossyCase {
    const char* Name;
    std::function<void(PairTest&)> Setup;
    std::map<std::string, std::string>
        Settings;  // of the Windows run; %AUX% is aux_ in Windows form
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
    const char* Untouched;  // the directory that must stay as it was: "" is the run's own
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.Name; }

class LossyNameTest : public PairTest, public ::testing::WithParamInterface<LossyCase> {
public:
    using PairTest::aux_;
    using PairTest::win_;

protected:
    // Every file under the directory with its bytes.
    static std::map<std::string, std::string> Tree(const std::string& root) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string name = std::filesystem::relative(entry.path(), root).string();
            files[name] = entry.is_directory() ? "<dir>" : ReadFile(entry.path().string());
        }
        return files;
    }
};

TEST_P(LossyNameTest, EndsAsABadNameNeverOnALookAlike) {
    const LossyCase& c = GetParam();
    c.Setup(*this);
    auto env = WinEnv();
    for (const auto& [name, value] : c.Settings) {
        std::string v = value;
        if (const std::size_t at = v.find("%AUX%"); at != std::string::npos) {
            v.replace(at, 5, WindowsPath(aux_.Path()));
        }
        env[name] = v;
    }
    const std::string untouched = *c.Untouched == '\0' ? win_.Path() : win_ / c.Untouched;
    const auto before = Tree(untouched);
    const std::vector<std::string> command = WineCommand(WinTessaron(), c.Args, env);
    test::ToolOptions options;
    options.Program = command[0];
    options.Args.assign(command.begin() + 1, command.end());
    options.Directory = win_.Path();
    options.Env = {{"WINEDEBUG", "-all"}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    const test::ToolResult result = test::RunTool(options);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Summary() << result.Out;
    EXPECT_EQ(UnixLines(result.Err), c.Err);
    EXPECT_EQ(Tree(untouched), before);
    EXPECT_FALSE(HostFileExists(win_ / "link-args.txt")) << "LINK ran";
}

void OmegaProgram(PairTest& t) {
    LossyNameTest& test = static_cast<LossyNameTest&>(t);
    test::WriteFile(test.win_ / "OMEGA.BAS", "CALL Blink\r\n");
    test::WriteFile(test.win_ / "OMEGA.UNR", "someone else's\r\n");
    test::WriteFile(test.win_ / "OR", "OMEGA;\r\n");
    test::WriteFile(test.win_ / "CLOCK.BAS", "CALL Blink\r\n");
    test::MakeDirs(test.win_ / "OT");
    test::WriteFile(test.win_ / "OL/X.LIB", "");
    test::WriteFile(test.aux_ / "OP/LINK.EXE", ReadFile(WinStandinDir() + "/LINK.EXE"));
}

const char kNotValid[] = "' is not a valid file name!  Program terminated.\n";

INSTANTIATE_TEST_SUITE_P(
    Characters, LossyNameTest,
    ::testing::Values(
        LossyCase{"OmegaInTheCommandLine",
                  OmegaProgram,
                  {},
                  {"\u03A9MEGA;"},
                  1,
                  std::string("`?MEGA.QLB") + kNotValid,
                  ""},
        LossyCase{"FullWidthLetters",
                  OmegaProgram,
                  {},
                  {"\uFF23\uFF2C\uFF2F\uFF23\uFF2B;"},
                  1,
                  std::string("`?????.QLB") + kNotValid,
                  ""},
        LossyCase{"ResponseFile",
                  OmegaProgram,
                  {},
                  {"@\u03A9R"},
                  255,
                  "\nBad file name in module NAMES at address 0000:002F\ncannot open ?R\n",
                  ""},
        LossyCase{"OutputLibraryField",
                  OmegaProgram,
                  {},
                  {"--no-link", "OMEGA,\uFF2C.QLB;"},
                  1,
                  std::string("`?.QLB") + kNotValid,
                  ""},
        LossyCase{"Tmp",
                  OmegaProgram,
                  {{"TMP", "\u03A9T"}},
                  {"--no-link", "CLOCK;"},
                  255,
                  "\nBad file name in module EXTOBJ at address 0000:005F\n"
                  "cannot create ?T\\External.obj\n"
                  "External.obj is written to the directory TMP names (TMP is ?T), a name this "
                  "host cannot take: set TMP to another directory, or unset TMP for the current "
                  "directory.\n",
                  "OT"},
        LossyCase{"Lib",
                  OmegaProgram,
                  {{"LIB", "\u03A9L"}},
                  {"CLOCK,,,X.LIB;"},
                  1,
                  "X.LIB not found!  Program terminated.\nLibraries are looked for in the current "
                  "directory and in the LIB directories (LIB is ?L). Set LIB, or TESSARON_LIBS and "
                  "TESSARON_SUPPORT_LIB to name your own libraries, or run tessaron --no-link for "
                  "the report without LINK.\n",
                  ""},
        LossyCase{"LinkOnPath",
                  OmegaProgram,
                  {{"PATH", "%AUX%\\\u03A9P"}},
                  {"CLOCK;"},
                  1,
                  std::string("Cannot find [LINK.EXE]!  Program terminated.\n") +
                      test::kWindowsLinkNotFoundHint,
                  "OT"}),
    [](const ::testing::TestParamInfo<LossyCase>& info) { return info.param.Name; });

// --- LINK on PATH: LINK.EXE or LINK.COM, run without cmd.exe; a wrapper runs through it -----

class LinkOnPathTest : public PairTest {
protected:
    LinkOnPathTest() { Put("X.LST", "blink\r\n"); }

    // The Windows PATH is a directory of its own that holds the stand-in under this name.
    std::string PathDirWith(const std::string& name) {
        const std::string dir = aux_ / "path";
        test::MakeDirs(dir);
        test::WriteFile(dir + "/" + name, ReadFile(WinStandinDir() + "/LINK.EXE"));
        winPath_ = WindowsPath(dir);
        return dir;
    }

    // Both runs, which must end alike and leave the same files.
    void ExpectSameRun(const std::vector<std::string>& args, int exitCode,
                       const std::string& winLink, const std::string& linuxLink) {
        const test::ToolResult linux = RunLinux(args);
        ASSERT_EQ(linux.ExitCode, exitCode) << "the Linux run: " << linux.Summary() << linux.Out;
        const test::ToolResult windows = RunWindows(args);
        EXPECT_EQ(windows.ExitCode, exitCode) << windows.Summary() << windows.Out;
        EXPECT_EQ(WithoutLinkPath(UnixLines(windows.Out), winLink),
                  WithoutLinkPath(linux.Out, linuxLink));
        EXPECT_EQ(WithoutLinkPath(UnixLines(windows.Err), winLink),
                  WithoutLinkPath(linux.Err, linuxLink));
        ExpectSameFiles();
    }
};

TEST_F(LinkOnPathTest, LinkComServesWhenThereIsNoLinkExe) {
    PathDirWith("LINK.COM");
    ExpectSameRun({"X.LST,PROG.QLB;"}, 0, "", "");
    EXPECT_EQ(ReadFile(win_ / "link-extdefs.txt"), "BLINK\n");
}

// In one directory LINK.EXE comes before LINK.BAT, and the PATH directories are the only ones
// looked in: a LINK.EXE lying in the current directory is not run (cmd.exe would run it).
TEST_F(LinkOnPathTest, LinkExeFirstAndOnlyFromPath) {
    const std::string dir = PathDirWith("LINK.EXE");
    test::WriteFile(dir + "/LINK.BAT", "@echo bat>\"%~dp0bat-ran.txt\"\r\n");
    ExpectSameRun({"X.LST,PROG.QLB;"}, 0, "", "");
    EXPECT_FALSE(HostFileExists(dir + "/bat-ran.txt"));

    test::TempDir other(false);
    test::WriteFile(other / "X.LST", "blink\r\n");
    test::WriteFile(other / "ZED7.LIB", "");
    test::WriteFile(other / "QBXQLB.LIB", "");
    test::WriteFile(other / "LINK.EXE", ReadFile(WinStandinDir() + "/LINK.EXE"));
    const std::string empty = aux_ / "empty";
    test::MakeDirs(empty);
    const std::vector<std::string> command = WineCommand(WinTessaron(), {"X.LST,PROG.QLB;"}, [&] {
        auto env = WinEnv();
        env["PATH"] = WindowsPath(empty);
        return env;
    }());
    test::ToolOptions options;
    options.Program = command[0];
    options.Args.assign(command.begin() + 1, command.end());
    options.Directory = other.Path();
    options.Env = {{"WINEDEBUG", "-all"}};
    const test::ToolResult result = test::RunTool(options);
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    EXPECT_EQ(UnixLines(result.Err).rfind("Cannot find [LINK.EXE]!  Program terminated.\n", 0), 0u)
        << result.Err;
    EXPECT_FALSE(HostFileExists(other / "link-args.txt"));
}

// COMSPEC is always set on Windows and names cmd.exe: the tool does not use it there. Set to
// the stand-in, which as an interpreter would record "/C" and the whole command.
TEST_F(LinkOnPathTest, ComspecIsNotUsed) {
    env_["COMSPEC"] = std::nullopt;
    const test::ToolResult linux = RunLinux({"X.LST,PROG.QLB;"});
    ASSERT_EQ(linux.ExitCode, 0) << linux.Summary();
    env_["COMSPEC"] = WindowsPath(WinStandinDir()) + "\\LINK.EXE";
    const test::ToolResult windows = RunWindows({"X.LST,PROG.QLB;"});
    EXPECT_EQ(windows.ExitCode, 0) << windows.Summary() << windows.Out;
    EXPECT_EQ(UnixLines(windows.Out), linux.Out);
    ExpectSameFiles();
}

// No LINK on PATH (only an empty directory there): the same message as on Linux, with the hint
// that says how Windows looks for LINK, and otherwise the same run.
TEST_F(LinkOnPathTest, NoLinkOnPath) {
    const std::string empty = aux_ / "empty";
    test::MakeDirs(empty);
    winPath_ = WindowsPath(empty);
    linuxPath_ = empty;
    const std::string message = "Cannot find [LINK.EXE]!  Program terminated.\n";
    const test::ToolResult linux = RunLinux({"X.LST,PROG.QLB;"});
    ASSERT_EQ(linux.ExitCode, 1) << linux.Summary();
    const test::ToolResult windows = RunWindows({"X.LST,PROG.QLB;"});
    EXPECT_EQ(windows.ExitCode, 1) << windows.Summary() << windows.Out;
    // Output is redirected: the message that ends the run is on standard error.
    EXPECT_EQ(UnixLines(windows.Err), message + test::kWindowsLinkNotFoundHint);
    EXPECT_EQ(linux.Err, message + test::kLinuxLinkNotFoundHint);
    EXPECT_EQ(UnixLines(windows.Out), linux.Out);
    ExpectSameFiles();
}

// A LINK.BAT or LINK.CMD wrapper runs through cmd.exe, which gives meaning to & ^ % ( and ),
// all of them legal in DOS names: every name must reach the program the wrapper starts as it
// was typed. The wrapper hands its arguments on with %*, as such wrappers do, so they pass
// cmd.exe twice: on the /C line and again in the wrapper's own line, where %* is parsed like
// typed text (a name escaped only with carets loses them there; a quoted one stays whole).
struct WrapperCase {
    const char* Name;
    const char* Wrapper;  // LINK.BAT or LINK.CMD
    std::string Words;    // object files after the names list
    std::string Library;
    const char* WineDiffers;  // why wine's cmd.exe gives something else than Windows', or nullptr
};

void PrintTo(const WrapperCase& c, std::ostream* os) { *os << c.Name; }

class WrapperTest : public LinkOnPathTest, public ::testing::WithParamInterface<WrapperCase> {};

TEST_P(WrapperTest, NamesWithCmdCharactersReachLinkAsTyped) {
    const WrapperCase& c = GetParam();
    if (c.WineDiffers != nullptr) GTEST_SKIP() << "wine differs: " << c.WineDiffers;
    const std::string dir = aux_ / "path";
    test::MakeDirs(dir);
    test::WriteFile(dir + "/REALLINK.EXE", ReadFile(WinStandinDir() + "/LINK.EXE"));
    test::WriteFile(dir + "/" + c.Wrapper, "@\"%~dp0REALLINK.EXE\" %*\r\n");
    winPath_ = WindowsPath(dir);
    sameLinkName_ = false;
    ExpectSameRun({"X.LST " + c.Words + "," + c.Library + ";"}, 0, "", "");
    // Had cmd.exe taken a character, a word would be missing, cut or expanded.
    const std::string args = ReadFile(win_ / "link-args.txt");
    for (std::size_t at = 0; at < c.Words.size();) {
        const std::size_t end = std::min(c.Words.find(' ', at), c.Words.size());
        const std::string word = c.Words.substr(at, end - at);
        // A word of its own: a line of the record, or the last one before the "," of the field.
        const std::size_t found = args.find("\n" + word);
        const std::size_t after = found == std::string::npos ? found : found + 1 + word.size();
        EXPECT_TRUE(after != std::string::npos && after < args.size() &&
                    (args[after] == '\n' || args[after] == ','))
            << word << " in\n"
            << args;
        at = end + 1;
    }
    EXPECT_TRUE(HostFileExists(win_ / c.Library));
}

// wine's cmd.exe does not keep a % of the arguments as Windows' does: whatever the escape,
// %PATH% comes out expanded, %1 as the wrapper's first argument and a lone % is dropped (the
// platform tests of the command see the same on the /C line alone).
const char kWinePercent[] =
    "its cmd.exe expands %PATH% and %1 in a wrapper's arguments and drops a lone %, however "
    "they are escaped; a run on Windows must show that these names reach LINK";

INSTANTIATE_TEST_SUITE_P(
    Characters, WrapperTest,
    ::testing::Values(
        WrapperCase{"Ampersand", "LINK.BAT", "A&B.OBJ", "Q&1.QLB", nullptr},
        WrapperCase{"Caret", "LINK.CMD", "C^D.OBJ ^.OBJ", "Q^1.QLB", nullptr},
        WrapperCase{"Parentheses", "LINK.BAT", "(E).OBJ F)G.OBJ", "(Q1).QLB", nullptr},
        WrapperCase{"AllAtOnce", "LINK.CMD", "A&B.OBJ C^D.OBJ (E).OBJ F)G.OBJ", "Q&(1).QLB",
                    nullptr},
        WrapperCase{"PercentPair", "LINK.BAT", "%PATH%.OBJ", "Q%1%.QLB", kWinePercent},
        WrapperCase{"LonePercent", "LINK.CMD", "100%.OBJ", "Q%.QLB", kWinePercent}),
    [](const ::testing::TestParamInfo<WrapperCase>& info) { return info.param.Name; });

// A LINK that writes the library and then crashes ends with an NTSTATUS error code: it did
// not run to its end, so no "Created", and the old library is put back. The code is shown in
// hex, as Windows shows such codes.
struct CrashCase {
    const char* Name;
    const char* Code;  // LINK's exit code, given to ExitProcess
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.Name; }

class LinkCrashTest : public PairTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(LinkCrashTest, ALinkThatCrashedAfterWritingTheLibraryBuiltNone) {
    const CrashCase& c = GetParam();
    Put("X.LST", "blink\r\n");
    Put("PROG.QLB", "old library\r\n");
    env_["STANDIN_EXIT"] = c.Code;
    const test::ToolResult windows = RunWindows({"X.LST,PROG.QLB;"});
    EXPECT_EQ(windows.ExitCode, 2) << windows.Summary() << windows.Out;
    EXPECT_EQ(UnixLines(windows.Out),
              "\nTessaron Utility  Version 1.03\n\n\a" + std::string(79, ' ') + "\n");
    EXPECT_EQ(UnixLines(windows.Err),
              std::string("PROG.QLB was not built: LINK did not run to its end (exit code ") +
                  c.Code + ").\n");
    EXPECT_EQ(ReadFile(win_ / "PROG.QLB"), "old library\r\n");
    EXPECT_EQ(ReadFile(win_ / "link-extdefs.txt"), "BLINK\n");
    EXPECT_FALSE(HostFileExists(win_ / "LinkErr$.Tmp"));
}

INSTANTIATE_TEST_SUITE_P(Crashes, LinkCrashTest,
                         ::testing::Values(CrashCase{"AccessViolation", "0xC0000005"},
                                           CrashCase{"StackBufferOverrun", "0xC0000409"}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                             return info.param.Name;
                         });

}  // namespace
}  // namespace tess::wine
