// LINK bridge: what it asks of the host it runs on. Each host has its file
// (host-posix.cpp, host-win32.cpp); everything else in the bridge is the same
// on every host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dosbox.h"
#include "names.h"

namespace linkbridge {

// The lines of --help for the settings that differ by host: the DOSBox
// program, and where the scratch directory is made.
extern const char* const kDosBoxUsage;
extern const char* const kScratchUsage;

// An environment variable, "" when unset: every setting the bridge reads
// comes through here. On Windows it is read in UTF-16 and made ANSI without
// best fit (the tool's own AnsiText), so a character the code page lacks is
// "?", which no file's name holds, and never a look-alike naming another file.
std::string HostEnv(const char* name);

// The DOSBox program the bridge starts, absolute (DOSBox is started from the
// scratch directory): TESSARON_DOSBOX, else the host's DOSBox on PATH.
std::filesystem::path FindDosBox();

// Standard output passes bytes as they are (LINK's CR LF, the bridge's own
// lines), where the C library would otherwise turn LF into CR LF.
void UseBinaryOutput();

// True where drive letters are the host's own (Windows): a name on a drive no
// TESSARON_DRIVE_<X> maps is on that host drive.
bool HostHasDriveLetters();

// Directories the bridge never mounts as such: a drive on one would hand LINK
// (and anything it is told) a user's whole home.
std::vector<std::filesystem::path> HomeDirs();

// A scratch directory of the run's own, new and made exclusively, in the
// host's place for temporary files.
std::filesystem::path MakeScratchDir();

// A process of its own that removes SCRATCH if the bridge dies without doing
// so (SIGKILL, say), and ends DOSBox at DEADLINE should the bridge not be
// there to do it (stopped by SIGSTOP, say). Returns a handle for
// ReleaseScratchGuard, which ends it without removing anything; -1 where the
// host has none.
int StartScratchGuard(const std::filesystem::path& scratch, const Deadline& deadline);
void ReleaseScratchGuard(int handle);

// Copies the host file FROM to TO, a new file in the scratch directory; FROM
// is opened without following a link in its last element, so that what is
// copied is the file the bridge checked.
void CopyIn(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts FROM, a file LINK wrote in the scratch directory, in DIR under LEAF: as
// a new file beside the old one, renamed over it, so that nothing is written
// through a link. Throws BridgeError with the reason when LEAF in DIR is a
// link, not a regular file, or (where the host has owners) another user's.
void PutBack(const std::filesystem::path& from, const std::filesystem::path& dir,
             const std::string& leaf);

// How the drives reach DOSBox's config: as SCRATCH/m/<letter>, a directory or
// a link that the host makes there (the config then holds only names of the
// bridge's), or, where a user cannot make such links, as the paths themselves.
void PrepareMounts(const std::filesystem::path& scratch, RunPlan& plan);

// Catches the host's requests to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE; on Windows Ctrl-C, Ctrl-Break and the console's closing) so that
// RunDosBox can stop DOSBox and the scratch directory still goes.
void CatchStopSignals();
bool StopRequested();
std::string StopReason();  // "signal 15", "Ctrl-C", ...: what asked
// The exit code of a bridge that was told to stop: 1 on POSIX; on Windows, for Ctrl-C and
// Ctrl-Break, STATUS_CONTROL_C_EXIT, as a console program they end has it, so that a caller
// knows the bridge was stopped from the console even when the key reached the bridge first.
int StoppedExitCode();

// Runs DOSBOX with dosbox.conf in SCRATCH (its working directory), off the
// screen and the sound card, with its own chatter sent to LOG. PUMP is called
// every few milliseconds and once after the end; when it returns false DOSBox
// is stopped (Ending::Stopped). DOSBox is ended with everything it started at
// the deadline or when the bridge is told to stop, and dies with the bridge in
// any case.
Ending RunDosBox(const std::filesystem::path& dosbox, const std::filesystem::path& scratch,
                 const std::filesystem::path& log, const Deadline& deadline,
                 const std::function<bool()>& pump);

// A file that DOSBox is still writing, read on from where the last read
// ended (the C library's streams keep an end they once saw on Windows).
class GrowingFile {
public:
    explicit GrowingFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~GrowingFile();
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;
    // Up to SIZE bytes; 0 while nothing more is there (or no file yet).
    size_t Read(char* buffer, size_t size);

private:
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;
};

// Writes all of DATA to standard output, waiting no later than DEADLINE;
// false when it could not (a closed pipe, a reader that stopped reading).
bool WriteOut(std::string_view data, const Deadline& deadline);

// Writes TEXT to standard output after everything WriteOut has passed on,
// waiting as long as that takes: the bridge's own line, once DOSBox has ended.
void WriteLastOut(std::string_view text);

}  // namespace linkbridge
