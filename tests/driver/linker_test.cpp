// The linker stage on the fake PC screen: what the rows show in each outcome after the
// "Creating" status, and the exact command text on either side of the 127-character line.
#include "driver/linker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/hints.h"
#include "common/memory_files.h"
#include "driver/run.h"
#include "platform/fake.h"
#include "platform/platform.h"
#include "support/fatal.h"
#include "support/status.h"

namespace tess {
namespace {

class LinkerStage : public ::testing::Test {
protected:
    FakePlatform fake_;
    FakeHostScope scope_{fake_};
    FakeDisk& disk_ = fake_.UseMemoryDisk();
    RunState run_;

    LinkerStage() {
        run_.OutputLibrary = "PROG.QLB";
        run_.InputLibraries = "ZED7.LIB";
        run_.SupportLibrary = "QBXQLB.LIB";
        run_.ObjFileName = "External.obj";
        run_.ResponseFileName = "Kelvorin.rsp";
    }

    // Row 1 holds earlier output; row 2 the status as the run leaves it. LINK writes the
    // given bytes as its output and the library (unless told not to), or does not run at all.
    int RunStage(std::optional<std::string> linkOutput, bool writesLibrary = true) {
        fake_.Print("earlier line");
        fake_.PrintLineEnd();
        fake_.CursorToColumn(1);
        StatusPrint(std::string(78, ' '), -1);
        StatusPrint("Creating " + run_.OutputLibrary, -1);
        fake_.SetCommandHook([&, writesLibrary](std::string_view) {
            if (linkOutput) disk_.AddFile("LinkErr$.Tmp", *linkOutput);
            if (linkOutput && writesLibrary) disk_.AddFile("PROG.QLB", "library");
        });
        try {
            return RunLinker(run_);
        } catch (const RunEnd& end) {
            return end.ExitCode;
        }
        return -1;
    }
};

TEST_F(LinkerStage, SuccessClearsTheStatusRowAndShowsTheLibraryBelowAnEmptyRow) {
    EXPECT_EQ(RunStage("Microsoft (R) Segmented-Executable Linker\r\n\r\n"), kExitCreated);
    EXPECT_EQ(fake_.Commands(),
              std::vector<std::string>{"LINK /q/noe/seg:512 External.obj,PROG.QLB,nul,ZED7.LIB "
                                       "QBXQLB.LIB; > LinkErr$.Tmp"});
    EXPECT_EQ(fake_.RowTrimmed(1), "earlier line");
    EXPECT_EQ(fake_.RowTrimmed(2), "");
    EXPECT_EQ(fake_.RowTrimmed(3), "PROG.QLB Created.");
    EXPECT_EQ(fake_.CursorRow(), 4);
    EXPECT_EQ(fake_.CursorColumn(), 1);
    EXPECT_EQ(fake_.Bells(), 0);
    EXPECT_FALSE(disk_.Exists("LinkErr$.Tmp"));
}

TEST_F(LinkerStage, ComplaintOverwritesTheStatusRowAndShowsEverythingFromItOn) {
    EXPECT_EQ(RunStage("banner\r\n\r\nLINK : fatal error L1093: object not found\r\n\r\nlast\r\n",
                       /*writesLibrary=*/false),
              kExitLinkFailed);
    EXPECT_EQ(fake_.RowTrimmed(2), "");
    EXPECT_EQ(fake_.RowTrimmed(3), "LINK : fatal error L1093: object not found");
    EXPECT_EQ(fake_.RowTrimmed(4), "");
    EXPECT_EQ(fake_.RowTrimmed(5), "last");
    // Which LINK said it: another program of that name on PATH would say it too.
    EXPECT_EQ(fake_.RowTrimmed(6), "(The LINK that ran: LINK)");
    EXPECT_EQ(fake_.CursorRow(), 7);
    EXPECT_EQ(fake_.Bells(), 1);
    EXPECT_EQ(fake_.Output(), "earlier line\n\a" + std::string(79, ' ') +
                                  "\nLINK : fatal error L1093: object not found\n\nlast\n"
                                  "(The LINK that ran: LINK)\n");
    EXPECT_EQ(fake_.Errors(), "");
    EXPECT_FALSE(disk_.Exists("LinkErr$.Tmp"));
}

// LINK /Q writes the library even when routines are unresolved: a library this run's LINK
// wrote is called written after LINK's lines, with the routines the check found in no
// library; one it did not write is not built. With standard output in a log, standard error
// says the same.
TEST_F(LinkerStage, AComplaintThatLeftALibrarySaysItWasWrittenAndWhatItLacks) {
    const std::string complaint = "LINK : error L2029: 'INTERRUPT' : unresolved external\r\n";
    const std::string shown = "earlier line\n\a" + std::string(79, ' ') +
                              "\nLINK : error L2029: 'INTERRUPT' : unresolved external\n"
                              "(The LINK that ran: LINK)\n";
    struct Case {
        const char* Name;
        bool WritesLibrary;
        bool OldLibrary;   // a PROG.QLB of an earlier run: aside while LINK runs, then back
        bool LibraryRead;  // the check read a library and found these missing
        std::vector<std::string> Missing;
        bool Terminal;
        std::string Out;  // after the complaint's lines
        std::string Err;
    };
    const std::string written = "PROG.QLB was written, but LINK reported errors";
    const Case cases[] = {
        {"written, two routines in no library",
         true,
         false,
         true,
         {"FOO", "INTERRUPT"},
         true,
         written + "; in none of the given libraries: FOO, INTERRUPT.\n",
         ""},
        {"written, no library could be read",
         true,
         false,
         false,
         {"INTERRUPT"},
         true,
         written + ".\n",
         ""},
        {"written, output in a log",
         true,
         false,
         true,
         {"INTERRUPT"},
         false,
         written + "; in none of the given libraries: INTERRUPT.\n",
         written + "; in none of the given libraries: INTERRUPT.\n"},
        // The old library comes back over what LINK wrote.
        {"written where an old one was, output in a log",
         true,
         true,
         true,
         {"INTERRUPT"},
         false,
         "",
         "PROG.QLB was not built: LINK complained (its lines are on standard output).\n"},
        {"the old one left alone, output in a log",
         false,
         true,
         true,
         {"INTERRUPT"},
         false,
         "",
         "PROG.QLB was not built: LINK complained (its lines are on standard output).\n"},
        {"not written", false, false, true, {"INTERRUPT"}, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = fake.UseMemoryDisk();
        fake.SetOutputIsTerminal(c.Terminal);
        if (c.OldLibrary) disk.AddFile("PROG.QLB", "old library");
        RunState run;
        run.OutputLibrary = run_.OutputLibrary;
        run.InputLibraries = run_.InputLibraries;
        run.SupportLibrary = run_.SupportLibrary;
        run.ObjFileName = run_.ObjFileName;
        run.ResponseFileName = run_.ResponseFileName;
        run.Libraries.AnyLibraryRead = c.LibraryRead;
        run.Libraries.Routines.push_back({"BLINK", true, "ZED7.LIB", "BLINK.ASM", 10, 0, {}});
        for (const std::string& name : c.Missing) {
            RoutineSource missing;
            missing.Name = name;
            run.Libraries.Routines.push_back(missing);
        }
        fake.Print("earlier line");
        fake.PrintLineEnd();
        fake.SetCommandHook([&](std::string_view) {
            disk.AddFile("LinkErr$.Tmp", complaint);
            if (c.WritesLibrary) disk.AddFile("PROG.QLB", "library");
        });
        int exit = -1;
        try {
            exit = RunLinker(run);
        } catch (const RunEnd& end) {
            exit = end.ExitCode;
        }
        EXPECT_EQ(exit, kExitLinkFailed);
        EXPECT_EQ(fake.Output(), shown + c.Out);
        EXPECT_EQ(fake.Errors(), c.Err);
        EXPECT_EQ(disk.Bytes("PROG.QLB"), c.OldLibrary      ? "old library"
                                          : c.WritesLibrary ? "library"
                                                            : "");
    }
}

// Without a complaint the library still has to be there, written by this LINK, and LINK has
// to have run to its end; otherwise LINK's lines and the reason are shown instead.
TEST_F(LinkerStage, NoLibraryWithoutACompletedLinkThatWroteIt) {
    struct Case {
        const char* Name;
        CommandOutcome Outcome;
        bool WritesLibrary;
        bool OldLibrary;  // a PROG.QLB from an earlier run is there
        int Exit;
        std::string Line;        // the last line shown, on standard error
        bool DiskFull = false;   // the disks of the library and LinkErr$.Tmp, after LINK
        std::string After = "";  // PROG.QLB after the run; "" for none
    };
    const Case cases[] = {
        {"killed",
         {true, true, 11, "LINK"},
         true,
         false,
         kExitLinkFailed,
         "PROG.QLB was not built: LINK was ended by SIGSEGV.\n",
         false,
         "new library"},  // what LINK left, with no old library to put back
        {"not startable",
         {true, false, 127, "LINK"},
         false,
         false,
         kExitLinkFailed,
         "PROG.QLB was not built: LINK could not be started (exit code 127).\n"},
        {"wrote nothing",
         {true, false, 0, "LINK"},
         false,
         false,
         kExitLinkFailed,
         "PROG.QLB was not built: LINK ended without writing it (exit code 0).\n"},
        {"left the old one alone",
         {true, false, 3, "LINK"},
         false,
         true,
         kExitLinkFailed,
         "PROG.QLB was not built: LINK ended without writing it (exit code 3).\n",
         false,
         "old library"},
        {"failed but wrote it",
         {true, false, 3, "LINK"},
         true,
         true,
         kExitCreated,
         "",
         false,
         "new library"},
        // Its complaint may have been lost for want of space: the old library comes back.
        {"failed on a full disk",
         {true, false, 4, "LINK"},
         true,
         true,
         kExitLinkFailed,
         "PROG.QLB was not built: the disk is full after LINK (exit code 4), and LINK's "
         "messages may be lost.\n",
         true,
         "old library"},
        {"full disk, but LINK ended well",
         {true, false, 0, "LINK"},
         true,
         false,
         kExitCreated,
         "",
         true,
         "new library"},
        // A crash on Windows ends with an NTSTATUS code: LINK did not run to its end, however
        // much of the library it wrote. The code is shown in hex, as Windows shows it.
        {"crashed after writing it",
         {true, false, static_cast<int>(0xC0000005u), "LINK"},
         true,
         true,
         kWindowsHost ? kExitLinkFailed : kExitCreated,
         kWindowsHost ? "PROG.QLB was not built: LINK did not run to its end (exit code "
                        "0xC0000005).\n"
                      : "",
         false,
         kWindowsHost ? "old library" : "new library"},
        {"crashed before writing it",
         {true, false, static_cast<int>(0xC0000005u), "LINK"},
         false,
         false,
         kExitLinkFailed,
         kWindowsHost ? "PROG.QLB was not built: LINK did not run to its end (exit code "
                        "0xC0000005).\n"
                      : "PROG.QLB was not built: LINK ended without writing it (exit code "
                        "0xC0000005).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakePlatform fake;
        FakeHostScope scope(fake);
        FakeDisk& disk = fake.UseMemoryDisk();
        fake.SetOutputIsTerminal(false);
        fake.SetCommandOutcome(c.Outcome);
        fake.SetDirectoryLook({true, false, true, c.DiskFull});
        if (c.OldLibrary) disk.AddFile("PROG.QLB", "old library");
        fake.SetCommandHook([&](std::string_view) {
            disk.AddFile("LinkErr$.Tmp", "Microsoft (R) Linker\r\n");
            if (c.WritesLibrary) disk.AddFile("PROG.QLB", "new library");
        });
        int exit = -1;
        try {
            exit = RunLinker(run_);
        } catch (const RunEnd& end) {
            exit = end.ExitCode;
        }
        EXPECT_EQ(exit, c.Exit);
        EXPECT_EQ(fake.Errors(), c.Line);
        if (c.Exit == kExitCreated) {
            EXPECT_EQ(fake.Output(), "\nPROG.QLB Created.\n");
        } else {
            // LINK's own lines are shown, since they may say what went wrong.
            EXPECT_EQ(fake.Output(), "\a" + std::string(79, ' ') + "\nMicrosoft (R) Linker\n");
        }
        EXPECT_EQ(disk.Bytes("PROG.QLB"), c.After);
        EXPECT_FALSE(disk.Exists("LinkErr$.Tmp"));
    }
}

// LINK must not be pointed at a link or at anything but a file; the run ends before it runs.
TEST_F(LinkerStage, OutputLibraryThatIsNoPlainFileIsRefused) {
    disk_.AddDirectory("PROG.QLB");
    EXPECT_EQ(RunStage(""), kExitTerminated);
    EXPECT_EQ(fake_.RowTrimmed(3),
              "Output library PROG.QLB is a directory, not a file!  Program terminated.");
    EXPECT_TRUE(fake_.Commands().empty());
}

TEST_F(LinkerStage, NoOutputFileKeepsTheStatusRowAndTerminatesOnTheNextRow) {
    EXPECT_EQ(RunStage(std::nullopt), kExitTerminated);
    // Terminate's line end leaves the status row as it is and moves down to the message.
    EXPECT_EQ(fake_.RowTrimmed(2), "Creating PROG.QLB");
    EXPECT_EQ(fake_.RowTrimmed(3), "Cannot find [LINK.EXE]!  Program terminated.");
    // The hint wraps over the next rows of the 80-column screen.
    EXPECT_EQ(fake_.RowTrimmed(4), std::string(test::kLinkNotFoundHint).substr(0, 80));
    EXPECT_EQ(
        fake_.Output().substr(fake_.Output().size() - std::string(test::kLinkNotFoundHint).size()),
        test::kLinkNotFoundHint);
    EXPECT_EQ(fake_.Bells(), 1);
}

// Through COMSPEC it is the interpreter that did not leave the file: the hint says so.
TEST_F(LinkerStage, NoOutputFileThroughComspecNamesTheInterpreter) {
    fake_.SetEnv("COMSPEC", "/usr/bin/dosemu-command");
    EXPECT_EQ(RunStage(std::nullopt), kExitTerminated);
    EXPECT_EQ(fake_.RowTrimmed(3), "Cannot find [LINK.EXE]!  Program terminated.");
    const std::string hint =
        "The command went through COMSPEC (/usr/bin/dosemu-command), which did not leave "
        "LinkErr$.Tmp; unset COMSPEC to run LINK from PATH directly.\n";
    ASSERT_GE(fake_.Output().size(), hint.size());
    EXPECT_EQ(fake_.Output().substr(fake_.Output().size() - hint.size()), hint);
}

TEST_F(LinkerStage, ResponseFileFrom127CharactersOn) {
    struct Case {
        std::size_t Length;
        bool Direct;
    };
    for (const Case c : {Case{126, true}, Case{127, false}}) {
        SCOPED_TRACE(c.Length);
        // The example's 81 characters, and one object word for the rest.
        const std::string word = std::string(c.Length - 81 - 5, 'Q') + ".OBJ";
        run_.ObjectList = " " + word;
        const std::string direct = "LINK /q/noe/seg:512 External.obj " + word +
                                   ",PROG.QLB,nul,ZED7.LIB QBXQLB.LIB; > LinkErr$.Tmp";
        ASSERT_EQ(direct.size(), c.Length);
        EXPECT_EQ(DirectLinkCommand(run_), direct);
        // The response file as LINK finds it while it runs.
        std::string responseAtLink;
        FakePlatform fresh;
        FakeHostScope inner(fresh);
        FakeDisk& disk = fresh.UseMemoryDisk();
        fresh.SetCommandHook([&](std::string_view) {
            if (disk.Exists("Kelvorin.rsp"))
                responseAtLink = test::ReadDiskFile(disk, "Kelvorin.rsp");
            disk.AddFile("LinkErr$.Tmp", "");
        });
        RunLinker(run_);
        if (c.Direct) {
            EXPECT_EQ(fresh.Commands(), std::vector<std::string>{direct});
            EXPECT_EQ(responseAtLink, "");
        } else {
            EXPECT_EQ(fresh.Commands(),
                      std::vector<std::string>{"LINK @Kelvorin.rsp > LinkErr$.Tmp"});
            EXPECT_EQ(responseAtLink, "/q/noe/seg:512 External.obj " + word +
                                          ",\r\nPROG.QLB,nul,\r\nZED7.LIB+\r\nQBXQLB.LIB;\r\n");
        }
        EXPECT_FALSE(disk.Exists("Kelvorin.rsp"));
    }
}

}  // namespace
}  // namespace tess
