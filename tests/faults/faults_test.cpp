// Fault injection through the real binary: a .UNR file, the list file and External.obj that
// cannot be created (read-only or missing directory), sources that cannot be read, and
// writes that run out of space on a small tmpfs. Each must end in the failure report with the
// platform's DOS message and exit code 255, leave every input file as it was, and never hang.
//
// Permissions do not stop root, and CI runs as root: there the binary is run as nobody
// (setpriv --reuid=65534 --regid=65534 --clear-groups), from a copy that nobody can execute,
// in a directory tree made accessible to it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/run_tool.h"
#include "common/tempdir.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// The overview's typical program: one external routine (BLINK), one unused SUB, so that a run
// writes PROG.UNR, External.obj and PROG.LST.
constexpr const char* kProgram =
    "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\nSUB Unused\r\nEND SUB\r\n";

// "\n", the message, " in module ", an upper-case module name, " at address 0000:", four hex
// digits, "\n": the module and the address are ours to choose, the rest is fixed.
// The report, then the line that names the operation and the file.
bool IsFailureReport(const std::string& text, const std::string& message,
                     const std::string& detail) {
    const std::string head = "\n" + message + " in module ";
    if (text.compare(0, head.size(), head) != 0) return false;
    std::size_t at = head.size();
    const std::size_t nameStart = at;
    while (at < text.size() && ((text[at] >= 'A' && text[at] <= 'Z') ||
                                (text[at] >= '0' && text[at] <= '9') || text[at] == '_')) {
        ++at;
    }
    const std::string middle = " at address 0000:";
    if (at == nameStart || text.compare(at, middle.size(), middle) != 0) return false;
    at += middle.size();
    for (int i = 0; i < 4; ++i, ++at) {
        if (at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at])) ||
            (text[at] >= 'a' && text[at] <= 'f')) {
            return false;
        }
    }
    return text.substr(at) == "\n" + detail + "\n";
}

bool RunningAsRoot() {
    ToolOptions id;
    id.Program = "id";
    id.Args = {"-u"};
    return RunTool(id).Out == "0\n";
}

class FaultTest : public ::testing::Test {
public:
    // An input file of the run (a host path below the work directory), readable by all; it
    // must be unchanged after the run.
    void Input(const std::string& relative, const std::string& bytes) {
        const std::string path = work_ + "/" + relative;
        WriteFile(path, bytes);
        fs::permissions(path, fs::perms(0644));
        inputs_[path] = bytes;
    }
    std::string Dir(const std::string& relative, fs::perms mode) {
        const std::string path = work_ + "/" + relative;
        MakeDirs(path);
        fs::permissions(path, mode);
        return path;
    }
    void Lock(const std::string& relative, fs::perms mode) {
        fs::permissions(work_ + "/" + relative, mode);
    }

protected:
    void SetUp() override {
        root_ = std::make_unique<TempDir>(false);
        fs::permissions(root_->Path(), fs::perms(0755));
        work_ = *root_ / "work";
        MakeDirs(work_);
        // The run's own directory: LINK makes the library only where no other user may write.
        asRoot_ = RunningAsRoot();
        fs::permissions(work_, fs::perms(0755));
        if (asRoot_) {
            EXPECT_EQ(chown(work_.c_str(), 65534, 65534), 0);
        }
        bin_ = *root_ / "bin";
        MakeDirs(bin_);
        fs::copy_file(TessaronBinary(), bin_ + "/tessaron");
        fs::permissions(bin_ + "/tessaron", fs::perms(0755));
        // LINK for the control run: it only has to write the library it is given.
        WriteFile(bin_ + "/LINK", "#!/bin/sh\nlib=${2#*,}; : > \"${lib%%,*}\"\n");
        fs::permissions(bin_ + "/LINK", fs::perms(0755));
        Input("ZED7.LIB", "");
        Input("QBXQLB.LIB", "");
    }

    ToolResult Run(const std::vector<std::string>& args,
                   std::map<std::string, std::optional<std::string>> env = {}) {
        ToolOptions options;
        options.Directory = work_;
        options.TimeoutMs = 20000;
        options.Env = {{"TMP", std::nullopt},
                       {"LIB", std::nullopt},
                       {"INCLUDE", std::nullopt},
                       {"COMSPEC", std::nullopt},
                       {"PATH", bin_ + ":/usr/bin:/bin"}};
        for (auto& [name, value] : env) options.Env[name] = value;
        if (asRoot_) {
            options.Program = "setpriv";
            options.Args = {"--reuid=65534", "--regid=65534", "--clear-groups", bin_ + "/tessaron"};
        } else {
            options.Program = bin_ + "/tessaron";
        }
        options.Args.insert(options.Args.end(), args.begin(), args.end());
        return RunTool(options);
    }

    // The failure report on standard error (output is a pipe): an empty line, the message,
    // where it happened, a line end; nothing else there.
    void ExpectFailureReport(const ToolResult& result, const std::string& message,
                             const std::string& detail) {
        EXPECT_FALSE(result.TimedOut);
        EXPECT_EQ(result.ExitCode, 255) << result.Summary();
        EXPECT_TRUE(IsFailureReport(result.Err, message, detail))
            << "stderr: [" << result.Err << "]";
        EXPECT_EQ(result.Out.find("Created."), std::string::npos) << result.Out;
    }

    void ExpectInputsUnchanged() {
        for (const auto& [path, bytes] : inputs_) {
            fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
            EXPECT_EQ(ReadFile(path), bytes) << path;
        }
    }

    std::unique_ptr<TempDir> root_;
    std::string work_;
    std::string bin_;
    bool asRoot_ = false;
    std::map<std::string, std::string> inputs_;
};

// Without a fault in the way the same fixture makes the library: the faults below are what
// stops each run, not the fixture.
TEST_F(FaultTest, ControlRunCreatesTheLibrary) {
    Input("PROG.BAS", kProgram);
    const ToolResult result = Run({"PROG;"});
    EXPECT_EQ(result.ExitCode, 0) << result.Summary() << result.Out;
    EXPECT_NE(result.Out.find("PROG.QLB Created."), std::string::npos) << result.Out;
    EXPECT_TRUE(HostFileExists(work_ + "/PROG.UNR"));
    EXPECT_TRUE(HostFileExists(work_ + "/PROG.LST"));
    EXPECT_TRUE(HostFileExists(work_ + "/External.obj"));
    ExpectInputsUnchanged();
}

struct CreateCase {
    const char* Name;
    std::function<void(FaultTest&)> Arrange;
    std::vector<std::string> Args;
    std::map<std::string, std::optional<std::string>> Env;
    const char* Message;
    const char* Detail;  // the line after the report
};

void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.Name; }

void Program(FaultTest& t) { t.Input("PROG.BAS", kProgram); }

const std::vector<CreateCase> kCreateCases = {
    {"UnrInReadOnlyDirectory",
     [](FaultTest& t) {
         t.Dir("SRC", fs::perms(0777));
         t.Input("SRC/PROG.BAS", kProgram);
         t.Lock("SRC", fs::perms(0555));
     },
     {"src/prog;"},
     {},
     "Permission denied",
     "cannot create SRC\\PROG.UNR"},
    {"ListFileInReadOnlyDirectory",
     [](FaultTest& t) {
         Program(t);
         t.Dir("RO", fs::perms(0555));
     },
     {"PROG,,RO\\PROG.LST;"},
     {},
     "Permission denied",
     "cannot create RO\\PROG.LST"},
    {"ListFileInMissingDirectory",
     Program,
     {"PROG,,NODIR\\PROG.LST;"},
     {},
     "Path not found",
     "cannot create NODIR\\PROG.LST"},
    {"ExternalObjWithTmpMissing",
     Program,
     {"PROG;"},
     {{"TMP", "NODIR"}},
     "Path not found",
     "cannot create NODIR\\External.obj"},
    {"ExternalObjWithTmpReadOnly",
     [](FaultTest& t) {
         Program(t);
         t.Dir("RO", fs::perms(0555));
     },
     {"PROG;"},
     {{"TMP", "RO"}},
     "Permission denied",
     "cannot create RO\\External.obj"},
    {"ModuleUnreadable",
     [](FaultTest& t) {
         Program(t);
         t.Lock("PROG.BAS", fs::perms::none);
     },
     {"PROG;"},
     {},
     "Permission denied",
     "cannot open PROG.BAS"},
    {"IncludeUnreadable",
     [](FaultTest& t) {
         t.Input("PROG.BAS", std::string("'$INCLUDE: 'DEFS.BI'\r\n") + kProgram);
         t.Input("DEFS.BI", "DECLARE SUB Other ()\r\n");
         t.Lock("DEFS.BI", fs::perms::none);
     },
     {"PROG;"},
     {},
     "Permission denied",
     "cannot open DEFS.BI"},
    {"ModuleListUnreadable",
     [](FaultTest& t) {
         Program(t);
         t.Input("PROG.MAK", "PROG.BAS\r\n");
         t.Lock("PROG.MAK", fs::perms::none);
     },
     {"PROG;"},
     {},
     "Permission denied",
     "cannot open PROG.MAK"},
    {"ResponseFileUnreadable",
     [](FaultTest& t) {
         Program(t);
         t.Input("RESP", "PROG;\r\n");
         t.Lock("RESP", fs::perms::none);
     },
     {"@RESP"},
     {},
     "Permission denied",
     "cannot open RESP"},
};

class CreateFault : public FaultTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateFault, EndsInTheFailureReport) {
    const CreateCase& c = GetParam();
    c.Arrange(*this);
    const ToolResult result = Run(c.Args, c.Env);
    ExpectFailureReport(result, c.Message, c.Detail);
    ExpectInputsUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Faults, CreateFault, ::testing::ValuesIn(kCreateCases),
                         [](const ::testing::TestParamInfo<CreateCase>& info) {
                             return std::string(info.param.Name);
                         });

// A tmpfs of 64 KiB, filled up, in the work directory as FULL. Only root can mount one; the
// tests skip, saying why, where that is not possible.
class DiskFull : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        full_ = Dir("FULL", fs::perms(0777));
        ToolOptions mount;
        mount.Program = "mount";
        mount.Args = {"-t", "tmpfs", "-o", "size=64k,mode=0777", "tmpfs", full_};
        const ToolResult mounted = RunTool(mount);
        if (mounted.ExitCode != 0) {
            full_.clear();
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << mounted.Summary()
                         << "); run as root to test a full disk";
        }
    }
    void TearDown() override {
        if (full_.empty()) return;
        ToolOptions umount;
        umount.Program = "umount";
        umount.Args = {"-l", full_};
        RunTool(umount);
    }
    // Takes every free block of the tmpfs; afterwards not even one byte more fits.
    void Fill() {
        ToolOptions fill;
        fill.Program = "dd";
        fill.Args = {"if=/dev/zero", "of=" + full_ + "/filler", "bs=4096"};
        RunTool(fill);
        ToolOptions probe;
        probe.Program = "sh";
        probe.Args = {"-c", "printf x > '" + full_ + "/probe'"};
        ASSERT_NE(RunTool(probe).ExitCode, 0) << "the tmpfs still takes data";
        RemoveFile(full_ + "/probe");
    }
    std::string full_;
};

TEST_F(DiskFull, ExternalObjOnFullDisk) {
    Input("PROG.BAS", kProgram);
    Fill();
    ExpectFailureReport(Run({"PROG;"}, {{"TMP", "FULL"}}), "Disk full",
                        "cannot write FULL\\External.obj");
    ExpectInputsUnchanged();
}

TEST_F(DiskFull, ListFileOnFullDisk) {
    Input("PROG.BAS", kProgram);
    Fill();
    ExpectFailureReport(Run({"PROG,,FULL\\PROG.LST;"}), "Disk full", "cannot write FULL\\PROG.LST");
    ExpectInputsUnchanged();
}

TEST_F(DiskFull, UnrOnFullDisk) {
    Input("FULL/PROG.BAS", kProgram);
    Fill();
    ExpectFailureReport(Run({"FULL\\PROG;"}), "Disk full", "cannot write FULL\\PROG.UNR");
    ExpectInputsUnchanged();
}

}  // namespace
}  // namespace tess::test
