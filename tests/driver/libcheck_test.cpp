// The files the library check reads, on the fake's disk: LINK's order (object words, the
// input libraries as the field gives them, the support library), the name search through LIB,
// and every file that is not there or cannot be read, without the run ending.
#include "driver/libcheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_state.h"
#include "libread/omf_fixtures.h"
#include "platform/fake.h"

namespace tess {
namespace {

// "NAME object|library found|missing reason-or-modules" for each input.
std::vector<std::string> Described(const std::vector<LinkInput>& inputs) {
    std::vector<std::string> lines;
    for (const LinkInput& input : inputs) {
        std::string line = input.Name + (input.Library ? " library " : " object ");
        if (!input.Found) {
            line += "missing";
        } else if (!input.File.Readable) {
            line += "unreadable: " + input.File.Reason;
        } else {
            line += std::to_string(input.File.Modules.size()) + " modules";
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(LibraryInputs, TheFilesLinkIsGivenInItsOrderFoundAsTheNameSearchFindsThem) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = fake.UseMemoryDisk();
    const std::string library =
        test::Library({{"ONE.ASM", {"ONE"}, {}, {}}, {"TWO.ASM", {"TWO"}, {}, {}}}).Bytes;
    disk.AddDirectory("LIBS");
    disk.AddFile("LIBS\\COMM.LIB", library);
    disk.AddFile("A.LIB", "");
    disk.AddFile("QBXQLB.LIB", library);
    disk.AddFile("MINE.OBJ", test::Module({"MINE.ASM", {"MINE"}, {}, {}}));
    disk.AddDirectory("DIR.LIB");
    fake.SetEnv("LIB", "LIBS");
    RunState run;
    run.ObjectList = " MINE.OBJ GONE.OBJ";
    // As a run without LINK leaves the field: unchecked, and with runs of blanks.
    run.InputLibraries = "COMM A.LIB  B DIR.LIB A+B.LIB";
    run.SupportLibrary = "QBXQLB.LIB";
    EXPECT_EQ(Described(GatherLinkInputs(run)),
              (std::vector<std::string>{
                  "MINE.OBJ object 1 modules",
                  "GONE.OBJ object missing",
                  "LIBS\\COMM.LIB library 2 modules",
                  "A.LIB library unreadable: the file is empty",
                  "B.LIB library missing",
                  "DIR.LIB library missing",
                  "A+B.LIB library unreadable: not a valid file name",
                  "QBXQLB.LIB library 2 modules",
              }));
}

TEST(LibraryInputs, AFileThatCannotBeReadGivesTheHostsReason) {
    FakePlatform fake;
    FakeHostScope scope(fake);
    FakeDisk& disk = fake.UseMemoryDisk();
    disk.AddFile("ZED7.LIB", "x");
    disk.AddFile("QBXQLB.LIB", "");
    disk.FailAt("ZED7.LIB", FakeDisk::Call::Open, "Permission denied");
    RunState run;
    run.InputLibraries = "ZED7.LIB";
    run.SupportLibrary = "QBXQLB.LIB";
    EXPECT_EQ(Described(GatherLinkInputs(run)),
              (std::vector<std::string>{"ZED7.LIB library unreadable: Permission denied",
                                        "QBXQLB.LIB library unreadable: the file is empty"}));
}

}  // namespace
}  // namespace tess
