// GetNames on any command tail, response file and typed answers, through the fake host in a
// temporary directory that holds the default libraries. A run may end through Terminate
// (RunEnd) or with a host failure (a response file that cannot be read); both are outcomes,
// not findings. When GetNames returns, the fields must be what later steps rely on: upper
// case, the three single names valid file names, MainModule and InputLibraries not empty.
//
// Input: the command tail up to the first LF; then the response file RESP up to the first
// byte 30 (record separator), or to the end; then the answers to the prompts, one per LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "common/tempdir.h"
#include "driver/names.h"
#include "fuzz_support.h"
#include "platform/fake.h"
#include "support/fatal.h"
#include "support/filecheck.h"

namespace {

// Made by LLVMFuzzerInitialize, after the replay driver has made its paths absolute; removed
// at exit.
std::unique_ptr<tess::test::TempDir> directory;

using tess::fuzz::Put;

[[noreturn]] void Fail(const char* what, const std::string& field) {
    std::fprintf(stderr, "%s: [%s]\n", what, field.c_str());
    std::abort();
}

bool HasLowerCase(const std::string& text) {
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    directory = std::make_unique<tess::test::TempDir>();
    for (const char* lib : {"ZED7.LIB", "ZED.LIB", "QBXQLB.LIB", "A.LIB", "B.LIB"}) Put(lib, "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t tailEnd = std::min(input.find('\n'), input.size());
    const std::string_view tail = input.substr(0, tailEnd);
    std::string_view rest = input.substr(std::min(tailEnd + 1, input.size()));
    const std::size_t responseEnd = std::min(rest.find('\x1e'), rest.size());
    Put("RESP", rest.substr(0, responseEnd));
    rest = rest.substr(std::min(responseEnd + 1, rest.size()));

    tess::FakePlatform fake;
    fake.UseRealDisk();
    fake.SetOutputIsTerminal(false);
    fake.SetInputIsTerminal(false);
    fake.SetCommandTail(std::string(tail));
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        fake.QueueAnswer(std::string(rest.substr(0, end)));
        rest = rest.substr(std::min(end + 1, rest.size()));
    }
    tess::FakeHostScope scope(fake);

    tess::NameFields names;
    std::string& mainModule = names.MainModule;
    std::string& outputLibrary = names.OutputLibrary;
    std::string& listFile = names.ListFile;
    std::string& inputLibraries = names.InputLibraries;
    std::string& supportLibrary = names.SupportLibrary;
    try {
        if (!tess::GetNames(names)) return 0;
    } catch (const tess::RunEnd&) {
        return 0;
    } catch (const tess::HostFailure&) {
        return 0;
    }
    for (const std::string* field :
         {&mainModule, &outputLibrary, &listFile, &inputLibraries, &supportLibrary}) {
        if (HasLowerCase(*field)) Fail("a field keeps lower case", *field);
    }
    if (mainModule.empty()) Fail("MainModule is empty", mainModule);
    if (inputLibraries.empty()) Fail("InputLibraries is empty", inputLibraries);
    for (const std::string* name : {&outputLibrary, &listFile, &supportLibrary}) {
        if (tess::IsValidFileName(*name) != tess::kTrue) Fail("an invalid name got through", *name);
    }
    return 0;
}
