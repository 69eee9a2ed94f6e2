// Every file operation of a typical run failed in turn, on the fake's in-memory disk: each call
// site ends in the failure report with the DOS text and the file named, no output is left
// half written, and the outputs written before the failure are whole. Without root, a tmpfs or
// a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace tess {
namespace {

using Call = FakeDisk::Call;

const std::string kProgram =
    "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\n'$INCLUDE: 'DEFS.BI'\r\nSUB Unused\r\nEND SUB\r\n";
const std::string kOldReport = "an older report\r\n";
const std::string kOldList = "OLDNAME\r\n";
const std::string kOldObject = "an older object module";

struct Outcome {
    int Exit = -1;
    std::string Message;  // of the failure report
    std::string Detail;
};

// The typical program on a fresh memory disk with the outputs of an earlier run in place, and
// a LINK that writes its library.
class DiskFaultTest : public ::testing::Test {
protected:
    FakePlatform fake_;
    FakeHostScope scope_{fake_};
    FakeDisk& disk_ = fake_.UseMemoryDisk();

    DiskFaultTest() {
        disk_.AddFile("PROG.BAS", kProgram);
        disk_.AddFile("DEFS.BI", "DECLARE SUB Other ()\r\n");
        disk_.AddFile("ZED7.LIB", "");
        disk_.AddFile("QBXQLB.LIB", "");
        disk_.AddFile("PROG.UNR", kOldReport);
        disk_.AddFile("PROG.LST", kOldList);
        disk_.AddFile("External.obj", kOldObject);
        fake_.SetCommandTail("PROG;");
        fake_.SetOutputIsTerminal(false);
        fake_.SetCommandHook([&](std::string_view) {
            disk_.AddFile("LinkErr$.Tmp", "");
            disk_.AddFile("PROG.QLB", "library");
        });
    }

    Outcome RunIt() {
        Outcome outcome;
        try {
            outcome.Exit = tess::Run();
        } catch (const RunEnd& end) {
            outcome.Exit = end.ExitCode;
        } catch (const HostFailure& failure) {
            outcome.Exit = kExitFailure;
            outcome.Message = failure.Message;
            outcome.Detail = failure.Detail;
        }
        return outcome;
    }
};

TEST_F(DiskFaultTest, TheControlRunWritesEveryOutputAndCreatesTheLibrary) {
    const Outcome outcome = RunIt();
    EXPECT_EQ(outcome.Exit, kExitCreated);
    // OTHER is declared and never used: reported, and so no external routine.
    EXPECT_EQ(disk_.Bytes("PROG.LST"), "BLINK\r\n");
    EXPECT_NE(disk_.Bytes("PROG.UNR"), kOldReport);
    EXPECT_NE(disk_.Bytes("External.obj"), kOldObject);
    EXPECT_FALSE(disk_.Exists("LinkErr$.Tmp"));
    // The shared files are locked before External.obj is written, and every output replaced.
    const std::vector<std::string>& log = disk_.Log();
    const auto at = [&](const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    };
    EXPECT_LT(at("lock . . ."), at("replace External.obj"));
    EXPECT_LT(at("replace PROG.UNR"), at("replace External.obj"));
    EXPECT_LT(at("replace External.obj"), static_cast<long>(log.size()));
    EXPECT_LT(at("replace PROG.LST"), static_cast<long>(log.size()));
}

struct FaultCase {
    const char* Name;
    const char* File;
    Call Kind;
    int Nth;
    const char* Message;
    const char* Detail;
    // What the outputs hold afterwards: the old bytes, or (true) the new ones.
    bool ReportNew;
    bool ObjectNew;
    bool ListNew;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

class EachCallFails : public DiskFaultTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EachCallFails, EndsInTheFailureReportAndLeavesNoOutputHalfWritten) {
    const FaultCase& c = GetParam();
    disk_.FailAt(c.File, c.Kind, c.Message, c.Nth);
    const Outcome outcome = RunIt();
    EXPECT_EQ(outcome.Exit, kExitFailure);
    EXPECT_EQ(outcome.Message, c.Message);
    EXPECT_EQ(outcome.Detail, c.Detail);
    EXPECT_EQ(disk_.Bytes("PROG.UNR") != kOldReport, c.ReportNew);
    EXPECT_EQ(disk_.Bytes("External.obj") != kOldObject, c.ObjectNew);
    EXPECT_EQ(disk_.Bytes("PROG.LST") != kOldList, c.ListNew);
    EXPECT_EQ(disk_.Bytes("PROG.QLB"), "") << "LINK must not have run";
    EXPECT_FALSE(disk_.Exists("LinkErr$.Tmp"));
    for (const std::string& name : disk_.Files()) EXPECT_NE(name, "Kelvorin.rsp");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EachCallFails,
    ::testing::Values(FaultCase{"ModuleOpen", "PROG.BAS", Call::Open, 1, "Permission denied",
                                "cannot open PROG.BAS", false, false, false},
                      FaultCase{"IncludeOpen", "DEFS.BI", Call::Open, 1, "Device I/O error",
                                "cannot open DEFS.BI", false, false, false},
                      FaultCase{"ReportCreate", "PROG.UNR", Call::Create, 1, "Permission denied",
                                "cannot create PROG.UNR", false, false, false},
                      FaultCase{"ReportSecondWrite", "PROG.UNR", Call::Write, 2, "Disk full",
                                "cannot write PROG.UNR", false, false, false},
                      FaultCase{"ReportClose", "PROG.UNR", Call::Close, 1, "Disk full",
                                "cannot write PROG.UNR", false, false, false},
                      FaultCase{"ObjectCreate", "External.obj", Call::Create, 1, "Too many files",
                                "cannot create External.obj", true, false, false},
                      FaultCase{"ObjectWrite", "External.obj", Call::Write, 2, "Disk full",
                                "cannot write External.obj", true, false, false},
                      FaultCase{"ListCreate", "PROG.LST", Call::Create, 1, "Permission denied",
                                "cannot create PROG.LST", true, false, false},
                      FaultCase{"ListWrite", "PROG.LST", Call::Write, 1, "Disk full",
                                "cannot write PROG.LST", true, false, false},
                      // The object module is put in place before the list: a list that cannot be
                      // closed leaves the new module and the old list, each whole.
                      FaultCase{"ListClose", "PROG.LST", Call::Close, 1, "Disk full",
                                "cannot write PROG.LST", true, true, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.Name; });

// The link output and the response file are the linker stage's own: a failure to remove them
// is the failure report, and the library is still not claimed.
TEST_F(DiskFaultTest, LinkOutputThatCannotBeDeletedIsTheFailureReport) {
    disk_.FailAt("LinkErr$.Tmp", Call::Delete, "Permission denied");
    const Outcome outcome = RunIt();
    EXPECT_EQ(outcome.Exit, kExitFailure);
    EXPECT_EQ(outcome.Message, "Permission denied");
    EXPECT_EQ(outcome.Detail, "cannot delete LinkErr$.Tmp");
    EXPECT_EQ(fake_.Output().find("Created."), std::string::npos) << fake_.Output();
}

}  // namespace
}  // namespace tess
