#include "names.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace linkbridge {

namespace {

bool IsDosNameChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (c >= 128)
        return true;  // DOS code-page letters
    return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool HasDriveLetter(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// DOS reaches these devices under any directory and extension; they are no files.
bool IsDevice(std::string_view name) {
    std::string base = ToUpper(name.substr(0, name.find('.')));
    static const char* const devices[] = {"NUL",  "CON",  "PRN",  "AUX",  "COM1",  "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    return std::find(std::begin(devices), std::end(devices), base) != std::end(devices);
}

// Both "\" and "/" separate, as in Tessaron's names (it writes a LIB entry such
// as /opt/qb/lib followed by a backslash and the library's name).
std::vector<std::string> SplitElements(std::string_view path) {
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

// Follows ELEMENTS[0..count) from BASE as DOS would, matching case-insensitively.
std::optional<fs::path> WalkDirs(fs::path base, const std::vector<std::string>& elements,
                                 size_t count) {
    std::error_code ec;
    for (size_t i = 0; i < count; ++i) {
        const std::string& element = elements[i];
        if (element.empty() || element == ".")
            continue;
        if (element == "..") {
            base = base.parent_path();
            continue;
        }
        std::optional<fs::path> entry = FindEntry(base, element);
        if (!entry || !fs::is_directory(*entry, ec))
            return std::nullopt;
        // Resolve symlinks now, so ".." after them goes where the kernel would go.
        base = fs::canonical(*entry, ec);
        if (ec)
            return std::nullopt;
    }
    fs::path dir = fs::canonical(base, ec);
    if (ec)
        return std::nullopt;
    return dir;
}

}  // namespace

bool IsDosName(std::string_view name) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3)
        return false;
    for (char c : base)
        if (!IsDosNameChar(static_cast<unsigned char>(c)))
            return false;
    for (char c : ext)
        if (!IsDosNameChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::optional<fs::path> FindEntry(const fs::path& dir, std::string_view element) {
    if (element.empty())
        return std::nullopt;
    std::error_code ec;
    fs::path exact = dir / std::string(element);
    if (fs::exists(fs::symlink_status(exact, ec)))
        return exact;
    // Several entries can differ only in case; take the first in byte order,
    // as Tessaron does, so both see the same file.
    std::string wanted = ToLower(element);
    std::optional<std::string> best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (ToLower(name) == wanted && (!best || name < *best))
            best = name;
    }
    if (!best)
        return std::nullopt;
    return dir / *best;
}

ArgRewriter::ArgRewriter(fs::path cwd, const std::map<char, fs::path>& mapped,
                         const fs::path& link_dir, const fs::path& scratch_dir)
    : cwd_(fs::canonical(cwd)), mapped_(mapped) {
    std::error_code ec;
    for (const auto& [letter, dir] : mapped_) {
        // Z: is DOSBox's own drive; a missing directory cannot be mounted. Names
        // on such drives still resolve through mapped_ or fail with a message.
        if (letter == 'Z' || !fs::is_directory(dir, ec))
            continue;
        letters_[letter] = fs::canonical(dir, ec);
    }
    auto take = [this](const fs::path& dir) {
        char letter = NextFreeLetter();
        if (letter == 0)
            throw BridgeError("no DOS drive letter left for the current directory, LINK.EXE "
                              "and the bridge; map fewer TESSARON_DRIVE_ letters");
        letters_[letter] = fs::canonical(dir);
        return letter;
    };
    cwd_letter_ = take(cwd_);
    link_letter_ = take(link_dir);
    scratch_letter_ = take(scratch_dir);
}

char ArgRewriter::NextFreeLetter() const {
    for (char c = 'C'; c <= 'Y'; ++c)
        if (!letters_.count(c) && !mapped_.count(c))
            return c;
    return 0;
}

char ArgRewriter::DriveFor(const fs::path& dir) {
    for (const auto& [letter, mounted] : letters_)
        if (mounted == dir)
            return letter;
    char letter = NextFreeLetter();
    if (letter == 0)
        throw BridgeError("too many directories outside the current directory: DOS has no "
                          "drive letter left for " + dir.string());
    letters_[letter] = dir;
    return letter;
}

std::vector<Drive> ArgRewriter::Drives() const {
    std::vector<Drive> drives;
    for (const auto& [letter, dir] : letters_)
        drives.push_back({letter, dir});
    return drives;
}

ArgRewriter::Located ArgRewriter::Locate(std::string_view name) const {
    fs::path base;
    std::string_view rest = name;
    bool has_dir_part = true;
    if (HasDriveLetter(name)) {
        char letter = ToUpper(name.substr(0, 1))[0];
        auto it = mapped_.find(letter);
        if (it == mapped_.end())
            throw BridgeError(std::string(name) + ": drive " + letter +
                              ": is not mapped; set TESSARON_DRIVE_" + letter +
                              " to its host directory");
        base = it->second;
        rest = name.substr(2);  // "D:X.LIB" counts from the drive's root, as nothing else is known
    } else if (IsSeparator(name[0])) {
        base = "/";
    } else {
        base = cwd_;
        has_dir_part = rest.find_first_of("\\/") != std::string_view::npos;
    }
    std::vector<std::string> elements = SplitElements(rest);
    std::optional<fs::path> dir = WalkDirs(base, elements, elements.size() - 1);
    if (!dir)
        throw BridgeError(std::string(name) + ": directory not found");
    if (elements.back().empty())
        throw BridgeError(std::string(name) + ": a directory where LINK wants a file name");
    return {*dir, elements.back(), has_dir_part};
}

std::optional<fs::path> ArgRewriter::LocateDir(std::string_view name) const {
    fs::path base;
    std::string_view rest = name;
    if (!HasDriveLetter(name) && IsSeparator(name[0])) {
        base = "/";
    } else if (HasDriveLetter(name)) {
        auto it = mapped_.find(ToUpper(name.substr(0, 1))[0]);
        if (it == mapped_.end())
            return std::nullopt;
        base = it->second;
        rest = name.substr(2);
    } else {
        base = cwd_;
    }
    std::vector<std::string> elements = SplitElements(rest);
    return WalkDirs(base, elements, elements.size());
}

bool ArgRewriter::IsHostPath(std::string_view piece) const {
    std::error_code ec;
    std::string host(piece);
    std::replace(host.begin(), host.end(), '\\', '/');
    fs::path path{host};
    if (fs::exists(path, ec))
        return true;
    // An output file does not exist yet; its directory does. "/" itself does
    // not count, or every option such as /noe would be a file in the root.
    fs::path parent = path.parent_path();
    return parent != "/" && !parent.empty() && fs::is_directory(parent, ec);
}

std::string ArgRewriter::RewriteName(std::string_view name) {
    if (name.find_first_of("\\/") == std::string_view::npos &&
        !HasDriveLetter(name) && IsDevice(name))
        return std::string(name);
    Located found = Locate(name);
    if (!IsDosName(found.leaf))
        throw BridgeError((found.leaf == name ? "" : std::string(name) + ": ") + "\"" +
                          found.leaf +
                          "\" is not a DOS 8.3 file name (up to 8 characters, a dot, up to 3 "
                          "more); rename the file, DOSBox would show it under a ~1 alias");
    if (found.dir == cwd_)
        return found.has_dir_part ? found.leaf : std::string(name);
    char letter = DriveFor(found.dir);
    return std::string{letter, ':', '\\'} + ToUpper(found.leaf);
}

std::string ArgRewriter::RewritePiece(std::string_view piece) {
    if (piece.empty())
        return {};
    if (piece[0] == '/')
        return IsHostPath(piece) ? RewriteName(piece) : std::string(piece);
    size_t slash = piece.find('/');
    if (slash == std::string_view::npos)
        return RewriteName(piece);
    // "../lib/X.LIB" is a path; "X.OBJ/noe" is a name with an option glued on.
    if (LocateDir(piece.substr(0, piece.rfind('/'))))
        return RewriteName(piece);
    return RewriteName(piece.substr(0, slash)) + std::string(piece.substr(slash));
}

std::string ArgRewriter::RewriteWord(std::string_view word) {
    if (!word.empty() && word[0] == '@') {
        std::string_view name = word.substr(1);
        if (name.empty())
            throw BridgeError("\"@\" without a response file name");
        Located found = Locate(name);
        std::optional<fs::path> entry = FindEntry(found.dir, found.leaf);
        std::error_code ec;
        if (!entry || !fs::is_regular_file(*entry, ec))
            throw BridgeError("response file " + std::string(name) + " not found");
        if (!IsDosName(found.leaf))
            throw BridgeError(std::string(name) + ": \"" + found.leaf +
                              "\" is not a DOS 8.3 file name; rename the response file");
        std::ifstream in(*entry, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            throw BridgeError("cannot read response file " + std::string(name));
        std::string leaf = ToUpper(found.leaf);
        response_files_.push_back({leaf, RewriteText(text)});
        return std::string{'@', scratch_letter_, ':', '\\'} + leaf;
    }
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= word.size(); ++i) {
        if (i == word.size() || word[i] == ',' || word[i] == ';' || word[i] == '+') {
            out += RewritePiece(word.substr(start, i - start));
            if (i < word.size())
                out += word[i];
            start = i + 1;
        }
    }
    return out;
}

std::string ArgRewriter::RewriteText(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (IsBlank(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        std::string_view word = text.substr(i, end - i);
        // LINK reads no nested response files, so "@" here is just a character.
        out += word[0] == '@' ? std::string(word) : RewriteWord(word);
        i = end;
    }
    return out;
}

std::string ArgRewriter::DosLibList(std::string_view lib) {
    std::string out;
    size_t start = 0;
    while (start <= lib.size()) {
        size_t end = lib.find(';', start);
        if (end == std::string_view::npos)
            end = lib.size();
        std::string_view entry = lib.substr(start, end - start);
        while (!entry.empty() && IsBlank(entry.front()))
            entry.remove_prefix(1);
        while (!entry.empty() && IsBlank(entry.back()))
            entry.remove_suffix(1);
        if (!entry.empty()) {
            if (std::optional<fs::path> dir = LocateDir(entry)) {
                if (!out.empty())
                    out += ';';
                out += std::string{DriveFor(*dir), ':', '\\'};
            }
        }
        start = end + 1;
    }
    return out;
}

}  // namespace linkbridge
