/*
 * Plays the console, keyboard, environment and command runner in memory, and passes file calls to
 * the memory disk or the native host. A test fills queues and sets flags first; the console calls
 * then use up the queues in order, change the cell grid and add to transcripts and counters the
 * test reads back. Print and PrintError meet in PutOnScreen, which moves the cursor, while
 * WriteAtCursor goes straight to the cells. The cursor is kept 0-based and converted where callers
 * pass or read it 1-based. The file calls that have two disks to choose from look at memoryDisk_
 * each time, so a switch counts from the next call on.
 */
#include "platform/fake.h"

#include <stdexcept>
#include <utility>

namespace tess {

namespace {

// Both ends are included: 1,1 and 25,80 pass, while row 0 or column 81 throws.
void CheckPosition(int row, int column) {
    if (row < 1 || row > FakePlatform::kRows || column < 1 || column > FakePlatform::kColumns) {
        throw std::out_of_range("fake screen position " + std::to_string(row) + "," +
                                std::to_string(column));
    }
}

}  // namespace

// The grid holds 25 * 80 = 2000 cells, blank through Cell's defaults. Code that indexes it relies
// on this size staying the same.
FakePlatform::FakePlatform() : cells_(kRows * kColumns) {}

// --- set-up ----------------------------------------------------------------------------

void FakePlatform::QueueAnswer(std::string answer) {
    answers_.push_back({std::move(answer), false});
}

// The Break waits in the queue with its answer, so a BreakPressed call made before ReadLine
// reaches this answer does not see it.
void FakePlatform::QueueBreakAnswer(std::string typed) {
    answers_.push_back({std::move(typed), true});
}

void FakePlatform::QueueKey(int code) { keys_.push_back(code); }

void FakePlatform::QueueKeys(std::string_view keys) {
    // Without the cast, where char is signed, byte 255 would be queued as -1, which PollKey
    // returns for an empty queue.
    for (const char key : keys) keys_.push_back(static_cast<unsigned char>(key));
}

void FakePlatform::RaiseBreak() { breakFlag_ = true; }

// n is compared with a count that runs from construction, not from this call. After three checks,
// 4 means the next one, and 3 or less has no effect.
void FakePlatform::RaiseBreakAtCheck(int n) { breakAtCheck_ = n; }

void FakePlatform::SetOutputIsTerminal(bool value) { outputIsTerminal_ = value; }

void FakePlatform::SetInputIsTerminal(bool value) { inputIsTerminal_ = value; }

void FakePlatform::SetStatusVisible(bool value) { statusVisible_ = value; }

void FakePlatform::SetCommandTail(std::string tail) { commandTail_ = std::move(tail); }

void FakePlatform::SetEnv(std::string name, std::string value) {
    env_[std::move(name)] = std::move(value);
}

void FakePlatform::UnsetEnv(const std::string& name) { env_.erase(name); }

void FakePlatform::SetFreeMemory(std::uint32_t bytes) { freeMemory_ = bytes; }

void FakePlatform::SetCommandHook(std::function<void(std::string_view)> hook) {
    commandHook_ = std::move(hook);
}

void FakePlatform::SetCursor(int row, int column) {
    // Checked before anything is stored, so a refused position leaves the cursor where it was.
    CheckPosition(row, column);
    row_ = row - 1;
    column_ = column - 1;
}

// --- observers -------------------------------------------------------------------------

const FakePlatform::Cell& FakePlatform::CellAt(int row, int column) const {
    CheckPosition(row, column);
    // Rows lie one after another: row 2, column 5 is cell 1 * 80 + 4 = 84.
    return cells_[(row - 1) * kColumns + (column - 1)];
}

std::string FakePlatform::Row(int row) const {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) text += CellAt(row, column).Character;
    return text;
}

std::string FakePlatform::RowTrimmed(int row) const {
    std::string text = Row(row);
    // In a blank row nothing is found and npos + 1 wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> FakePlatform::Screen() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= kRows; ++row) rows.push_back(Row(row));
    return rows;
}

std::uint8_t FakePlatform::Attribute(int row, int column) const {
    return CellAt(row, column).Attribute;
}

// --- console ---------------------------------------------------------------------------

void FakePlatform::ScrollUp() {
    // Removing the first 80 cells moves the other rows up by one; the resize then adds a default
    // row at the bottom. The cursor is left to NewLine.
    cells_.erase(cells_.begin(), cells_.begin() + kColumns);
    cells_.resize(kRows * kColumns);
}

void FakePlatform::NewLine() {
    column_ = 0;
    // From the last row, 24, the step gives 25: the screen scrolls and the row goes back to 24.
    // This keeps row_ inside the grid for the next byte.
    if (++row_ == kRows) {
        ScrollUp();
        row_ = kRows - 1;
    }
}

void FakePlatform::PutOnScreen(std::string_view text) {
    for (const char byte : text) {
        if (byte == '\a') {
            ++bells_;
        } else if (byte == '\n') {
            NewLine();
        } else {
            cells_[row_ * kColumns + column_].Character = byte;
            // Wrapping at once keeps column_ below 80 for the next write. Eighty characters from
            // column 1 of row 5 and then "\n" therefore end on row 7, with row 6 blank.
            if (++column_ == kColumns) NewLine();
        }
    }
}

void FakePlatform::Print(std::string_view text) {
    // The raw text is kept, control bytes included. PrintLineEnd and Bell come through here too,
    // so the transcript holds them in their true order.
    output_ += text;
    PutOnScreen(text);
}

void FakePlatform::PrintLineEnd() { Print("\n"); }

void FakePlatform::Bell() { Print("\a"); }

void FakePlatform::PrintError(std::string_view text) {
    errors_ += text;
    PutOnScreen(text);
}

std::string FakePlatform::ReadLine() {
    ++readLines_;
    if (answers_.empty()) {  // end of input counts as Enter
        PrintLineEnd();
        return "";
    }
    // Taken out before pop_front, which destroys the queue's front element.
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    Print(answer.Text);
    // Cut short or not, the answer's row is left for the next line, as a terminal does.
    PrintLineEnd();
    // The typed text is still returned; the caller learns of the Break only by asking BreakPressed
    // or InterruptPending.
    if (answer.Break) breakFlag_ = true;
    return answer.Text;
}

int FakePlatform::PollKey() {
    if (keys_.empty()) return -1;
    const int code = keys_.front();
    keys_.pop_front();
    return code;
}

void FakePlatform::DiscardKeys() {
    ++discards_;
    keys_.clear();
}

// Does not block: with no key queued it returns at once, and the call is still counted. It uses up
// one key, where DiscardKeys drops them all.
void FakePlatform::WaitKey() {
    ++keyWaits_;
    if (!keys_.empty()) keys_.pop_front();
}

// Moves within the current row. A bad column throws HostFailure here, not the out_of_range that
// SetCursor gives a test.
void FakePlatform::CursorToColumn(int column) {
    // LOCATE refuses a column off the screen the same way.
    if (column < 1 || column > kColumns) throw HostFailure("Illegal function call");
    column_ = column - 1;
}

void FakePlatform::WriteAtCursor(std::string_view text, int colour) {
    // Recorded before the visibility check, so a test sees the call even when no cell changes.
    statusWrites_.push_back({std::string(text), colour, row_ + 1, column_ + 1});
    if (!statusVisible_) return;
    // Just the low byte decides: 0x1FF keeps the attributes, 0x11F sets 0x1F.
    const bool keep = (colour & 0xFF) == 0xFF;
    // One flat index carries the text over a row's end by itself. From row 24, column 79 it starts
    // at 23 * 80 + 78 = 1918, and the third byte lands in 1920, the first cell of row 25.
    std::size_t cell = static_cast<std::size_t>(row_ * kColumns + column_);
    for (const char byte : text) {
        if (cell >= cells_.size()) break;  // past the last cell of the screen
        cells_[cell].Character = byte;
        if (!keep) cells_[cell].Attribute = static_cast<std::uint8_t>(colour & 0xFF);
        ++cell;
    }
}

bool FakePlatform::BreakPressed() {
    ++breakChecks_;
    if (breakChecks_ == breakAtCheck_) breakFlag_ = true;
    // Reading clears the flag, so one Break is reported once. InterruptPending looks without
    // clearing it.
    return std::exchange(breakFlag_, false);
}

// --- files: the real host's, or the fake's own disk ---------------------------------------

FakeDisk& FakePlatform::UseMemoryDisk() {
    // Only the flag changes, so files put on the memory disk earlier are still there after a spell
    // on the real one.
    memoryDisk_ = true;
    return disk_;
}

void FakePlatform::UseRealDisk() { memoryDisk_ = false; }

bool FakePlatform::FindFirst(std::string_view dosName) {
    return memoryDisk_ ? disk_.FindFirst(dosName) : NativeHost().FindFirst(dosName);
}

std::unique_ptr<TextReader> FakePlatform::OpenText(std::string_view dosName, SourceLocation where) {
    return memoryDisk_ ? disk_.OpenText(dosName, where) : NativeHost().OpenText(dosName, where);
}

std::string FakePlatform::ReadBytes(std::string_view dosName, std::size_t limit,
                                    SourceLocation where) {
    return memoryDisk_ ? disk_.ReadBytes(dosName, limit, where)
                       : NativeHost().ReadBytes(dosName, limit, where);
}

std::unique_ptr<TextWriter> FakePlatform::CreateText(std::string_view dosName,
                                                     SourceLocation where) {
    return memoryDisk_ ? disk_.CreateText(dosName, where) : NativeHost().CreateText(dosName, where);
}

std::unique_ptr<BinaryWriter> FakePlatform::CreateBinary(std::string_view dosName,
                                                         SourceLocation where) {
    return memoryDisk_ ? disk_.CreateBinary(dosName, where)
                       : NativeHost().CreateBinary(dosName, where);
}

std::unique_ptr<TextWriter> FakePlatform::CreateTransientText(std::string_view dosName,
                                                              SourceLocation where) {
    return memoryDisk_ ? disk_.CreateTransientText(dosName, where)
                       : NativeHost().CreateTransientText(dosName, where);
}

void FakePlatform::Delete(std::string_view dosName, SourceLocation where) {
    if (memoryDisk_) {
        disk_.Delete(dosName, where);
    } else {
        NativeHost().Delete(dosName, where);
    }
}

bool FakePlatform::RemoveFile(std::string_view dosName) {
    return memoryDisk_ ? disk_.RemoveFile(dosName) : NativeHost().RemoveFile(dosName);
}

std::unique_ptr<BinaryWriter> FakePlatform::CreateHostBinary(std::string_view hostPath,
                                                             SourceLocation where) {
    return memoryDisk_ ? disk_.CreateBinary(hostPath, where)
                       : NativeHost().CreateHostBinary(hostPath, where);
}

FileIdentity FakePlatform::IdentifyHostPath(std::string_view hostPath) {
    return memoryDisk_ ? disk_.Identify(hostPath) : NativeHost().IdentifyHostPath(hostPath);
}

std::string FakePlatform::CurrentDirectory() {
    return memoryDisk_ ? std::string() : NativeHost().CurrentDirectory();
}

FileIdentity FakePlatform::Identify(std::string_view dosName) {
    return memoryDisk_ ? disk_.Identify(dosName) : NativeHost().Identify(dosName);
}

DirectoryLook FakePlatform::LookAtDirectory(std::string_view dosName) {
    // The memory disk gives the same answer for every name, whether or not the directory was
    // added.
    return memoryDisk_ ? directoryLook_ : NativeHost().LookAtDirectory(dosName);
}

std::unique_ptr<AsideFile> FakePlatform::MoveAside(std::string_view dosName, SourceLocation where) {
    return memoryDisk_ ? disk_.MoveAside(dosName, where) : NativeHost().MoveAside(dosName, where);
}

std::unique_ptr<RunLock> FakePlatform::LockDirectories(const std::string* dosNames, int count) {
    return memoryDisk_ ? disk_.LockDirectories(dosNames, count)
                       : NativeHost().LockDirectories(dosNames, count);
}

std::unique_ptr<TextWriter> FakePlatform::CreateClaimedText(
    std::string_view dosName, const std::function<void(const FileIdentity&)>& claim,
    SourceLocation where) {
    // The qualified call runs the base class's version; an unqualified one would come back here
    // without end.
    if (memoryDisk_) return Platform::CreateClaimedText(dosName, claim, where);
    return NativeHost().CreateClaimedText(dosName, claim, where);
}

// Passed on whichever disk is in use, as is RunEnds.
void FakePlatform::RunBegins() { NativeHost().RunBegins(); }

void FakePlatform::RunEnds() { NativeHost().RunEnds(); }

// --- system ----------------------------------------------------------------------------

void FakePlatform::SetShortDirectoryName(std::string directory, ShortName answer) {
    shortNames_[std::move(directory)] = std::move(answer);
}

ShortName FakePlatform::ShortDirectoryName(std::string_view dosDirectory) {
    // The name must match exactly, case and separators included; no folding is done here.
    const auto found = shortNames_.find(dosDirectory);
    return found == shortNames_.end() ? ShortName{std::string(dosDirectory), ""} : found->second;
}

std::string FakePlatform::Env(std::string_view name) {
    const auto found = env_.find(name);
    // An unset variable and one set to an empty value look the same to the caller.
    return found == env_.end() ? std::string() : found->second;
}

CommandOutcome FakePlatform::RunCommand(std::string_view command, SourceLocation) {
    commands_.emplace_back(command);
    // Runs before the outcome is read, so a hook that calls SetCommandOutcome changes the result
    // of this very command.
    if (commandHook_) commandHook_(command);
    return commandOutcome_;
}

void FakePlatform::SetCommandOutcome(CommandOutcome outcome) {
    commandOutcome_ = std::move(outcome);
}

// While the number is not 0, InterruptPending stays true, and BreakPressed does not clear it;
// setting 0 withdraws it.
void FakePlatform::SetTerminationSignal(int signalNumber) { terminationSignal_ = signalNumber; }

// --- scope -----------------------------------------------------------------------------

FakeHostScope::FakeHostScope(FakePlatform& fake) : previous_(&Host()) { SetHost(&fake); }

// Scopes must end in the reverse order of their start: with B opened inside A, B's end brings back
// A's fake, and A's end the host before it.
FakeHostScope::~FakeHostScope() { SetHost(previous_); }

}  // namespace tess
