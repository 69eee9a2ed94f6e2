// --explain, --json and --diagnostics on the real binary: every way a run ends writes a whole
// document that keeps the schema the man page describes; the explanation and the diagnostics
// come after the run's own output, which keeps its bytes.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "common/json_schema.h"
#include "common/tmux.h"
#include "e2e/e2e_support.h"

namespace tess::e2e {
namespace {

using nlohmann::json;
using test::ReadFile;
using test::WriteFile;

// The program the cases run on: a routine called, a function used bare whose declaration
// lies in an include file, a procedure declared and never used, one defined and never used.
constexpr char kProg[] =
    "DECLARE SUB Blink (N%)\r\n"
    "'$INCLUDE: 'DECLS.BI'\r\n"
    "CALL Blink(3)\r\n"
    "X = Twice(2)\r\n"
    "SUB Unused\r\n"
    "END SUB\r\n";
constexpr char kDecls[] =
    "DECLARE FUNCTION Twice% (A%)\r\n"
    "DECLARE SUB Never ()\r\n";

// The pattern the man page gives editors for --diagnostics (roff writes a backslash as two),
// which the example task file gives its problem matcher too.
std::string QuotedPattern() {
    // Read from the source tree, so the test follows the page as it stands there.
    std::istringstream page(ReadFile(std::string(TESS_SOURCE_DIR) + "/man/tessaron.1"));
    for (std::string line; std::getline(page, line);) {
        // The first line that begins with the literal text ^(.*) is taken as the pattern; rfind
        // with position 0 tests the start of the line only.
        if (line.rfind("^(.*)", 0) != 0) continue;
        // One backslash of each pair is erased and the search goes on behind the one kept, so the
        // kept one is not paired again: roff's \\( becomes \(, and four in a row become two.
        for (std::size_t at = line.find("\\\\"); at != std::string::npos;
             at = line.find("\\\\", at + 1))
            line.erase(at, 1);
        return line;
    }
    // No such line gives an empty string, which the comparison in the diagnostics test turns into
    // a failure.
    return "";
}

// A schema that is absent or not JSON makes parse throw, which fails the calling test rather than
// letting documents pass unchecked.
json Schema() {
    std::ifstream in(std::string(TESS_SOURCE_DIR) + "/man/tessaron-results.schema.json");
    return json::parse(in);
}

class ResultsTest : public RunDirTest {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with these two files freshly
    // written, whatever an earlier test did to its own.
    ResultsTest() {
        WriteFile(Here("PROG.BAS"), kProg);
        WriteFile(Here("DECLS.BI"), kDecls);
    }

    // The document, checked against the schema.
    json Document(const std::string& name = "results.json") {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. A missing
        // file yields a null document instead, which is why callers assert is_object() before they
        // look inside.
        EXPECT_TRUE(test::HostFileExists(Here(name))) << name << " was not written";
        if (!test::HostFileExists(Here(name))) return json();
        const std::string text = ReadFile(Here(name));
        // The false argument turns exceptions off: bad JSON comes back as a discarded value, so
        // the failure can show the text itself.
        json doc = json::parse(text, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << text;
        // Each schema error becomes a failure of its own, so one run shows them all.
        for (const std::string& error : test::SchemaErrors(Schema(), doc)) ADD_FAILURE() << error;
        return doc;
    }
};

// The schema check itself: a document that breaks it is told, member by member.
TEST(ResultsSchemaTest, TheCheckFindsWhatBreaksTheSchema) {
    const json schema = Schema();
    // A smallest complete document, with empty lists and nulls where a run has nothing to tell. It
    // has to pass before it is broken, or the errors found below could be its own.
    const json good = json::parse(R"({"tool":"tessaron","version":1,"toolVersion":"1.03",
        "ending":{"kind":"quit","exitCode":0,"message":null,"detail":null},
        "analysisComplete":false,"fields":{"mainModule":"","outputLibrary":"","listFile":"",
        "inputLibraries":"","supportLibrary":""},"modules":[],"files":[],"procedures":[],
        "unused":[],"externalRoutines":[],"libraries":null,"filesWritten":[],"link":null})");
    EXPECT_TRUE(test::SchemaErrors(schema, good).empty());
    struct Case {
        const char* Pointer;
        json Value;
        const char* Error;
    };
    // A json_pointer that names no member adds one, so "/extra" tests a surplus member while the
    // other pointers replace a value that is there. The last case puts in a module with a name
    // alone, and its error must point into the array, at /modules/0.
    for (const Case& c :
         {Case{"/version", 2, "/version: not 1"},
          Case{"/ending/kind", "ok", "/ending/kind: \"ok\" is not one of"},
          Case{"/extra", 1, "/: has the member extra the schema lacks"},
          Case{"/link", 3, "/link: not of type"},
          Case{"/modules", json::array({{{"name", "A.BAS"}}}), "/modules/0: lacks path"}}) {
        // A fresh copy each time, so that one break does not carry over into the next case.
        json bad = good;
        bad[json::json_pointer(c.Pointer)] = c.Value;
        const std::vector<std::string> errors = test::SchemaErrors(schema, bad);
        ASSERT_FALSE(errors.empty()) << c.Pointer;
        // Just the start of the first error is compared; the checker may add to the text after it
        // or report further errors.
        EXPECT_EQ(errors.front().rfind(c.Error, 0), 0u) << errors.front();
    }
    json missing = good;
    missing.erase("ending");
    // Here the whole list is compared: one lacking member must give exactly one error.
    EXPECT_EQ(test::SchemaErrors(schema, missing), std::vector<std::string>{"/: lacks ending"});
}

// One way a run can end: what is given to it, then what the process and the document must both say
// of it.
struct EndingCase {
    // Also the name of the generated test, so it must be unique and hold letters and digits only.
    // The test body compares it with "Failure" and "Quit" to prepare those two cases, so renaming
    // either drops its preparation.
    const char* Name;
    std::vector<std::string> Args;
    std::map<std::string, std::string> Env;
    std::string LinkOutput;  // what the stand-in prints; "" for nothing
    // What RunTool gives; -1 goes with a run that a signal ended.
    int ExitCode;
    int Signal;
    const char* Kind;
    // True when the analysis was finished before the run ended, even if the run then failed:
    // LINK's complaint leaves it true, a missing include file leaves it false.
    bool AnalysisComplete;
    const char* Message;  // nullptr: null in the document
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.Name; }

// Joins the fixture that writes the program with the interface that supplies GetParam().
class ResultsEndingTest : public ResultsTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ResultsEndingTest, EveryEndingWritesAWholeDocumentThatKeepsTheSchema) {
    const EndingCase& c = GetParam();
    for (const auto& [name, value] : c.Env) env_[name] = value;
    if (!c.LinkOutput.empty()) LinkPrints(c.LinkOutput);
    // Both files are made for every case, though just the two Terminated cases name them:
    // EMPTY.LST brings no routines at all, and LOST.BAS includes a file that does not exist.
    WriteFile(Here("EMPTY.LST"), "");
    WriteFile(Here("LOST.BAS"), "'$INCLUDE: 'NOPE.BI'\r\nCALL X\r\n");
    // A directory standing where the report belongs makes writing it fail, which gives the
    // "Path/File access error" ending with code 255.
    if (std::string(c.Name) == "Failure") test::MakeDirs(Here("PROG.UNR"));
    // The option goes before the case's own arguments, so the Quit case, which has none, still
    // runs with --json and nothing else.
    std::vector<std::string> args = {"--json", "results.json"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    test::ToolOptions options;
    options.Args = args;
    options.Directory = dir_.Path();
    options.Env = env_;
    // With no fields on the command line the run takes its answer from standard input; this one
    // line is all it gets.
    if (std::string(c.Name) == "Quit") options.Stdin = ".BAS\n";
    const test::ToolResult run = test::RunTool(options);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Summary();
    EXPECT_EQ(run.Signal, c.Signal) << run.Summary();

    const json doc = Document();
    // Indexing a null document below would tell nothing useful, so the test stops here if none was
    // written.
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["ending"]["kind"], c.Kind);
    // A process ended by a signal has no exit code of its own, so the document states 1: the
    // Sigterm case expects -1 from RunTool but 1 here. The Break case exits normally with 1, so
    // both agree.
    EXPECT_EQ(doc["ending"]["exitCode"], c.Signal != 0 ? 1 : c.ExitCode);
    EXPECT_EQ(doc["analysisComplete"], c.AnalysisComplete);
    // JSON null and an empty string are different values; a case without a message must have null.
    if (c.Message == nullptr) {
        EXPECT_TRUE(doc["ending"]["message"].is_null()) << doc["ending"];
    } else {
        EXPECT_EQ(doc["ending"]["message"], c.Message);
    }
    // Nothing is left aside, half written.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".tessaron-", 0), std::string::npos);
}

// This text is the only thing that sets LinkComplained apart from Created, so what LINK prints is
// enough to end as link-failed with code 2.
const std::string kComplaint = "PROG.QLB : error L2029: 'BLINK' : unresolved external\r\n";

INSTANTIATE_TEST_SUITE_P(
    Endings, ResultsEndingTest,
    ::testing::Values(
        EndingCase{"Created", {"PROG;"}, {}, "", 0, 0, "created", true, nullptr},
        EndingCase{"NoLink", {"--no-link", "PROG;"}, {}, "", 0, 0, "no-link", true, nullptr},
        EndingCase{"NoWrite", {"--no-write", "PROG;"}, {}, "", 0, 0, "no-write", true, nullptr},
        EndingCase{"NoWriteNoLink",
                   {"--no-link", "--no-write", "PROG;"},
                   {},
                   "",
                   0,
                   0,
                   "no-write",
                   true,
                   nullptr},
        EndingCase{"LinkComplained", {"PROG;"}, {}, kComplaint, 2, 0, "link-failed", true, nullptr},
        EndingCase{"NotBuilt",
                   {"PROG;"},
                   {{"STANDIN_LIBRARY", "none"}},
                   "",
                   2,
                   0,
                   "not-built",
                   true,
                   nullptr},
        EndingCase{"TerminatedInTheAnalysis",
                   {"LOST;"},
                   {},
                   "",
                   1,
                   0,
                   "terminated",
                   false,
                   "Include file NOPE.BI not found!"},
        EndingCase{"TerminatedAfterIt",
                   {"EMPTY.LST;"},
                   {},
                   "",
                   1,
                   0,
                   "terminated",
                   true,
                   "No external routines required."},
        EndingCase{
            "Failure", {"PROG;"}, {}, "", 255, 0, "failure", false, "Path/File access error"},
        EndingCase{
            "Break", {"PROG;"}, {{"STANDIN_SIGNAL_PARENT", "2"}}, "", 1, 0, "break", true, nullptr},
        EndingCase{"Sigterm",
                   {"PROG;"},
                   {{"STANDIN_SIGNAL_PARENT", "15"}},
                   "",
                   -1,
                   SIGTERM,
                   "signal",
                   true,
                   nullptr},
        EndingCase{"Quit", {}, {}, "", 0, 0, "quit", false, nullptr}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.Name; });

// What the document says of the program: where each name was seen, through which include
// line, and what the run wrote and ran.
TEST_F(ResultsTest, TheDocumentTellsWhereEachNameWasSeen) {
    // LINK runs in this test, so the document has a link part and a library among the files
    // written.
    const test::ToolResult run = RunTessaron({"--json", "results.json", "PROG;"});
    ASSERT_EQ(run.ExitCode, 0) << run.Summary();
    const json doc = Document();
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["externalRoutines"], json::array({"BLINK", "TWICE"}));
    // Null, not an empty array: this run has no library findings to list.
    EXPECT_TRUE(doc["libraries"].is_null());
    // Keyed by name so that the checks do not hang on the order of the procedures; the count of
    // four then shows that none is missing and none is added.
    std::map<std::string, json> procs;
    for (const json& proc : doc["procedures"]) procs[proc["name"]] = proc;
    ASSERT_EQ(procs.size(), 4u);
    EXPECT_EQ(procs["BLINK"]["kind"], "external");
    EXPECT_EQ(procs["TWICE"]["kind"], "external");
    EXPECT_EQ(procs["NEVER"]["kind"], "declared-only");
    EXPECT_EQ(procs["UNUSED"]["kind"], "unused");
    // Comparing parsed JSON ignores the order of members but not that of array elements, so the
    // layout of these literals is free while the lists must match item by item.
    EXPECT_EQ(procs["BLINK"]["places"], json::parse(R"([{"seenAs":"declaration","keyword":"SUB",
        "file":"PROG.BAS","path":"PROG.BAS","line":1,"includedFrom":[],"modules":["PROG.BAS"]}])"));
    EXPECT_EQ(procs["BLINK"]["uses"], json::parse(R"([{"module":"PROG.BAS","seenAs":"call",
        "file":"PROG.BAS","path":"PROG.BAS","line":3,"includedFrom":[]}])"));
    EXPECT_EQ(procs["TWICE"]["places"], json::parse(R"([{"seenAs":"declaration",
        "keyword":"FUNCTION","file":"DECLS.BI","path":"DECLS.BI","line":1,
        "includedFrom":[{"file":"PROG.BAS","line":2}],"modules":["PROG.BAS"]}])"));
    // A function named in an expression is a "use", whereas CALL Blink above is a "call".
    EXPECT_EQ(procs["TWICE"]["uses"][0]["seenAs"], "use");
    EXPECT_EQ(procs["TWICE"]["uses"][0]["line"], 4);
    EXPECT_EQ(procs["UNUSED"]["places"][0]["seenAs"], "definition");
    EXPECT_EQ(procs["UNUSED"]["places"][0]["line"], 5);
    // NEVER is charged to PROG.BAS although its declaration lies in DECLS.BI: the report goes by
    // module, not by file.
    EXPECT_EQ(doc["unused"], json::parse(R"([
        {"module":"PROG.BAS","procedure":"NEVER","message":"was DECLAREd but not used"},
        {"module":"PROG.BAS","procedure":"UNUSED","message":"is an unused BASIC procedure"}])"));
    EXPECT_EQ(doc["files"], json::parse(R"([
        {"name":"PROG.BAS","path":"PROG.BAS","kind":"module","modules":["PROG.BAS"]},
        {"name":"DECLS.BI","path":"DECLS.BI","kind":"include","modules":["PROG.BAS"]}])"));
    std::vector<std::string> written;
    for (const json& file : doc["filesWritten"])
        written.push_back(file["role"].get<std::string>() + " " + file["name"].get<std::string>());
    // The order is that of the list: report, object module, list file, then the library LINK made.
    // The results file does not list itself.
    EXPECT_EQ(written, (std::vector<std::string>{"report PROG.UNR", "object External.obj",
                                                 "list PROG.LST", "library PROG.QLB"}));
    // The command is compared whole, from the switches to the file LINK's output is sent to, so a
    // change in any field shows here.
    EXPECT_EQ(doc["link"]["command"],
              "LINK /q/noe/seg:512 External.obj,PROG.QLB,nul,ZED7.LIB QBXQLB.LIB; > LinkErr$.Tmp");
    EXPECT_EQ(doc["link"]["exitCode"], 0);
    EXPECT_EQ(doc["link"]["verdict"], "created");
}

// The file is the host path as typed: neither upper-cased nor matched in another case, as a
// DOS name would be; bytes 128 to 255 of DOS names are CP437 in it.
TEST_F(ResultsTest, TheFileIsTheHostPathAsTypedAndNamesAreUtf8) {
    // This file differs from the name on the command line in case alone. Matching the name as DOS
    // does would overwrite it, so its old bytes prove that the path was taken as typed.
    WriteFile(Here("RES.JSON"), "old\n");
    // In CP437 byte 82 hex is é and 90 hex is É. A hex escape runs on over any hex digits that
    // follow, so the characters after these matter: T, "(" and "." end it, while a letter from A
    // to F would be swallowed.
    WriteFile(Here("\x82T\x90.BAS"), "CALL Caf\x82(1)\r\n");
    const test::ToolResult run = RunTessaron({"--no-link", "--json", "Res.json", "\x82T\x90;"});
    ASSERT_EQ(run.ExitCode, 0) << run.Summary();
    EXPECT_EQ(ReadFile(Here("RES.JSON")), "old\n");
    const json doc = Document("Res.json");
    ASSERT_TRUE(doc.is_object());
    // Each CP437 byte becomes two bytes in UTF-8, and the module keeps both letters as they were
    // given.
    EXPECT_EQ(doc["modules"][0]["name"], "\xC3\xA9T\xC3\x89.BAS");  // éTÉ.BAS
    // Upper-casing the routine's name changes the ASCII letters only: Caf becomes CAF, but the é
    // stays small.
    EXPECT_EQ(doc["externalRoutines"], json::array({"CAF\xC3\xA9"}));
}

// A results file that is an input or another output of the run is refused, and the input
// keeps its bytes; a file that cannot be made leaves nothing behind.
TEST_F(ResultsTest, TheDocumentNeverOverwritesWhatTheRunReadsOrWrites) {
    // The results path names the very module being read, so the run must refuse with code 1 before
    // it opens that file for writing.
    const test::ToolResult over = RunTessaron({"--no-link", "--json", "PROG.BAS", "PROG;"});
    EXPECT_EQ(over.ExitCode, 1) << over.Summary();
    EXPECT_NE(over.Err.find("Results file PROG.BAS would overwrite the module PROG.BAS!"),
              std::string::npos)
        << over.Err;
    EXPECT_EQ(ReadFile(Here("PROG.BAS")), kProg);

    // A path that cannot be created counts as a failure with code 255, unlike the refusal above,
    // which ends with 1.
    const test::ToolResult nowhere =
        RunTessaron({"--no-link", "--json", "no/such/dir/results.json", "PROG;"});
    EXPECT_EQ(nowhere.ExitCode, 255) << nowhere.Summary();
    EXPECT_NE(nowhere.Err.find("cannot create no/such/dir/results.json"), std::string::npos)
        << nowhere.Err;
    // Missing parent directories are not made on the way.
    EXPECT_FALSE(std::filesystem::exists(Here("no")));

    // A link at the name is replaced by the document, never written through.
    WriteFile(Here("elsewhere.txt"), "keep\n");
    // The target is relative, so the link leads to elsewhere.txt beside it in the run directory.
    std::filesystem::create_symlink("elsewhere.txt", Here("linked.json"));
    const test::ToolResult linked = RunTessaron({"--no-link", "--json", "linked.json", "PROG;"});
    EXPECT_EQ(linked.ExitCode, 0) << linked.Summary();
    // After the run an ordinary file holds the document under this name, and the link's former
    // target keeps its bytes.
    EXPECT_FALSE(std::filesystem::is_symlink(Here("linked.json")));
    EXPECT_EQ(ReadFile(Here("elsewhere.txt")), "keep\n");
    EXPECT_FALSE(json::parse(ReadFile(Here("linked.json")), nullptr, false).is_discarded());

    // The option stands last, with no name after it. The whole error text is compared, including
    // the line that shows how to give the name.
    const test::ToolResult lacking = RunTessaron({"PROG;", "--json"});
    EXPECT_EQ(lacking.ExitCode, 1) << lacking.Summary();
    EXPECT_EQ(lacking.Err,
              "`--json' needs the name of the file to write!  Program terminated.\n"
              "Give it after the option, as in tessaron --json results.json PROG;\n");
}

// The library LINK makes is an output of the run like the others: the document written at
// the end may not take its place, whether an old library stood there or none.
TEST_F(ResultsTest, TheDocumentNeverTakesThePlaceOfTheLibraryLinkMade) {
    // Two starting states and two spellings make four runs.
    for (const bool oldLibrary : {false, true}) {
        SCOPED_TRACE(oldLibrary ? "an old library" : "no old library");
        // The library left by the first state would count as an old one in the second, so the
        // directory is put right before each state.
        std::filesystem::remove(Here("PROG.QLB"));
        if (oldLibrary) WriteFile(Here("PROG.QLB"), "old library\n");
        // On a host that tells case apart, prog.qlb is another file than PROG.QLB; it is refused
        // all the same, because the two are one DOS name.
        for (const char* name : {"PROG.QLB", "prog.qlb"}) {
            SCOPED_TRACE(name);
            const test::ToolResult run = RunTessaron({"--json", name, "PROG;"});
            EXPECT_EQ(run.ExitCode, 1) << run.Summary();
            // The message quotes the results file as it was typed, and the library as the run
            // names it.
            EXPECT_EQ(run.Err, std::string("Results file ") + name +
                                   " would overwrite the output library PROG.QLB!  Program "
                                   "terminated.\n");
            EXPECT_EQ(ReadFile(Here("PROG.QLB")), "QLB stand-in\n");
        }
    }
}

// --explain comes after the run's own lines, which keep their bytes, as do the .UNR files.
TEST_F(ResultsTest, TheExplanationFollowsTheRunsOwnOutput) {
    // The same program in a directory of its own, run without --explain, gives the output and the
    // report that the explained run is measured against.
    test::TempDir plainDir;
    WriteFile(plainDir / "PROG.BAS", kProg);
    WriteFile(plainDir / "DECLS.BI", kDecls);
    test::ToolOptions plain;
    plain.Args = {"--no-link", "PROG;"};
    plain.Directory = plainDir.Path();
    // Both runs get the same environment, so the option is the only difference between them.
    plain.Env = env_;
    const test::ToolResult before = test::RunTool(plain);
    ASSERT_EQ(before.ExitCode, 0) << before.Summary();

    const test::ToolResult run = RunTessaron({"--no-link", "--explain", "PROG;"});
    ASSERT_EQ(run.ExitCode, 0) << run.Summary();
    // Starting the expected text with the plain run's whole output proves that nothing was
    // inserted or changed in it. The explanation comes after a blank line and gives places as
    // file:line, with the declaration of TWICE in the include file and not at the include line.
    EXPECT_EQ(run.Out,
              before.Out +
                  "\n"
                  "Where each routine comes from (--explain):\n"
                  "External routines:\n"
                  "   BLINK\n"
                  "      needed by PROG.BAS at PROG.BAS:3 (CALL)\n"
                  "      declaration at PROG.BAS:1\n"
                  "   TWICE\n"
                  "      needed by PROG.BAS at PROG.BAS:4 (use)\n"
                  "      declaration at DECLS.BI:1, read by 1 module\n"
                  "Unused procedures, program-wide:\n"
                  "   NEVER was DECLAREd but not used: declaration at DECLS.BI:2, included by 1 "
                  "module: PROG.BAS\n"
                  "   UNUSED is an unused BASIC procedure: definition at PROG.BAS:5\n");
    // The report file must be the same with and without the option, and the literal below fixes
    // what those bytes are.
    EXPECT_EQ(ReadFile(Here("PROG.UNR")), ReadFile(plainDir / "PROG.UNR"));
    EXPECT_EQ(ReadFile(Here("PROG.UNR")),
              "Note: The following procedures have been declared or defined but never used.\r\n"
              "PROG.BAS\r\n"
              "   NEVER                          was DECLAREd but not used.\r\n"
              "   UNUSED                         is an unused BASIC procedure.\r\n");
}

// A run that writes nothing still tells where each routine comes from: the same lines as a
// run without LINK, after its own last line.
TEST_F(ResultsTest, ARunThatWritesNothingStillExplains) {
    // This run supplies the expected explanation; --diagnostics is given as well, so the error
    // streams can be compared too.
    const test::ToolResult noLink =
        RunTessaron({"--no-link", "--explain", "--diagnostics", "PROG;"});
    ASSERT_EQ(noLink.ExitCode, 0) << noLink.Summary();
    const std::string noLinkEnd =
        "Object module External.obj and list file PROG.LST written; LINK not run (--no-link).\n";
    const std::size_t explained = noLink.Out.find(noLinkEnd);
    ASSERT_NE(explained, std::string::npos) << noLink.Out;
    // Everything after the run's closing line, up to the end of the output.
    const std::string explanation = noLink.Out.substr(explained + noLinkEnd.size());
    // Without this check two runs that explained nothing would compare equal and pass.
    ASSERT_NE(explanation.find("Where each routine comes from (--explain):"), std::string::npos)
        << explanation;

    // A separate directory, because the first run has left its files in the other one and the
    // listing at the end must show inputs only.
    test::TempDir other;
    WriteFile(other / "PROG.BAS", kProg);
    WriteFile(other / "DECLS.BI", kDecls);
    test::ToolOptions options;
    options.Args = {"--no-write", "--explain", "--diagnostics", "PROG;"};
    options.Directory = other.Path();
    options.Env = env_;
    const test::ToolResult run = test::RunTool(options);
    ASSERT_EQ(run.ExitCode, 0) << run.Summary();
    const std::string noWriteEnd =
        "Report shown only: no .UNR file, list file or object module written; LINK not run "
        "(--no-write).\n";
    const std::size_t end = run.Out.find(noWriteEnd);
    ASSERT_NE(end, std::string::npos) << run.Out;
    // The closing lines of the two runs differ, so each output is cut after its own and only the
    // rest is compared.
    EXPECT_EQ(run.Out.substr(end + noWriteEnd.size()), explanation);
    EXPECT_EQ(run.Err, noLink.Err);
    // Equal error streams prove something only if there are diagnostics in them.
    EXPECT_FALSE(noLink.Err.empty());
    // Just the two sources remain: no report, list file or object module was written.
    EXPECT_EQ(test::ListDir(other.Path()), (std::vector<std::string>{"DECLS.BI", "PROG.BAS"}));
}

// Each diagnostic parses with the man page's pattern, names a file relative to the current
// directory, and its line holds the procedure it speaks of.
TEST_F(ResultsTest, DiagnosticsParseWithTheQuotedPatternAndPointAtTheLine) {
    const std::string pattern = QuotedPattern();
    // The comparison with the literal also checks that the doubled backslashes of the page were
    // undone properly.
    ASSERT_EQ(pattern, R"(^(.*)\((\d+)\): (warning|note): (.*)$)");
    const json tasks =
        json::parse(ReadFile(std::string(TESS_SOURCE_DIR) + "/examples/vscode/tasks.json"));
    // The JSON parser has already undone the escapes of the task file, so both patterns can be
    // compared as plain text.
    EXPECT_EQ(tasks["tasks"][0]["problemMatcher"]["pattern"]["regexp"], pattern);
    const std::regex kDiagnostic(pattern);
    test::MakeDirs(Here("src"));
    // The program lies in a subdirectory under a mixed-case name and is asked for as src/prog. The
    // diagnostics must then give the name as it stands on disk, src/Prog.bas, with the directory
    // in front.
    WriteFile(Here("src/Prog.bas"), kProg);
    WriteFile(Here("src/DECLS.BI"), kDecls);
    const test::ToolResult run = RunTessaron({"--no-link", "--diagnostics", "src/prog;"});
    ASSERT_EQ(run.ExitCode, 0) << run.Summary();
    // DECLS.BI comes before Prog.bas here, and each line number is that of the declaration or
    // definition itself.
    EXPECT_EQ(run.Err,
              "src/DECLS.BI(2): warning: SUB NEVER is declared but never used\n"
              "src/Prog.bas(5): warning: SUB UNUSED is defined but never used\n");
    std::istringstream lines(run.Err);
    int parsed = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // regex_match needs the whole line to fit, as the ^ and $ of the pattern demand.
        ASSERT_TRUE(std::regex_match(line, match, kDiagnostic)) << line;
        ++parsed;
        // Takes the second word of the message: "SUB NEVER is declared but never used" gives
        // "NEVER".
        const std::string name =
            std::regex_replace(match[4].str(), std::regex(R"(^\S+ (\S+) .*$)"), "$1");
        // The first group of the pattern is used as a path from the run directory, so the file
        // opens only if the diagnostic names it relative to there.
        std::istringstream file(ReadFile(Here(match[1].str())));
        std::string text;
        // Reading n lines leaves line n in text, as the numbers count from 1: for 5 the fifth
        // getline leaves "SUB Unused".
        for (int n = 0; n < std::stoi(match[2].str()); ++n) std::getline(file, text);
        // Names are reported in upper case while the source has "Unused". The cast to unsigned
        // char is needed because toupper is undefined for negative values, which bytes above 127
        // give where char is signed.
        for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(text.find(name), std::string::npos) << line << " points at: " << text;
    }
    // Guards against a loop that passes because it had no lines to look at.
    EXPECT_EQ(parsed, 2);
    // Never on the status row nor in the run's own stream.
    EXPECT_EQ(run.Out.find("warning:"), std::string::npos);
}

// The corpus: every place and use the document gives lies on a line that names the routine,
// and a few places checked by hand.
TEST(ResultsCorpusTest, EveryPlaceOnTheCorpusProgramsNamesItsRoutine) {
    // The runs write files beside the sources, so they work on a copy and leave the source tree as
    // it was.
    test::TempDir dir;
    std::filesystem::copy(std::string(TESS_SOURCE_DIR) + "/tests/corpus", dir.Path(),
                          std::filesystem::copy_options::recursive);
    // Tail is the command line's last argument, semicolon included, and also the first half of the
    // keys in seen.
    struct Program {
        std::string Folder, Tail;
    };
    int checked = 0;
    std::map<std::string, json> seen;  // "folder tail" -> procedures by name
    for (const Program& program :
         {Program{"pdqcomm", "ANSITERM;"}, Program{"pdqcomm", "DEMOWIN;"},
          Program{"pdqcomm", "XYMODEM;"}, Program{"qb-object", "EXAMPLE1;"},
          Program{"qb-object", "QBOBJECT;"}}) {
        const std::string where = dir / program.Folder;
        test::ToolOptions options;
        options.Args = {"--no-link", "--json", "r.json", program.Tail};
        options.Directory = where;
        options.Env = {{"INCLUDE", std::nullopt}, {"TMP", std::nullopt}};
        const test::ToolResult run = test::RunTool(options);
        // Code 1 is accepted besides 0, since a program that needs no external routines ends with
        // it; the document must be written and keep the schema either way.
        ASSERT_TRUE(run.ExitCode == 0 || run.ExitCode == 1) << program.Tail << run.Summary();
        const json doc = json::parse(ReadFile(where + "/r.json"));
        EXPECT_TRUE(test::SchemaErrors(Schema(), doc).empty()) << program.Tail;
        for (const json& proc : doc["procedures"]) {
            const std::string name = proc["name"];
            // Keys look like "ANSITERM; CARRIER". The tail is part of them because the programs
            // share modules, and one name may be judged differently in each.
            seen[program.Tail + " " + name] = proc;
            // Places and uses go through the same check, as both carry a path and a line.
            std::vector<json> all(proc["places"].begin(), proc["places"].end());
            all.insert(all.end(), proc["uses"].begin(), proc["uses"].end());
            for (const json& at : all) {
                // The path in the document is relative to the directory the run started in, so
                // that directory goes in front.
                std::istringstream file(ReadFile(where + "/" + at["path"].get<std::string>()));
                std::string text;
                for (int n = 0; n < at["line"].get<int>(); ++n) std::getline(file, text);
                for (char& ch : text)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                // The name is sought anywhere in the upper-cased line, so declarations,
                // definitions, calls and bare uses need no separate handling.
                EXPECT_NE(text.find(name), std::string::npos)
                    << program.Tail << " " << name << " at " << at["file"] << ":" << at["line"];
                ++checked;
            }
        }
    }
    // A floor on the number of lines looked at: documents with empty lists would pass the loop
    // without checking anything.
    EXPECT_GT(checked, 200);
    // Renders one place or use as short text, such as "ANSITERM.BAS:71 use in ANSITERM.BAS". Only
    // a use has the member module; a place has a list, modules, instead, so its text ends after
    // the kind.
    const auto place = [&](const std::string& key, const char* member, int index) {
        const json& at = seen[key][member][index];
        return at["file"].get<std::string>() + ":" + std::to_string(at["line"].get<int>()) + " " +
               at["seenAs"].get<std::string>() +
               (at.contains("module") ? " in " + at["module"].get<std::string>() : "");
    };
    EXPECT_EQ(place("ANSITERM; CARRIER", "places", 0), "COMMDECL.BAS:9 declaration");
    EXPECT_EQ(place("ANSITERM; SETANSIWINDOW", "places", 0), "ANSI.BI:5 declaration");
    // An include file read by two modules gives one place that lists both, not two places.
    EXPECT_EQ(seen["ANSITERM; SETANSIWINDOW"]["places"][0]["modules"],
              json::array({"ANSITERM.BAS", "ANSIDISP.BAS"}));
    EXPECT_EQ(place("ANSITERM; BIOSINKEY", "uses", 0), "ANSITERM.BAS:71 use in ANSITERM.BAS");
    EXPECT_EQ(place("ANSITERM; BIOSINKEY", "uses", 1), "XYMODEM.BAS:299 use in XYMODEM.BAS");
    EXPECT_EQ(place("ANSITERM; INTERRUPT", "uses", 0), "FILESPEC.BAS:38 call in FILESPEC.BAS");
    EXPECT_EQ(place("ANSITERM; XMODEMSEND", "places", 0), "COMMDECL.BAS:22 declaration");
    EXPECT_EQ(place("ANSITERM; XMODEMSEND", "places", 1), "XYMODEM.BAS:36 declaration");
    EXPECT_EQ(place("ANSITERM; XMODEMSEND", "places", 2), "XYMODEM.BAS:76 definition");
    // Two declarations and a definition do not make a use: with three places the procedure is
    // still unused in this program.
    EXPECT_EQ(seen["ANSITERM; XMODEMSEND"]["kind"], "unused");
}

}  // namespace
}  // namespace tess::e2e

namespace tess::e2e {
namespace {

// With the library check's findings (the library LINK wrote, or one --inspect looks at), the
// document lists them and the diagnostics note the routine that comes from no library.
class ResultsLibraryTest : public RunDirTest {
protected:
    // Copies byte for byte the program's sources and the two libraries into the run directory,
    // where the tests may write beside them.
    ResultsLibraryTest() {
        for (const char* name :
             {"ANSITERM.MAK", "ANSITERM.BAS", "ANSIDISP.BAS", "FILESPEC.BAS", "XSTAT1.BAS",
              "XYMODEM.BAS", "COMMDECL.BAS", "TERM.BI", "ANSI.BI", "COMMQB4.LIB", "COMMQB4.QLB"}) {
            WriteFile(Here(name), ReadFile(Corpus(name)));
        }
    }
    static std::string Corpus(const std::string& name) {
        return std::string(TESS_SOURCE_DIR) + "/tests/corpus/pdqcomm/" + name;
    }
    // Shared by both tests, which differ in the library's name only. ASSERT leaves just this
    // helper, so the caller goes on with its own checks afterwards.
    void ExpectFindings(const json& doc, const char* library) {
        ASSERT_TRUE(doc["libraries"].is_array()) << doc["libraries"];
        EXPECT_EQ(doc["libraries"].size(), 25u);
        int lacking = 0;
        for (const json& finding : doc["libraries"]) {
            // A null library means that the routine was found in none. Of the 25 findings
            // INTERRUPT must be the only such one, and the other 24 must name the given library.
            if (finding["library"].is_null()) {
                EXPECT_EQ(finding["routine"], "INTERRUPT");
                ++lacking;
            } else {
                EXPECT_EQ(finding["library"], library);
            }
        }
        EXPECT_EQ(lacking, 1);
    }
};

TEST_F(ResultsLibraryTest, ALibraryThatLacksARoutineIsInTheDocumentAndTheNotes) {
    // The second test shows that this library lacks INTERRUPT, so a run whose LINK delivers it
    // must end as incomplete with code 2.
    env_["STANDIN_LIBRARY_FROM"] = Corpus("COMMQB4.QLB");
    // The empty fields between the commas keep their defaults, which is why the library checked
    // below is ANSITERM.QLB.
    const test::ToolResult run =
        RunTessaron({"--diagnostics", "--json", "r.json", "ANSITERM,,,COMMQB4.LIB;"});
    EXPECT_EQ(run.ExitCode, 2) << run.Summary();
    const json doc = json::parse(ReadFile(Here("r.json")));
    for (const std::string& error : test::SchemaErrors(Schema(), doc)) ADD_FAILURE() << error;
    EXPECT_EQ(doc["ending"]["kind"], "incomplete");
    EXPECT_EQ(doc["link"]["verdict"], "incomplete");
    // The check made before LINK ran: the library and module each routine comes from.
    ExpectFindings(doc, "COMMQB4.LIB");
    for (const json& finding : doc["libraries"]) {
        if (finding["routine"] == "OPENCOM") {
            EXPECT_EQ(finding["module"], "OPENCOM.ASM");
        }
    }
    // The check's own line first, then the findings.
    EXPECT_EQ(run.Err.rfind("ANSITERM.QLB is not complete: it lacks INTERRUPT.\n", 0), 0u)
        << run.Err;
    EXPECT_NE(run.Err.find("\nFILESPEC.BAS(38): note: routine INTERRUPT comes from no library\n"),
              std::string::npos)
        << run.Err;
    // The usual warnings about unused procedures are still given beside the library notes.
    EXPECT_NE(run.Err.find("\nANSI.BI(5): warning: SUB SETANSIWINDOW is declared but never used\n"),
              std::string::npos)
        << run.Err;
}

TEST_F(ResultsLibraryTest, InspectTellsTheSameFindings) {
    // Here the library to look at is named outright. No LINK result is involved, yet the lacking
    // routine gives the same exit code, 2.
    const test::ToolResult run =
        RunTessaron({"--inspect", "COMMQB4.QLB", "--diagnostics", "--json", "r.json", "ANSITERM"});
    EXPECT_EQ(run.ExitCode, 2) << run.Summary();
    const json doc = json::parse(ReadFile(Here("r.json")));
    for (const std::string& error : test::SchemaErrors(Schema(), doc)) ADD_FAILURE() << error;
    EXPECT_EQ(doc["ending"]["kind"], "inspected");
    // The findings name the inspected .QLB, where the run above named the .LIB it was given.
    ExpectFindings(doc, "COMMQB4.QLB");
    // Inspecting leaves nothing behind but the results file: the list of written files is empty,
    // and no .UNR report is on disk.
    EXPECT_TRUE(doc["filesWritten"].empty());
    EXPECT_NE(run.Err.find("FILESPEC.BAS(38): note: routine INTERRUPT comes from no library\n"),
              std::string::npos)
        << run.Err;
    EXPECT_FALSE(test::HostFileExists(Here("ANSITERM.UNR")));
}

}  // namespace
}  // namespace tess::e2e

namespace tess::e2e {
namespace {

// In a real terminal the explanation and the diagnostics come on rows of their own after the
// run's last line, never on the status row, which the run has cleared.
TEST(ResultsTerminalTest, TheExplanationAndDiagnosticsFollowTheLastLine) {
    // Without tmux there is no terminal to run in, so the test is reported as skipped and not as
    // failed.
    if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    test::TempDir dir;
    WriteFile(dir / "PROG.BAS", kProg);
    WriteFile(dir / "DECLS.BI", kDecls);
    test::TmuxOptions options;
    options.Directory = dir.Path();
    options.Env = {{"LIB", std::nullopt},
                   {"TMP", std::nullopt},
                   {"INCLUDE", std::nullopt},
                   {"COMSPEC", std::nullopt},
                   {"TERM", "xterm"}};
    // The expected text takes 26 rows, so 40 hold all of it and nothing scrolls out of the
    // capture.
    options.Height = 40;
    test::TmuxSession session(
        {test::TessaronBinary(), "--no-link", "--explain", "--diagnostics", "PROG;"}, options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    // Waiting for the exit comes before the capture, which could otherwise catch a half-filled
    // screen.
    ASSERT_EQ(session.WaitExit(), 0) << session.ScreenText();
    std::vector<std::string> rows = session.Capture();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    // Rows are 80 columns wide, so longer lines go on in the next row: the closing line breaks
    // within "--no-link" and the one on NEVER within "module". The diagnostics go to the error
    // stream but share the screen, so they must start below the explanation's last row.
    const std::vector<std::string> expected = {
        "",
        "Tessaron Utility  Version 1.03",
        "",
        "",
        "Note: The following procedures have been declared or defined but never used.",
        "PROG.BAS",
        "   NEVER                          was DECLAREd but not used.",
        "   UNUSED                         is an unused BASIC procedure.",
        "",
        "Object module External.obj and list file PROG.LST written; LINK not run (--no-li",
        "nk).",
        "",
        "Where each routine comes from (--explain):",
        "External routines:",
        "   BLINK",
        "      needed by PROG.BAS at PROG.BAS:3 (CALL)",
        "      declaration at PROG.BAS:1",
        "   TWICE",
        "      needed by PROG.BAS at PROG.BAS:4 (use)",
        "      declaration at DECLS.BI:1, read by 1 module",
        "Unused procedures, program-wide:",
        "   NEVER was DECLAREd but not used: declaration at DECLS.BI:2, included by 1 mod",
        "ule: PROG.BAS",
        "   UNUSED is an unused BASIC procedure: definition at PROG.BAS:5",
        "DECLS.BI(2): warning: SUB NEVER is declared but never used",
        "PROG.BAS(5): warning: SUB UNUSED is defined but never used",
    };
    EXPECT_EQ(rows, expected) << session.ScreenText();
}

}  // namespace
}  // namespace tess::e2e
