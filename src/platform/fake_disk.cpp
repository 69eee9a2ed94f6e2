/*
 * Keeps files and directories as entries in a map, under keys that Key makes from DOS names.
 * Opens, creates, writes, closes and calls of Delete are counted per key and kind, so that a
 * planned failure strikes the chosen one before it changes an entry. A Writer gathers bytes and
 * gives them to Commit on Close; dropped without Close, it leaves the disk as it was. A file moved
 * aside waits in a second map until its Aside handle puts it back or drops it. Commits, removals,
 * locks and moves aside go into one log in order. Writers and Aside handles hold a reference to
 * the disk, so it must outlive them.
 */
#include "platform/fake_disk.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_lines.h"
#include "platform/dos_names.h"
#include "platform/dos_text.h"

namespace tess {

namespace {

// Supplies raw bytes only; the base class finds the line ends and the end of the text.
class MemoryReader final : public DosLineReader {
public:
    explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}

private:
    std::size_t Refill(char* buffer, std::size_t capacity) override {
        // at_ never passes the size, so the subtraction cannot wrap. Ten bytes read with a
        // capacity of 4 come as 4, 4, 2 and then 0, which tells the base class that the end is
        // reached.
        const std::size_t n = std::min(capacity, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

    std::string bytes_;
    std::size_t at_ = 0;
};

// Granted at once whatever the argument, so a test on the memory disk never waits for a lock.
class MemoryLock final : public RunLock {
public:
    bool Acquire(int) override { return true; }
};

}  // namespace

// Bytes gathered in memory; they reach the disk only when closed, as an output written aside
// reaches its name only then.
class FakeDisk::Writer {
public:
    Writer(FakeDisk& disk, std::string name, bool transient, SourceLocation where)
        : disk_(disk), name_(std::move(name)), transient_(transient), where_(where) {}

    void Put(std::string_view bytes) {
        // Also refuses writes after a failed write or close, since Explained marks the writer
        // closed.
        if (closed_) throw HostFailure("Bad file name or number", where_);
        // Counted before the bytes are added, so a write that fails adds nothing.
        Explained([&] { disk_.Count(Key(name_), Call::Write, where_); });
        bytes_.append(bytes);
    }

    void Close() {
        if (closed_) return;
        // Set before the step that can fail: after a failed close, a second Close returns quietly
        // and Commit is never reached.
        closed_ = true;
        Explained([&] { disk_.Count(Key(name_), Call::Close, where_); });
        disk_.Commit(name_, std::move(bytes_), transient_);
    }

private:
    // Runs a step and, if it fails, ends the writer, so a half-written output cannot be committed
    // later. The failure is caught by reference and thrown on with a bare throw, so a Detail
    // filled in here travels with it; one already present is kept.
    template <typename Action>
    void Explained(Action action) {
        try {
            action();
        } catch (HostFailure& failure) {
            closed_ = true;
            if (failure.Detail.empty()) failure.Detail = "cannot write " + name_;
            throw;
        }
    }

    FakeDisk& disk_;
    std::string name_;
    bool transient_;
    SourceLocation where_;
    std::string bytes_;
    bool closed_ = false;
};

namespace {

class MemoryTextWriter final : public TextWriter {
public:
    explicit MemoryTextWriter(std::unique_ptr<FakeDisk::Writer> output)
        : output_(std::move(output)) {}
    void Write(std::string_view text) override { output_->Put(text); }
    // Makes two Puts and so counts as two writes: the third write to a file filled by WriteLine is
    // the text of its second line.
    void WriteLine(std::string_view text) override {
        output_->Put(text);
        output_->Put("\r\n");
    }
    void Close() override { output_->Close(); }

private:
    std::unique_ptr<FakeDisk::Writer> output_;
};

// Adds no line ends: each Write is one Put and counts as one write.
class MemoryBinaryWriter final : public BinaryWriter {
public:
    explicit MemoryBinaryWriter(std::unique_ptr<FakeDisk::Writer> output)
        : output_(std::move(output)) {}
    void Write(std::string_view bytes) override { output_->Put(bytes); }
    void Close() override { output_->Close(); }

private:
    std::unique_ptr<FakeDisk::Writer> output_;
};

}  // namespace

// Makes one key for the spellings of a name: "src/main.obj" gives "SRC\MAIN.OBJ". It works on the
// text alone, so "A\..\B" and "B" stay two different keys. The test on the last two characters
// leaves "." and ".." whole.
std::string FakeDisk::Key(std::string_view dosName) {
    std::string key(dosName);
    for (char& c : key) c = c == '/' ? '\\' : FoldCase(c);
    // DOS reads "FILE." as FILE.
    if (key.size() > 1 && key.back() == '.' && key[key.size() - 2] != '.') key.pop_back();
    return key;
}

std::string FakeDisk::DirectoryOf(const std::string& key) {
    // A backslash is cut off but a drive's colon stays: "C:\SRC\A.OBJ" gives "C:\SRC", "C:A.OBJ"
    // gives "C:", and "A.OBJ" gives the empty key of the current directory.
    const std::size_t cut = key.find_last_of("\\:");
    if (cut == std::string::npos) return "";
    return key[cut] == ':' ? key.substr(0, cut + 1) : key.substr(0, cut);
}

// For a key already known to have no entry: the message depends on whether its directory exists.
const char* FakeDisk::MissingText(const std::string& key) const {
    return DirectoryExists(DirectoryOf(key)) ? "File not found" : "Path not found";
}

bool FakeDisk::DirectoryExists(const std::string& key) const {
    // The current directory needs no entry. Any other must have been added, a drive such as "C:"
    // included.
    if (key.empty()) return true;
    const auto found = entries_.find(key);
    return found != entries_.end() && found->second.Directory;
}

void FakeDisk::AddDirectory(std::string_view dosName) {
    const std::string key = Key(dosName);
    // Adds this one entry and no parents. The new inode and clock value make an entry added again
    // under the same name a different one to Identify.
    entries_[key] = {std::string(dosName), "", true, nextInode_++, ++clock_};
}

// Does not ask for the directory. Without it OpenText still finds the file, but FindFirst does
// not, and Create refuses the name.
void FakeDisk::AddFile(std::string_view dosName, std::string bytes) {
    const std::string key = Key(dosName);
    entries_[key] = {std::string(dosName), std::move(bytes), false, nextInode_++, ++clock_};
}

// nth counts from the disk's first call of that kind on the name, so calls made before the failure
// was planned count too. One name may have several planned failures, and it need not exist yet.
void FakeDisk::FailAt(std::string_view dosName, Call call, std::string dosMessage, int nth) {
    failures_[Key(dosName)].push_back({call, nth, std::move(dosMessage)});
}

bool FakeDisk::Exists(std::string_view dosName) const {
    const auto found = entries_.find(Key(dosName));
    return found != entries_.end() && !found->second.Directory;
}

std::string FakeDisk::Bytes(std::string_view dosName) const {
    const auto found = entries_.find(Key(dosName));
    // A missing file, a directory and an empty file all give an empty string; Exists tells the
    // files apart.
    return found == entries_.end() || found->second.Directory ? "" : found->second.Bytes;
}

std::vector<std::string> FakeDisk::Files() const {
    std::vector<std::string> names;
    for (const auto& [key, entry] : entries_) {
        if (!entry.Directory) names.push_back(entry.Name);
    }
    return names;
}

void FakeDisk::Count(const std::string& key, Call kind, SourceLocation where) {
    // A new counter starts at 0, so the first call is number 1. With a failure planned for write
    // 2, the first Put passes and the second throws.
    const int n = ++calls_[{key, kind}];
    const auto found = failures_.find(key);
    if (found == failures_.end()) return;
    for (const Failure& failure : found->second) {
        if (failure.Kind == kind && failure.Nth == n) throw HostFailure(failure.Message, where);
    }
}

bool FakeDisk::FindFirst(std::string_view dosName) {
    const std::string key = Key(dosName);
    // The length is that of the name as given, before Key can drop a trailing dot.
    if (key.empty() || dosName.size() > 64) return false;
    const std::string directory = DirectoryOf(key);
    if (!DirectoryExists(directory)) return false;
    // The length to cut from each key to leave the bare name. For "SRC\*.OBJ" it is 3 + 1 for the
    // backslash; for "C:*.OBJ" it is 2, as the colon already belongs to the directory.
    const std::size_t prefix =
        directory.empty() ? 0 : directory.size() + (directory.back() == ':' ? 0 : 1);
    const std::string pattern = key.substr(prefix);
    for (const auto& [other, entry] : entries_) {
        // Comparing whole directories keeps out files that lie deeper, so "*.*" does not find
        // "SRC\A.OBJ".
        if (entry.Directory || DirectoryOf(other) != directory) continue;
        if (DosMatch(pattern, other.substr(prefix))) return true;
    }
    return false;
}

std::unique_ptr<TextReader> FakeDisk::OpenText(std::string_view dosName, SourceLocation where) {
    const std::string key = Key(dosName);
    return WithDetail("cannot open ", dosName, [&]() -> std::unique_ptr<TextReader> {
        // Counted before the lookup, so a planned failure comes ahead of "File not found", and an
        // attempt on a missing file counts as well.
        Count(key, Call::Open, where);
        const auto found = entries_.find(key);
        if (found == entries_.end()) {
            throw HostFailure(MissingText(key), where);
        }
        if (found->second.Directory) {
            throw HostFailure(
                "Path/File access error",
                "cannot open " + std::string(dosName) + ": it is a directory, not a file", where);
        }
        // The reader gets a copy of the bytes and reads on undisturbed if the file is then
        // replaced or deleted.
        return std::make_unique<MemoryReader>(found->second.Bytes);
    });
}

std::string FakeDisk::ReadBytes(std::string_view dosName, std::size_t limit, SourceLocation where) {
    const std::string key = Key(dosName);
    return WithDetail("cannot open ", dosName, [&]() -> std::string {
        // Shares its count with OpenText: a failure planned for the second open may strike either.
        Count(key, Call::Open, where);
        const auto found = entries_.find(key);
        if (found == entries_.end()) throw HostFailure(MissingText(key), where);
        if (found->second.Directory) {
            throw HostFailure(
                "Path/File access error",
                "cannot open " + std::string(dosName) + ": it is a directory, not a file", where);
        }
        // substr stops at the end: a limit of 10 on a 3-byte file gives 3 bytes. A limit of 0
        // gives none, yet the open is still counted and a missing file still throws.
        return found->second.Bytes.substr(0, limit);
    });
}

// Only checks the name and hands out a Writer. No entry is made or changed yet, so an existing
// file keeps its old bytes until Close.
std::unique_ptr<FakeDisk::Writer> FakeDisk::Create(std::string_view dosName, bool transient,
                                                   SourceLocation where) {
    const std::string key = Key(dosName);
    return WithDetail("cannot create ", dosName, [&]() -> std::unique_ptr<Writer> {
        Count(key, Call::Create, where);
        if (!DirectoryExists(DirectoryOf(key))) throw HostFailure("Path not found", where);
        const auto found = entries_.find(key);
        if (found != entries_.end() && found->second.Directory) {
            throw HostFailure("Path/File access error", where);
        }
        // A transient file must take a free name, where other outputs may replace a file.
        if (transient && found != entries_.end())
            throw HostFailure("Path/File access error", where);
        // An existing file keeps its own name when only case differs.
        const std::string name =
            found != entries_.end() ? found->second.Name : std::string(dosName);
        return std::make_unique<Writer>(*this, name, transient, where);
    });
}

void FakeDisk::Commit(const std::string& name, std::string bytes, bool transient) {
    const std::string key = Key(name);
    // Must come before the assignment below, since entries_[key] makes the entry and the name
    // would then always seem taken.
    const bool replaces = entries_.count(key) > 0;
    // A file put in place is a new file, as a rename over the name makes it.
    entries_[key] = {name, std::move(bytes), false, nextInode_++, ++clock_};
    // Uses the name Create settled on: writing "a.obj" over "A.OBJ" logs "replace A.OBJ".
    log_.push_back((replaces && !transient ? "replace " : "create ") + name);
}

std::unique_ptr<TextWriter> FakeDisk::CreateText(std::string_view dosName, SourceLocation where) {
    return std::make_unique<MemoryTextWriter>(Create(dosName, false, where));
}

std::unique_ptr<BinaryWriter> FakeDisk::CreateBinary(std::string_view dosName,
                                                     SourceLocation where) {
    return std::make_unique<MemoryBinaryWriter>(Create(dosName, false, where));
}

std::unique_ptr<TextWriter> FakeDisk::CreateTransientText(std::string_view dosName,
                                                          SourceLocation where) {
    return std::make_unique<MemoryTextWriter>(Create(dosName, true, where));
}

void FakeDisk::Delete(std::string_view dosName, SourceLocation where) {
    const std::string key = Key(dosName);
    WithDetail("cannot delete ", dosName, [&] {
        Count(key, Call::Delete, where);
        const auto found = entries_.find(key);
        if (found == entries_.end()) {
            throw HostFailure(MissingText(key), where);
        }
        if (found->second.Directory) throw HostFailure("Path/File access error", where);
        // Logged before the erase, which destroys the entry that holds the name.
        log_.push_back("delete " + found->second.Name);
        entries_.erase(found);
    });
}

// A missing file counts as success and a directory as failure, with no exception for either. The
// call is not counted, so FailAt cannot make it fail.
bool FakeDisk::RemoveFile(std::string_view dosName) {
    const auto found = entries_.find(Key(dosName));
    if (found == entries_.end()) return true;
    if (found->second.Directory) return false;
    log_.push_back("delete " + found->second.Name);
    entries_.erase(found);
    return true;
}

FileIdentity FakeDisk::Identify(std::string_view dosName) const {
    FileIdentity identity;
    const std::string key = Key(dosName);
    if (key.empty()) return identity;
    // Filled in even when nothing has the name, so two spellings of one output can be matched
    // before it exists.
    identity.HostPath = key;
    const auto found = entries_.find(key);
    if (found == entries_.end()) return identity;
    identity.Exists = true;
    identity.IsRegular = !found->second.Directory;
    identity.Kind = found->second.Directory ? "directory" : "";
    identity.Links = found->second.Directory ? 0 : 1;
    identity.Device = 1;
    identity.Inode = found->second.Inode;
    identity.Size = static_cast<std::int64_t>(found->second.Bytes.size());
    // Counter values, not times of day: the entry added or committed later has the higher one. A
    // file moved aside and put back keeps its value and its inode.
    identity.ModifiedNs = identity.ChangedNs = found->second.Changed;
    return identity;
}

std::unique_ptr<RunLock> FakeDisk::LockDirectories(const std::string* dosNames, int count) {
    std::string locked;
    for (int i = 0; i < count; ++i) {
        const std::string directory = DirectoryOf(Key(dosNames[i]));
        // Takes file names and logs their directories: "SRC\A.OBJ" and "B.OBJ" give "lock SRC .".
        // Repeated directories are listed each time.
        locked += (i == 0 ? "" : " ") + (directory.empty() ? std::string(".") : directory);
    }
    log_.push_back("lock " + locked);
    return std::make_unique<MemoryLock>();
}

// A key that is not empty means the file still waits in asides_. Unless Drop is called, the
// destructor puts it back, also when an exception ends the scope.
class FakeDisk::Aside final : public AsideFile {
public:
    Aside(FakeDisk& disk, std::string key) : disk_(disk), key_(std::move(key)) {}
    ~Aside() override {
        if (key_.empty()) return;
        const auto found = disk_.asides_.find(key_);
        disk_.log_.push_back("back " + found->second.Name);
        // Replaces whatever was written under the name in the meantime.
        disk_.entries_[key_] = std::move(found->second);
        disk_.asides_.erase(found);
    }
    void Drop() override {
        if (key_.empty()) return;
        const auto found = disk_.asides_.find(key_);
        disk_.log_.push_back("drop " + found->second.Name);
        disk_.asides_.erase(found);
        // The empty key tells the destructor there is nothing to put back and makes a second Drop
        // do nothing.
        key_.clear();
    }

private:
    FakeDisk& disk_;
    std::string key_;
};

std::unique_ptr<AsideFile> FakeDisk::MoveAside(std::string_view dosName, SourceLocation) {
    const std::string key = Key(dosName);
    const auto found = entries_.find(key);
    // With nothing under the name there is no handle, so the caller must be ready for a null
    // pointer.
    if (found == entries_.end()) return nullptr;
    // The name is read here because the next line moves the entry's contents away.
    log_.push_back("aside " + found->second.Name);
    asides_[key] = std::move(found->second);
    entries_.erase(found);
    return std::make_unique<Aside>(*this, key);
}

}  // namespace tess
