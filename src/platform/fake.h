// The fake host of the unit tests: a PC text screen of 80x25 cells, a queue of typed answers
// and keys, an environment of its own, a record of every command run, and a disk.
//
// Screen rules, as on a PC:
// - Print writes each byte into the cell at the cursor (keeping the cell's attribute) and
//   advances; after the last column the cursor goes to column 1 of the next row at once (as
//   the BIOS teletype does), and below the last row the screen scrolls up one row, the new
//   row blank with attribute 07h. Byte 7 rings the bell and takes no cell; "\n" is a line
//   end (column 1 of the next row, scrolling). Every other byte takes a cell.
// - WriteAtCursor writes one byte per cell from the cursor, interprets no byte, goes on at
//   column 1 of the next row past the last column, drops what falls past the last cell of
//   the screen, never scrolls and leaves the cursor where it is. A colour whose low byte is
//   255 keeps each cell's attribute, any other sets it.
// - PrintError reaches the screen as well (a console shows both streams) but is kept in a
//   transcript of its own.
//
// Files live on the fake's in-memory disk, which records every file operation and fails the
// ones the test chooses; a test that needs the real host's files (run in a temporary
// directory) asks for them with UseRealDisk.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_disk.h"
#include "platform/platform.h"

namespace tess {

class FakePlatform : public Platform {
public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;
    static constexpr std::uint8_t kPlainAttribute = 0x07;

    // One WriteAtCursor call as the tool made it, with the cursor it found.
    struct StatusWrite {
        std::string Text;
        int Colour = 0;
        int Row = 0;
        int Column = 0;
    };

    FakePlatform();

    // --- set-up by the test ------------------------------------------------------------
    // Answers for ReadLine, in order; once they are used up, ReadLine reads end of input.
    void QueueAnswer(std::string answer);
    // An answer cut short by Break: ReadLine returns the typed text (echoed with a line end,
    // as the host leaves the prompt's row) and the Break flag is raised.
    void QueueBreakAnswer(std::string typed);
    void QueueKey(int code);
    void QueueKeys(std::string_view keys);  // each byte one key code
    void RaiseBreak();                      // BreakPressed() answers true once
    // The n-th BreakPressed() call of the run (counting from 1) answers true.
    void RaiseBreakAtCheck(int n);
    void SetOutputIsTerminal(bool value);
    void SetInputIsTerminal(bool value);
    void SetStatusVisible(bool value);
    void SetCommandTail(std::string tail);
    void SetEnv(std::string name, std::string value);
    void UnsetEnv(const std::string& name);
    void SetFreeMemory(std::uint32_t bytes);
    // What ShortDirectoryName gives for this directory, exactly as asked (by default the name
    // as it is, as on POSIX).
    void SetShortDirectoryName(std::string directory, ShortName answer);
    // Called by RunCommand after the command is recorded, e.g. to write LinkErr$.Tmp or to
    // throw a HostFailure.
    void SetCommandHook(std::function<void(std::string_view command)> hook);
    // How every command ends from now on (by default: started, exit code 0).
    void SetCommandOutcome(CommandOutcome outcome);
    void SetTerminationSignal(int signalNumber);
    void SetCursor(int row, int column);  // 1-based
    // The fake's own disk, where files live unless the test asked for the real one.
    FakeDisk& UseMemoryDisk();
    // From now on files are the real host's (the current directory's), not the fake's disk.
    void UseRealDisk();
    // What every directory of the memory disk allows.
    void SetDirectoryLook(DirectoryLook look) { directoryLook_ = look; }
    FakeDisk& Disk() { return disk_; }

    // --- observers -----------------------------------------------------------------------
    std::string Row(int row) const;                     // 80 characters, 1-based row
    std::string RowTrimmed(int row) const;              // trailing blanks dropped
    std::vector<std::string> Screen() const;            // the 25 rows
    std::uint8_t Attribute(int row, int column) const;  // 1-based
    int CursorRow() const { return row_ + 1; }
    int CursorColumn() const { return column_ + 1; }
    int Bells() const { return bells_; }
    // The console stream in order: printed bytes, "\n" for each line end, "\a" for each
    // bell, and the echo of each ReadLine answer with its line end.
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }  // everything PrintError got
    const std::vector<StatusWrite>& StatusWrites() const { return statusWrites_; }
    const std::vector<std::string>& Commands() const { return commands_; }
    int ReadLines() const { return readLines_; }      // ReadLine calls, end of input too
    int BreakChecks() const { return breakChecks_; }  // BreakPressed calls
    int Discards() const { return discards_; }        // DiscardKeys calls
    int KeyWaits() const { return keyWaits_; }        // WaitKey calls
    std::size_t KeysWaiting() const { return keys_.size(); }
    std::size_t AnswersWaiting() const { return answers_.size(); }

    // --- Platform ------------------------------------------------------------------------
    void Print(std::string_view text) override;
    void PrintLineEnd() override;
    void Bell() override;
    void PrintError(std::string_view text) override;
    std::string ReadLine() override;
    int PollKey() override;
    void DiscardKeys() override;
    void WaitKey() override;
    void CursorToColumn(int column) override;
    void WriteAtCursor(std::string_view text, int colour) override;
    bool OutputIsTerminal() override { return outputIsTerminal_; }
    bool InputIsTerminal() override { return inputIsTerminal_; }
    bool StatusVisible() override { return statusVisible_; }
    bool BreakPressed() override;
    bool InterruptPending() override { return breakFlag_ || terminationSignal_ != 0; }
    int TerminationSignal() override { return terminationSignal_; }

    bool FindFirst(std::string_view dosName) override;
    std::unique_ptr<TextReader> OpenText(std::string_view dosName,
                                         SourceLocation where = SourceLocation::current()) override;
    std::string ReadBytes(std::string_view dosName, std::size_t limit,
                          SourceLocation where = SourceLocation::current()) override;
    std::unique_ptr<TextWriter> CreateText(
        std::string_view dosName, SourceLocation where = SourceLocation::current()) override;
    std::unique_ptr<BinaryWriter> CreateBinary(
        std::string_view dosName, SourceLocation where = SourceLocation::current()) override;
    std::unique_ptr<TextWriter> CreateClaimedText(
        std::string_view dosName, const std::function<void(const FileIdentity&)>& claim,
        SourceLocation where = SourceLocation::current()) override;
    std::unique_ptr<TextWriter> CreateTransientText(
        std::string_view dosName, SourceLocation where = SourceLocation::current()) override;
    void Delete(std::string_view dosName,
                SourceLocation where = SourceLocation::current()) override;
    bool RemoveFile(std::string_view dosName) override;
    FileIdentity Identify(std::string_view dosName) override;
    // On the memory disk a host path is taken as a name of it; otherwise the native host's.
    std::unique_ptr<BinaryWriter> CreateHostBinary(
        std::string_view hostPath, SourceLocation where = SourceLocation::current()) override;
    FileIdentity IdentifyHostPath(std::string_view hostPath) override;
    std::string CurrentDirectory() override;
    // The memory disk's directories allow what SetDirectoryLook says (all of it by default).
    DirectoryLook LookAtDirectory(std::string_view dosName) override;
    std::unique_ptr<AsideFile> MoveAside(std::string_view dosName,
                                         SourceLocation where = SourceLocation::current()) override;
    std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count) override;
    // Told to the native host, which holds the files when no memory disk is used.
    void RunBegins() override;
    void RunEnds() override;
    ShortName ShortDirectoryName(std::string_view dosDirectory) override;

    std::string CommandTail() override { return commandTail_; }
    std::string Env(std::string_view name) override;
    CommandOutcome RunCommand(std::string_view command,
                              SourceLocation where = SourceLocation::current()) override;
    std::uint32_t FreeMemory() override { return freeMemory_; }

private:
    struct Cell {
        char Character = ' ';
        std::uint8_t Attribute = kPlainAttribute;
    };
    struct Answer {
        std::string Text;
        bool Break = false;
    };

    void PutOnScreen(std::string_view text);  // teletype rules, no transcript
    void NewLine();
    void ScrollUp();
    const Cell& CellAt(int row, int column) const;  // 1-based, checked

    std::vector<Cell> cells_;
    int row_ = 0;     // 0-based
    int column_ = 0;  // 0-based
    int bells_ = 0;
    std::string output_;
    std::string errors_;
    std::vector<StatusWrite> statusWrites_;
    std::vector<std::string> commands_;
    std::deque<Answer> answers_;
    std::deque<int> keys_;
    bool breakFlag_ = false;
    int breakAtCheck_ = 0;
    int breakChecks_ = 0;
    int readLines_ = 0;
    int discards_ = 0;
    int keyWaits_ = 0;
    bool outputIsTerminal_ = true;
    bool inputIsTerminal_ = true;
    bool statusVisible_ = true;
    std::string commandTail_;
    std::map<std::string, std::string, std::less<>> env_;
    std::map<std::string, ShortName, std::less<>> shortNames_;
    std::uint32_t freeMemory_ = 16u * 1024u * 1024u;
    std::function<void(std::string_view)> commandHook_;
    CommandOutcome commandOutcome_{true, false, 0, "LINK"};
    bool memoryDisk_ = true;
    FakeDisk disk_;
    DirectoryLook directoryLook_{true, false, true, false};
    int terminationSignal_ = 0;
};

// Makes a fake the active Host() for one scope and puts the previous host back after it.
class FakeHostScope {
public:
    explicit FakeHostScope(FakePlatform& fake);
    ~FakeHostScope();
    FakeHostScope(const FakeHostScope&) = delete;
    FakeHostScope& operator=(const FakeHostScope&) = delete;

private:
    Platform* previous_;
};

}  // namespace tess
