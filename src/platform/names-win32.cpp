#include "platform/names-win32.h"

#include <algorithm>

#include "platform/ansi_text-win32.h"

#include "platform/dos_names.h"
#include "platform/host_files.h"

// Names are bytes read in the ANSI code page (GetACP: 1252 on a Western Windows), as the
// command line and the environment are, and reach the wide file functions through WidePath,
// which lifts MAX_PATH for a file deep in a tree: a byte
// above 127 names the character it is in that code page, not in DOS's 437. A name the code
// page cannot carry both ways is refused as DOS refuses a bad name, rather than created under
// a stand-in character that another byte would name as well.

namespace tess::win32 {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool RoundTripsInCodePage(const std::string& name) {
    const int wide = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                                         static_cast<int>(name.size()), nullptr, 0);
    if (wide <= 0) return false;
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        text.data(), wide);
    BOOL lossy = FALSE;
    const UINT page = GetACP();
    // UTF-7 and UTF-8 take no "default character" argument.
    const bool utf = page == CP_UTF8 || page == CP_UTF7;
    std::string back(name.size() * 2 + 8, '\0');
    const int bytes =
        WideCharToMultiByte(CP_ACP, utf ? 0 : WC_NO_BEST_FIT_CHARS, text.data(), wide, back.data(),
                            static_cast<int>(back.size()), nullptr, utf ? nullptr : &lossy);
    return bytes > 0 && !lossy && back.compare(0, static_cast<std::size_t>(bytes), name) == 0 &&
           static_cast<std::size_t>(bytes) == name.size();
}

// Paths from this length on take the \\?\ prefix: CreateDirectory's limit, 12 below MAX_PATH,
// is the lowest of the host's plain-path limits.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

std::wstring WideText(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
    }
    return wide;
}

// The name with "\" separators, made absolute by the host's own rules (the current directory
// of its drive, "." and "..", a trailing dot dropped as DOS drops it); "" when refused. The
// wide call, as the ANSI one gives up on a path longer than MAX_PATH.
std::string FullPath(const std::string& name) {
    const std::wstring wide = WideText(name);
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return {};
    std::wstring path(length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, path.data(), nullptr);
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return AnsiText(path);
}

void AnsiEntry(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA& entry) {
    entry.dwFileAttributes = wide.dwFileAttributes;
    entry.ftCreationTime = wide.ftCreationTime;
    entry.ftLastAccessTime = wide.ftLastAccessTime;
    entry.ftLastWriteTime = wide.ftLastWriteTime;
    entry.nFileSizeHigh = wide.nFileSizeHigh;
    entry.nFileSizeLow = wide.nFileSizeLow;
    entry.dwReserved0 = wide.dwReserved0;
    entry.dwReserved1 = wide.dwReserved1;
    const auto copy = [](const std::string& name, char* to, std::size_t room) {
        const std::size_t size = std::min(name.size(), room - 1);
        std::copy_n(name.data(), size, to);
        to[size] = '\0';
    };
    copy(AnsiText(wide.cFileName), entry.cFileName, sizeof entry.cFileName);
    copy(AnsiText(wide.cAlternateFileName), entry.cAlternateFileName,
         sizeof entry.cAlternateFileName);
}

std::string_view LastElement(std::string_view name) {
    std::size_t at = name.size();
    while (at > 0 && !IsSeparator(name[at - 1]) && !(at == 2 && name[1] == ':')) --at;
    return name.substr(at);
}

// The entry the search found leads to a regular file (a link is followed, as the open that
// comes later would follow it).
bool LeadsToRegularFile(const std::string& path, const WIN32_FIND_DATAA& entry) {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    const HANDLE file = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                         GetFileInformationByHandle(file, &info) != 0 &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    return regular;
}

bool StartsWithFolded(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::wstring WidePath(const std::string& hostPath) {
    std::wstring wide = WideText(hostPath);
    // A plain path stays as it was: the prefix also turns off the host's rewriting of names.
    if (wide.size() < kPlainPathLimit) return wide;
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
    if (wide.compare(0, 2, L"\\\\") == 0 && wide.compare(0, 4, L"\\\\?\\") != 0 &&
        wide.compare(0, 4, L"\\\\.\\") != 0) {
        return L"\\\\?\\UNC\\" + wide.substr(2);
    }
    return wide;
}

HANDLE FindFirstEntry(const std::string& hostPath, WIN32_FIND_DATAA& entry) {
    WIN32_FIND_DATAW wide;
    const HANDLE search = FindFirstFileW(WidePath(hostPath).c_str(), &wide);
    if (search != INVALID_HANDLE_VALUE) AnsiEntry(wide, entry);
    return search;
}

bool FindNextEntry(HANDLE search, WIN32_FIND_DATAA& entry) {
    WIN32_FIND_DATAW wide;
    if (!FindNextFileW(search, &wide)) return false;
    AnsiEntry(wide, entry);
    return true;
}

const char* DeviceKind(const std::string& hostPath) {
    if (!StartsWithFolded(hostPath, "\\\\.\\") && !StartsWithFolded(hostPath, "\\\\?\\")) {
        return nullptr;
    }
    const std::string rest = hostPath.substr(4);
    // "\\?\C:\..." and "\\?\UNC\..." are plain files under the long-name prefix.
    if (rest.size() >= 2 && rest[1] == ':') return nullptr;
    if (StartsWithFolded(rest, "unc\\")) return nullptr;
    if (StartsWithFolded(rest, "pipe\\")) return "FIFO";
    return "device";
}

HostName MapDosName(std::string_view dosName) {
    HostName result;
    if (dosName.empty() || dosName.find('\0') != std::string_view::npos) {
        result.Failure = "Bad file name";
        return result;
    }
    std::string name(dosName);
    bool high = false;
    for (char& c : name) {
        if (c == '/') c = '\\';
        if (static_cast<unsigned char>(c) >= 0x80) high = true;
    }
    // A ":" past the drive would name a stream of a file on NTFS ("PROG.BAS:X"), which DOS
    // names cannot; the host's own \\?\ and \\.\ names keep theirs.
    const bool hostNamespace =
        name.compare(0, 4, "\\\\?\\") == 0 || name.compare(0, 4, "\\\\.\\") == 0;
    if (name.find(':', 2) != std::string::npos && !hostNamespace) {
        result.Failure = "Bad file name";
        return result;
    }
    // A drive the host does not have finds nothing, as an unmapped one on POSIX.
    if (name.size() >= 2 && name[1] == ':') {
        const char letter = static_cast<char>(name[0] & ~0x20);
        if (letter < 'A' || letter > 'Z' || (GetLogicalDrives() & (1u << (letter - 'A'))) == 0) {
            result.Failure = "Path not found";
            return result;
        }
    }
    if (high && !RoundTripsInCodePage(name)) {
        result.Failure = "Bad file name";
        return result;
    }
    result.Path = FullPath(name);
    if (result.Path.empty()) result.Failure = "Bad file name";
    return result;
}

}  // namespace tess::win32

namespace tess::host {

using namespace tess::win32;

bool FindRegularFile(std::string_view dosName) {
    try {
        const HostName name = MapDosName(dosName);
        const std::string_view pattern = LastElement(dosName);
        if (name.Failure != nullptr || pattern.empty() || DeviceKind(name.Path) != nullptr) {
            return false;
        }
        const std::size_t slash = name.Path.find_last_of('\\');
        const std::string directory =
            slash == std::string::npos ? std::string() : name.Path.substr(0, slash + 1);
        // The host's search decides which entries come back (its own case folding, and the
        // short names of long ones, as a DOS program on this host would see them); the
        // wildcards keep DOS's meaning, which is narrower than the host's.
        WIN32_FIND_DATAA entry;
        const HANDLE search = FindFirstEntry(name.Path, entry);
        if (search == INVALID_HANDLE_VALUE) return false;
        bool found = false;
        do {
            const bool matches =
                DosMatch(pattern, entry.cFileName) || (entry.cAlternateFileName[0] != '\0' &&
                                                       DosMatch(pattern, entry.cAlternateFileName));
            if (matches && LeadsToRegularFile(directory + entry.cFileName, entry)) found = true;
        } while (!found && FindNextEntry(search, entry));
        FindClose(search);
        return found;
    } catch (...) {
        // Out of memory during a lookup: the answer is "no such file", as for any failure.
        return false;
    }
}

}  // namespace tess::host
