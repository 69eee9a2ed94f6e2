// The text and raw writers over a host's output file. A host's Output takes the bytes (Put)
// and puts the file in place (Close); the CR LF after each line is the DOS rule, the same on
// every host.
#pragma once

#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace tess {

template <typename Output>
class OutputTextWriter final : public TextWriter {
public:
    template <typename... Args>
    explicit OutputTextWriter(Args&&... args) : output_(std::forward<Args>(args)...) {}
    void Write(std::string_view text) override { output_.Put(text); }
    void WriteLine(std::string_view text) override {
        output_.Put(text);
        output_.Put("\r\n");
    }
    void Close() override { output_.Close(); }
    bool LeftAsFound() const override {
        if constexpr (requires(const Output& output) { output.LeftAsFound(); }) {
            return output_.LeftAsFound();
        } else {
            return false;
        }
    }

private:
    Output output_;
};

template <typename Output>
class OutputBinaryWriter final : public BinaryWriter {
public:
    template <typename... Args>
    explicit OutputBinaryWriter(Args&&... args) : output_(std::forward<Args>(args)...) {}
    void Write(std::string_view bytes) override { output_.Put(bytes); }
    void Close() override { output_.Close(); }

private:
    Output output_;
};

}  // namespace tess
