// The run's files by role on the POSIX host: an output is one file with an earlier output only
// while that output's name still leads to the file. Another run in the same directory may put
// its own file at the name and free the inode number, which the system then gives a new file
// (another run's object module, say): that file is none of this run's outputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/tempdir.h"
#include "support/fatal.h"
#include "support/ledger.h"

namespace tess {
namespace {

using test::TempDir;
using test::WriteFile;

struct Case {
    const char* Name;
    // What happened to the report PROG.UNR, written by the run, before LIST.LST is claimed.
    void (*Meanwhile)();
    const char* Ending;  // what the run shows as it ends; "" when it goes on
};

const Case kCases[] = {
    {"ANameOfTheReportItself", [] { ASSERT_EQ(link("PROG.UNR", "LIST.LST"), 0); },
     "\a\n\nList file LIST.LST would overwrite the report file PROG.UNR!  Program terminated.\n"},
    {"TheReportsFileMovedAwayAndANewOneAtItsName",
     [] {
         ASSERT_EQ(std::rename("PROG.UNR", "LIST.LST"), 0);
         WriteFile("PROG.UNR", "another run's report\r\n");
     },
     ""},
    {"TheReportsFileMovedAwayAndNoneAtItsName",
     [] { ASSERT_EQ(std::rename("PROG.UNR", "LIST.LST"), 0); }, ""},
};

class PosixLedger : public ::testing::TestWithParam<Case> {};

TEST_P(PosixLedger, AnOutputIsAnEarlierOneOnlyWhileItsNameLeadsThere) {
    TempDir dir;
    ResetLedger();
    ClaimOutput(FileRole::Report, "PROG.UNR");
    WriteFile("PROG.UNR", "the run's report\r\n");
    NoteOutput(FileRole::Report, "PROG.UNR");
    GetParam().Meanwhile();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int exit = -1;
    try {
        ClaimOutput(FileRole::ListFile, "LIST.LST");
    } catch (const RunEnd& end) {
        exit = end.ExitCode;
    }
    const std::string shown =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit, *GetParam().Ending == '\0' ? -1 : kExitTerminated);
    EXPECT_EQ(shown, GetParam().Ending);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixLedger, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tess
