// The verdict on a Quick library that lacks a routine, in a real terminal (tmux): the bell,
// the "Creating" status row blanked, then the routines it lacks; nothing on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_tool.h"
#include "common/tempdir.h"
#include "common/tmux.h"
#include "e2e/e2e_support.h"

#ifndef TESS_SOURCE_DIR
#error "TESS_SOURCE_DIR must name the source tree"
#endif

namespace tess::e2e {
namespace {

TEST(QlbVerdictTerminal, TheStatusRowGivesWayToTheRoutinesTheLibraryLacks) {
    // Skipped, not failed, where tmux is missing: the screen can't be checked without it.
    if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    test::TempDir dir;
    test::WriteFile(dir / "ZED7.LIB", "");
    test::WriteFile(dir / "QBXQLB.LIB", "");
    // COMMQB4.QLB holds OPENCOM but not INTERRUPT, hence "lacks 1 of the 2" below.
    test::WriteFile(dir / "X.LST", "OpenCom\r\nINTERRUPT\r\n");
    test::TmuxOptions options;
    options.Directory = dir.Path();
    options.Env = {{"PATH", StandinDir()},
                   {"LIB", std::nullopt},
                   {"TMP", std::nullopt},
                   {"INCLUDE", std::nullopt},
                   {"COMSPEC", std::nullopt},
                   {"TERM", "xterm"},
                   {"STANDIN_LIBRARY_FROM",
                    std::string(TESS_SOURCE_DIR) + "/tests/corpus/pdqcomm/COMMQB4.QLB"}};
    test::TmuxSession session({test::TessaronBinary(), "X.LST,PROG.QLB,PROG.LST;"}, options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    // Waiting for the exit first makes the capture below the final screen, not one with the status
    // row still up.
    ASSERT_EQ(session.WaitExit(), 2) << session.ScreenText();
    // The fourth row is the blanked status row, directly above the verdict.
    std::vector<std::string> expected = {
        "",
        "Tessaron Utility  Version 1.03",
        "",
        "",
        "PROG.QLB lacks 1 of the 2 routines in PROG.LST:",
        "  INTERRUPT",
        "LINK wrote it without them; the file stays as LINK wrote it."};
    // Pads with empty rows to the full 25, so a stray line, even one from standard error, fails
    // the comparison.
    expected.resize(25);
    EXPECT_EQ(session.Capture(), expected) << session.ScreenText();
    // The list comes out in capitals and sorted, so INTERRUPT now precedes OPENCOM.
    EXPECT_EQ(test::ReadFile(dir / "PROG.LST"), "INTERRUPT\r\nOPENCOM\r\n");
}

}  // namespace
}  // namespace tess::e2e
