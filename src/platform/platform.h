// The host as the rest of the tool sees it: a DOS-like console, DOS file names and a
// command interpreter. Every name passed in is in DOS form ("\" separators, maybe a drive
// letter); the implementation maps it onto the host. Nothing outside src/platform/ talks to
// the operating system directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tess {

// The host the tool is built for, where a line for the user must say how that host does a
// thing (where LINK is looked for). Everything else goes through the Platform below.
#ifdef _WIN32
inline constexpr bool kWindowsHost = true;
#else
inline constexpr bool kWindowsHost = false;
#endif

// Where in the tool an operation was asked for: filled in at the call site through default
// arguments. (Our own, since clang 14 with libstdc++ has no SourceLocation.)
struct SourceLocation {
    const char* File = "";
    unsigned Line = 0;
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE()) {
        return {file, line};
    }
    constexpr const char* file_name() const { return File; }
    constexpr unsigned line() const { return Line; }
};

// A host failure that no routine handles. It carries the DOS text of the failure ("File not
// found", "Disk full", ...) and where in the tool it happened; main() turns it into the
// failure report and exit code 255.
struct HostFailure : std::runtime_error {
    HostFailure(std::string dosMessage, SourceLocation where = SourceLocation::current());
    // With a line for the user that says what was being done to which file ("cannot open
    // X.RSP: it is a FIFO, not a file"); the report shows it after its own line.
    HostFailure(std::string dosMessage, std::string detail,
                SourceLocation where = SourceLocation::current());
    std::string Message;  // the DOS text
    std::string Module;   // upper-case stem of the source file that asked for the operation
    std::string Address;  // "0000:" and the line there, in hex
    std::string Detail;   // "" when the DOS text says all there is
    std::string Hint;     // a line after the detail: what named the file, what to do; or ""
};

// Runs the action; a failure report that names no file gets a line saying what was done to
// which one ("cannot open X.RSP"). Every host (and the fake's disk) words these alike.
template <typename Action>
auto WithDetail(const char* doing, std::string_view name, Action action) {
    try {
        return action();
    } catch (HostFailure& failure) {
        if (failure.Detail.empty()) failure.Detail = doing + std::string(name);
        throw;
    }
}

// What a name leads to on the host: enough to tell whether two names are one file, and
// whether a file was changed between two looks.
struct FileIdentity {
    bool Exists =
        false;  // the name leads to a file, directory or device (a dangling link does not)
    bool IsLink = false;  // the last element is a symbolic link
    // The look at the name found what a find-first of it finds: a regular file (links
    // followed), so that the name's existence needs no look of its own. False where the host
    // cannot tell so (a pattern, say).
    bool FoundAsFile = false;
    bool IsRegular = false;
    const char* Kind = "";  // "directory", "FIFO", "device", "socket" for what is no regular file
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;
    std::uint64_t Links = 0;  // names of the file (hard links), where the host tells
    bool Ours = true;         // the running user owns the file (a host without owners: true)
    std::string HostPath;     // the host path the name maps to; "" when it maps to none
};

// What the directory that holds a file allows, asked once where it matters (the library
// LINK is to write, a names list rewritten as the list file, a disk LINK may have filled).
struct DirectoryLook {
    bool Exists = false;          // the directory is there
    bool OthersMayWrite = false;  // a user other than the running one may make files in it
    bool TakesNewFiles = true;    // the running user may make files in it
    bool Full = false;            // its disk has no block left for the running user
};

// An old file moved out of the way under a name of the run's own in its directory, so that
// what is written at its name next is a new file (never written through a hard link, never
// into the old one). Destroyed without Drop, it goes back to its name, over whatever stands
// there: the old file is whole again.
class AsideFile {
public:
    virtual ~AsideFile() = default;
    virtual void Drop() = 0;  // the old file is not wanted any more: removed
};

// A directory named as the host's short (8.3) names give it: DOS's answer to a name with a
// blank, which a command line cannot carry.
struct ShortName {
    std::string Name;  // the short form; the name as given where the host gives none
    std::string Hint;  // a line for the user when the host could have one but has none, or ""
};

// How a command ended.
struct CommandOutcome {
    bool Started = false;   // the program (or the interpreter) was found and started
    bool Signaled = false;  // it was ended by a signal, Code holds the signal number
    int Code = 0;           // its exit code, or the signal
    std::string Program;    // the host path of what ran; "" when nothing did
};

// An advisory lock on the directories of a run's shared files. Held until destroyed; no
// file is created for it.
class RunLock {
public:
    virtual ~RunLock() = default;
    // Takes every lock it can within waitMs (0: only a look); true once all are held. A
    // Break or a termination signal cuts the wait short.
    virtual bool Acquire(int waitMs) = 0;
    // The process id of the run that Acquire last found holding a lock; 0 when not known.
    virtual int HolderProcess() const { return 0; }
};

// DOS line reader over an open file: CR ends a line (an LF right after it is consumed), a
// lone LF ends a line too, NUL bytes are dropped, byte 26 ends the text, no length limit.
class TextReader {
public:
    virtual ~TextReader() = default;
    virtual bool AtEnd() = 0;            // looks one byte ahead
    virtual std::string ReadLine() = 0;  // without its line end; "" at the end
    // The same line into `line`, whose storage is reused: no allocation per line once it
    // has grown to the longest.
    virtual void ReadLineInto(std::string& line) { line = ReadLine(); }
    // The same line as a view, valid until the next call on the reader: into the reader's
    // own buffer where the line lies whole in it, else into `storage`. `refilled` tells
    // whether new bytes were fetched from the file since the previous line, so that a caller
    // can look for keys once per buffer rather than once per line.
    virtual std::string_view ReadLineView(std::string& storage, bool& refilled) {
        ReadLineInto(storage);
        refilled = true;
        return storage;
    }
    // The bytes that the views of ReadLineView point into when they are not `storage`: the
    // reader's buffer, so that a caller can look at it whole, once per refill. Empty for a
    // reader without one.
    virtual std::string_view Buffered() const { return {}; }
    // For a caller that takes the lines lying whole in the buffer itself: the bytes of the
    // buffer not read yet, up to its end (a view into Buffered()). Empty for a reader without
    // a buffer, at the buffer's end (where AtEnd or ReadLineView fetch more), after the end of
    // the text, and while bytes fetched since the last ReadLineView have not been told by
    // its `refilled`.
    virtual std::string_view Unread() { return {}; }
    // Passes over the first `count` bytes of Unread(), which are whole lines with their line
    // ends as the caller found them: no NUL and no byte 26 among them, each line ending at its
    // first CR or LF, an LF right after a CR passed with it. afterCr: the last byte passed is
    // a CR whose LF was not in Unread(), so that an LF next still belongs to it.
    virtual void Pass(std::size_t /*count*/, bool /*afterCr*/) {}
};

// Thrown by a line reader that finds a Break or a termination signal waiting after a
// megabyte it has read: a line of many megabytes, or a run of NUL bytes (which make no line at
// all), does not hold the run until it ends. Whoever catches it ends the run by CheckBreak.
struct ReadInterrupted {};

// Text output: every line is followed by CR LF.
class TextWriter {
public:
    virtual ~TextWriter() = default;
    virtual void Write(std::string_view text) = 0;
    virtual void WriteLine(std::string_view text) = 0;  // text, then CR LF
    virtual void Close() = 0;                           // flushes; failures throw HostFailure
    // After Close: the output kept the very file that stood at its name when it was made (the
    // bytes were the same), so the name leads where it led then. False where a host cannot
    // tell.
    virtual bool LeftAsFound() const { return false; }
};

class BinaryWriter {
public:
    virtual ~BinaryWriter() = default;
    virtual void Write(std::string_view bytes) = 0;
    virtual void Close() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- console -------------------------------------------------------------------------
    virtual void Print(std::string_view text) = 0;  // console stream; keeps its column
    virtual void PrintLineEnd() = 0;
    virtual void Bell() = 0;                             // character 7 on the console stream
    virtual void PrintError(std::string_view text) = 0;  // standard error, as it is
    // One line from the keyboard with echo; Enter ends it. End of input counts as Enter.
    // A Break while waiting returns what was typed so far; BreakPressed() then says so.
    virtual std::string ReadLine() = 0;
    virtual int PollKey() = 0;  // one waiting key's code, or -1 when none waits
    virtual void DiscardKeys() = 0;
    virtual void WaitKey() = 0;
    virtual void CursorToColumn(int column) = 0;  // 1-based, row unchanged
    // Writes text at the cursor without moving it (the status-line primitive). Colour -1 (or
    // a low byte of 255) keeps the screen's attributes.
    virtual void WriteAtCursor(std::string_view text, int colour) = 0;
    virtual bool OutputIsTerminal() = 0;
    virtual bool InputIsTerminal() = 0;
    // Whether WriteAtCursor reaches a screen at all (a terminal that can show it).
    virtual bool StatusVisible() = 0;
    // True once after each Break (SIGINT, or Ctrl-Break on the fake); asking clears it.
    virtual bool BreakPressed() = 0;
    // Whether a Break or a termination signal waits to be taken; asking takes nothing.
    virtual bool InterruptPending() = 0;
    // The termination signal (SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, ...) that asked the run to
    // end, or 0. It stays set: the run ends by it once its files are in order.
    virtual int TerminationSignal() = 0;

    // --- files ---------------------------------------------------------------------------
    // Find-first: true when at least one regular file matches; "?" and "*" in the last
    // element. Never throws.
    virtual bool FindFirst(std::string_view dosName) = 0;
    virtual std::unique_ptr<TextReader> OpenText(
        std::string_view dosName, SourceLocation where = SourceLocation::current()) = 0;
    // The bytes of a regular file as they are, its first `limit` at most: for the readers of
    // libraries. Fails as OpenText does.
    virtual std::string ReadBytes(std::string_view dosName, std::size_t limit,
                                  SourceLocation where = SourceLocation::current()) = 0;
    // An output file. It is written aside and put in place under its name only by Close(),
    // replacing whatever file (or symbolic link) had that name, under its existing name when
    // only case differs and with its permission bits; a writer destroyed without Close()
    // leaves the old file as it was. A directory, FIFO or device at the name, or a file the
    // user may not write, fails at once.
    virtual std::unique_ptr<TextWriter> CreateText(
        std::string_view dosName, SourceLocation where = SourceLocation::current()) = 0;
    virtual std::unique_ptr<BinaryWriter> CreateBinary(
        std::string_view dosName, SourceLocation where = SourceLocation::current()) = 0;
    // CreateText for an output the run lays claim to: `claim` is told what the name leads to,
    // as Identify tells it, before anything is made, and may end the run (by throwing). A host
    // may answer both from one look at the name.
    virtual std::unique_ptr<TextWriter> CreateClaimedText(
        std::string_view dosName, const std::function<void(const FileIdentity&)>& claim,
        SourceLocation where = SourceLocation::current()) {
        claim(Identify(dosName));
        return CreateText(dosName, where);
    }
    // A transient file of the run: created new (never an existing file, never through a
    // link), readable and writable by the owner only, written in place.
    virtual std::unique_ptr<TextWriter> CreateTransientText(
        std::string_view dosName, SourceLocation where = SourceLocation::current()) = 0;
    virtual void Delete(std::string_view dosName,
                        SourceLocation where = SourceLocation::current()) = 0;
    // Removes the file or link at the name; false when it could not. Never throws.
    virtual bool RemoveFile(std::string_view dosName) = 0;
    virtual FileIdentity Identify(std::string_view dosName) = 0;
    // An output named by a host path as the user typed it (not a DOS name: neither mapped nor
    // matched in another case), written aside and put in place by Close() as CreateBinary's.
    virtual std::unique_ptr<BinaryWriter> CreateHostBinary(
        std::string_view hostPath, SourceLocation where = SourceLocation::current()) = 0;
    virtual FileIdentity IdentifyHostPath(std::string_view hostPath) = 0;
    // The host path of the current directory; "" when it cannot be told.
    virtual std::string CurrentDirectory() = 0;
    // A lock on the directories that hold these files, taken in one order for every run so
    // that two runs never wait for each other crosswise. Not yet acquired.
    virtual std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count) = 0;
    // The directory's short form (a separator at its end kept). A host without short names
    // (POSIX) gives the name as it is; so does Windows for a directory that is not there.
    virtual ShortName ShortDirectoryName(std::string_view dosDirectory) = 0;
    // The directory that holds the file the name leads to (the file need not exist).
    virtual DirectoryLook LookAtDirectory(std::string_view dosName) = 0;
    // Moves the file or link at the name aside; nullptr when nothing is there. A failure to
    // move it is a HostFailure.
    virtual std::unique_ptr<AsideFile> MoveAside(
        std::string_view dosName, SourceLocation where = SourceLocation::current()) = 0;
    // A run begins, or has ended (Run brackets every run with the two): in between, the host
    // may keep what a run never changes (its user, its current directory) instead of asking
    // the system again at every file. Outside a run it keeps nothing of the kind.
    virtual void RunBegins() {}
    virtual void RunEnds() {}

    // --- system --------------------------------------------------------------------------
    // The text after the program name: arguments joined with single blanks, leading blanks
    // dropped, case as typed (the caller upper-cases).
    virtual std::string CommandTail() = 0;
    virtual std::string Env(std::string_view name) = 0;  // "" when not set
    // Runs a command line through the command interpreter and waits for it. A Break or a
    // termination signal during the wait reaches the command too, and the wait goes on.
    virtual CommandOutcome RunCommand(std::string_view command,
                                      SourceLocation where = SourceLocation::current()) = 0;
    virtual std::uint32_t FreeMemory() = 0;  // bytes still available for tables
};

// The one accessor: the host the tool was built for (POSIX or Windows) by default, a fake in
// unit tests.
Platform& Host();
void SetHost(Platform* platform);  // nullptr restores the default
// Counts the SetHost calls: what a run has learnt about files holds only for the host, and the
// files, it learnt it on (each unit test has its own).
unsigned HostGeneration();
// The process-wide host of the build (POSIX or Windows), whichever host is active (the fake
// delegates its files to it).
Platform& NativeHost();

// Sets up the host for this process: its arguments, the Break handler (SIGINT on POSIX, the
// console's Ctrl-C and Ctrl-Break on Windows) and the terminal. Called once by main().
void InitHost(int argc, char** argv);

// The file named after --json on the command line as the host reads the command line: on
// Windows from its UTF-16 text in the ANSI code page without best fit, as the fields are (a
// character the code page lacks is "?"), where main's argv came through best fit. "" on a
// host whose argv is the command line itself (POSIX), or when there is none.
std::string CommandLineJsonFile();

// Ends the process by the signal, as if it had not been caught.
[[noreturn]] void EndBySignal(int signalNumber);

}  // namespace tess
