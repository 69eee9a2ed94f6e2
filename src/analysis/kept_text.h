// Include files kept for the run: a file that several modules include is read from disk once
// and its lines are given out again from memory to every module that includes it (each module
// still analyses them, as it reads them in its own context). Kept by the file a name resolved
// to, so that the same name beside another module, or a file changed since, is read anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/byte_classes.h"
#include "platform/platform.h"

namespace tess {

// What the run keeps, counted in the bytes of the lines kept (each line with CR LF): a file
// of more than kKeptFileBytes is read from disk at every include, and once kKeptTotalBytes are
// kept the files met after that are too.
inline constexpr std::size_t kKeptFileBytes = std::size_t{1} << 20;
inline constexpr std::size_t kKeptTotalBytes = std::size_t{4} << 20;
// The classes of a kept file's text, made by the first reader of it and kept with it for the
// run, for the files met first up to this many bytes of text in all (their classes take about
// as many bytes again).
inline constexpr std::size_t kKeptClassedBytes = std::size_t{1} << 20;

// The classes of a kept text and its line marks, as ClassifyBuffer makes them.
struct KeptClasses {
    bool Made = false;
    ByteClasses Classes;
    std::vector<LineMarks> Marks;
};

class KeptTexts {
public:
    // A reader of the file `dosName` names, `identity` being the file it leads to now. When
    // classes is given, it is set to where the classes of the text given out are kept, or to
    // nothing for a text whose classes are not kept.
    std::unique_ptr<TextReader> Open(const std::string& dosName, const FileIdentity& identity,
                                     std::shared_ptr<KeptClasses>* classes = nullptr);

    std::size_t KeptBytes() const { return total_; }

private:
    struct Kept {
        std::int64_t Size;
        std::int64_t ModifiedNs;
        std::int64_t ChangedNs;
        std::string HostPath;
        std::shared_ptr<const std::string> Lines;  // every line followed by CR LF
        std::shared_ptr<KeptClasses> Classes;      // or none, past kKeptClassedBytes
    };
    // By device and inode.
    std::unordered_map<std::uint64_t, std::vector<Kept>> kept_;
    std::size_t total_ = 0;
    std::size_t classed_ = 0;  // bytes of the texts whose classes are kept
};

}  // namespace tess
