// The status line of the scan in a real terminal (tmux): "Examining " with the module or the
// include file at column 11 of the row the cursor stood on, unchanged when an inner include
// ends inside another, the module again when the scan is back in it, and nothing left of it
// afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/run_tool.h"
#include "common/tempdir.h"
#include "common/tmux.h"

namespace tess {
namespace {

// A file whose lines are followed by a long run of NUL bytes (a hole in the file, so that it
// takes no room on disk), then by `after`: the reader drops every NUL, so the scan is busy in
// this file for a while whatever the speed of the recognition, and the status line can be
// watched meanwhile.
void WriteWithPause(const std::string& path, const std::string& lines, const std::string& after) {
    constexpr std::streamoff kHole = 48 * 1024 * 1024;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    out.seekp(static_cast<std::streamoff>(lines.size()) + kHole);
    out.write(after.data(), static_cast<std::streamsize>(after.size()));
    ASSERT_TRUE(out.good()) << path;
}

TEST(StatusTerminal, NestedIncludesAndTheWayBack) {
    if (!test::TmuxAvailable()) GTEST_SKIP() << "tmux is not available";
    test::TempDir dir;
    test::WriteFile(dir / "ZED7.LIB", "");
    test::WriteFile(dir / "QBXQLB.LIB", "");
    std::string declarations;
    std::string uses = "X = 0";
    for (int i = 1; i <= 290; ++i) {
        declarations += "DECLARE FUNCTION PRINTA" + std::to_string(i) + "\r\n";
        uses += " + PRINTA" + std::to_string(i);
    }
    // Every name is used in the end, so that no report follows the scan.
    WriteWithPause(dir / "PROG.BAS", declarations + "'$INCLUDE: 'A.BI'\r\n",
                   "\r\n" + uses + "\r\n");
    WriteWithPause(dir / "A.BI", "'$INCLUDE: 'B.BI'\r\n", "\r\n");
    test::WriteFile(dir / "B.BI", "CALL INNER\r\n");

    test::TmuxOptions options;
    options.Directory = dir.Path();
    options.Env = {{"LIB", std::nullopt},     {"TMP", std::nullopt},    {"INCLUDE", std::nullopt},
                   {"COMSPEC", std::nullopt}, {"PATH", "/nonexistent"}, {"TERM", "xterm"}};
    test::TmuxSession session({test::TessaronBinary(), "PROG;"}, options);
    ASSERT_TRUE(session.Started()) << session.StartError();

    const std::string inner = "Examining Include File: B.BI";
    const std::string module = "Examining PROG.BAS";
    int statusRow = -1;
    ASSERT_TRUE(session.WaitFor(
        [&](const std::vector<std::string>& rows) {
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (rows[r] == inner) statusRow = static_cast<int>(r);
            }
            return statusRow >= 0;
        },
        20000))
        << session.ScreenText();
    EXPECT_EQ(statusRow, 3) << "the row after the banner";
    const auto cursor = session.Cursor();
    EXPECT_EQ(cursor, (std::pair<int, int>{statusRow + 1, 11}));

    // B.BI holds one line: while the rest of A.BI is read the status keeps showing B.BI,
    // until the scan is back in the module.
    std::vector<std::string> seen;
    ASSERT_TRUE(session.WaitFor(
        [&](const std::vector<std::string>& rows) {
            const std::string& row = rows[statusRow];
            if (seen.empty() || seen.back() != row) seen.push_back(row);
            return row == module;
        },
        30000))
        << session.ScreenText();
    EXPECT_EQ(seen, (std::vector<std::string>{inner, module}));

    ASSERT_TRUE(session.WaitExit(30000).has_value()) << session.ScreenText();
    for (const std::string& row : session.Capture()) {
        EXPECT_EQ(row.find("Examining"), std::string::npos) << session.ScreenText();
        EXPECT_EQ(row.find("Include File"), std::string::npos) << session.ScreenText();
    }
}

}  // namespace
}  // namespace tess
