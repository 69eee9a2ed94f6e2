// LINK bridge: turning the host's view of LINK's arguments into the DOS view.
//
// Inside DOSBox only mounted drives exist, so every file name LINK is given
// must be rewritten to a drive letter that reaches the file's host directory.
// Drives are handed out in a fixed order (the current directory, LINK.EXE's
// directory and the bridge's scratch directory first, then one per further
// directory in order of first use; mapped drives keep their own letters), so
// a given command always gets the same DOS text. Only directories that a name
// needs get a drive, and never the host's root, a home directory or anything
// inside the scratch directory; the drive holds copies of the files LINK is to
// read there (see stage.h), never the directory itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace linkbridge {

// A condition that stops the bridge; what() is the text after "LINK bridge error: ".
struct BridgeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True for a name DOSBox can open as it is: 1 to 8 characters, an optional
// dot and up to 3 more, from the ASCII characters DOS allows in names (DOSBox
// finds no host file whose name has bytes above 127).
bool IsDosName(std::string_view name);

// NUL, CON, PRN, AUX, COM1, COM2, LPT1: the devices DOSBox 0.74 has, which DOS
// opens under any directory and extension.
bool IsDosDevice(std::string_view name);

// LPT2, LPT3, COM3, COM4, CLOCK$: DOS device names that DOSBox 0.74 does not
// have, so that it opens (or creates) a host file of that name instead.
bool IsMissingDosDevice(std::string_view name);

std::string ToUpper(std::string_view text);

// TEXT with every byte that a terminal could take as a control shown as <XX>
// (hex): bytes below 32, 127, the UTF-8 form of 128 to 159, and every byte
// that is not part of a whole UTF-8 character. Whole characters stay whole.
std::string Printable(std::string_view text);

// The end of the whole run. The timeout counts from the bridge's start, so
// that mapping names (which reads directories) is bounded as DOSBox is.
struct Deadline {
    std::chrono::steady_clock::time_point At = std::chrono::steady_clock::time_point::max();
    std::string SecondsText;  // the setting as written, for messages
    bool Passed() const { return std::chrono::steady_clock::now() >= At; }
};

// LINK reads response files of a few KB; this bounds the bridge's memory and
// the scratch drive against a response file (or a chain of them) of any size.
inline constexpr std::uintmax_t kMaxResponseBytes = 1 << 20;
inline constexpr int kMaxResponseFiles = 99;  // BRIDGE1.RSP .. BRIDGE99.RSP

struct Drive {
    char Letter;
    std::filesystem::path Dir;  // canonical host directory
};

struct Places {
    std::filesystem::path Cwd;
    std::map<char, std::filesystem::path> Mapped;  // TESSARON_DRIVE_<letter>, letter upper case
    std::filesystem::path LinkDir;
    std::filesystem::path ScratchDir;             // the drive LINK gets for TMP and response files
    std::filesystem::path ScratchRoot;            // the whole scratch directory, never reachable
    std::vector<std::filesystem::path> HomeDirs;  // never mounted
    // A drive letter no setting maps is the host's own drive (Windows).
    bool HostDrives = false;
};

class ArgRewriter {
public:
    ArgRewriter(const Places& places, Deadline deadline);

    char CwdLetter() const { return cwdLetter_; }
    char LinkLetter() const { return linkLetter_; }
    char ScratchLetter() const { return scratchLetter_; }

    // One argv word: file names split out of LINK's ",", ";" and "+" lists,
    // rewritten, rejoined. A piece "@NAME" names a response file: its text is
    // rewritten (its own "@" pieces too) and kept in ResponseFiles() for the
    // scratch drive under a name of the bridge's, and the piece becomes
    // "@<scratch>:\BRIDGEn.RSP".
    std::string RewriteWord(std::string_view word);

    // The text of a response file: each run of non-blank characters is
    // rewritten as a word; blanks and line ends stay.
    std::string RewriteText(std::string_view text);

    // A LIB value as a DOS directory list. Entries are separated by ";", or,
    // for a value written the Unix way (no ";", and a leading "/" or a ":"
    // that is no drive's), by ":", as the tool itself reads LIB.
    // Entries that name no existing directory are dropped, as LINK would find
    // nothing there anyway.
    std::string DosLibList(std::string_view lib);

    // Every drive to mount, in letter order.
    std::vector<Drive> Drives() const;

    struct ResponseFile {
        std::string DosLeaf;  // BRIDGEn.RSP on the scratch drive
        std::string Text;     // rewritten contents
    };
    const std::vector<ResponseFile>& ResponseFiles() const { return responseFiles_; }

    // The files LINK is to read. DOSBox mounts none of the host's directories:
    // each drive is a directory of the bridge's own holding copies of exactly
    // these files, under the names LINK will open them by.
    struct Staged {
        char Letter;
        std::filesystem::path Host;  // the file that is copied
        std::string DosLeaf;         // its name on the drive, upper case
        bool Named;                  // a name of the command reached it
    };
    const std::vector<Staged>& StagedFiles() const { return staged_; }

    // After the words and LIB: the libraries LINK looks for by itself, each
    // name without a directory in the current directory and along LIB, and
    // the default libraries that the object modules and libraries name, in
    // turn. Those found are staged too (never written back).
    void StageLibraries();

    // Whether a file that LINK made on drive LETTER is one the command asked
    // for, to be put in the drive's host directory: the drive is the current
    // directory's or one a name reached, and the file's base name is that of
    // a name there (the current directory takes every name's base, as LINK
    // derives its default output names from them).
    bool MayCreate(char letter, std::string_view dos_leaf) const;

private:
    struct Located {
        std::filesystem::path Dir;  // canonical
        std::string Leaf;
        bool HasDirPart;  // the name said where, not just what
    };

    std::string RewritePiece(std::string_view piece);
    std::string RewriteName(std::string_view name);
    std::string RewriteResponse(std::string_view name);
    Located Locate(std::string_view name);
    std::optional<std::filesystem::path> LocateDir(std::string_view name);
    std::optional<std::filesystem::path> DriveRoot(char letter) const;
    std::optional<std::filesystem::path> Walk(std::filesystem::path base,
                                              const std::vector<std::string>& elements,
                                              size_t count, bool dos_drive);
    std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir,
                                                   std::string_view element);
    void Stage(char letter, const std::filesystem::path& host, const std::string& dos_leaf,
               bool named);
    void StageFound(char letter, const std::filesystem::path& dir, const std::string& dos_leaf);
    bool IsHostPath(std::string_view piece) const;
    char DriveFor(const std::filesystem::path& dir, std::string_view name);
    char NextFreeLetter() const;
    void CheckTime();

    std::filesystem::path cwd_;
    std::map<char, std::filesystem::path> mapped_;   // as configured (may be missing)
    std::map<char, std::filesystem::path> letters_;  // every drive handed out
    std::filesystem::path scratchRoot_;
    std::vector<std::filesystem::path> homeDirs_;
    bool hostDrives_ = false;
    Deadline deadline_;
    char cwdLetter_ = 0;
    char linkLetter_ = 0;
    char scratchLetter_ = 0;
    std::vector<ResponseFile> responseFiles_;
    std::map<std::filesystem::path, std::string> responseNames_;  // canonical file -> dos_leaf
    std::set<std::filesystem::path> reading_;  // response files being rewritten now
    std::uintmax_t responseBytes_ = 0;
    // Directory listings folded to DOS case, read once per directory: a long
    // response file in a large directory would otherwise read it per name.
    std::map<std::filesystem::path, std::map<std::string, std::vector<std::string>>> folded_;
    std::vector<Staged> staged_;
    std::map<std::pair<char, std::string>, size_t> stagedAt_;  // (letter, dos_leaf) -> staged_
    std::set<std::string> bareNames_;  // names without a directory, as LINK searches LIB
    std::vector<char> libLetters_;     // LIB's drives, in LIB's order
    std::map<char, std::set<std::string>> bases_;  // letter -> base names LINK may create
};

// Why DIR cannot be a DOS drive ("/ is the host's root directory", ...), or
// empty when it can.
std::string MountProblem(const std::filesystem::path& dir,
                         const std::vector<std::filesystem::path>& home_dirs,
                         const std::filesystem::path& scratch_root);

}  // namespace linkbridge
