// The DOS rules every host shares, tested without a directory or a terminal: wildcard
// matching, the command line as COMMAND.COM takes it apart, host errors as DOS texts and the
// screening of bytes on their way to a terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_command.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/screen.h"

namespace tess {
namespace {

TEST(DosNames, PatternsMatchAsADosDirectorySearch) {
    struct Case {
        const char* Pattern;
        const char* Name;
        bool Match;
    };
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*", "x.bas", true},
        {"*.BAS", "prog.bas", true},
        {"*.BAS", "prog.bak", false},
        {"*.BAS", "bas", false},
        {"PROG.*", "PROG", true},
        {"PROG.*", "PROGRAM", false},
        {"PROG.", "prog", true},
        {"PROG.", "prog.bas", false},
        {"*.", "makefile", true},
        {"*.", "a.b", false},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"A*B*C", "AXBXC", true},
        {"A*B*C", "AXBXCX", false},
        {"A*B*C", "aBBc", true},
        {"ZED?.LIB", "zed7.lib", true},
        {"ZED?.LIB", "zed.lib", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosMatch(c.Pattern, c.Name), c.Match) << c.Pattern << " on " << c.Name;
    }
}

TEST(DosCommand, WordsAndRedirectionsAsCommandComTakesThemApart) {
    const ParsedCommand parsed =
        ParseCommand("LINK  /q;x   a\\b >> OUT.TXT <IN.TXT c,@y;", SourceLocation::current());
    EXPECT_EQ(parsed.Words, (std::vector<std::string>{"LINK", "/q;x", "a\\b", "c,@y;"}));
    EXPECT_EQ(parsed.Output.DosName, "OUT.TXT");
    EXPECT_TRUE(parsed.Output.Append);
    EXPECT_EQ(parsed.Input.DosName, "IN.TXT");
    // A pipe would need a second program; a redirection needs a name.
    for (const char* bad : {"LINK | MORE", "LINK >", "LINK > <X"}) {
        EXPECT_THROW(ParseCommand(bad, SourceLocation::current()), HostFailure) << bad;
    }
    EXPECT_EQ(DeviceOf("nul"), "NUL");
    EXPECT_EQ(DeviceOf("C:\\DIR\\CON.TXT"), "CON");
    EXPECT_EQ(DeviceOf("NULL"), "");
}

// One table for every host operation; where a file operation and the start of a command have
// always answered differently, each keeps its own text.
TEST(DosErrors, OneTableWithEachUsesOwnTextsAndDefault) {
    struct Case {
        int Error;
        const char* File;
        const char* Command;
    };
    const Case cases[] = {
        {EACCES, "Permission denied", "Permission denied"},
        {ENOSPC, "Disk full", "Disk full"},
        {EMFILE, "Too many files", "Too many files"},
        {ENOTDIR, "Path not found", "Path not found"},
        {EIO, "Device I/O error", "Device I/O error"},
        {ELOOP, "Path not found", "Path/File access error"},
        {EFBIG, "Disk full", "Path/File access error"},
        {ETXTBSY, "Permission denied", "Path/File access error"},
        {EAGAIN, "Device I/O error", "Out of memory"},
        {EXDEV, "Device I/O error", "Path/File access error"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(DosErrorText(c.Error, ErrorUse::File), c.File) << c.Error;
        EXPECT_STREQ(DosErrorText(c.Error, ErrorUse::Command), c.Command) << c.Error;
    }
    EXPECT_STREQ(DosErrorText(ENOENT, ErrorUse::File), "File not found");
    EXPECT_STREQ(DosErrorText(ENOENT, ErrorUse::File, true), "Path not found");
}

TEST(Screen, BytesFromFilesNeverReachTheTerminalAsControls) {
    std::string storage = "untouched";
    const std::string plain = "PROG.BAS\n";
    // Nothing to screen: the text itself, no copy.
    EXPECT_EQ(Screened(plain, storage).data(), plain.data());
    EXPECT_EQ(storage, "untouched");
    EXPECT_EQ(Screened(std::string("A\x1b]2;T\x07"
                                   "B\x7f\0C\r\n",
                                   13),
                       storage),
              "A.]2;T.B. C.\n");
    // The UTF-8 form of a C1 control (here CSI) is two stand-ins; other high bytes stay.
    EXPECT_EQ(Screened("\xC2\x9B"
                       "2J \xC2\xA0 \x82",
                       storage),
              "..2J \xC2\xA0 \x82");
    std::string shown;
    AppendScreenByte(shown, 0xC4);
    EXPECT_EQ(shown, "\xE2\x94\x80");
}

}  // namespace
}  // namespace tess
