// What a run writes, and where it may not write: DOS device names in the library and list
// fields, --no-write, and the report shown whole before its files are written. Whole runs on
// the fake host, files on its memory disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/memory_files.h"
#include "driver/devices.h"
#include "driver/run.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace tess {
namespace {

const char kBanner[] = "\nTessaron Utility  Version 1.03\n\n";
const char kProgram[] = "DECLARE SUB Blink (N%)\r\nCALL Blink(3)\r\nSUB Unused\r\nEND SUB\r\n";
const std::string kReport =
    "\nNote: The following procedures have been declared or defined but never used.\n"
    "PROG.BAS\n"
    "   UNUSED                         is an unused BASIC procedure.\n";
const std::string kReportFile =
    "Note: The following procedures have been declared or defined but never used.\r\n"
    "PROG.BAS\r\n"
    "   UNUSED                         is an unused BASIC procedure.\r\n";
const char kCommand[] =
    "LINK /q/noe/seg:512 External.obj,PROG.QLB,nul,ZED7.LIB QBXQLB.LIB; > LinkErr$.Tmp";

struct Outcome {
    int ExitCode = -1;
    std::string Failure;  // the DOS text of a failure report, "" when there was none
};

Outcome RunWith(const RunOptions& options) {
    Outcome outcome;
    try {
        outcome.ExitCode = Run(options);
    } catch (const RunEnd& end) {
        outcome.ExitCode = end.ExitCode;
    } catch (const HostFailure& failure) {
        outcome.ExitCode = kExitFailure;
        outcome.Failure = failure.Message + ": " + failure.Detail;
    }
    return outcome;
}

// PROG.BAS and the default libraries; a LINK stand-in that builds whatever library it is given.
FakeDisk& Program(FakePlatform& fake) {
    FakeDisk& disk = fake.UseMemoryDisk();
    disk.AddFile("PROG.BAS", kProgram);
    disk.AddFile("ZED7.LIB", "");
    disk.AddFile("QBXQLB.LIB", "");
    fake.SetCommandHook([&disk](std::string_view) {
        disk.AddFile("LinkErr$.Tmp", "");
        disk.AddFile("PROG.QLB", "library");
    });
    return disk;
}

std::vector<std::string> FilesBeside(const FakeDisk& disk) {
    std::vector<std::string> files;
    for (const std::string& name : disk.Files()) {
        if (name != "PROG.BAS" && name != "ZED7.LIB" && name != "QBXQLB.LIB") files.push_back(name);
    }
    return files;
}

TEST(DeviceName, AnyDirectoryAnyExtensionAnyCase) {
    const struct {
        const char* Name;
        const char* Device;
    } cases[] = {
        {"NUL", "NUL"},     {"nul.lst", "NUL"},    {"SUB\\NUL.X", "NUL"}, {"C:CON", "CON"},
        {"PRN.QLB", "PRN"}, {"AUX", "AUX"},        {"COM1", "COM1"},      {"COM9.LST", "COM9"},
        {"LPT1", "LPT1"},   {"lpt9", "LPT9"},      {"CLOCK$", "CLOCK$"},  {"NULL", ""},
        {"NU", ""},         {"CONSOLE.LST", ""},   {"COM0", ""},          {"COM10", ""},
        {"LPT", ""},        {"NUL\\PROG.LST", ""}, {"X.NUL", ""},         {"CLOCK", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceName(c.Name), c.Device) << c.Name;
}

// DOS and LINK take NUL as the list file for no list file at all: no file NUL.LST.
TEST(OutputDevices, NulAsTheListFileWritesNoListFile) {
    for (const char* tail : {"PROG,,NUL;", "PROG,,nul.txt;", "PROG,,Nul.Lst;"}) {
        SCOPED_TRACE(tail);
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = Program(fake);
        fake.SetCommandTail(tail);
        EXPECT_EQ(RunWith({}).ExitCode, kExitCreated);
        EXPECT_EQ(FilesBeside(disk),
                  (std::vector<std::string>{"External.obj", "PROG.QLB", "PROG.UNR"}));
        EXPECT_EQ(fake.Commands(), std::vector<std::string>{kCommand});
        EXPECT_EQ(fake.Output(), std::string(kBanner) + kReport + "\nPROG.QLB Created.\n");
    }

    FakePlatform fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = Program(fake);
    fake.SetCommandTail("PROG,,NUL;");
    RunOptions noLink;
    noLink.NoLink = true;
    EXPECT_EQ(RunWith(noLink).ExitCode, kExitCreated);
    EXPECT_EQ(FilesBeside(disk), (std::vector<std::string>{"External.obj", "PROG.UNR"}));
    EXPECT_EQ(fake.Output(),
              std::string(kBanner) + kReport +
                  "\nObject module External.obj written, no list file (NUL); LINK not run "
                  "(--no-link).\n");
}

// A library of NUL would be built into nothing, one of CON onto the screen; a list file of
// CON, PRN, a COM or LPT port or CLOCK$ would go to that device. Each ends the run before
// anything is written; names that only look like devices are files.
TEST(OutputDevices, OtherDevicesAndANulLibraryAreRefusedBeforeAnythingIsWritten) {
    const std::string nulHint =
        "LINK would build the Quick library into nothing. Give it a file name, or run tessaron "
        "--no-link for the report without a library.";
    const std::string libraryHint =
        "LINK writes the Quick library under the name given: give it a file name.";
    const std::string listHint = "Give the list file a file name, or NUL for no list file.";
    const struct {
        const char* Tail;
        std::string Message;
        std::string Hint;
    } cases[] = {
        {"PROG,NUL;", "`NUL.QLB' is the device NUL: the library cannot be NUL!", nulHint},
        {"PROG,nul.lib;", "`NUL.LIB' is the device NUL: the library cannot be NUL!", nulHint},
        {"PROG,CON;", "`CON.QLB' is the device CON, not a file!", libraryHint},
        {"PROG,SUB\\LPT1.QLB;", "`SUB\\LPT1.QLB' is the device LPT1, not a file!", libraryHint},
        {"PROG,,CON;", "`CON.LST' is the device CON, not a file!", listHint},
        {"PROG,,PRN;", "`PRN.LST' is the device PRN, not a file!", listHint},
        {"PROG,,AUX.TXT;", "`AUX.TXT' is the device AUX, not a file!", listHint},
        {"PROG,,COM9;", "`COM9.LST' is the device COM9, not a file!", listHint},
        {"PROG,,LPT2;", "`LPT2.LST' is the device LPT2, not a file!", listHint},
        {"PROG,,CLOCK$;", "`CLOCK$.LST' is the device CLOCK$, not a file!", listHint},
        {"PROG,NUL,CON;", "`NUL.QLB' is the device NUL: the library cannot be NUL!", nulHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tail);
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = Program(fake);
        fake.SetCommandTail(c.Tail);
        EXPECT_EQ(RunWith({}).ExitCode, kExitTerminated);
        EXPECT_EQ(fake.StatusWrites().back().Text, c.Message + "  Program terminated.");
        EXPECT_EQ(fake.Output(), std::string(kBanner) + "\a\n\n" + c.Hint + "\n");
        EXPECT_EQ(FilesBeside(disk), std::vector<std::string>{});
        EXPECT_TRUE(fake.Commands().empty());
    }

    // Not devices: files of those names are written as any other.
    FakePlatform fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = Program(fake);
    fake.SetCommandTail("PROG,,COM0;");
    EXPECT_EQ(RunWith({}).ExitCode, kExitCreated);
    EXPECT_EQ(test::ReadDiskFile(disk, "COM0.LST"), "BLINK\r\n");

    // Without LINK no library is built, so its name is no matter.
    FakePlatform noLinkFake;
    FakeHostScope noLinkScope(noLinkFake);
    FakeDisk& noLinkDisk = Program(noLinkFake);
    noLinkFake.SetCommandTail("PROG,NUL;");
    RunOptions noLink;
    noLink.NoLink = true;
    EXPECT_EQ(RunWith(noLink).ExitCode, kExitCreated);
    EXPECT_EQ(test::ReadDiskFile(noLinkDisk, "PROG.LST"), "BLINK\r\n");
}

// --no-write: the report on the screen and nothing else; no library is looked for (there are
// none here), no file is written or replaced, no command is run.
TEST(NoWrite, TheReportOnTheScreenAndNoFileWritten) {
    for (const char* tail : {"PROG;", "PROG,,NUL;", "PROG,CON,CON;"}) {
        SCOPED_TRACE(tail);
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = fake.UseMemoryDisk();
        disk.AddFile("PROG.BAS", kProgram);
        disk.AddFile("PROG.UNR", "old report");
        fake.SetCommandTail(tail);
        RunOptions noWrite;
        noWrite.NoWrite = true;
        EXPECT_EQ(RunWith(noWrite).ExitCode, kExitCreated);
        EXPECT_EQ(fake.Output(), std::string(kBanner) + kReport +
                                     "\nReport shown only: no .UNR file, list file or object "
                                     "module written; LINK not run (--no-write).\n");
        EXPECT_EQ(disk.Files(), (std::vector<std::string>{"PROG.BAS", "PROG.UNR"}));
        EXPECT_EQ(disk.Bytes("PROG.UNR"), "old report");
        EXPECT_TRUE(fake.Commands().empty());
        for (const std::string& entry : disk.Log()) {
            EXPECT_EQ(entry.rfind("lock ", 0), 0u) << entry;
        }
    }
}

// A directory that takes no new files: the report is on the screen whole (every module's
// lines) before the failure of its first file ends the run.
TEST(ReportBeforeItsFiles, TheWholeReportIsShownBeforeAFileFails) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = Program(fake);
    disk.AddFile("PROG.MAK", "PROG\r\nUTIL\r\n");
    disk.AddFile("UTIL.BAS", "SUB Spare\r\nEND SUB\r\n");
    disk.FailAt("PROG.UNR", FakeDisk::Call::Create, "Permission denied");
    fake.SetCommandTail("PROG;");
    RunOptions noLink;
    noLink.NoLink = true;
    const Outcome outcome = RunWith(noLink);
    EXPECT_EQ(outcome.ExitCode, kExitFailure);
    EXPECT_EQ(outcome.Failure, "Permission denied: cannot create PROG.UNR");
    EXPECT_EQ(fake.Output(),
              std::string(kBanner) + kReport +
                  "UTIL.BAS\n   SPARE                          is an unused BASIC procedure.\n");
    EXPECT_FALSE(disk.Exists("UTIL.UNR"));

    // The same program where the files can be written gets the same lines in them.
    FakePlatform fine;
    FakeHostScope fineScope(fine);
    FakeDisk& fineDisk = Program(fine);
    fineDisk.AddFile("PROG.MAK", "PROG\r\nUTIL\r\n");
    fineDisk.AddFile("UTIL.BAS", "SUB Spare\r\nEND SUB\r\n");
    fine.SetCommandTail("PROG;");
    EXPECT_EQ(RunWith(noLink).ExitCode, kExitCreated);
    EXPECT_EQ(test::ReadDiskFile(fineDisk, "PROG.UNR"), kReportFile);
    EXPECT_EQ(test::ReadDiskFile(fineDisk, "UTIL.UNR"),
              "UTIL.BAS\r\n   SPARE                          is an unused BASIC procedure.\r\n");
}

}  // namespace
}  // namespace tess
