// LINK bridge: the directories DOSBox mounts. None is a host directory: each
// drive is a directory of the bridge's own (SCRATCH/m/<letter>) holding copies
// of exactly the files LINK is to read there, under the names it opens them
// by, and LINK.EXE as it was checked. After LINK, the files it wrote that the
// command asked for are put in the host directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dosbox.h"
#include "names.h"

namespace linkbridge {

class Staging {
public:
    // Makes the drives' directories and copies the staged files in, with
    // LINK_BYTES as LINK_LEAF on drive LINK_LETTER.
    Staging(const std::filesystem::path& scratch, const ArgRewriter& rewriter, char link_letter,
            const std::string& link_leaf, const std::string& link_bytes);

    // Every drive as DOSBox is to mount it: the staged directory, or the
    // scratch drive itself.
    std::vector<Drive> MountedDrives() const { return mounted_; }

    // After LINK ran to its end: puts back the staged files LINK changed that
    // a name reached, and the new files MayCreate allows. Returns a line for
    // each file that could not be put back.
    std::vector<std::string> PutBackOutputs(const ArgRewriter& rewriter) const;

private:
    struct Copy {
        std::filesystem::path Host;
        bool Named;
        std::uintmax_t Size;
        std::filesystem::file_time_type Written;
    };
    std::vector<Drive> mounted_;
    std::vector<Drive> hostDrives_;
    std::map<std::filesystem::path, Copy> copies_;  // by the copy's path
    std::filesystem::path stageRoot_;               // SCRATCH/m
    std::filesystem::path linkStage_;
    char scratchLetter_;
};

}  // namespace linkbridge
