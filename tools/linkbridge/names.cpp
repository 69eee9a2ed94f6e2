#include "names.h"

#include "omf_scan.h"

#include "platform/dos_names.h"
#include "platform/dos_text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace linkbridge {

namespace {

// Takes an unsigned char so that bytes above 127 fail every range test instead of turning
// negative. The dot is not in the set, which is how IsDosName refuses a second one.
bool IsDosNameChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Paths as the host compares them: Windows folds case in names, POSIX does not.
std::string HostCase(std::string path) {
    if (fs::path::preferred_separator == '\\') tess::FoldCaseInPlace(path);
    return path;
}

// Compares path text and does not ask the file system, so both sides should be canonical: a
// symlink or ".." left in one of them makes the same directory look like two.
bool SameDir(const fs::path& a, const fs::path& b) {
    return a == b ||
           (fs::path::preferred_separator == '\\' && HostCase(a.string()) == HostCase(b.string()));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool HasDriveLetter(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The empty leaf stands for a name that ends in a separator: "LIB\" splits into "LIB" and "".
bool IsDirectoryLeaf(std::string_view leaf) { return leaf.empty() || leaf == "." || leaf == ".."; }

// What is wrong with a file name as it is written, where DOSBox would open
// another host file than the one the name spells: empty when nothing is.
std::string WrittenLeafProblem(std::string_view leaf) {
    for (size_t i = 0; i + 1 < leaf.size(); ++i)
        if (leaf[i] == '~' && leaf[i + 1] >= '0' && leaf[i + 1] <= '9')
            return "a name with \"~\" and a digit, the form of DOSBox's short names for long "
                   "host names, which follow directory order and reach files nobody can "
                   "predict; give the file's own name";
    if (!leaf.empty() && leaf.back() == '.')
        return "a name that ends in a dot, which DOS drops, so that another file than the one "
               "named may be opened; give the name without the dot";
    if (IsMissingDosDevice(leaf))
        return "\"" + std::string(leaf) +
               "\" is a DOS device name that DOSBox does not have (it "
               "would open a host file of that name); rename the file";
    return {};
}

// Both "\" and "/" separate, as in Tessaron's names (it writes a LIB entry such
// as /opt/qb/lib followed by a backslash and the library's name).
std::vector<std::string> SplitElements(std::string_view path) {
    // The result holds at least one element, even for empty text, so Locate can use back() and
    // size() - 1 without a check. Leading and doubled separators give empty elements, as
    // "\LIB\X.LIB" gives "", "LIB", "X.LIB"; Walk skips them.
    std::vector<std::string> elements;
    std::string current;
    for (char c : path) {
        if (IsSeparator(c)) {
            elements.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    elements.push_back(current);
    return elements;
}

// A matching prefix is not enough: "/tmp/ab" starts with "/tmp/a" but is a sibling, so the
// character after the prefix must be a separator. ROOT is expected without a separator at its end.
bool IsInside(const fs::path& dir, const fs::path& root) {
    const std::string d = HostCase(dir.string()), r = HostCase(root.string());
    return d == r || (d.size() > r.size() && d.compare(0, r.size(), r) == 0 &&
                      (d[r.size()] == '/' || d[r.size()] == fs::path::preferred_separator));
}

std::string DriveMessage(std::string_view what, const std::string& problem) {
    return std::string(what) + ": " + problem +
           ", which the bridge does not mount as a DOS drive; keep LINK's files in a directory "
           "of their own";
}

}  // namespace

// The split is at the first dot, so "A.B.C" has the extension "B.C", which is short enough but
// fails on its dot. "README." passes with an empty extension, while ".LIB" fails for its empty
// base.
bool IsDosName(std::string_view name) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    for (char c : base)
        if (!IsDosNameChar(static_cast<unsigned char>(c))) return false;
    for (char c : ext)
        if (!IsDosNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IsDosDevice(std::string_view name) {
    std::string base = ToUpper(name.substr(0, name.find('.')));
    static const char* const devices[] = {"NUL", "CON", "PRN", "AUX", "COM1", "COM2", "LPT1"};
    return std::find(std::begin(devices), std::end(devices), base) != std::end(devices);
}

bool IsMissingDosDevice(std::string_view name) {
    std::string base = ToUpper(name.substr(0, name.find('.')));
    static const char* const devices[] = {"LPT2", "LPT3", "COM3", "COM4", "CLOCK$"};
    return std::find(std::begin(devices), std::end(devices), base) != std::end(devices);
}

// DOS case: the tool's own rule, so that the bridge and Tessaron match the same entry.
std::string ToUpper(std::string_view text) {
    std::string out(text);
    tess::FoldCaseInPlace(out);
    return out;
}

namespace {

// The length of the whole UTF-8 character at TEXT[AT], or 0 where none starts
// there (a stray continuation byte, a cut or overlong sequence, a surrogate).
size_t Utf8Length(std::string_view text, size_t at) {
    auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string Printable(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    auto shown = [](unsigned char c) { return std::string{'<', hex[c >> 4], hex[c & 15], '>'}; };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 32 || c == 127)
                out += shown(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t length = Utf8Length(text, i);
        // U+0080..U+009F (C2 80..C2 9F): a UTF-8 terminal takes these as the 8-bit controls.
        if (length == 0 || (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)) {
            size_t end = i + std::max<size_t>(length, 1);
            for (; i < end; ++i) out += shown(static_cast<unsigned char>(text[i]));
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// Returns an empty string when DIR may be mounted; otherwise the text is the middle of the
// sentence that DriveMessage completes. DIR should be canonical, since the rules compare text. An
// empty SCRATCH_ROOT turns the last rule off.
std::string MountProblem(const fs::path& dir, const std::vector<fs::path>& home_dirs,
                         const fs::path& scratch_root) {
    if (dir == dir.root_path()) return dir.string() + " is the host's root directory";
    for (const fs::path& home : home_dirs)
        if (SameDir(home, dir)) return dir.string() + " is a home directory";
    if (!scratch_root.empty() && IsInside(dir, scratch_root))
        return dir.string() + " is in the bridge's scratch directory";
    return {};
}

ArgRewriter::ArgRewriter(const Places& places, Deadline deadline)
    : cwd_(fs::canonical(places.Cwd)),
      mapped_(places.Mapped),
      scratchRoot_(places.ScratchRoot),
      homeDirs_(places.HomeDirs),
      hostDrives_(places.HostDrives),
      deadline_(std::move(deadline)) {
    auto take = [this](const fs::path& dir, std::string_view what, bool check) {
        fs::path canonical = fs::canonical(dir);
        if (check) {
            std::string problem = MountProblem(canonical, homeDirs_, scratchRoot_);
            if (!problem.empty()) throw BridgeError(DriveMessage(what, problem));
        }
        char letter = NextFreeLetter();
        if (letter == 0)
            throw BridgeError(
                "no DOS drive letter left for the current directory, LINK.EXE "
                "and the bridge; map fewer TESSARON_DRIVE_ letters");
        letters_[letter] = canonical;
        return letter;
    };
    cwdLetter_ = take(cwd_, "the current directory", true);
    linkLetter_ = take(places.LinkDir, "LINK.EXE's directory", true);
    scratchLetter_ = take(places.ScratchDir, "", false);
}

// Mapped letters stay reserved whether or not a name uses them, so the other
// letters do not depend on which names a command happens to hold.
char ArgRewriter::NextFreeLetter() const {
    // Z is left out because DOSBox keeps it for itself. A result of 0 means that no letter is
    // left, and each caller must test for it before using the letter as a key.
    for (char c = 'C'; c <= 'Y'; ++c)
        if (!letters_.count(c) && !mapped_.count(c)) return c;
    return 0;
}

void ArgRewriter::CheckTime() {
    if (deadline_.Passed())
        throw BridgeError("the bridge did not finish mapping LINK's file names within " +
                          deadline_.SecondsText +
                          " seconds, so DOSBox was not started (TESSARON_LINK_TIMEOUT sets the "
                          "limit)");
}

char ArgRewriter::DriveFor(const fs::path& dir, std::string_view name) {
    // Checked first: the scratch drive is mounted, yet no name may reach it.
    std::string problem = MountProblem(dir, homeDirs_, scratchRoot_);
    if (!problem.empty()) throw BridgeError(DriveMessage(name, problem));
    for (const auto& [letter, mounted] : letters_)
        if (SameDir(mounted, dir)) return letter;
    std::error_code ec;
    for (const auto& [letter, mapped] : mapped_) {
        // Z: is DOSBox's own drive; a name on it gets a drive of its own.
        if (letter != 'Z' && !letters_.count(letter) && SameDir(fs::canonical(mapped, ec), dir) &&
            !ec) {
            letters_[letter] = dir;
            return letter;
        }
    }
    char letter = NextFreeLetter();
    if (letter == 0)
        throw BridgeError(
            "too many directories outside the current directory: DOS has no "
            "drive letter left for " +
            dir.string());
    letters_[letter] = dir;
    return letter;
}

// A mapped letter is listed only once DriveFor has picked it for some name. Calling this before
// the rewriting is finished would miss drives that later names need.
std::vector<Drive> ArgRewriter::Drives() const {
    std::vector<Drive> drives;
    for (const auto& [letter, dir] : letters_) drives.push_back({letter, dir});
    return drives;
}

std::optional<fs::path> ArgRewriter::FindEntry(const fs::path& dir, std::string_view element) {
    if (element.empty()) return std::nullopt;
    std::error_code ec;
    fs::path exact = dir / std::string(element);
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    auto cached = folded_.find(dir);
    if (cached == folded_.end()) {
        std::map<std::string, std::vector<std::string>> names;
        size_t seen = 0;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (++seen % 1024 == 0) CheckTime();
            std::string name = it->path().filename().string();
            names[ToUpper(name)].push_back(name);
        }
        for (auto& [folded, spellings] : names) std::sort(spellings.begin(), spellings.end());
        cached = folded_.emplace(dir, std::move(names)).first;
    }
    auto found = cached->second.find(ToUpper(element));
    if (found == cached->second.end()) return std::nullopt;
    // Entries that differ only in case: the bridge would pick one and DOS
    // another, so a name that matches none of them as written is refused.
    if (found->second.size() > 1) {
        std::string spellings;
        for (const std::string& name : found->second)
            spellings += (spellings.empty() ? "" : ", ") + name;
        throw BridgeError("\"" + std::string(element) + "\" matches several entries in " +
                          dir.string() + " that differ only in case (" + spellings +
                          ") and none as written; give the name as the one meant is written");
    }
    return dir / found->second.front();
}

// Follows ELEMENTS[0..count) from BASE, matching case-insensitively. On a DOS
// drive ".." is taken by the text and stops at the drive's root, as DOS takes
// it; from the current directory or the host's root it goes where the kernel
// would go, as Tessaron's own names do.
std::optional<fs::path> ArgRewriter::Walk(fs::path base, const std::vector<std::string>& elements,
                                          size_t count, bool dos_drive) {
    // For a DOS drive the ".." steps are settled here, before the disk is read: "A\..\..\LIB"
    // pushes A, pops it, ignores the second ".." at the root and leaves LIB. A need not exist for
    // that.
    std::vector<std::string> steps;
    for (size_t i = 0; i < count; ++i) {
        const std::string& element = elements[i];
        if (element.empty() || element == ".") continue;
        if (dos_drive && element == "..") {
            if (!steps.empty()) steps.pop_back();
            continue;
        }
        steps.push_back(element);
    }
    std::error_code ec;
    for (const std::string& step : steps) {
        // Dropping the last path component is right only for a canonical BASE. It is one here: the
        // current directory and the host's root start out so, each step below makes it so again,
        // and a DOS drive, whose root may not be canonical, has no ".." left in its steps.
        if (step == "..") {
            base = base.parent_path();
            continue;
        }
        std::optional<fs::path> entry = FindEntry(base, step);
        if (!entry || !fs::is_directory(*entry, ec)) return std::nullopt;
        // Resolve symlinks now, so ".." after them goes where the kernel would go.
        base = fs::canonical(*entry, ec);
        if (ec) return std::nullopt;
    }
    // Needed even after the loop: with no steps, BASE may be a mapped directory that is itself a
    // symlink or does not exist.
    fs::path dir = fs::canonical(base, ec);
    if (ec) return std::nullopt;
    return dir;
}

// Splits NAME into an existing directory and a leaf. The leaf keeps its typed case and need not
// exist, since LINK also names files it will create. NAME must not be empty because its first
// character is read; RewritePiece and RewriteResponse see to that.
ArgRewriter::Located ArgRewriter::Locate(std::string_view name) {
    fs::path base;
    std::string_view rest = name;
    bool has_dir_part = true;
    bool dos_drive = false;
    if (HasDriveLetter(name)) {
        char letter = ToUpper(name.substr(0, 1))[0];
        std::optional<fs::path> root = DriveRoot(letter);
        if (!root)
            throw BridgeError(std::string(name) + ": drive " + letter +
                              ": is not mapped; set TESSARON_DRIVE_" + letter +
                              " to its host directory");
        base = *root;
        rest = name.substr(2);  // "D:X.LIB" counts from the drive's root, as nothing else is known
        dos_drive = true;
    } else if (IsSeparator(name[0])) {
        base = cwd_.root_path();
    } else {
        base = cwd_;
        has_dir_part = rest.find_first_of("\\/") != std::string_view::npos;
    }
    std::vector<std::string> elements = SplitElements(rest);
    std::optional<fs::path> dir = Walk(base, elements, elements.size() - 1, dos_drive);
    if (!dir) throw BridgeError(std::string(name) + ": directory not found");
    if (IsDirectoryLeaf(elements.back()))
        throw BridgeError(std::string(name) + ": a directory where LINK wants a file name");
    return {*dir, elements.back(), has_dir_part};
}

// A drive setting first; else, where the host has drive letters, its own drive.
std::optional<fs::path> ArgRewriter::DriveRoot(char letter) const {
    if (auto it = mapped_.find(letter); it != mapped_.end()) return it->second;
    if (hostDrives_) return fs::path(std::string{letter, ':', '\\'});
    return std::nullopt;
}

// Differs from Locate in that the last element is a directory too, and that a failure gives
// nullopt instead of an error. RewritePiece can thus use it as a probe, and DosLibList can pass
// over an entry. NAME must not be empty here either.
std::optional<fs::path> ArgRewriter::LocateDir(std::string_view name) {
    fs::path base;
    std::string_view rest = name;
    bool dos_drive = false;
    if (HasDriveLetter(name)) {
        std::optional<fs::path> root = DriveRoot(ToUpper(name.substr(0, 1))[0]);
        if (!root) return std::nullopt;
        base = *root;
        rest = name.substr(2);
        dos_drive = true;
    } else if (IsSeparator(name[0])) {
        base = cwd_.root_path();
    } else {
        base = cwd_;
    }
    std::vector<std::string> elements = SplitElements(rest);
    return Walk(base, elements, elements.size(), dos_drive);
}

// Tells a host path from a LINK option, as both can begin with "/". "/tmp/new.exe" counts as a
// path because /tmp exists; "/noe" does not, unless the root really holds an entry of that name.
bool ArgRewriter::IsHostPath(std::string_view piece) const {
    std::error_code ec;
    std::string host(piece);
    std::replace(host.begin(), host.end(), '\\', '/');
    fs::path path{host};
    if (fs::exists(path, ec)) return true;
    // An output file does not exist yet; its directory does. "/" itself does
    // not count, or every option such as /noe would be a file in the root.
    fs::path parent = path.parent_path();
    return parent != "/" && !parent.empty() && fs::is_directory(parent, ec);
}

std::string ArgRewriter::RewriteName(std::string_view name) {
    const bool bare = name.find_first_of("\\/") == std::string_view::npos && !HasDriveLetter(name);
    if (bare && IsDosDevice(name)) return std::string(name);
    Located found = Locate(name);
    if (std::string problem = WrittenLeafProblem(found.Leaf); !problem.empty())
        throw BridgeError(std::string(name) + ": " + problem);
    fs::path dir = found.Dir;
    std::string leaf = found.Leaf;
    bool followed = false, exists = false;
    std::error_code ec;
    if (std::optional<fs::path> entry = FindEntry(dir, leaf)) {
        if (fs::is_symlink(fs::symlink_status(*entry, ec))) {
            // Followed here, so that the same rules hold for the file it
            // reaches. A link to nothing is refused: writing the file it names
            // would create it wherever it points.
            fs::path target = fs::canonical(*entry, ec);
            if (ec)
                throw BridgeError(std::string(name) +
                                  ": a symbolic link to nothing; give LINK the file itself");
            dir = target.parent_path();
            leaf = target.filename().string();
            followed = true;
        } else {
            leaf = entry->filename().string();
        }
        fs::file_status status = fs::status(dir / leaf, ec);
        if (fs::is_directory(status))
            throw BridgeError(std::string(name) + ": a directory where LINK wants a file name");
        if (!fs::is_regular_file(status))
            throw BridgeError(std::string(name) + ": not a regular file");
        exists = true;
    }
    if (!IsDosName(leaf))
        throw BridgeError((leaf == name ? "" : std::string(name) + ": ") + "\"" + leaf +
                          "\" is not a DOS 8.3 file name (up to 8 characters, a dot, up to 3 "
                          "more); rename the file, DOSBox would show it under a ~1 alias");
    if (IsDosDevice(leaf) || IsMissingDosDevice(leaf))
        throw BridgeError(std::string(name) + ": DOS would take \"" + leaf +
                          "\" for one of its devices; rename the file");
    const bool in_cwd = SameDir(dir, cwd_) && !followed;
    const char letter = in_cwd ? cwdLetter_ : DriveFor(dir, name);
    const std::string dos_leaf = ToUpper(leaf);
    if (exists) Stage(letter, dir / leaf, dos_leaf, true);
    // LINK gives a name without an extension one of its own: .OBJ, .LIB or
    // .DEF for the files it reads, by the field the name is in.
    if (dos_leaf.find('.') == std::string::npos)
        for (const char* ext : {".OBJ", ".LIB", ".DEF"}) StageFound(letter, dir, dos_leaf + ext);
    // A library named without a directory is looked for along LIB too.
    if (bare)
        bareNames_.insert(dos_leaf.find('.') == std::string::npos ? dos_leaf + ".LIB" : dos_leaf);
    const std::string base = dos_leaf.substr(0, dos_leaf.find('.'));
    bases_[letter].insert(base);
    bases_[cwdLetter_].insert(base);
    if (in_cwd) return found.HasDirPart ? found.Leaf : std::string(name);
    return std::string{letter, ':', '\\'} + dos_leaf;
}

void ArgRewriter::Stage(char letter, const fs::path& host, const std::string& dos_leaf,
                        bool named) {
    const auto key = std::make_pair(letter, dos_leaf);
    if (auto it = stagedAt_.find(key); it != stagedAt_.end()) {
        Staged& known = staged_[it->second];
        if (!SameDir(known.Host, host))
            throw BridgeError(known.Host.string() + " and " + host.string() + " would both be " +
                              std::string{letter, ':', '\\'} + dos_leaf +
                              " for DOS, which does not tell case apart; name only one of them");
        known.Named = known.Named || named;
        return;
    }
    stagedAt_[key] = staged_.size();
    staged_.push_back({letter, host, dos_leaf, named});
}

// A file LINK looks for by itself as DOS_LEAF in DIR (drive LETTER), staged
// when it is there; a name DOS cannot hold there is simply not found.
void ArgRewriter::StageFound(char letter, const fs::path& dir, const std::string& dos_leaf) {
    if (!IsDosName(dos_leaf) || IsDosDevice(dos_leaf) || !WrittenLeafProblem(dos_leaf).empty())
        return;
    std::optional<fs::path> entry = FindEntry(dir, dos_leaf);
    if (!entry) return;
    std::error_code ec;
    fs::path target = fs::canonical(*entry, ec);
    if (ec || !fs::is_regular_file(target, ec)) return;
    std::string problem = MountProblem(target.parent_path(), homeDirs_, scratchRoot_);
    if (!problem.empty()) throw BridgeError(DriveMessage(entry->string(), problem));
    Stage(letter, target, dos_leaf, false);
}

void ArgRewriter::StageLibraries() {
    for (const std::string& name : bareNames_) {
        CheckTime();
        for (char letter : libLetters_) StageFound(letter, letters_.at(letter), name);
    }
    // Default libraries: named inside the object modules and libraries staged
    // so far, and inside the libraries they bring, looked for as LINK does:
    // in the current directory, then along LIB.
    std::set<std::string> seen;
    for (size_t i = 0; i < staged_.size(); ++i) {
        CheckTime();
        const fs::path host = staged_[i].Host;
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(host, ec);
        if (ec || size < 4) continue;
        std::ifstream in(host, std::ios::binary);
        std::string bytes(static_cast<size_t>(std::min<std::uintmax_t>(size, kMaxScannedBytes)),
                          '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        for (std::string library : DefaultLibraryNames(bytes)) {
            library = ToUpper(library);
            if (library.find_first_of("\\/:") != std::string::npos) continue;
            if (library.find('.') == std::string::npos) library += ".LIB";
            if (!seen.insert(library).second) continue;
            StageFound(cwdLetter_, cwd_, library);
            for (char letter : libLetters_) StageFound(letter, letters_.at(letter), library);
        }
    }
}

bool ArgRewriter::MayCreate(char letter, std::string_view dos_leaf) const {
    auto bases = bases_.find(letter);
    if (bases == bases_.end()) return false;
    const std::string upper = ToUpper(dos_leaf);
    return bases->second.count(upper.substr(0, upper.find('.'))) > 0;
}

std::string ArgRewriter::RewriteResponse(std::string_view name) {
    if (name.empty()) throw BridgeError("\"@\" without a response file name");
    Located found = Locate(name);
    std::optional<fs::path> entry = FindEntry(found.Dir, found.Leaf);
    std::error_code ec;
    fs::path path = entry ? fs::canonical(*entry, ec) : fs::path();
    if (!entry || ec || !fs::is_regular_file(path, ec))
        throw BridgeError("response file " + std::string(name) + " not found");
    if (reading_.count(path))
        throw BridgeError("response file " + std::string(name) +
                          " is named again inside itself (through \"@\")");
    const std::string prefix{'@', scratchLetter_, ':', '\\'};
    if (auto known = responseNames_.find(path); known != responseNames_.end())
        return prefix + known->second;
    if (responseFiles_.size() >= static_cast<size_t>(kMaxResponseFiles))
        throw BridgeError("more than " + std::to_string(kMaxResponseFiles) +
                          " response files in one command");

    std::uintmax_t size = fs::file_size(path, ec);
    if (ec || responseBytes_ + size > kMaxResponseBytes)
        throw BridgeError("response file " + std::string(name) + " brings the response text over " +
                          std::to_string(kMaxResponseBytes) + " bytes, more than the bridge takes");
    std::ifstream in(path, std::ios::binary);
    std::string text;
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size))
        throw BridgeError("cannot read response file " + std::string(name));
    responseBytes_ += size;

    // The slot is taken first so that a command's first response file is BRIDGE1.RSP.
    const size_t slot = responseFiles_.size();
    const std::string leaf = "BRIDGE" + std::to_string(slot + 1) + ".RSP";
    responseFiles_.push_back({leaf, {}});
    responseNames_[path] = leaf;
    reading_.insert(path);
    std::string rewritten = RewriteText(text);
    reading_.erase(path);
    responseFiles_[slot].Text = std::move(rewritten);
    return prefix + leaf;
}

// Decides what a piece is from its first character and its slashes. An empty piece stays empty, so
// the fields LINK counts by commas, as in "A.OBJ,,NUL", keep their places.
std::string ArgRewriter::RewritePiece(std::string_view piece) {
    if (piece.empty()) return {};
    if (piece[0] == '@') return RewriteResponse(piece.substr(1));
    if (piece[0] == '/') return IsHostPath(piece) ? RewriteName(piece) : std::string(piece);
    size_t slash = piece.find('/');
    if (slash == std::string_view::npos) return RewriteName(piece);
    // "../lib/X.LIB" is a path; "X.OBJ/noe" is a name with an option glued on.
    if (LocateDir(piece.substr(0, piece.rfind('/')))) return RewriteName(piece);
    // The cut is at the first slash, while the test above used the last: for "X.OBJ/noe/m" there
    // is no directory "X.OBJ/noe", so X.OBJ is rewritten and "/noe/m" is passed on whole.
    return RewriteName(piece.substr(0, slash)) + std::string(piece.substr(slash));
}

std::string ArgRewriter::RewriteWord(std::string_view word) {
    CheckTime();
    std::string out;
    size_t start = 0;
    // Runs one step past the end so that the last piece is handled like the others. "A.OBJ+B.OBJ;"
    // gives the pieces A.OBJ, B.OBJ and an empty one, with "+" and ";" copied back between them.
    for (size_t i = 0; i <= word.size(); ++i) {
        if (i == word.size() || word[i] == ',' || word[i] == ';' || word[i] == '+') {
            out += RewritePiece(word.substr(start, i - start));
            if (i < word.size()) out += word[i];
            start = i + 1;
        }
    }
    return out;
}

// Copies blanks one by one rather than joining words with a space, because line ends carry meaning
// in a response file.
std::string ArgRewriter::RewriteText(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (IsBlank(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        out += RewriteWord(text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string ArgRewriter::DosLibList(std::string_view lib) {
    // "/opt/qb/lib:/srv/lib" is how a Unix user writes a list; a DOS-form
    // value ("C:\LIB;D:\LIB") has ":" after its drive letters instead. The
    // tool's own rule decides, so that both read LIB alike.
    const std::string list = tess::DirectoryListSetting(std::string(lib));
    lib = list;
    const char separator = ';';
    std::string out;
    size_t start = 0;
    while (start <= lib.size()) {
        size_t end = lib.find(separator, start);
        if (end == std::string_view::npos) end = lib.size();
        std::string_view entry = lib.substr(start, end - start);
        while (!entry.empty() && IsBlank(entry.front())) entry.remove_prefix(1);
        while (!entry.empty() && IsBlank(entry.back())) entry.remove_suffix(1);
        if (!entry.empty()) {
            CheckTime();
            if (std::optional<fs::path> dir = LocateDir(entry)) {
                if (!out.empty()) out += ';';
                const char letter = DriveFor(*dir, "LIB entry " + std::string(entry));
                if (std::find(libLetters_.begin(), libLetters_.end(), letter) == libLetters_.end())
                    libLetters_.push_back(letter);
                out += std::string{letter, ':', '\\'};
            }
        }
        start = end + 1;
    }
    return out;
}

}  // namespace linkbridge
