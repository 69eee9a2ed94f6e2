// The DOS line reader, over bytes that a host (a file) or the fake (memory) supplies: CR
// ends a line and an LF right after it is consumed, a lone LF ends a line too, NUL bytes are
// dropped, byte 26 ends the text, and a line has no length limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tess {

class DosLineReader : public TextReader {
public:
    DosLineReader();
    bool AtEnd() override;
    std::string ReadLine() override;
    void ReadLineInto(std::string& line) override;
    std::string_view ReadLineView(std::string& storage, bool& refilled) override;
    std::string_view Buffered() const override { return {buffer_.get(), filled_}; }
    std::string_view Unread() override;
    void Pass(std::size_t count, bool afterCr) override;

protected:
    // Up to capacity more bytes into buffer; 0 at the end. Failures throw HostFailure.
    virtual std::size_t Refill(char* buffer, std::size_t capacity) = 0;

private:
    // True when at least one unread byte is in the buffer.
    bool Fill() { return (next_ < filled_ && !skipLf_) || FillMore(); }
    bool FillMore();

    std::unique_ptr<char[]> buffer_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    bool endOfFile_ = false;
    bool ended_ = false;     // byte 26 seen
    bool skipLf_ = false;    // the last line ended in CR: an LF next belongs to it
    bool refilled_ = false;  // bytes fetched since the last ReadLineView
    // Bytes fetched since the last look for a Break.
    std::uint64_t sinceLook_ = 0;
};

}  // namespace tess
