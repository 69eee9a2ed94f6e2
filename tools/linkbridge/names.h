// LINK bridge: turning the host's view of LINK's arguments into the DOS view.
//
// Inside DOSBox only mounted drives exist, so every file name LINK is given
// must be rewritten to a drive letter that reaches the file's host directory.
// Drives are handed out in a fixed order (the mapped drives under their own
// letters, then the current directory, LINK.EXE's directory, the bridge's
// scratch directory, then one per further directory in order of first use),
// so a given command always gets the same DOS text.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace linkbridge {

// A condition that stops the bridge; what() is the text after "LINK bridge error: ".
struct BridgeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True for a name DOS can hold as it is: 1 to 8 characters, an optional dot
// and up to 3 more, from the characters DOS allows in names.
bool IsDosName(std::string_view name);

std::string ToUpper(std::string_view text);

// The entry of DIR whose name matches ELEMENT case-insensitively (an exact
// match first), as DOS would find it.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir,
                                               std::string_view element);

struct Drive {
    char letter;
    std::filesystem::path dir;  // canonical host directory
};

class ArgRewriter {
public:
    // MAPPED: TESSARON_DRIVE_<letter> settings (letter upper case, host dir).
    ArgRewriter(std::filesystem::path cwd, const std::map<char, std::filesystem::path>& mapped,
                const std::filesystem::path& link_dir, const std::filesystem::path& scratch_dir);

    char CwdLetter() const { return cwd_letter_; }
    char LinkLetter() const { return link_letter_; }
    char ScratchLetter() const { return scratch_letter_; }

    // One argv word: file names split out of LINK's ",", ";" and "+" lists,
    // rewritten, rejoined. A word "@NAME" names a response file: its text is
    // rewritten and kept in ResponseFiles() for the scratch drive, and the
    // word becomes "@<scratch>:\NAME".
    std::string RewriteWord(std::string_view word);

    // The text of a response file: each run of non-blank characters is
    // rewritten as a word (without the "@" rule); blanks and line ends stay.
    std::string RewriteText(std::string_view text);

    // A LIB value (";"-separated, host or DOS form) as a DOS directory list.
    // Entries that name no existing directory are dropped, as LINK would find
    // nothing there anyway.
    std::string DosLibList(std::string_view lib);

    // Every drive to mount, in letter order.
    std::vector<Drive> Drives() const;

    struct ResponseFile {
        std::string dos_leaf;  // upper-case 8.3 name on the scratch drive
        std::string text;      // rewritten contents
    };
    const std::vector<ResponseFile>& ResponseFiles() const { return response_files_; }

private:
    struct Located {
        std::filesystem::path dir;  // canonical
        std::string leaf;
        bool has_dir_part;          // the name said where, not just what
    };

    std::string RewritePiece(std::string_view piece);
    std::string RewriteName(std::string_view name);
    Located Locate(std::string_view name) const;
    std::optional<std::filesystem::path> LocateDir(std::string_view name) const;
    bool IsHostPath(std::string_view piece) const;
    char DriveFor(const std::filesystem::path& dir);
    char NextFreeLetter() const;

    std::filesystem::path cwd_;
    std::map<char, std::filesystem::path> mapped_;  // as configured (may be missing)
    std::map<char, std::filesystem::path> letters_; // every drive handed out
    char cwd_letter_ = 0;
    char link_letter_ = 0;
    char scratch_letter_ = 0;
    std::vector<ResponseFile> response_files_;
};

}  // namespace linkbridge
