/*
 * Fills the directories DOSBox mounts as drives before LINK runs, and carries LINK's results back
 * to the host afterwards. The constructor makes one directory per drive, writes the LINK program
 * into its own, copies in the staged files and records each copy's size and write time.
 * PutBackOutputs compares the drives with that record, so it belongs after LINK has ended: a
 * changed copy goes back to the file it came from, and a new file needs the rewriter's consent.
 */
#include "stage.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "host.h"

namespace fs = std::filesystem;

namespace linkbridge {

namespace {

// The host entry of DIR that a file DOS made as DOS_LEAF lands on: an entry
// of that name in another case is replaced under its own case, as DOSBox
// writes an existing file; several such entries are a problem.
std::string HostLeaf(const fs::path& dir, const std::string& dos_leaf) {
    std::vector<std::string> matches;
    std::error_code ec;
    // A directory that cannot be listed ends the loop with no matches, so the DOS name is used as
    // it is. An exact match wins at once, even beside other spellings; otherwise a lone Prog.exe
    // takes the output PROG.EXE.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == dos_leaf) return name;
        if (ToUpper(name) == dos_leaf) matches.push_back(name);
    }
    if (matches.size() > 1) {
        std::sort(matches.begin(), matches.end());
        std::string spellings;
        for (const std::string& name : matches) spellings += (spellings.empty() ? "" : ", ") + name;
        throw BridgeError("several entries there differ from it only in case (" + spellings + ")");
    }
    return matches.empty() ? dos_leaf : matches.front();
}

}  // namespace

Staging::Staging(const fs::path& scratch, const ArgRewriter& rewriter, char link_letter,
                 const std::string& link_leaf, const std::string& link_bytes)
    : stageRoot_(scratch / "m"), scratchLetter_(rewriter.ScratchLetter()) {
    auto stage_dir = [this](char letter) { return stageRoot_ / std::string(1, letter); };
    for (const Drive& drive : rewriter.Drives()) {
        if (drive.Letter == scratchLetter_) {
            // Mounted directly and left out of hostDrives_, so nothing LINK leaves on the scratch
            // drive is put back.
            mounted_.push_back(drive);
            continue;
        }
        fs::create_directories(stage_dir(drive.Letter));
        mounted_.push_back({drive.Letter, stage_dir(drive.Letter)});
        hostDrives_.push_back(drive);
    }
    // The bytes that were checked are the program DOSBox runs.
    linkStage_ = stage_dir(link_letter) / link_leaf;
    {
        std::ofstream out(linkStage_, std::ios::binary);
        out << link_bytes;
        // Flushing here reports a full disk now; the destructor would drop that error.
        if (!out.flush()) throw BridgeError("cannot write " + linkStage_.string());
    }
    for (const ArgRewriter::Staged& file : rewriter.StagedFiles()) {
        const fs::path to = stage_dir(file.Letter) / file.DosLeaf;
        // Copying this one would overwrite the LINK program just written.
        if (to == linkStage_) continue;
        CopyIn(file.Host, to);
        // Size and time are read from the finished copy, not the host file, since PutBackOutputs
        // compares them with the same copy.
        copies_[to] = {file.Host, file.Named, fs::file_size(to), fs::last_write_time(to)};
    }
}

std::vector<std::string> Staging::PutBackOutputs(const ArgRewriter& rewriter) const {
    std::vector<std::string> problems;
    for (const Drive& drive : hostDrives_) {
        const fs::path stage = stageRoot_ / std::string(1, drive.Letter);
        std::vector<fs::path> entries;
        std::error_code ec;
        for (fs::directory_iterator it(stage, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        // Directory order is unspecified; sorting keeps the problem lines in a stable order.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            std::error_code kind_ec;
            // symlink_status does not follow links, so a link on the drive is skipped.
            if (!fs::is_regular_file(fs::symlink_status(entry, kind_ec)) || entry == linkStage_)
                continue;
            const std::string name = entry.filename().string();
            fs::path dir = drive.Dir;
            std::string leaf;
            auto found = copies_.find(entry);
            try {
                if (found != copies_.end()) {
                    const Copy* copy = &found->second;
                    std::error_code stat_ec;
                    // A failed size query returns the largest value, so the file counts as changed
                    // and is put back rather than silently skipped.
                    if (!copy->Named || (fs::file_size(entry, stat_ec) == copy->Size &&
                                         fs::last_write_time(entry, stat_ec) == copy->Written))
                        continue;
                    // The host's own spelling is restored: main.obj staged as MAIN.OBJ goes back
                    // to main.obj.
                    dir = copy->Host.parent_path();
                    leaf = copy->Host.filename().string();
                } else {
                    if (!rewriter.MayCreate(drive.Letter, name)) continue;
                    leaf = HostLeaf(dir, name);
                }
                PutBack(entry, dir, leaf);
            } catch (const BridgeError& e) {
                problems.push_back("LINK.EXE wrote " + std::string{drive.Letter, ':', '\\'} + name +
                                   ", which was not put in " + dir.string() + ": " + e.what());
            } catch (const fs::filesystem_error& e) {
                problems.push_back("LINK.EXE wrote " + std::string{drive.Letter, ':', '\\'} + name +
                                   ", which was not put in " + dir.string() + ": " + e.what());
            }
        }
    }
    return problems;
}

}  // namespace linkbridge
