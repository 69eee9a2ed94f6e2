// The Windows host's own file behaviour: outputs replaced whole, dropped writers, transient
// files, links at an output, the host's case-insensitive names and drives, Win32 errors as
// DOS texts, a name with a byte above 127, and the runs' lock. Run under wine in CI; where
// wine differs from Windows, the case says so and skips that part.
#ifdef _WIN32  // the Windows host's tests; a POSIX build has its own

#include <windows.h>
// after <windows.h>, which they need
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files-win32.h"
#include "platform/host_files.h"
#include "platform/names-win32.h"
#include "platform/platform.h"
#include "platform/signals-win32.h"

namespace tess {
namespace {

using namespace std::chrono_literals;

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void WriteHost(const std::string& path, const std::string& bytes) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD wrote = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(file);
    ASSERT_EQ(wrote, bytes.size()) << path;
}

std::string ReadHost(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// The entries of a directory as the host spells them, sorted.
std::vector<std::string> Entries(const std::string& directory = ".") {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::uint64_t FileIndex(const std::string& path) {
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) return 0;
    CloseHandle(file);
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Runs a program in a directory and waits for it; under wine a Unix program may be named by
// its path.
bool RunProgram(std::string commandLine, const char* directory = nullptr) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory,
                        &startup, &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

enum class LinkMade { None, ReparsePoint, UnixLink };

// A symbolic link as the host makes one. wine's CreateSymbolicLink reports success and makes
// nothing, so there a Unix link is made instead; wine shows it as the file it leads to.
LinkMade MakeLink(const std::string& link, const std::string& target, bool directory) {
    const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged
    if (CreateSymbolicLinkA(link.c_str(), target.c_str(), flags)) {
        const DWORD attributes = GetFileAttributesA(link.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return LinkMade::ReparsePoint;
        }
    }
    if (UnderWine()) {
        // wine does not wait for a Unix program, and sees a link to nothing as nothing: the
        // link is made to a file that is there until the link shows.
        const bool made = GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES;
        if (made) WriteHost(target, "");
        std::string unixTarget = target;
        std::replace(unixTarget.begin(), unixTarget.end(), '\\', '/');
        bool shown = RunProgram("/bin/ln -s " + unixTarget + " " + link);
        for (int i = 0;
             shown && i < 100 && GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
            Sleep(30);
        }
        shown = shown && GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (made) DeleteFileA(target.c_str());
        if (shown) return LinkMade::UnixLink;
    }
    return LinkMade::None;
}

// A fresh directory under the host's TMP, entered for the test and removed after it.
class Win32Files : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        static int counter = 0;
        parent_ = temp;
        leaf_ =
            "tess-w32-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        dir_ = parent_ + leaf_;
        ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
        char previous[MAX_PATH];
        GetCurrentDirectoryA(sizeof previous, previous);
        previous_ = previous;
        ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    }
    void TearDown() override {
        SetCurrentDirectoryA(previous_.c_str());
        if (UnderWine()) {
            // Deleting a Unix link through wine deletes what it leads to; rm removes the tree.
            RunProgram("/bin/rm -rf " + leaf_, parent_.c_str());
        }
        RemoveTree(dir_);
    }

    static void RemoveTree(const std::string& path) {
        for (const std::string& name : Entries(path)) {
            const std::string entry = path + "\\" + name;
            const DWORD attributes = GetFileAttributesA(entry.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) continue;
            SetFileAttributesA(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                DeleteFileA(entry.c_str());
            } else {
                if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) RemoveTree(entry);
                RemoveDirectoryA(entry.c_str());
            }
        }
        RemoveDirectoryA(path.c_str());
    }

    std::string parent_;
    std::string leaf_;
    std::string dir_;
    std::string previous_;
};

std::vector<std::string> ReadLines(std::string_view dosName) {
    std::unique_ptr<TextReader> reader = host::OpenTextFile(dosName, SourceLocation::current());
    std::vector<std::string> lines;
    while (!reader->AtEnd()) lines.push_back(reader->ReadLine());
    return lines;
}

struct Failure {
    std::string Message;
    std::string Detail;
    std::string Module;
};

Failure FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HostFailure& failure) {
        return {failure.Message, failure.Detail, failure.Module};
    }
    return {"(no failure)", "", ""};
}

void WriteText(std::string_view dosName, const std::string& line) {
    std::unique_ptr<TextWriter> writer = host::CreateTextFile(dosName, SourceLocation::current());
    writer->WriteLine(line);
    writer->Close();
}

// --- reading --------------------------------------------------------------------------------

// The reader fills from the handle in 64 KiB reads: a CR at the end of one read and its LF at
// the start of the next are one line end, and a line longer than a read comes whole.
TEST_F(Win32Files, ReadsDosLinesAcrossTheHandlesReads) {
    const std::string first(65535, 'a');
    const std::string longLine(150000, 'b');
    WriteHost("LINES.TXT", first + "\r\n" + longLine + "\nC\rD" + std::string("\0E", 2) + "\x1A" +
                               "after the end\r\n");
    const std::vector<std::string> expected = {first, longLine, "C", "DE"};
    EXPECT_EQ(ReadLines("LINES.TXT"), expected);
}

// The bytes of a file as they are, past a read's worth, up to the limit, whatever the name's
// case; a directory and a device are refused before a byte is read.
TEST_F(Win32Files, ReadsAFilesBytesAsTheyAre) {
    const std::string bytes = std::string("MZ\0\r\n\x1A\xFFul\0", 10) + std::string(150000, 'q');
    WriteHost("Lib.qlb", bytes);
    EXPECT_EQ(host::ReadFileBytes("LIB.QLB", 1 << 20, SourceLocation::current()), bytes);
    EXPECT_EQ(host::ReadFileBytes("lib.QLB", 4, SourceLocation::current()), bytes.substr(0, 4));
    EXPECT_EQ(host::ReadFileBytes("LIB.QLB", 70000, SourceLocation::current()).size(), 70000u);
    CreateDirectoryA("SUBDIR", nullptr);
    const Failure directory =
        FailureOf([] { host::ReadFileBytes("SUBDIR", 10, SourceLocation::current()); });
    EXPECT_EQ(directory.Message, "Path/File access error");
    const Failure device =
        FailureOf([] { host::ReadFileBytes("NUL", 10, SourceLocation::current()); });
    EXPECT_EQ(device.Message, "Path/File access error");
    const Failure missing =
        FailureOf([] { host::ReadFileBytes("NONE.QLB", 10, SourceLocation::current()); });
    EXPECT_EQ(missing.Message, "File not found");
}

// --- outputs --------------------------------------------------------------------------------

TEST_F(Win32Files, AnOutputReplacesTheOldFileWholeUnderItsOwnName) {
    WriteHost("out.txt", "old contents\r\nsecond line\r\n");
    WriteText("OUT.TXT", "new");
    EXPECT_EQ(ReadHost("out.txt"), "new\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"}) << "no file aside is left";

    // A new name is created as given; binary bytes go out untranslated.
    std::unique_ptr<BinaryWriter> binary =
        host::CreateBinaryFile("New.Obj", SourceLocation::current());
    binary->Write(std::string("\x80\n\r\0\x1A", 5));
    binary->Close();
    EXPECT_EQ(ReadHost("New.Obj"), std::string("\x80\n\r\0\x1A", 5));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"New.Obj", "out.txt"}));
}

TEST_F(Win32Files, AReplacedFileKeepsItsAttributes) {
    WriteHost("hidden.txt", "old\r\n");
    SetFileAttributesA("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    if ((GetFileAttributesA("hidden.txt") & FILE_ATTRIBUTE_HIDDEN) == 0) {
        GTEST_SKIP() << "this file system keeps no DOS attributes (wine without xattrs)";
    }
    WriteText("HIDDEN.TXT", "new");
    EXPECT_EQ(ReadHost("hidden.txt"), "new\r\n");
    EXPECT_NE(GetFileAttributesA("hidden.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

std::string RightsOf(const char* path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "(unreadable)";
    }
    char* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    std::string rights = text != nullptr ? text : "(none)";
    LocalFree(text);
    LocalFree(descriptor);
    return rights;
}

// Rights given to the file itself (not inherited from its directory) go on with the output.
TEST_F(Win32Files, AReplacedFileKeepsItsOwnAccessRights) {
    if (UnderWine()) {
        GTEST_SKIP() << "wine derives a file's rights from its Unix mode and keeps no others";
    }
    WriteHost("rights.txt", "old\r\n");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Everyone may read, the administrators and the system do all: none of it inherited.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;OW)(A;;FR;;;WD)", SDDL_REVISION_1, &descriptor,
        nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char*>("rights.txt"), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(descriptor);
    const std::string before = RightsOf("rights.txt");
    WriteText("RIGHTS.TXT", "new");
    EXPECT_EQ(ReadHost("rights.txt"), "new\r\n");
    EXPECT_EQ(RightsOf("rights.txt"), before);
}

// An output with the very bytes the file holds keeps the file (same index) and only brings
// its time up to now; other bytes give a new file in its place.
TEST_F(Win32Files, AnUnchangedOutputIsOnlyTouched) {
    WriteHost("same.txt", "same\r\n");
    const HANDLE file =
        CreateFileA("same.txt", FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    SYSTEMTIME y2k{2000, 1, 6, 1, 0, 0, 0, 0};
    FILETIME old;
    SystemTimeToFileTime(&y2k, &old);
    SetFileTime(file, nullptr, &old, &old);
    CloseHandle(file);
    const std::uint64_t index = FileIndex("same.txt");
    const FileIdentity before = host::IdentifyFile("SAME.TXT");

    WriteText("SAME.TXT", "same");
    const FileIdentity touched = host::IdentifyFile("SAME.TXT");
    EXPECT_EQ(FileIndex("same.txt"), index);
    EXPECT_GT(touched.ModifiedNs, before.ModifiedNs + 10LL * 365 * 24 * 3600 * 1000000000);
    EXPECT_EQ(ReadHost("same.txt"), "same\r\n");

    WriteText("SAME.TXT", "other");
    EXPECT_NE(FileIndex("same.txt"), index);
    EXPECT_EQ(ReadHost("same.txt"), "other\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"same.txt"});
}

// Another run that looks at the name (or reads the old file to compare) while this one puts
// its output in place: the replacing waits for the look to end instead of failing, as a
// rename on Linux never fails for a reader. A reader that keeps the file past a while is a
// failure of the write.
TEST_F(Win32Files, AnOutputWaitsOutABriefLookAtTheOldFile) {
    WriteHost("busy.txt", "old\r\n");
    std::unique_ptr<TextWriter> writer =
        host::CreateTextFile("BUSY.TXT", SourceLocation::current());
    writer->WriteLine("new");
    const HANDLE look = CreateFileA("busy.txt", GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(look, INVALID_HANDLE_VALUE);
    std::thread letGo([look] {
        std::this_thread::sleep_for(300ms);
        CloseHandle(look);
    });
    EXPECT_EQ(FailureOf([&] { writer->Close(); }).Message, "(no failure)");
    letGo.join();
    EXPECT_EQ(ReadHost("busy.txt"), "new\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"busy.txt"});

    writer = host::CreateTextFile("BUSY.TXT", SourceLocation::current());
    writer->WriteLine("newer");
    const HANDLE keeper = CreateFileA("busy.txt", GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    const Failure kept = FailureOf([&] { writer->Close(); });
    CloseHandle(keeper);
    // Windows' ReplaceFile may take a file open for all to share; wine replaces none.
    if (UnderWine()) {
        EXPECT_NE(kept.Message, "(no failure)");
    }
    if (kept.Message == "(no failure)") {
        EXPECT_EQ(ReadHost("busy.txt"), "newer\r\n");
    } else {
        EXPECT_EQ(kept.Message, "Permission denied");
        EXPECT_EQ(kept.Detail, "cannot write BUSY.TXT");
        EXPECT_EQ(ReadHost("busy.txt"), "new\r\n") << "the old file whole";
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"busy.txt"}) << "nothing aside is left";
}

// Dropped without Close (the run ended early): the old file stays as it was and the file
// aside goes, whether the bytes were still in memory or already on their way to it.
TEST_F(Win32Files, ADroppedWriterLeavesTheOldFile) {
    WriteHost("keep.txt", "kept\r\n");
    for (const std::size_t size : {std::size_t{10}, std::size_t{300000}}) {
        {
            std::unique_ptr<TextWriter> writer =
                host::CreateTextFile("KEEP.TXT", SourceLocation::current());
            writer->Write(std::string(size, 'x'));
        }
        EXPECT_EQ(ReadHost("keep.txt"), "kept\r\n") << size << " bytes written";
        EXPECT_EQ(Entries(), std::vector<std::string>{"keep.txt"}) << size << " bytes written";
    }
    {
        std::unique_ptr<TextWriter> writer =
            host::CreateTextFile("FRESH.TXT", SourceLocation::current());
        writer->WriteLine("never closed");
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.txt"}) << "a new name leaves nothing";
}

// The writer in another process: started from the case below with the directory in
// TESS_W32_DROP_DIR; it writes more than it keeps in memory, says so, and waits to be ended.
TEST(Win32DropChild, WritesAndWaitsToBeEnded) {
    const char* directory = std::getenv("TESS_W32_DROP_DIR");
    if (directory == nullptr) GTEST_SKIP() << "the writer of the case of a run ended outright";
    std::unique_ptr<TextWriter> writer =
        host::CreateTextFile(std::string(directory) + "\\BIG.TXT", SourceLocation::current());
    writer->Write(std::string(300000, 'x'));
    WriteHost(std::string(directory) + "\\writing", "");
    Sleep(30000);  // ended by the test that started it
}

// Starts this test program again to run one child case, its own report sent to NUL (it would
// only clutter this one's), with the test's directory in `variable`, and waits up to 10 s for
// the child to make `mark` there. False when it could not be started.
bool StartChildCase(const char* filter, const char* variable, const std::string& dir,
                    const char* mark, PROCESS_INFORMATION& child) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    SetEnvironmentVariableA(variable, dir.c_str());
    std::string command = std::string("\"") + self + "\" --gtest_filter=" + filter;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 3, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &child);
    CloseHandle(nul);
    SetEnvironmentVariableA(variable, nullptr);
    if (!started) return false;
    for (int i = 0; i < 200 && GetFileAttributesA(mark) == INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(50);
    }
    return true;
}

// A run ended outright (TerminateProcess, as Task Manager ends it) while an output is on its
// way: the old file is whole and the file aside goes with the process.
TEST_F(Win32Files, ARunEndedOutrightLeavesNothingAside) {
    WriteHost("big.txt", "old\r\n");
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(StartChildCase("Win32DropChild.WritesAndWaitsToBeEnded", "TESS_W32_DROP_DIR", dir_,
                               "writing", child));
    const bool writing = GetFileAttributesA("writing") != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(Entries().size(), 3u) << "the file aside is there while it is written";
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 5000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_TRUE(writing) << "the writer never wrote";
    EXPECT_EQ(ReadHost("big.txt"), "old\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"big.txt", "writing"}));
}

// --- transient files ------------------------------------------------------------------------

TEST_F(Win32Files, ATransientFileIsCreatedNewOrNotAtAll) {
    std::unique_ptr<TextWriter> writer =
        host::CreateTransientTextFile("LINK.RSP", SourceLocation::current());
    writer->WriteLine("EXTERNAL.OBJ");
    writer->Close();
    EXPECT_EQ(ReadHost("LINK.RSP"), "EXTERNAL.OBJ\r\n");
    // Its rights leave it to the run to write and remove, every ending removes it.
    EXPECT_EQ(GetFileAttributesA("LINK.RSP") & FILE_ATTRIBUTE_READONLY, 0u);
    host::DeleteFile("LINK.RSP", SourceLocation::current());
    host::CreateTransientTextFile("LINKERR$.TMP", SourceLocation::current())->Close();
    EXPECT_TRUE(host::RemoveHostFile("LinkErr$.Tmp"));
    EXPECT_EQ(Entries(), std::vector<std::string>{});

    WriteHost("left.tmp", "someone's\r\n");
    const Failure existing =
        FailureOf([] { host::CreateTransientTextFile("LEFT.TMP", SourceLocation::current()); });
    EXPECT_EQ(existing.Message, "Path/File access error");
    EXPECT_EQ(existing.Detail, "cannot create LEFT.TMP: it exists already");
    EXPECT_EQ(ReadHost("left.tmp"), "someone's\r\n");
}

// A leftover that another program holds open (letting it be deleted, as a virus scanner
// does) keeps its name until that program lets go, where the host cannot take the name away
// at once (wine; Windows before 10): the removal says it is done only when the name is free,
// so that the run does not go on to fail at the name with a message about something else.
TEST_F(Win32Files, ALeftoverIsRemovedOnlyOnceItsNameIsFree) {
    WriteHost("held.tmp", "left behind\r\n");
    const HANDLE holder = CreateFileA("held.tmp", GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const bool removed = host::RemoveHostFile("HELD.TMP");
    const HANDLE fresh = CreateFileA("held.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(removed, fresh != INVALID_HANDLE_VALUE) << "removed, yet the name is not free";
    if (fresh != INVALID_HANDLE_VALUE) {
        CloseHandle(fresh);
        DeleteFileA("held.tmp");
    }
    CloseHandle(holder);
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "gone once let go";
}

TEST_F(Win32Files, ATransientFileIsTheOwnersAlone) {
    if (UnderWine()) {
        GTEST_SKIP() << "wine keeps no access rights: every file reads as SYSTEM's alone, "
                        "inherited (D:(A;;FA;;;SY))";
    }
    host::CreateTransientTextFile("OWN.TMP", SourceLocation::current())->Close();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA("OWN.TMP", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the directory";
    ASSERT_NE(dacl, nullptr);
    EXPECT_EQ(dacl->AceCount, 1);
    LocalFree(descriptor);
}

// --- links at an output ---------------------------------------------------------------------

TEST_F(Win32Files, ALinkAtAnOutputIsReplacedNotFollowed) {
    WriteHost("target.txt", "the target\r\n");
    const LinkMade made = MakeLink("lnk.txt", "target.txt", false);
    if (made == LinkMade::None) GTEST_SKIP() << "no symbolic links can be made here";
    // A link whichever way the host shows it (wine: as the file it leads to), so that the
    // library LINK is to write is refused when one is at its name.
    const FileIdentity link = host::IdentifyFile("LNK.TXT");
    EXPECT_TRUE(link.IsLink);
    EXPECT_TRUE(link.Exists && link.IsRegular) << "what it leads to";
    EXPECT_EQ(link.Inode, FileIndex("target.txt"));
    WriteText("LNK.TXT", "new");
    EXPECT_EQ(ReadHost("target.txt"), "the target\r\n");
    EXPECT_EQ(ReadHost("lnk.txt"), "new\r\n");
    EXPECT_FALSE(host::IdentifyFile("LNK.TXT").IsLink);
    EXPECT_NE(FileIndex("lnk.txt"), FileIndex("target.txt"));

    // Over a link to a file that holds the very bytes: the link is replaced all the same, and
    // the file it led to is not touched (its time stays).
    WriteHost("same.txt", "new\r\n");
    const HANDLE same =
        CreateFileA("same.txt", FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    SYSTEMTIME y2k{2000, 1, 6, 1, 0, 0, 0, 0};
    FILETIME old;
    SystemTimeToFileTime(&y2k, &old);
    SetFileTime(same, nullptr, &old, &old);
    CloseHandle(same);
    const std::int64_t before = host::IdentifyFile("SAME.TXT").ModifiedNs;
    ASSERT_NE(MakeLink("lnk2.txt", "same.txt", false), LinkMade::None);
    WriteText("LNK2.TXT", "new");
    EXPECT_EQ(host::IdentifyFile("SAME.TXT").ModifiedNs, before);
    EXPECT_NE(FileIndex("lnk2.txt"), FileIndex("same.txt"));
    EXPECT_EQ(ReadHost("lnk2.txt"), "new\r\n");

    // A transient file is never made through one, not even through a link to nothing.
    ASSERT_NE(MakeLink("dangle.tmp", "nowhere.tmp", false), LinkMade::None);
    EXPECT_EQ(FailureOf([] {
                  host::CreateTransientTextFile("DANGLE.TMP", SourceLocation::current());
              }).Message,
              "Path/File access error");
    EXPECT_EQ(ReadHost("nowhere.tmp"), "(missing)");
}

// A link left at a transient file's name (or planted there) goes itself when the run removes
// it; what it leads to stays. wine deletes the file a Unix link leads to when the link's name
// is deleted: there the link must go some other way.
TEST_F(Win32Files, RemovingALinkLeavesWhatItLeadsTo) {
    CreateDirectoryA("elsewhere", nullptr);
    WriteHost("elsewhere\\kept.txt", "kept\r\n");
    const struct {
        const char* Link;
        std::function<bool(const char*)> Remove;
    } cases[] = {
        {"LinkErr$.Tmp", [](const char* name) { return host::RemoveHostFile(name); }},
        {"Kelvorin.rsp",
         [](const char* name) {
             host::DeleteFile(name, SourceLocation::current());
             return true;
         }},
    };
    for (const auto& c : cases) {
        const LinkMade made = MakeLink(c.Link, "elsewhere\\kept.txt", false);
        if (made == LinkMade::None) GTEST_SKIP() << "no symbolic links can be made here";
        EXPECT_TRUE(host::IdentifyFile(c.Link).IsLink) << c.Link;
        EXPECT_TRUE(c.Remove(c.Link)) << c.Link;
        EXPECT_EQ(ReadHost("elsewhere\\kept.txt"), "kept\r\n") << c.Link;
        EXPECT_EQ(Entries(), std::vector<std::string>{"elsewhere"}) << "nothing aside is left";
        // The link itself is gone too: one left dangling would keep a new file from the name.
        const HANDLE fresh = CreateFileA(c.Link, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(fresh, INVALID_HANDLE_VALUE) << c.Link << ": error " << GetLastError();
        CloseHandle(fresh);
        DeleteFileA(c.Link);
    }
    // A file of that name, or one of the file's other names, goes as ever; the other stays.
    ASSERT_TRUE(CreateHardLinkA("LinkErr$.Tmp", "elsewhere\\kept.txt", nullptr));
    EXPECT_TRUE(host::RemoveHostFile("LINKERR$.TMP"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"elsewhere"});
    EXPECT_EQ(ReadHost("elsewhere\\kept.txt"), "kept\r\n");
}

TEST_F(Win32Files, ADirectoryLinkAtAnOutputIsReplacedAndTheDirectoryStays) {
    CreateDirectoryA("realdir", nullptr);
    WriteHost("realdir\\inside.txt", "inside\r\n");
    if (MakeLink("dirlink", "realdir", true) != LinkMade::ReparsePoint) {
        GTEST_SKIP() << "wine shows a link to a directory as the directory, and cannot remove it";
    }
    WriteText("DIRLINK", "now a file");
    EXPECT_EQ(ReadHost("dirlink"), "now a file\r\n");
    EXPECT_EQ(ReadHost("realdir\\inside.txt"), "inside\r\n");
}

TEST_F(Win32Files, ADirectoryOrDeviceAtAnOutputFails) {
    CreateDirectoryA("Sub", nullptr);
    const struct {
        const char* Name;
        const char* Detail;
    } cases[] = {
        {"SUB", "cannot write SUB: it is a directory, not a file"},
        {"NUL", "cannot write NUL: it is a device, not a file"},
        {"SUB\\CON", "cannot write SUB\\CON: it is a device, not a file"},
        {"\\\\.\\pipe\\tess-out", "cannot write \\\\.\\pipe\\tess-out: it is a FIFO, not a file"},
    };
    for (const auto& c : cases) {
        const Failure failure = FailureOf([&] { WriteText(c.Name, "x"); });
        EXPECT_EQ(failure.Message, "Path/File access error") << c.Name;
        EXPECT_EQ(failure.Detail, c.Detail);
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"Sub"});
}

// --- names ----------------------------------------------------------------------------------

TEST_F(Win32Files, NamesMatchInAnyCaseWithEitherSeparator) {
    CreateDirectoryA("Sub", nullptr);
    WriteHost("Sub\\Mixed.Txt", "one\r\n");
    EXPECT_EQ(ReadLines("SUB\\MIXED.TXT"), std::vector<std::string>{"one"});
    EXPECT_EQ(ReadLines("sub/mixed.txt"), std::vector<std::string>{"one"});
    EXPECT_EQ(ReadLines(dir_ + "\\SUB\\MIXED.TXT"), std::vector<std::string>{"one"})
        << "a drive letter is the host's own";

    const struct {
        const char* Pattern;
        bool Found;
    } searches[] = {
        {"SUB\\MIXED.TXT", true}, {"sub/MIX*.*", true}, {"SUB\\MIXED.T?T", true},
        {"SUB\\*.BAS", false},    {"SUB", false},       {"SUB\\", false},
        {"NUL", false},           {"SUB\\CON", false},  {"NODIR\\*.*", false},
    };
    for (const auto& s : searches) {
        EXPECT_EQ(host::FindRegularFile(s.Pattern), s.Found) << s.Pattern;
    }

    const FileIdentity a = host::IdentifyFile("SUB\\MIXED.TXT");
    const FileIdentity b = host::IdentifyFile("sub/mixed.txt");
    EXPECT_TRUE(a.Exists && a.IsRegular);
    EXPECT_EQ(a.Size, 5);
    EXPECT_NE(a.Inode, 0u);
    EXPECT_EQ(a.Device, b.Device);
    EXPECT_EQ(a.Inode, b.Inode);
    // Another name of the same file (a hard link) is the same file.
    ASSERT_TRUE(CreateHardLinkA("other.txt", "Sub\\Mixed.Txt", nullptr));
    const FileIdentity c = host::IdentifyFile("OTHER.TXT");
    EXPECT_EQ(c.Inode, a.Inode);
    EXPECT_EQ(c.Device, a.Device);
    const FileIdentity dir = host::IdentifyFile("SUB");
    EXPECT_TRUE(dir.Exists && !dir.IsRegular);
    EXPECT_STREQ(dir.Kind, "directory");
    EXPECT_FALSE(host::IdentifyFile("MISSING.TXT").Exists);
}

// Names are bytes in the ANSI code page: a byte above 127 names that code page's character,
// which Windows itself may fold for case.
TEST_F(Win32Files, ANameWithAByteAbove127IsTheCodePagesCharacter) {
    const std::string name = "CAF\xC9.TXT";  // E acute in 1252, Theta... in others
    wchar_t wide[32] = {};
    if (GetACP() == CP_UTF8 ||
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.c_str(), -1, wide, 32) == 0) {
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no single-byte character C9";
    }
    WriteText(name, "accent");
    EXPECT_NE(GetFileAttributesW(wide), INVALID_FILE_ATTRIBUTES)
        << "the file bears the code page's character";
    EXPECT_TRUE(host::FindRegularFile(name));
    EXPECT_EQ(ReadLines(name), std::vector<std::string>{"accent"});
    const std::vector<std::string> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], name);
}

// --- failures -------------------------------------------------------------------------------

TEST_F(Win32Files, HostErrorsBecomeDosTexts) {
    CreateDirectoryA("Sub", nullptr);
    WriteHost("readonly.txt", "ro\r\n");
    SetFileAttributesA("readonly.txt", FILE_ATTRIBUTE_READONLY);
    WriteHost("busy.txt", "busy\r\n");
    const HANDLE busy =
        CreateFileA("busy.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    // Open for others to read and write, but not to be replaced (an editor holding it).
    WriteHost("held.txt", "held\r\n");
    const HANDLE held = CreateFileA("held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // A pipe with a server waiting: opening it as a file would connect and then wait for bytes.
    const HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\tess-read", PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 512, 512, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

    const auto open = [](const char* name) { return [name] { ReadLines(name); }; };
    const auto create = [](const char* name) { return [name] { WriteText(name, "x"); }; };
    const struct {
        const char* What;
        std::function<void()> Action;
        const char* Message;
    } cases[] = {
        {"open a missing file", open("MISSING.TXT"), "File not found"},
        {"open in a missing directory", open("NODIR\\X.TXT"), "Path not found"},
        {"create in a missing directory", create("NODIR\\X.TXT"), "Path not found"},
        {"delete a missing file",
         [] { host::DeleteFile("MISSING.TXT", SourceLocation::current()); }, "File not found"},
        {"open a directory", open("SUB"), "Path/File access error"},
        {"open NUL", open("NUL"), "Path/File access error"},
        {"open CON (reading it would wait for keys)", open("CON"), "Path/File access error"},
        {"open a named pipe", open("\\\\.\\pipe\\tess-read"), "Path/File access error"},
        {"open a name with a wildcard", open("A*B.TXT"), "Bad file name"},
        {"create a name with a wildcard", create("A*B.TXT"), "Bad file name"},
        {"create a stream of a file (a colon past the drive)", create("READONLY.TXT:X"),
         "Bad file name"},
        {"open a stream of a file", open("BUSY.TXT:X"), "Bad file name"},
        {"create a name with a NUL byte", [] { WriteText(std::string_view("A\0B", 3), "x"); },
         "Bad file name"},
        {"create over a read-only file", create("READONLY.TXT"), "Permission denied"},
        {"create over a file held unshared", create("BUSY.TXT"), "Permission denied"},
        {"create over a file held open that may not be replaced",
         [] { host::CreateTextFile("HELD.TXT", SourceLocation::current()); }, "Permission denied"},
        {"delete a read-only file",
         [] { host::DeleteFile("READONLY.TXT", SourceLocation::current()); }, "Permission denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureOf(c.Action).Message, c.Message) << c.What;
    }
    EXPECT_EQ(ConnectNamedPipe(pipe, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING))
        << "the pipe was never connected to";
    CloseHandle(pipe);
    CloseHandle(busy);
    CloseHandle(held);
    EXPECT_EQ(ReadHost("busy.txt"), "busy\r\n");
    EXPECT_EQ(ReadHost("held.txt"), "held\r\n");
    EXPECT_EQ(ReadHost("readonly.txt"), "ro\r\n");
    SetFileAttributesA("readonly.txt", FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(FailureOf(open("MISSING.TXT")).Module, "WIN32_FILES_TEST")
        << "the report names the caller";
    const Failure device = FailureOf(open("NUL"));
    EXPECT_EQ(device.Detail, "cannot open NUL: it is a device, not a file");
}

TEST_F(Win32Files, AnUnusedDriveLetterIsPathNotFound) {
    const DWORD drives = GetLogicalDrives();
    char letter = 0;
    for (char c = 'Q'; c <= 'Y' && letter == 0; ++c) {
        if ((drives & (1u << (c - 'A'))) == 0) letter = c;
    }
    ASSERT_NE(letter, 0) << "every drive letter from Q: to Y: is in use";
    const std::string name = std::string(1, letter) + ":\\X.TXT";
    EXPECT_EQ(FailureOf([&] { ReadLines(name); }).Message, "Path not found");
    EXPECT_FALSE(host::FindRegularFile(name));
}

// --- the runs' lock -------------------------------------------------------------------------

TEST_F(Win32Files, TheLockKeepsASecondHolderOutOfTheSameDirectory) {
    CreateDirectoryA("Sub", nullptr);
    const std::string first[] = {"SUB\\EXTERNAL.OBJ", "sub/LinkErr$.Tmp"};
    const std::string second[] = {dir_ + "\\Sub\\OTHER.RSP"};
    const std::string elsewhere[] = {"HERE.OBJ"};
    std::unique_ptr<RunLock> a = host::LockDirectories(first, 2);
    ASSERT_TRUE(a->Acquire(0));
    std::unique_ptr<RunLock> b = host::LockDirectories(second, 1);
    EXPECT_FALSE(b->Acquire(0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(b->Acquire(150));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms) << "it waited its time";
    EXPECT_TRUE(host::LockDirectories(elsewhere, 1)->Acquire(0)) << "another directory";
    a.reset();
    EXPECT_TRUE(b->Acquire(0)) << "free once the holder is gone";
}

TEST_F(Win32Files, TheBreakCutsAWaitForTheLockShort) {
    const std::string names[] = {"EXTERNAL.OBJ"};
    std::unique_ptr<RunLock> holder = host::LockDirectories(names, 1);
    ASSERT_TRUE(holder->Acquire(0));
    std::thread breaker([&] {
        std::this_thread::sleep_for(100ms);
        Win32RaiseBreak();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(host::LockDirectories(names, 1)->Acquire(20000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    breaker.join();
    Win32TakeBreak();  // the Break is taken, as the run would: the next case starts without it
}

// The holder in another process: started from the case below with the directory in
// TESS_W32_LOCK_DIR; on its own it has nothing to hold.
TEST(Win32LockChild, HoldsTheLockUntilEnded) {
    const char* directory = std::getenv("TESS_W32_LOCK_DIR");
    if (directory == nullptr) GTEST_SKIP() << "the holder of the cross-process case";
    const std::string names[] = {std::string(directory) + "\\EXTERNAL.OBJ"};
    std::unique_ptr<RunLock> lock = host::LockDirectories(names, 1);
    ASSERT_TRUE(lock->Acquire(5000));
    WriteHost(std::string(directory) + "\\held", "");
    Sleep(30000);  // ended by the test that started it
}

// Another process holds the directory; ended the hard way, the host gives the lock up.
TEST_F(Win32Files, TheLockKeepsAnotherProcessOutUntilItEnds) {
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(StartChildCase("Win32LockChild.HoldsTheLockUntilEnded", "TESS_W32_LOCK_DIR", dir_,
                               "held", child));
    ASSERT_NE(GetFileAttributesA("held"), INVALID_FILE_ATTRIBUTES) << "the holder never held";
    const std::string names[] = {"LinkErr$.Tmp"};
    std::unique_ptr<RunLock> lock = host::LockDirectories(names, 1);
    EXPECT_FALSE(lock->Acquire(200));
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 5000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_TRUE(lock->Acquire(3000)) << "the ended holder's lock was given up";
}

}  // namespace
}  // namespace tess

#endif  // _WIN32
