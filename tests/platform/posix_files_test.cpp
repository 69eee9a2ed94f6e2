// The POSIX host's files: the DOS line reader, the CR LF and raw writers, deleting, and the
// DOS text of every host failure that can be provoked here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/tempdir.h"
#include "platform/platform.h"

namespace tess {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> ReadLines(std::string_view dosName) {
    std::unique_ptr<TextReader> reader = NativeHost().OpenText(dosName);
    std::vector<std::string> lines;
    while (!reader->AtEnd()) lines.push_back(reader->ReadLine());
    return lines;
}

std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HostFailure& failure) {
        return failure.Message;
    }
    return "(no failure)";
}

struct LineCase {
    const char* What;
    std::string Bytes;
    std::vector<std::string> Lines;
};

TEST(PosixTextReader, SplitsLinesByDosRulesAndLoneLineFeeds) {
    const std::string longLine(100000, 'x');
    const LineCase cases[] = {
        {"CR", "A\rB\r", {"A", "B"}},
        {"CR LF", "A\r\nB\r\n", {"A", "B"}},
        {"lone LF, as a Unix checkout has it", "A\nB\n", {"A", "B"}},
        {"mixed", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
        {"CR CR LF is an empty line between", "A\r\r\nB", {"A", "", "B"}},
        {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}},
        {"NUL bytes dropped", std::string("A\0B\0\r\nC", 7), {"AB", "C"}},
        {"a NUL after the last line end still counts as a line",
         std::string("A\r\n\0", 4),
         {"A", ""}},
        {"Ctrl-Z ends the text",
         "A\r\nB\x1A"
         "C\r\nD",
         {"A", "B"}},
        {"Ctrl-Z first",
         "\x1A"
         "A\r\n",
         {}},
        {"no final line end", "A\r\nB", {"A", "B"}},
        {"empty file", "", {}},
        {"one line with its line end", "A\r\n", {"A"}},
        {"two empty lines", "\r\n\r\n", {"", ""}},
        {"tab and high bytes kept", "\tX\xFC\x13", {"\tX\xFC\x13"}},
        {"a 100 000-character line", longLine + "\r\nB", {longLine, "B"}},
    };
    TempDir dir;
    for (const LineCase& c : cases) {
        WriteFile(dir / "CASE.TXT", c.Bytes);
        EXPECT_EQ(ReadLines("CASE.TXT"), c.Lines) << c.What;
    }
}

// The reader takes the file in large chunks; a CR at the end of one chunk and its LF at the
// start of the next must still be one line end, and a line must go on across chunks.
TEST(PosixTextReader, LineEndsSplitAcrossReadChunks) {
    std::string bytes;
    std::vector<std::string> lines;
    for (std::size_t boundary = 4096; boundary <= (std::size_t{1} << 21); boundary *= 2) {
        std::string line(boundary - 1 - bytes.size(), 'a' + static_cast<char>(lines.size() % 26));
        bytes += line + "\r\n";
        lines.push_back(line);
    }
    bytes += "END";
    lines.push_back("END");
    TempDir dir;
    WriteFile(dir / "BIG.TXT", bytes);
    EXPECT_EQ(ReadLines("BIG.TXT"), lines);
}

// The reader takes the end of the bytes the file held when opened for its end, without a
// read of its own; a file that has grown since, by more than one read takes, is read to its
// new end, and one that has shrunk to its last byte.
TEST(PosixTextReader, AFileThatChangedSizeAfterItWasOpenedIsReadToItsEnd) {
    struct Case {
        const char* What;
        std::string Before;
        std::string After;
        std::size_t Lines;
        const char* Last;
    };
    std::string grown = "FIRST\r\n";
    for (int i = 0; i < 20000; ++i) grown += "LINE " + std::to_string(i) + "\r\n";
    const Case cases[] = {
        {"grown", "FIRST\r\n", grown, 20001, "LINE 19999"},
        {"shrunk", "FIRST\r\nSECOND\r\nTHIRD\r\n", "ONLY\r\n", 1, "ONLY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        WriteFile(dir / "CHANGES.BAS", c.Before);
        std::unique_ptr<TextReader> reader = NativeHost().OpenText("CHANGES.BAS");
        WriteFile(dir / "CHANGES.BAS", c.After);  // the same file, rewritten in place
        std::vector<std::string> lines;
        while (!reader->AtEnd()) lines.push_back(reader->ReadLine());
        ASSERT_EQ(lines.size(), c.Lines);
        EXPECT_EQ(lines.back(), c.Last);
    }
}

TEST(PosixTextReader, StaysAtEndAfterCtrlZ) {
    TempDir dir;
    WriteFile(dir / "Z.TXT",
              "A\x1A"
              "B\r\n");
    std::unique_ptr<TextReader> reader = NativeHost().OpenText("Z.TXT");
    EXPECT_FALSE(reader->AtEnd());
    EXPECT_EQ(reader->ReadLine(), "A");
    EXPECT_TRUE(reader->AtEnd());
    EXPECT_EQ(reader->ReadLine(), "");
    EXPECT_TRUE(reader->AtEnd());
}

TEST(PosixReadBytes, GivesTheBytesAsTheyAreUpToTheLimit) {
    TempDir dir;
    const std::string bytes("MZ\0\r\n\x1A\xFFul\0", 10);
    WriteFile(dir / "Lib.qlb", bytes);
    EXPECT_EQ(NativeHost().ReadBytes("LIB.QLB", 100), bytes);
    EXPECT_EQ(NativeHost().ReadBytes("lib.QLB", 10), bytes);
    EXPECT_EQ(NativeHost().ReadBytes("LIB.QLB", 4), bytes.substr(0, 4));
    EXPECT_EQ(NativeHost().ReadBytes("LIB.QLB", 0), "");
    // More than one read's worth.
    const std::string big(200000, '\x90');
    WriteFile(dir / "BIG.QLB", big);
    EXPECT_EQ(NativeHost().ReadBytes("BIG.QLB", 1 << 20), big);
    EXPECT_EQ(NativeHost().ReadBytes("BIG.QLB", 150001).size(), 150001u);
}

TEST(PosixReadBytes, AFifoIsRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "PIPE.QLB").c_str(), 0600), 0);
    try {
        NativeHost().ReadBytes("PIPE.QLB", 100);
        FAIL() << "no failure";
    } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.Message, "Path/File access error");
        EXPECT_EQ(failure.Detail, "cannot open PIPE.QLB: it is a FIFO, not a file");
    }
}

TEST(PosixTextWriter, EndsEveryLineInCrLf) {
    TempDir dir;
    WriteFile(dir / "OUT.LST", "an older and longer content\r\n");
    std::unique_ptr<TextWriter> out = NativeHost().CreateText("OUT.LST");
    out->WriteLine("BLINK");
    out->Write("AB");
    out->WriteLine("");
    out->WriteLine("");
    out->Close();
    EXPECT_EQ(ReadFile(dir / "OUT.LST"), "BLINK\r\nAB\r\n\r\n");
}

TEST(PosixBinaryWriter, WritesBytesExactlyAndReplacesAnOldFileWhole) {
    TempDir dir;
    WriteFile(dir / "EXT.OBJ", "ABCDEF");
    std::unique_ptr<BinaryWriter> out = NativeHost().CreateBinary("EXT.OBJ");
    out->Write(std::string("X\0\n", 3));
    // Until it is closed the old file is what the name holds.
    EXPECT_EQ(ReadFile(dir / "EXT.OBJ"), "ABCDEF");
    out->Close();
    EXPECT_EQ(ReadFile(dir / "EXT.OBJ"), std::string("X\0\n", 3));

    // More than one buffer's worth arrives whole.
    std::string big;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) big += static_cast<char>(i * 7);
    std::unique_ptr<BinaryWriter> large = NativeHost().CreateBinary("LARGE.BIN");
    large->Write(big.substr(0, 1000));
    large->Write(big.substr(1000));
    large->Close();
    EXPECT_EQ(ReadFile(dir / "LARGE.BIN"), big);
}

struct UnchangedCase {
    const char* What;
    std::string Old;  // "" with OldIsLink: a link to a file of these bytes instead
    bool OldIsLink;
    std::string New;
    bool KeepsTheFile;  // same inode, only touched
};

// An output that would get the bytes its file holds keeps the file and only has its time
// stamps brought up to now (a make rule on it then fires as after a rewrite); every other
// output, a link at the name among them, is a new file renamed over the name.
TEST(PosixOutputs, AnUnchangedFileIsTouchedAndEveryOtherOutputReplaced) {
    const UnchangedCase cases[] = {
        {"the same bytes", "A\r\nB\r\n", false, "A\r\nB\r\n", true},
        {"both empty", "", false, "", true},
        {"the same size, one byte apart", "A\r\nB\r\n", false, "A\r\nC\r\n", false},
        {"a longer file", "A\r\nB\r\nC\r\n", false, "A\r\nB\r\n", false},
        {"a shorter file", "A\r\n", false, "A\r\nB\r\n", false},
        {"a link to a file of the same bytes", "A\r\nB\r\n", true, "A\r\nB\r\n", false},
    };
    const timespec past[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    const mode_t mask = umask(0);
    umask(mask);
    for (const UnchangedCase& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        const std::string name = dir / "Prog.Unr";
        const std::string target = dir / "elsewhere.unr";
        WriteFile(c.OldIsLink ? target : name, c.Old);
        if (c.OldIsLink) {
            ASSERT_EQ(symlink("elsewhere.unr", name.c_str()), 0);
        }
        ASSERT_EQ(chmod((c.OldIsLink ? target : name).c_str(), 0640), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), past, 0), 0);
        struct stat before;
        ASSERT_EQ(lstat(name.c_str(), &before), 0);

        // Written in two pieces and in another case, as a report is.
        std::unique_ptr<BinaryWriter> out = NativeHost().CreateBinary("PROG.UNR");
        out->Write(c.New.substr(0, 1));
        out->Write(c.New.substr(c.New.empty() ? 0 : 1));
        out->Close();

        struct stat after;
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(ReadFile(name), c.New);
        EXPECT_EQ(after.st_ino == before.st_ino, c.KeepsTheFile);
        EXPECT_GT(after.st_mtim.tv_sec, past[1].tv_sec);
        EXPECT_EQ(after.st_mode & 07777, static_cast<mode_t>(c.OldIsLink ? 0666 & ~mask : 0640));
        EXPECT_EQ(test::ListDir(dir.Path()).size(), c.OldIsLink ? 2u : 1u) << "a file left aside";
        if (c.OldIsLink) {
            // What the link led to is neither written through nor touched.
            EXPECT_EQ(ReadFile(target), c.Old);
            struct stat led;
            ASSERT_EQ(stat(target.c_str(), &led), 0);
            EXPECT_EQ(led.st_mtim.tv_sec, past[1].tv_sec);
        }
    }
}

// An output too large for the buffer has left it before Close: the file aside holds it.
TEST(PosixOutputs, ALargeOutputOfTheSameBytesIsStillWhole) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 200000; ++i) big += static_cast<char>('A' + i % 23);
    WriteFile(dir / "BIG.OBJ", big);
    std::unique_ptr<BinaryWriter> out = NativeHost().CreateBinary("BIG.OBJ");
    out->Write(big);
    EXPECT_EQ(ReadFile(dir / "BIG.OBJ"), big);  // the old file is what the name holds
    out->Close();
    EXPECT_EQ(ReadFile(dir / "BIG.OBJ"), big);
    EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"BIG.OBJ"});
}

// A writer dropped unclosed (the run ended early) leaves the old file as it was, time stamps
// included, and nothing beside it.
TEST(PosixOutputs, AnUnclosedOutputLeavesTheOldFileAlone) {
    TempDir dir;
    WriteFile(dir / "PROG.UNR", "old\r\n");
    const timespec past[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "PROG.UNR").c_str(), past, 0), 0);
    {
        std::unique_ptr<TextWriter> out = NativeHost().CreateText("PROG.UNR");
        out->WriteLine("new");
    }
    struct stat after;
    ASSERT_EQ(stat((dir / "PROG.UNR").c_str(), &after), 0);
    EXPECT_EQ(ReadFile(dir / "PROG.UNR"), "old\r\n");
    EXPECT_EQ(after.st_mtim.tv_sec, past[1].tv_sec);
    EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"PROG.UNR"});
}

// An output under a name that has no file yet takes the name only once complete, whole, with
// the bits a new file gets; one dropped unclosed leaves nothing; one whose name was taken
// meanwhile replaces what took it; and the name is found in another case right after.
// A claimed output: the claim is told what Identify tells of the name, whatever stands there,
// and a claim that ends the run leaves the directory as it was.
TEST(PosixOutputs, AClaimIsToldWhatIdentifyTellsAndMayStopTheOutput) {
    TempDir dir;
    WriteFile(dir / "OLD.UNR", "old\r\n");
    WriteFile(dir / "other.unr", "other\r\n");
    ASSERT_EQ(symlink("OLD.UNR", (dir / "LINK.UNR").c_str()), 0);
    ASSERT_EQ(symlink("NOWHERE", (dir / "DANGLING.UNR").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "PIPE.UNR").c_str(), 0644), 0);
    test::MakeDirs(dir / "DIR.UNR");
    WriteFile(dir / ".tessaron-Ab12Cd", "left by a killed run");
    const std::vector<std::string> before = test::ListDir(dir.Path());
    NativeHost().RunBegins();
    for (const char* name : {"OLD.UNR", "OTHER.UNR", "LINK.UNR", "DANGLING.UNR", "PIPE.UNR",
                             "DIR.UNR", "NEW.UNR", "NODIR\\NEW.UNR"}) {
        SCOPED_TRACE(name);
        const FileIdentity expected = NativeHost().Identify(name);
        FileIdentity told;
        struct Refused {};
        EXPECT_THROW(NativeHost().CreateClaimedText(name,
                                                    [&](const FileIdentity& identity) {
                                                        told = identity;
                                                        throw Refused{};
                                                    }),
                     Refused);
        EXPECT_EQ(told.Exists, expected.Exists);
        EXPECT_EQ(told.IsLink, expected.IsLink);
        EXPECT_EQ(told.IsRegular, expected.IsRegular);
        EXPECT_EQ(told.FoundAsFile, expected.FoundAsFile);
        EXPECT_STREQ(told.Kind, expected.Kind);
        EXPECT_EQ(told.Device, expected.Device);
        EXPECT_EQ(told.Inode, expected.Inode);
        EXPECT_EQ(told.Ours, expected.Ours);
        EXPECT_EQ(told.HostPath, expected.HostPath);
        EXPECT_EQ(test::ListDir(dir.Path()), before);
    }
    EXPECT_EQ(ReadFile(dir / "OLD.UNR"), "old\r\n");
    // Claimed and written, under its name in another case.
    std::unique_ptr<TextWriter> out =
        NativeHost().CreateClaimedText("OTHER.UNR", [](const FileIdentity&) {});
    out->WriteLine("new");
    out->Close();
    NativeHost().RunEnds();
    EXPECT_EQ(ReadFile(dir / "other.unr"), "new\r\n");
}

// Only an output that kept the very file found at its name says so: any other leaves a new
// file there (or none), which the run must look at again.
TEST(PosixOutputs, OnlyAnOldFileKeptAsItWasIsLeftAsFound) {
    struct Case {
        const char* What;
        const char* Old;  // nullptr: no file at the name
        bool Link;        // the name is a link to a file of those bytes
        bool Closed;
        bool LeftAsFound;
    };
    const Case cases[] = {
        {"the same bytes", "R\r\n", false, true, true},
        {"other bytes", "OLD\r\n", false, true, false},
        {"a longer file", "R\r\nMORE\r\n", false, true, false},
        {"no file yet", nullptr, false, true, false},
        {"a link to the same bytes", "R\r\n", true, true, false},
        {"not closed", "R\r\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        if (c.Old != nullptr) WriteFile(dir / (c.Link ? "TARGET" : "OUT.UNR"), c.Old);
        if (c.Link) {
            ASSERT_EQ(symlink("TARGET", (dir / "OUT.UNR").c_str()), 0);
        }
        struct stat before {};
        lstat((dir / "OUT.UNR").c_str(), &before);
        std::unique_ptr<TextWriter> out = NativeHost().CreateText("OUT.UNR");
        out->WriteLine("R");
        if (c.Closed) out->Close();
        EXPECT_EQ(out->LeftAsFound(), c.LeftAsFound);
        struct stat after {};
        lstat((dir / "OUT.UNR").c_str(), &after);
        if (c.LeftAsFound) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
}

// A file put at an output's name after the look at it, by the time the old file is opened, is
// not the one the look found: another user's file of the very bytes the output would have is
// replaced by the run's own, never kept as the output.
TEST(PosixOutputs, AnotherUsersFileSwappedInAfterTheLookIsNeverKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make the file another user's";
    TempDir dir;
    WriteFile(dir / "OUT.UNR", "R\r\n");
    NativeHost().RunBegins();
    std::unique_ptr<TextWriter> out =
        NativeHost().CreateClaimedText("OUT.UNR", [&](const FileIdentity&) {
            WriteFile(dir / "PLANTED", "R\r\n");
            ASSERT_EQ(chown((dir / "PLANTED").c_str(), 65534, 65534), 0);
            ASSERT_EQ(rename((dir / "PLANTED").c_str(), (dir / "OUT.UNR").c_str()), 0);
        });
    out->WriteLine("R");
    out->Close();
    NativeHost().RunEnds();
    struct stat info {};
    ASSERT_EQ(lstat((dir / "OUT.UNR").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(ReadFile(dir / "OUT.UNR"), "R\r\n");
    EXPECT_FALSE(out->LeftAsFound());
}

TEST(PosixOutputs, ANewNameGetsItsFileOnlyWhenComplete) {
    const mode_t mask = umask(0);
    umask(mask);
    std::string big;  // past the write buffer, so that bytes reach the disk before Close
    for (int i = 0; i < 150000; ++i) big += static_cast<char>('a' + i % 26);
    struct Case {
        const char* What;
        bool Close;
        bool TakenMeanwhile;
    };
    for (const Case& c : {Case{"closed", true, false}, Case{"dropped unclosed", false, false},
                          Case{"its name taken meanwhile", true, true}}) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        WriteFile(dir / "OTHER.BAS", "x");
        {
            std::unique_ptr<BinaryWriter> out = NativeHost().CreateBinary("NEW.OBJ");
            out->Write(big);
            const std::vector<std::string> meanwhile = test::ListDir(dir.Path());
            EXPECT_EQ(std::count(meanwhile.begin(), meanwhile.end(), "NEW.OBJ"), 0);
            EXPECT_LE(meanwhile.size(), 2u) << "more than one file aside";
            if (c.TakenMeanwhile) WriteFile(dir / "NEW.OBJ", "someone else's");
            out->Write("END");
            if (c.Close) out->Close();
        }
        std::vector<std::string> expected = {"OTHER.BAS"};
        if (c.Close || c.TakenMeanwhile) expected.insert(expected.begin(), "NEW.OBJ");
        EXPECT_EQ(test::ListDir(dir.Path()), expected);
        if (!c.Close) continue;
        EXPECT_EQ(ReadFile(dir / "NEW.OBJ"), big + "END");
        struct stat info;
        ASSERT_EQ(stat((dir / "NEW.OBJ").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(0666 & ~mask));
        EXPECT_EQ(info.st_nlink, 1u);
        // The directory was listed when the name was missing; the new file is in the listing.
        EXPECT_TRUE(NativeHost().FindFirst("new.obj"));
        std::unique_ptr<TextReader> reader = NativeHost().OpenText("new.obj");
        EXPECT_EQ(reader->ReadLine(), big + "END");
    }
}

TEST(PosixDelete, RemovesTheFileWhateverItsCase) {
    TempDir dir;
    WriteFile(dir / "LinkErr$.Tmp", "x");
    NativeHost().Delete("LINKERR$.TMP");
    EXPECT_FALSE(test::HostFileExists(dir / "LinkErr$.Tmp"));
}

TEST(PosixFailures, CarryTheCallersModule) {
    TempDir dir;
    try {
        NativeHost().OpenText("MISSING.BAS");
        FAIL() << "no failure";
    } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.Message, "File not found");
        EXPECT_EQ(failure.Module, "POSIX_FILES_TEST");
    }
}

// RLIMIT_FSIZE lowered for one scope, with SIGXFSZ ignored so that the write fails instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

struct FailureCase {
    const char* What;
    std::function<void()> Action;
    const char* Message;
};

TEST(PosixFailures, HostErrorsBecomeDosTexts) {
    TempDir dir;
    WriteFile(dir / "FILE.TXT", "x");
    test::MakeDirs(dir / "SUB");
    setenv("TESSARON_DRIVE_V", "/dev", 1);
    unsetenv("TESSARON_DRIVE_Q");
    Platform& host = NativeHost();
    const std::string longName(300, 'N');
    const FailureCase cases[] = {
        {"open a missing file", [&] { host.OpenText("NONE.BAS"); }, "File not found"},
        {"open through a missing directory", [&] { host.OpenText("NODIR\\A.BAS"); },
         "Path not found"},
        {"open through a file used as a directory", [&] { host.OpenText("FILE.TXT\\A.BAS"); },
         "Path not found"},
        {"open a directory", [&] { host.OpenText("SUB"); }, "Path/File access error"},
        {"open on an unmapped drive", [&] { host.OpenText("Q:\\A.BAS"); }, "Path not found"},
        {"open a name with a NUL", [&] { host.OpenText(std::string("A\0B", 3)); }, "Bad file name"},
        {"open a name too long for the host", [&] { host.OpenText(longName); }, "Bad file name"},
        {"open an empty name", [&] { host.OpenText(""); }, "Bad file name"},
        {"create in a missing directory", [&] { host.CreateText("NODIR\\A.LST"); },
         "Path not found"},
        {"create through a file", [&] { host.CreateBinary("FILE.TXT\\A.OBJ"); }, "Path not found"},
        {"create over a directory", [&] { host.CreateText("SUB"); }, "Path/File access error"},
        {"create on an unmapped drive", [&] { host.CreateText("Q:A.LST"); }, "Path not found"},
        {"create a name too long", [&] { host.CreateText(longName); }, "Bad file name"},
        // A file-size limit stands for a full disk (the tool ignores SIGXFSZ, as here).
        {"text to a full disk",
         [&] {
             const FileSizeLimit limit(4);
             std::unique_ptr<TextWriter> out = host.CreateText("FULL.LST");
             out->WriteLine("BLINK");
             out->Close();
         },
         "Disk full"},
        {"bytes to a full disk",
         [&] {
             const FileSizeLimit limit(1000);
             std::unique_ptr<BinaryWriter> out = host.CreateBinary("full.obj");
             out->Write(std::string(1 << 20, 'x'));  // past the buffer: the write itself fails
         },
         "Disk full"},
        {"create over a device", [&] { host.CreateText("V:\\NULL"); }, "Path/File access error"},
        {"open a device", [&] { host.OpenText("V:\\ZERO"); }, "Path/File access error"},
        {"read the bytes of a missing file", [&] { host.ReadBytes("NONE.QLB", 10); },
         "File not found"},
        {"read bytes through a missing directory", [&] { host.ReadBytes("NODIR\\A.QLB", 10); },
         "Path not found"},
        {"read the bytes of a directory", [&] { host.ReadBytes("SUB", 10); },
         "Path/File access error"},
        // A device would never end: refused before a byte is read.
        {"read the bytes of a device", [&] { host.ReadBytes("V:\\ZERO", 1 << 20); },
         "Path/File access error"},
        {"delete a missing file", [&] { host.Delete("NONE.OBJ"); }, "File not found"},
        {"delete in a missing directory", [&] { host.Delete("NODIR\\A.OBJ"); }, "Path not found"},
        {"delete a directory", [&] { host.Delete("SUB"); }, "Path/File access error"},
    };
    for (const FailureCase& c : cases) EXPECT_EQ(FailureOf(c.Action), c.Message) << c.What;
    unsetenv("TESSARON_DRIVE_V");
}

TEST(PosixFailures, NoFreeHandleIsTooManyFiles) {
    TempDir dir;
    WriteFile(dir / "A.BAS", "x");
    const std::string result = test::InChild([] {
        // A failure before the limit: the sanitizers' type checks need a file of their own
        // the first time they meet a class.
        const std::string before = FailureOf([] { NativeHost().OpenText("NONE.BAS"); });
        const rlimit none{0, 0};
        setrlimit(RLIMIT_NOFILE, &none);
        return before + "|" + FailureOf([] { NativeHost().OpenText("A.BAS"); }) + "|" +
               FailureOf([] { NativeHost().CreateText("B.LST"); });
    });
    EXPECT_EQ(result, "File not found|Too many files|Too many files");
}

TEST(PosixFailures, NoPermissionIsPermissionDenied) {
    // Run as nobody already, the files would be the child's own and open to it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make the files another user's";
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);  // the unprivileged child must get in
    WriteFile(dir / "SECRET.BAS", "x");
    chmod((dir / "SECRET.BAS").c_str(), 0600);
    test::MakeDirs(dir / "RO");
    WriteFile(dir / "RO/OLD.OBJ", "x");
    chmod((dir / "RO").c_str(), 0555);
    const std::string result = test::InChild([] {
        if (!test::BecomeUnprivileged()) return std::string("cannot drop root");
        return FailureOf([] { NativeHost().OpenText("secret.bas"); }) + "|" +
               FailureOf([] { NativeHost().CreateText("RO\\NEW.LST"); }) + "|" +
               FailureOf([] { NativeHost().CreateBinary("RO\\OLD.OBJ"); }) + "|" +
               FailureOf([] { NativeHost().Delete("RO\\OLD.OBJ"); });
    });
    EXPECT_EQ(result, "Permission denied|Permission denied|Permission denied|Permission denied");
}

// An old file moved aside comes back over whatever stands at its name when the aside is
// destroyed; dropped, it is gone; nothing at the name, nothing moved.
TEST(PosixAside, TheOldFileComesBackUnlessDropped) {
    TempDir dir;
    EXPECT_EQ(NativeHost().MoveAside("NONE.QLB"), nullptr);
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "destroyed");
        WriteFile(dir / "PROG.QLB", "old library");
        WriteFile(dir / "keep.qlb", "");
        ASSERT_EQ(unlink((dir / "keep.qlb").c_str()), 0);
        ASSERT_EQ(link((dir / "PROG.QLB").c_str(), (dir / "keep.qlb").c_str()), 0);
        {
            std::unique_ptr<AsideFile> old = NativeHost().MoveAside("PROG.QLB");
            ASSERT_NE(old, nullptr);
            struct stat info {};
            EXPECT_NE(lstat((dir / "PROG.QLB").c_str(), &info), 0) << "the name is free";
            WriteFile(dir / "PROG.QLB", "partial");
            if (drop) old->Drop();
        }
        EXPECT_EQ(ReadFile(dir / "PROG.QLB"), drop ? "partial" : "old library");
        EXPECT_EQ(ReadFile(dir / "keep.qlb"), "old library");
        std::vector<std::string> names = test::ListDir(dir.Path());
        EXPECT_EQ(names, (std::vector<std::string>{"PROG.QLB", "keep.qlb"}));
        unlink((dir / "keep.qlb").c_str());
    }
}

struct DirectoryModeCase {
    const char* Name;
    mode_t Mode;
    unsigned Owner;
    unsigned Group;
    bool OthersMayWrite;
};

// Who else may make files in a directory, as root sees it: everyone, a group not root's own,
// the directory's owner; not root's own group, nor a directory only root may write.
TEST(PosixDirectories, OthersMayWriteWhereTheModeOrTheOwnerLetsThem) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give directories away";
    TempDir dir;
    const DirectoryModeCase cases[] = {
        {"root's only", 0755, 0, 0, false},
        {"root's group", 0775, 0, 0, false},
        {"another group", 0775, 0, 65534, true},
        {"world-writable", 0777, 0, 0, true},
        {"sticky and world-writable", 01777, 0, 0, true},
        {"another user's", 0755, 65534, 65534, true},
    };
    for (const DirectoryModeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::MakeDirs(dir / "D");
        ASSERT_EQ(chown((dir / "D").c_str(), c.Owner, c.Group), 0);
        ASSERT_EQ(chmod((dir / "D").c_str(), c.Mode), 0);
        const DirectoryLook look = NativeHost().LookAtDirectory("D\\PROG.QLB");
        EXPECT_TRUE(look.Exists);
        EXPECT_EQ(look.OthersMayWrite, c.OthersMayWrite);
        EXPECT_TRUE(look.TakesNewFiles);
        EXPECT_FALSE(look.Full);
        rmdir((dir / "D").c_str());
    }
    EXPECT_FALSE(NativeHost().LookAtDirectory("NODIR\\PROG.QLB").Exists);
}

}  // namespace
}  // namespace tess
