// Bytes that come from files (procedure names, module and include names) reach the screen and
// standard error, but must never act there as terminal controls: a name holding ESC ] 2 ; ...
// BEL would retitle the user's terminal, ESC [ 2 J would wipe it. A procedure name ends at a
// control byte, but holds bytes from 128 up, and so the UTF-8 form of a C1 control (C2 9B is
// CSI, C2 9D OSC). The files the run writes keep the bytes as they are.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tmux.h"
#include "e2e/e2e_support.h"

namespace tess::e2e {
namespace {

using test::ReadFile;
using test::WriteFile;

// A names list of two modules, one with an include, and a second word whose include is
// missing, so that one run shows the report, the status line and a message that ends it.
class ScreenSafetyTest : public RunDirTest {
protected:
    ScreenSafetyTest() {
        WriteFile(Here("PROG.BAS"),
                  "DECLARE SUB A\xC2\x9D"
                  "2\xC2\x9C"
                  "B\r\n"
                  "SUB Z\xC2\x9B"
                  "2J\r\nEND SUB\r\n"
                  "SUB D\xC2\x85L\r\nEND SUB\r\n"
                  "'$INCLUDE: 'F\x1b[2JI.BI'\r\n"
                  "CALL Blink\r\n");
        WriteFile(Here("F\x1b[2JI.BI"), "CALL Blank\r\n");
        WriteFile(Here("M\x1b[2JX.BAS"),
                  "SUB Q\xC2\x9B"
                  "2JR\r\nEND SUB\r\n");
        WriteFile(Here("PROG.MAK"), "PROG.BAS\r\nM\x1b[2JX.BAS\r\n");
        WriteFile(Here("OTHER.BAS"),
                  "'$INCLUDE: 'IN\x1b"
                  "C.BI'\r\n");
    }
};

const char kIncludeMessage[] = "Include file IN.C.BI not found!  Program terminated.";

TEST_F(ScreenSafetyTest, ThroughAPipeNoControlByteOfAFileIsWritten) {
    const test::ToolResult result = RunTessaron({"PROG OTHER;"});
    EXPECT_EQ(result.ExitCode, 1) << result.Summary();
    for (const auto& [stream, text] : {std::pair{"stdout", result.Out}, {"stderr", result.Err}}) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            EXPECT_TRUE((byte >= 32 && byte != 127) || byte == '\n' || byte == '\a')
                << stream << " holds byte " << int(byte) << ":\n"
                << text;
            const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            EXPECT_FALSE(c1) << stream << " holds a C1 control:\n" << text;
        }
    }
    // One bell: the one before the message.
    EXPECT_EQ(std::count(result.Out.begin(), result.Out.end(), '\a'), 1) << result.Out;
    EXPECT_NE(result.Out.find("\n   A..2..B "), std::string::npos) << result.Out;
    EXPECT_NE(result.Out.find("\n   Z..2J "), std::string::npos) << result.Out;
    EXPECT_NE(result.Out.find("\n   D..L "), std::string::npos) << result.Out;
    EXPECT_NE(result.Out.find("\nM.[2JX.BAS\n   Q..2JR "), std::string::npos) << result.Out;
    EXPECT_EQ(result.Err.substr(0, result.Err.find('\n')), kIncludeMessage);
    // The report files keep the names as they are.
    const std::string report = ReadFile(Here("PROG.UNR"));
    EXPECT_NE(report.find("\r\n   A\xC2\x9D"
                          "2\xC2\x9C"
                          "B "),
              std::string::npos);
    EXPECT_NE(report.find("\r\n   Z\xC2\x9B"
                          "2J "),
              std::string::npos);
    EXPECT_NE(report.find("\r\n   D\xC2\x85L "), std::string::npos);
    const std::string second =
        "M\x1b[2JX.BAS\r\n   Q\xC2\x9B"
        "2JR ";
    EXPECT_EQ(ReadFile(Here("M\x1b[2JX.UNR")).substr(0, second.size()), second);
}

TEST_F(ScreenSafetyTest, InATerminalTheScreenAndTitleStayAndTheBytesShowAsDots) {
    if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    test::TmuxOptions options;
    options.Directory = dir_.Path();
    options.Env = env_;
    options.Env["TERM"] = "xterm";
    test::TmuxSession session({test::TessaronBinary(), "PROG OTHER;"}, options);
    ASSERT_TRUE(session.Started()) << session.StartError();
    const std::string titleBefore = session.PaneTitle();
    EXPECT_EQ(session.WaitExit(), 1) << session.ScreenText();
    const std::vector<std::string> rows = session.Capture();
    const auto shows = [&](const std::string& start) {
        for (const std::string& row : rows) {
            if (row.compare(0, start.size(), start) == 0) return true;
        }
        return false;
    };
    // ESC [ 2 J would have cleared the banner away.
    EXPECT_TRUE(shows("Tessaron Utility  Version 1.03")) << session.ScreenText();
    EXPECT_TRUE(shows("   A..2..B ")) << session.ScreenText();
    EXPECT_TRUE(shows("   Z..2J ")) << session.ScreenText();
    EXPECT_TRUE(shows("   D..L ")) << session.ScreenText();
    EXPECT_TRUE(shows("M.[2JX.BAS")) << session.ScreenText();
    EXPECT_TRUE(shows("   Q..2JR ")) << session.ScreenText();
    EXPECT_TRUE(shows(kIncludeMessage)) << session.ScreenText();
    const std::string title = session.PaneTitle();
    EXPECT_EQ(title.find("PWNED"), std::string::npos) << title;
    EXPECT_EQ(title, titleBefore);
}

}  // namespace
}  // namespace tess::e2e
