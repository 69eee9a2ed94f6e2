// Source lines through ScanModules: reading, line preparation (upper case, fast-load
// refusal, comment cut, $INCLUDE:), recognition and the unused report, through the fake host
// in a temporary directory. Terminate (too many procedures, an include not found or nested
// too deeply, a fast-load file) is an outcome; so is the "Overflow" of a 16-bit use count, and
// the failure to open an include that the find-first search found (a name with "?" or "*"
// matches a file but opens none), which ends in the failure report as on DOS. Any other host
// failure, "Subscript out of range" above all, is a finding. When the scan returns, ProcTable
// must hold what the object stage relies on.
//
// When no module holds an include line, the run is also held against the reference of
// fuzz_reference.h, file by file: the DOS line rules, the preparation of each line, the
// recognition and the report's changes to the table, each written as the steps read. The
// tool reads each buffer of a file once, classifies its bytes in blocks and folds case only
// where it compares a word; the way the run ends and every byte of ProcTable must agree.
//
// Input: up to four files separated by byte 29 (group separator): PROG.BAS, OTHER.BAS,
// A.BI (beside the modules) and INC\B.BI (found through INCLUDE). With two parts or more,
// PROG.MAK lists PROG.BAS and OTHER.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/scan.h"
#include "common/tempdir.h"
#include "fuzz_reference.h"
#include "fuzz_support.h"
#include "platform/fake.h"
#include "support/fatal.h"

namespace {

// Made by LLVMFuzzerInitialize, after the replay driver has made its paths absolute; removed
// at exit.
std::unique_ptr<tess::test::TempDir> directory;

using tess::fuzz::Put;

[[noreturn]] void Fail(int row, const char* what) {
    std::fprintf(stderr, "ProcTable row %d: %s\n", row, what);
    std::abort();
}

void CheckTable(tess::ProcTable& table) {
    const int count = table.ProcCount;
    if (count < 0 || count > tess::kMaxProcs) Fail(count, "ProcCount out of range");
    std::set<std::string_view> names;
    for (int r = 1; r <= count; ++r) {
        const tess::ProcEntry& row = table.Row(r);
        const std::string_view name = row.NameText();
        if (name.find_first_not_of(' ') == std::string_view::npos) Fail(r, "blank Name");
        for (const char c : name) {
            if (c == '\0') Fail(r, "zero byte in Name");
            if (c >= 'a' && c <= 'z') Fail(r, "lower case in Name");
        }
        if (!names.insert(name).second) Fail(r, "Name of an earlier row again");
        const std::string_view alias = row.AliasText();
        const bool unset = alias.find_first_not_of('\0') == std::string_view::npos;
        if (!unset && alias.find('\0') != std::string_view::npos)
            Fail(r, "Alias partly zero bytes");
        const int state = row.State.Get();
        if (state != 0 && state != -1 && state != -2 && state != 1) Fail(r, "State out of range");
        if (row.UseKind.Get() != 0 && row.UseKind.Get() != 2) Fail(r, "UseKind out of range");
    }
    const std::size_t used = static_cast<std::size_t>(count) * tess::kProcEntrySize;
    const std::string_view bytes = table.Bytes();
    for (std::size_t i = used; i < bytes.size(); ++i) {
        if (bytes[i] != 0)
            Fail(static_cast<int>(i / tess::kProcEntrySize) + 1, "row past ProcCount written");
    }
}

enum class Ending { Normal, Terminated, Overflowed };

// What the reference makes of the modules, or nothing when one holds an include line (the
// reference does not look for files).
REFERENCE std::optional<Ending> Expected(const std::vector<std::string_view>& modules,
                                         tess::fuzz::Reference& reference) {
    std::vector<std::vector<tess::fuzz::PreparedLine>> prepared;
    for (const std::string_view bytes : modules) {
        prepared.emplace_back();
        for (const std::string& line : tess::fuzz::DosLines(bytes)) {
            prepared.back().push_back(tess::fuzz::Prepare(line));
            if (prepared.back().back().Include) return std::nullopt;
        }
    }
    try {
        for (std::size_t m = 0; m < prepared.size(); ++m) {
            for (const tess::fuzz::PreparedLine& line : prepared[m]) {
                if (line.FastLoad) return Ending::Terminated;
                if (!line.Code.empty()) reference.Line(line.Code, static_cast<int>(m) + 1);
            }
        }
    } catch (const tess::fuzz::TooMany&) {
        return Ending::Terminated;
    } catch (const tess::fuzz::Overflow&) {
        return Ending::Overflowed;
    }
    reference.Report(static_cast<int>(prepared.size()));
    return Ending::Normal;
}

const char* Name(Ending e) {
    return e == Ending::Normal ? "returns" : e == Ending::Terminated ? "ends the run" : "overflows";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    directory = std::make_unique<tess::test::TempDir>();
    std::filesystem::create_directory("INC");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() < 3) {
        const std::size_t cut = input.find('\x1d');
        if (cut == std::string_view::npos) break;
        parts.push_back(input.substr(0, cut));
        input.remove_prefix(cut + 1);
    }
    parts.push_back(input);
    const std::size_t given = parts.size();
    parts.resize(4);
    for (const char* old : {"PROG.MAK", "OTHER.BAS", "PROG.UNR", "OTHER.UNR"}) std::remove(old);
    Put("PROG.BAS", parts[0]);
    Put("A.BI", parts[2]);
    Put("INC/B.BI", parts[3]);
    if (given >= 2) {
        Put("OTHER.BAS", parts[1]);
        Put("PROG.MAK", "PROG.BAS\r\n\r\nOTHER\r\n");
    }

    tess::FakePlatform fake;
    fake.UseRealDisk();
    fake.SetOutputIsTerminal(false);
    fake.SetInputIsTerminal(false);
    fake.SetEnv("INCLUDE", "INC");
    tess::FakeHostScope scope(fake);
    tess::ProcTable table;
    Ending got = Ending::Normal;
    try {
        tess::ScanModules("PROG.BAS", table);
    } catch (const tess::RunEnd&) {
        got = Ending::Terminated;
    } catch (const tess::HostFailure& failure) {
        bool expected = false;
        for (const char* message : {"Overflow", "File not found", "Path not found", "Bad file name",
                                    "Path/File access error"}) {
            expected |= failure.Message == message;
        }
        if (!expected) {
            std::fprintf(stderr, "host failure \"%s\" at %s %s\n", failure.Message.c_str(),
                         failure.Module.c_str(), failure.Address.c_str());
            std::abort();
        }
        got = failure.Message == "Overflow" ? Ending::Overflowed : Ending::Terminated;
    }

    const std::vector<std::string_view> modules(parts.begin(),
                                                parts.begin() + (given >= 2 ? 2 : 1));
    tess::fuzz::Reference reference(static_cast<int>(modules.size()));
    const std::optional<Ending> want = Expected(modules, reference);
    if (want && *want != got) {
        std::fprintf(stderr, "the scan %s, the reference %s\n", Name(got), Name(*want));
        std::abort();
    }
    if (got != Ending::Normal) return 0;
    if (want && (table.ProcCount != reference.ProcCount ||
                 std::memcmp(table.First(), reference.Procs.data(), reference.Procs.size()) != 0)) {
        std::fprintf(stderr, "ProcTable differs from the reference (ProcCount %d, reference %d)\n",
                     table.ProcCount, reference.ProcCount);
        for (int r = 1; r <= std::max<int>(table.ProcCount, reference.ProcCount); ++r) {
            const std::uint8_t* a = table.First() + (r - 1) * 84;
            const std::uint8_t* b = reference.Row(r);
            if (std::memcmp(a, b, 84) != 0) {
                std::fprintf(
                    stderr,
                    "row %d: [%.40s] state %d kind %d; reference [%.40s] state %d kind %d\n", r,
                    reinterpret_cast<const char*>(a), tess::fuzz::Reference::Get(a + 80),
                    tess::fuzz::Reference::Get(a + 82), reinterpret_cast<const char*>(b),
                    tess::fuzz::Reference::Get(b + 80), tess::fuzz::Reference::Get(b + 82));
            }
        }
        std::abort();
    }
    CheckTable(table);
    return 0;
}
