// The resolution over built libraries: LINK's order, the first library that holds a name,
// the names a pulled module brings along, case, objects loaded whole, and what is counted
// rather than called missing.
#include "libread/omf_resolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libread/omf_fixtures.h"

namespace tess {
namespace {

using test::FixtureModule;

// Builds the library's bytes and runs them through the real reader, so the resolver works on what
// a file would give it. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
LinkInput Lib(const std::string& name, const std::vector<FixtureModule>& modules) {
    LinkInput input;
    input.Name = name;
    input.Library = true;
    input.File = ReadOmfFile(test::Library(modules).Bytes);
    EXPECT_TRUE(input.File.Readable) << input.File.Reason;
    return input;
}

// Library is left at its default here; the object case below relies on such an input being loaded
// whole instead of searched for names.
LinkInput Obj(const std::string& name, const FixtureModule& module) {
    LinkInput input;
    input.Name = name;
    input.File = ReadOmfFile(test::Module(module));
    EXPECT_TRUE(input.File.Readable) << input.File.Reason;
    return input;
}

// Makes an input the resolver must leave out. With found false nothing is read and File stays as
// constructed; with found true the reader is expected to refuse the bytes, so Readable is not
// checked here.
LinkInput Broken(const std::string& name, const std::string& bytes, bool found = true) {
    LinkInput input;
    input.Name = name;
    input.Library = true;
    input.Found = found;
    if (found) input.File = ReadOmfFile(bytes);
    return input;
}

// What the check says of each routine, one line each: "NAME FILE MODULE code/data [also...]".
std::vector<std::string> Sources(const LibraryCheck& check) {
    std::vector<std::string> lines;
    for (const RoutineSource& r : check.Routines) {
        std::string line = r.Name + " ";
        // A routine without a provider becomes "NAME -". A full line reads "OPENPORT COMM.LIB
        // OPEN.ASM 100/4 also DATA.LIB", the numbers being the code and data bytes of the
        // providing module.
        line += r.Provided ? r.File + " " + r.Module + " " + std::to_string(r.CodeBytes) + "/" +
                                 std::to_string(r.DataBytes)
                           : "-";
        for (const std::string& other : r.AlsoIn) line += " also " + other;
        lines.push_back(line);
    }
    return lines;
}

// Keeps the order in which the resolver lists the modules, so the expectations below check that
// order too.
std::vector<std::string> PulledNames(const LibraryCheck& check) {
    std::vector<std::string> names;
    for (const PulledModule& m : check.Pulled) names.push_back(m.File + ":" + m.Module);
    return names;
}

// OPEN.ASM and CLOSE.ASM both need C$TABLE, which this library lacks. UNUSED.ASM is large so that
// pulling it by mistake would show clearly in the sizes.
const LinkInput kComm =
    Lib("COMM.LIB", {
                        {"OPEN.ASM",
                         {"OPENPORT"},
                         {"C$TABLE", "B$ERRNUM"},
                         {{"OPEN_TEXT", "CODE", 100}, {"_DATA", "DATA", 4}}},
                        {"CLOSE.ASM", {"CLOSEPORT"}, {"C$TABLE"}, {{"CLOSE_TEXT", "CODE", 30}}},
                        {"UNUSED.ASM", {"NEVER"}, {}, {{"UNUSED_TEXT", "CODE", 1000}}},
                    });
// Supplies the C$TABLE that COMM.LIB needs, with a further need of its own (B$STDL) that neither
// library meets. OPEN2.ASM defines OPENPORT a second time, which makes the order of the libraries
// matter.
const LinkInput kData =
    Lib("DATA.LIB", {
                        {"TABLE.ASM", {"C$TABLE"}, {"B$STDL"}, {{"_DATA", "DATA", 64}}},
                        {"OPEN2.ASM", {"OPENPORT", "SPARE"}, {}, {{"OPEN2_TEXT", "CODE", 7}}},
                    });

TEST(Resolution, RoutinesAreTracedThroughLinksOrderAndThePulledModulesNeeds) {
    struct Case {
        const char* Name;
        std::vector<std::string> Routines;
        std::vector<LinkInput> Inputs;
        std::vector<std::string> Sources;
        std::vector<std::string> Pulled;
        std::vector<std::string> Others;  // needed by pulled modules, held by none
    };
    // In the second case CLOSEPORT and OPENPORT pull their modules in the order the routines are
    // given, although OPEN.ASM comes first in the library. Their need for C$TABLE then pulls
    // TABLE.ASM from DATA.LIB, which leaves B$ERRNUM and B$STDL open. In the object case NEVER,
    // needed by MINE.ASM, brings in UNUSED.ASM, while the object itself does not appear among the
    // pulled modules.
    const Case cases[] = {
        {"all in one library",
         {"CLOSEPORT", "OPENPORT"},
         {kComm},
         {"CLOSEPORT COMM.LIB CLOSE.ASM 30/0", "OPENPORT COMM.LIB OPEN.ASM 100/4"},
         {"COMM.LIB:CLOSE.ASM", "COMM.LIB:OPEN.ASM"},
         {"C$TABLE", "B$ERRNUM"}},
        {"a second module pulled from another library, and one in two libraries",
         {"CLOSEPORT", "OPENPORT"},
         {kComm, kData},
         {"CLOSEPORT COMM.LIB CLOSE.ASM 30/0", "OPENPORT COMM.LIB OPEN.ASM 100/4 also DATA.LIB"},
         {"COMM.LIB:CLOSE.ASM", "COMM.LIB:OPEN.ASM", "DATA.LIB:TABLE.ASM"},
         {"B$ERRNUM", "B$STDL"}},
        {"the other order: the first library wins",
         {"OPENPORT"},
         {kData, kComm},
         {"OPENPORT DATA.LIB OPEN2.ASM 7/0 also COMM.LIB"},
         {"DATA.LIB:OPEN2.ASM"},
         {}},
        {"spread over two, one in none, names in any case",
         {"spare", "Closeport", "INTERRUPT"},
         {kComm, kData},
         {"spare DATA.LIB OPEN2.ASM 7/0", "Closeport COMM.LIB CLOSE.ASM 30/0", "INTERRUPT -"},
         {"DATA.LIB:OPEN2.ASM", "COMM.LIB:CLOSE.ASM", "DATA.LIB:TABLE.ASM"},
         {"B$STDL"}},
        {"an object word first: loaded whole, its needs pulled",
         {"OPENPORT", "CLOSEPORT"},
         {Obj("MINE.OBJ",
              {"MINE.ASM", {"OPENPORT", "B$ERRNUM"}, {"NEVER"}, {{"M_TEXT", "CODE", 3}}}),
          kComm},
         {"OPENPORT MINE.OBJ MINE.ASM 3/0 also COMM.LIB", "CLOSEPORT COMM.LIB CLOSE.ASM 30/0"},
         {"COMM.LIB:CLOSE.ASM", "COMM.LIB:UNUSED.ASM"},
         {"C$TABLE"}},
        {"a name External.obj holds twice, in two cases",
         {"CLOSEPORT", "closeport"},
         {kComm},
         {"CLOSEPORT COMM.LIB CLOSE.ASM 30/0"},
         {"COMM.LIB:CLOSE.ASM"},
         {"C$TABLE"}},
        {"a routine a pulled module defines besides the one it was pulled for",
         {"OPENPORT", "SPARE"},
         {kData},
         {"OPENPORT DATA.LIB OPEN2.ASM 7/0", "SPARE DATA.LIB OPEN2.ASM 7/0"},
         {"DATA.LIB:OPEN2.ASM"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const LibraryCheck check = ResolveRoutines(c.Routines, c.Inputs);
        EXPECT_TRUE(check.AnyLibraryRead);
        EXPECT_EQ(Sources(check), c.Sources);
        EXPECT_EQ(PulledNames(check), c.Pulled);
        // A requested routine that no input holds, such as INTERRUPT, shows as "-" among the
        // sources and is not repeated in this list.
        EXPECT_EQ(check.OtherUnresolved, c.Others);
    }
}

TEST(Resolution, SizesArePulledAgainstTheWholeLibraries) {
    // CLOSEPORT brings in CLOSE.ASM with 30 bytes of code, and its need for C$TABLE brings in
    // TABLE.ASM with 64 bytes of data.
    const LibraryCheck check = ResolveRoutines({"CLOSEPORT"}, {kComm, kData});
    EXPECT_EQ(check.PulledCode, 30u);
    EXPECT_EQ(check.PulledData, 64u);  // TABLE.ASM, for C$TABLE
    // The library totals count modules that were not pulled as well: 1137 bytes of code and 68 of
    // data.
    EXPECT_EQ(check.LibraryCode, 100u + 30u + 1000u + 7u);
    EXPECT_EQ(check.LibraryData, 4u + 64u);
}

TEST(Resolution, FilesMissingOrUnreadableAreListedAndLeftOut) {
    // ZED7.LIB is there but empty, GONE.LIB was not found, and TEXT.LIB is text and not OMF. None
    // of them may stop the search from reaching COMM.LIB, the last input.
    const LibraryCheck check = ResolveRoutines(
        {"OPENPORT", "NOWHERE"}, {Broken("ZED7.LIB", ""), Broken("GONE.LIB", "", false),
                                  Broken("TEXT.LIB", "OPENPORT\r\n"), kComm});
    EXPECT_TRUE(check.AnyLibraryRead);
    EXPECT_EQ(check.NotFound, std::vector<std::string>{"GONE.LIB"});
    ASSERT_EQ(check.Unreadable.size(), 2u);
    EXPECT_EQ(check.Unreadable[0].Name, "ZED7.LIB");
    EXPECT_EQ(check.Unreadable[0].Reason, "the file is empty");
    EXPECT_EQ(check.Unreadable[1].Name, "TEXT.LIB");
    EXPECT_EQ(Sources(check),
              (std::vector<std::string>{"OPENPORT COMM.LIB OPEN.ASM 100/4", "NOWHERE -"}));
    // At least one library was read, so a routine without a provider can be reported as held by
    // none.
    EXPECT_EQ(RoutinesHeldByNone(check), std::vector<std::string>{"NOWHERE"});
}

// The same file named twice (as an input library and as the support library, say) is one
// file: it holds a routine once, counts once in the whole, and is missing or unreadable once.
TEST(Resolution, AFileNamedTwiceIsOneFile) {
    // COMM.LIB stands on both sides of DATA.LIB. Its second appearance must not add "also
    // COMM.LIB" to a routine it already provides.
    const LibraryCheck check =
        ResolveRoutines({"OPENPORT"}, {kComm, kData, kComm, Broken("GONE.LIB", "", false),
                                       Broken("GONE.LIB", "", false), Broken("ZED7.LIB", ""),
                                       Broken("ZED7.LIB", "")});
    EXPECT_EQ(Sources(check),
              std::vector<std::string>{"OPENPORT COMM.LIB OPEN.ASM 100/4 also DATA.LIB"});
    // Three modules of COMM.LIB and two of DATA.LIB; counting the repeated file again would give
    // 8.
    EXPECT_EQ(check.LibraryModules, 5u);
    EXPECT_EQ(check.LibraryCode, 100u + 30u + 1000u + 7u);
    EXPECT_EQ(check.LibraryData, 4u + 64u);
    EXPECT_EQ(check.NotFound, std::vector<std::string>{"GONE.LIB"});
    ASSERT_EQ(check.Unreadable.size(), 1u);
    EXPECT_EQ(check.Unreadable[0].Name, "ZED7.LIB");
}

TEST(Resolution, WithoutOneLibraryReadNothingIsCalledMissing) {
    const LibraryCheck check =
        ResolveRoutines({"OPENPORT"}, {Broken("ZED7.LIB", ""), Broken("QBXQLB.LIB", "")});
    EXPECT_FALSE(check.AnyLibraryRead);
    // OPENPORT has no provider here, yet the list is empty, because without a readable library
    // nothing can be said about it. A caller has to look at AnyLibraryRead to tell this from a
    // full success.
    EXPECT_EQ(RoutinesHeldByNone(check), std::vector<std::string>{});
    EXPECT_EQ(check.LibraryCode, 0u);
}

}  // namespace
}  // namespace tess
