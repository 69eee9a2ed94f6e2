// Placeholder until the Windows console host lands (win-console replaces this file): plain
// standard streams, the Windows file host, no Break, no LINK. It lets the Windows build link.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/command-win32.h"
#include "platform/files-win32.h"
#include "platform/names-win32.h"
#include "platform/platform.h"

namespace tess {

namespace {

class PlaceholderPlatform final : public Platform {
public:
    void Print(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void PrintLineEnd() override { std::fputs("\n", stdout); }
    void Bell() override { std::fputc(7, stdout); }
    void PrintError(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    std::string ReadLine() override {
        std::string line;
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
            line += static_cast<char>(c);
        }
        return line;
    }
    int PollKey() override { return -1; }
    void DiscardKeys() override {}
    void WaitKey() override {}
    void CursorToColumn(int) override {}
    void WriteAtCursor(std::string_view, int) override {}
    bool OutputIsTerminal() override { return false; }
    bool InputIsTerminal() override { return false; }
    bool StatusVisible() override { return false; }
    bool BreakPressed() override { return false; }
    int TerminationSignal() override { return 0; }

    bool FindFirst(std::string_view dosName) override { return win32::FindRegularFile(dosName); }
    std::unique_ptr<TextReader> OpenText(std::string_view dosName, SourceLocation where) override {
        return WithDetail("cannot open ", dosName,
                          [&] { return win32::OpenTextFile(dosName, where); });
    }
    std::unique_ptr<TextWriter> CreateText(std::string_view dosName,
                                           SourceLocation where) override {
        return WithDetail("cannot create ", dosName,
                          [&] { return win32::CreateTextFile(dosName, where); });
    }
    std::unique_ptr<BinaryWriter> CreateBinary(std::string_view dosName,
                                               SourceLocation where) override {
        return WithDetail("cannot create ", dosName,
                          [&] { return win32::CreateBinaryFile(dosName, where); });
    }
    std::unique_ptr<TextWriter> CreateTransientText(std::string_view dosName,
                                                    SourceLocation where) override {
        return WithDetail("cannot create ", dosName,
                          [&] { return win32::CreateTransientTextFile(dosName, where); });
    }
    void Delete(std::string_view dosName, SourceLocation where) override {
        WithDetail("cannot delete ", dosName, [&] {
            win32::DeleteFile(dosName, where);
            return 0;
        });
    }
    bool RemoveFile(std::string_view dosName) override { return win32::RemoveHostFile(dosName); }
    FileIdentity Identify(std::string_view dosName) override {
        return win32::IdentifyFile(dosName);
    }
    std::unique_ptr<RunLock> LockDirectories(const std::string* dosNames, int count) override {
        return win32::LockHostDirectories(dosNames, count);
    }

    std::string CommandTail() override { return tail_; }
    std::string Env(std::string_view name) override {
        const char* value = std::getenv(std::string(name).c_str());
        return value != nullptr ? value : "";
    }
    CommandOutcome RunCommand(std::string_view command, SourceLocation where) override {
        return Win32RunCommand(command, where);
    }
    std::uint32_t FreeMemory() override { return 0x7FFFFFFF; }

    std::string tail_;
};

PlaceholderPlatform& Native() {
    static PlaceholderPlatform host;
    return host;
}

Platform* gActive = nullptr;
unsigned gGeneration = 0;

}  // namespace

Platform& Host() { return gActive != nullptr ? *gActive : Native(); }

void SetHost(Platform* platform) {
    gActive = platform;
    ++gGeneration;
}

unsigned HostGeneration() { return gGeneration; }

Platform& NativeHost() { return Native(); }

void InitHost(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (i > 1) Native().tail_ += ' ';
        Native().tail_ += argv[i];
    }
}

void EndBySignal(int signalNumber) {
    std::fflush(nullptr);
    std::_Exit(128 + signalNumber);
}

}  // namespace tess
