#include "analysis/kept_text.h"

#include <string_view>

namespace tess {

namespace {

// The lines of a kept file, in the reader's own terms: the whole text is its buffer, fetched
// once, so the scan classifies it in one piece. No line holds a CR or an LF (each ends one),
// so the CR LF after every line marks its end.
class KeptReader final : public TextReader {
public:
    explicit KeptReader(std::shared_ptr<const std::string> lines) : lines_(std::move(lines)) {}
    bool AtEnd() override { return next_ >= lines_->size(); }
    std::string ReadLine() override { return std::string(Next()); }
    void ReadLineInto(std::string& line) override { line.assign(Next()); }
    std::string_view ReadLineView(std::string&, bool& refilled) override {
        refilled = !viewed_;
        viewed_ = true;
        return Next();
    }
    std::string_view Buffered() const override { return *lines_; }
    std::string_view Unread() override {
        if (!viewed_ || AtEnd()) return {};
        return std::string_view(*lines_).substr(next_);
    }
    void Pass(std::size_t count, bool afterCr) override {
        next_ += count;
        if (afterCr && next_ < lines_->size() && (*lines_)[next_] == '\n') ++next_;
    }

private:
    std::string_view Next() {
        if (AtEnd()) return {};
        const std::size_t end = lines_->find('\r', next_);
        const std::string_view line(lines_->data() + next_, end - next_);
        next_ = end + 2;
        return line;
    }

    std::shared_ptr<const std::string> lines_;
    std::size_t next_ = 0;
    bool viewed_ = false;
};

std::uint64_t Key(const FileIdentity& identity) {
    return identity.Device * 0x9E3779B97F4A7C15ull ^ identity.Inode;
}

}  // namespace

std::unique_ptr<TextReader> KeptTexts::Open(const std::string& dosName,
                                            const FileIdentity& identity,
                                            std::shared_ptr<KeptClasses>* classes) {
    if (classes != nullptr) classes->reset();
    if (!identity.Exists || !identity.IsRegular || identity.Size < 0 ||
        static_cast<std::uint64_t>(identity.Size) > kKeptFileBytes) {
        return Host().OpenText(dosName);
    }
    std::vector<Kept>& same = kept_[Key(identity)];
    for (const Kept& kept : same) {
        if (kept.Size == identity.Size && kept.ModifiedNs == identity.ModifiedNs &&
            kept.ChangedNs == identity.ChangedNs && kept.HostPath == identity.HostPath) {
            if (classes != nullptr) *classes = kept.Classes;
            return std::make_unique<KeptReader>(kept.Lines);
        }
    }
    auto lines = std::make_shared<std::string>();
    {
        const std::unique_ptr<TextReader> reader = Host().OpenText(dosName);
        std::string line;
        while (!reader->AtEnd()) {
            reader->ReadLineInto(line);
            // A file that grew since it was looked at is read from disk as it is.
            if (lines->size() + line.size() + 2 > kKeptFileBytes) return Host().OpenText(dosName);
            *lines += line;
            *lines += "\r\n";
        }
    }
    // Past the bound the lines just read are given out once and not kept.
    if (total_ + lines->size() <= kKeptTotalBytes) {
        total_ += lines->size();
        std::shared_ptr<KeptClasses> kept;
        if (classed_ + lines->size() <= kKeptClassedBytes) {
            classed_ += lines->size();
            kept = std::make_shared<KeptClasses>();
        }
        if (classes != nullptr) *classes = kept;
        same.push_back({identity.Size, identity.ModifiedNs, identity.ChangedNs, identity.HostPath,
                        lines, std::move(kept)});
    }
    return std::make_unique<KeptReader>(std::move(lines));
}

}  // namespace tess
