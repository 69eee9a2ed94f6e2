// The reader and the resolution on the real libraries and object of tests/corpus/pdqcomm,
// against what outside OMF tools report for them: every row of the tables of REFERENCE.md is
// read from the file itself and compared, so that a line the reader disagrees with fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libread/omf_library.h"
#include "libread/omf_resolve.h"

namespace tess {
namespace {

// The trailing slash matters, since ReadCorpus appends the bare file name to this path.
const std::string kDir = std::string(TESS_SOURCE_DIR) + "/tests/corpus/pdqcomm/";

// An unreadable file records a failure but doesn't stop the test: the caller goes on with an empty
// string. Binary mode keeps the byte count and offsets exact, since both are compared with the
// tables.
std::string ReadCorpus(const std::string& name) {
    std::ifstream in(kDir + name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << kDir + name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty parts in the middle are kept, so columns stay in place, but a closing separator adds no
// part: "a||b|" gives "a", "" and "b". Empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    // Text of nothing but spaces must leave here, because substr throws when it starts at npos.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Splits on any run of white space. A lone "-", the tables' mark for an empty cell, is dropped, so
// such a cell gives an empty list that compares equal to a module without publics or externals.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (word != "-") words.push_back(word);
    }
    return words;
}

// A module row of REFERENCE.md.
struct ReferenceModule {
    unsigned Offset = 0;
    std::string Name;
    std::string LibMod;
    unsigned Code = 0;
    unsigned Data = 0;
    std::vector<std::string> Publics;
    std::vector<std::string> Externals;
    std::vector<std::string> Segments;  // "NAME CLASS LENGTH"
};

struct ReferenceFile {
    std::vector<ReferenceModule> Modules;
    std::vector<std::string> Summary;    // the cells of its row in the table of the files
    // Kept in the order of the document. The test compares it with names taken from a sorted set,
    // so the document must list them in byte order, without repeats.
    std::vector<std::string> Undefined;  // the externals no module of the file defines
};

// Parses the document line by line and also leaves its raw text in the argument, which the link
// test searches later. Module rows and undefined externals go to the file named by the latest "##
// " heading; a summary row goes to the file named in its own first cell.
std::map<std::string, ReferenceFile> ReadReference(std::string& text) {
    text = ReadCorpus("REFERENCE.md");
    std::map<std::string, ReferenceFile> files;
    std::string section;
    for (const std::string& line : Split(text, '\n')) {
        if (line.rfind("## ", 0) == 0) {
            // The key is the first word of the heading: in "## COMMQB4.LIB ..." the space is at
            // 14, so 11 characters are taken from 3. With no further space the length is huge and
            // substr stops at the end of the line.
            section = line.substr(3, line.find(' ', 3) - 3);
            continue;
        }
        if (line.rfind("| ", 0) != 0) {
            if (!section.empty() &&
                line.rfind("Externals no module of this file defines", 0) == 0) {
                for (const std::string& word : Words(line.substr(line.find(':') + 1))) {
                    std::string name = word;
                    // Backquotes go first, so that a period closing the sentence becomes the last
                    // character and can be dropped: "`NAME`." becomes "NAME.", then "NAME".
                    name.erase(std::remove(name.begin(), name.end(), '`'), name.end());
                    if (!name.empty() && name.back() == '.') name.pop_back();
                    files[section].Undefined.push_back(name);
                }
            }
            continue;
        }
        // Skipping the leading "| " makes cells[0] the first column; otherwise an empty cell would
        // come before it and shift the indexes used below.
        std::vector<std::string> cells = Split(line.substr(2), '|');
        for (std::string& cell : cells) cell = Trim(cell);
        // A file name in the first cell marks a summary row, a digit there marks a module row.
        // Rows that fit neither, or have fewer than nine cells, are passed over.
        if (cells.size() >= 9 && (cells[0].find(".LIB") != std::string::npos ||
                                  cells[0].find(".OBJ") != std::string::npos)) {
            files[cells[0]].Summary = cells;
        } else if (cells.size() >= 9 && !cells[0].empty() &&
                   std::isdigit(static_cast<unsigned char>(cells[0][0]))) {
            ReferenceModule module;
            // Offsets are read as hexadecimal, with or without 0x, while the sizes below are
            // decimal. A cell that doesn't start with a number makes stoul throw.
            module.Offset = static_cast<unsigned>(std::stoul(cells[1], nullptr, 16));
            module.Name = cells[2];
            module.LibMod = cells[3] == "-" ? "" : cells[3];
            module.Code = static_cast<unsigned>(std::stoul(cells[4]));
            module.Data = static_cast<unsigned>(std::stoul(cells[5]));
            module.Publics = Words(cells[6]);
            module.Externals = Words(cells[7]);
            for (const std::string& segment : Split(cells[8], ';'))
                module.Segments.push_back(Trim(segment));
            files[section].Modules.push_back(module);
        }
    }
    return files;
}

// The document is parsed once, before the first test of the suite, and the tests share the result.
class CorpusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reference_ = ReadReference(text_); }
    static std::string text_;
    static std::map<std::string, ReferenceFile> reference_;
};
std::string CorpusTest::text_;
std::map<std::string, ReferenceFile> CorpusTest::reference_;

TEST_F(CorpusTest, EveryModuleRowAgreesWithTheReader) {
    for (const char* name : {"COMMQB4.LIB", "COMMBC7.LIB", "PDQCOMM.LIB", "QB40BEXT.OBJ"}) {
        SCOPED_TRACE(name);
        // Indexing the map adds an empty record for a name the document lacks; the next check
        // turns that into a failure.
        const ReferenceFile& expected = reference_[name];
        ASSERT_FALSE(expected.Modules.empty()) << "REFERENCE.md lost its table for " << name;
        const std::string bytes = ReadCorpus(name);
        const OmfFile file = ReadOmfFile(bytes);
        ASSERT_TRUE(file.Readable) << file.Reason;
        // This has to stop the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(file.Modules.size(), expected.Modules.size());
        std::set<std::string> defined;
        std::set<std::string> needed;
        for (std::size_t i = 0; i < file.Modules.size(); ++i) {
            const OmfModule& got = file.Modules[i];
            const ReferenceModule& want = expected.Modules[i];
            SCOPED_TRACE(want.Name);
            EXPECT_EQ(got.Offset, want.Offset);
            EXPECT_EQ(got.Name, want.Name);
            EXPECT_EQ(got.LibMod, want.LibMod);
            EXPECT_EQ(got.CodeBytes, want.Code);
            EXPECT_EQ(got.DataBytes, want.Data);
            EXPECT_EQ(got.Publics, want.Publics);
            EXPECT_EQ(got.Externals, want.Externals);
            EXPECT_TRUE(got.Communals.empty());
            EXPECT_TRUE(got.Aliases.empty());
            // Rebuilt in the form of the table's cell, so a segment CODE of class CODE and 16
            // bytes becomes "CODE CODE 16". Order counts in the comparison.
            std::vector<std::string> segments;
            for (const OmfSegment& segment : got.Segments) {
                segments.push_back(segment.Name + " " + segment.Class + " " +
                                   std::to_string(segment.Length));
            }
            EXPECT_EQ(segments, want.Segments);
            defined.insert(got.Publics.begin(), got.Publics.end());
            needed.insert(got.Externals.begin(), got.Externals.end());
        }
        // Externals are checked only after all modules are read, since a later module may define
        // what an earlier one needs. The set hands the names over sorted and without repeats.
        std::vector<std::string> undefined;
        for (const std::string& external : needed) {
            if (defined.count(external) == 0) undefined.push_back(external);
        }
        EXPECT_EQ(undefined, expected.Undefined);

        // The row of the table of the files: bytes, page size, flag byte, modules, publics,
        // dictionary, publics found through the hash, extended dictionary.
        const std::vector<std::string>& row = expected.Summary;
        ASSERT_GE(row.size(), 9u);
        EXPECT_EQ(std::to_string(bytes.size()), row[1]);
        EXPECT_EQ(std::to_string(file.Modules.size()), row[4]);
        // Distinct names are counted here, while the count for row[7] below takes each module's
        // publics one by one.
        EXPECT_EQ(std::to_string(defined.size()), row[5]);
        // The remaining columns describe a library's header and dictionary, so a plain object is
        // done here.
        if (!file.Library) {
            EXPECT_EQ(row[2], "(plain object)");
            continue;
        }
        EXPECT_EQ(std::to_string(file.PageSize), row[2]);
        EXPECT_EQ(std::to_string(file.Flags), row[3]);
        char dictionary[64];
        // The cell is matched as text, so the offset must be in capital hexadecimal without
        // leading zeros: 2 blocks at 19456 reads "2 blocks at 0x4C00".
        std::snprintf(dictionary, sizeof dictionary, "%u blocks at 0x%X", file.DictionaryBlocks,
                      file.DictionaryOffset);
        EXPECT_EQ(dictionary, row[6]);
        EXPECT_EQ(file.ExtendedDictionary, row[8].rfind("IBM/MS format", 0) == 0);
        // Every public found through the hash, at its own module; one name entry per module.
        std::size_t found = 0;
        for (std::size_t i = 0; i < file.Modules.size(); ++i) {
            for (const std::string& name : file.Modules[i].Publics) {
                const auto page = LookUpName(file, name);
                // Must stop the test when the name isn't found, as the page is dereferenced next.
                ASSERT_TRUE(page.has_value()) << name;
                EXPECT_EQ(ModuleAtPage(file, *page), i) << name;
                ++found;
            }
        }
        EXPECT_EQ(std::to_string(found), row[7]);
        std::size_t moduleEntries = 0;
        for (const OmfDictionaryEntry& entry : file.Dictionary) {
            // A closing "!" tells a module's entry from a public's.
            if (!entry.Name.empty() && entry.Name.back() == '!') {
                ++moduleEntries;
                EXPECT_EQ(entry.Name, file.Modules[entry.Module].LibMod + "!");
            }
        }
        EXPECT_EQ(moduleEntries, file.Modules.size());
        // With the checks above, this leaves no room for entries that are neither a found public
        // nor a module name.
        EXPECT_EQ(file.Dictionary.size(), found + moduleEntries);
    }
}

// The name's extension, not the content, decides whether the input counts as a library.
LinkInput Input(const std::string& name) {
    LinkInput input;
    input.Name = name;
    input.Library = name.find(".LIB") != std::string::npos;
    input.File = ReadOmfFile(ReadCorpus(name));
    return input;
}

// The last section of REFERENCE.md: the routines ANSITERM needs, linked with COMMQB4.LIB.
TEST_F(CorpusTest, AnsitermWithCommqb4PullsTheModulesAnOutsideLinkerPulls) {
    // The section runs from its heading to the end of the text, so anything added after it in the
    // document would be searched for lists too.
    const std::size_t at = text_.find("## A link test");
    ASSERT_NE(at, std::string::npos);
    const std::string section = text_.substr(at);
    // The three lists of the section, in backquotes on lines of their own.
    std::vector<std::vector<std::string>> lists;
    for (const std::string& line : Split(section, '\n')) {
        if (line.rfind("`", 0) == 0) {
            // The closing backquote's position less one is the length between the quotes: in "`A B
            // C`" it is at 6, giving the 5 characters "A B C".
            lists.push_back(Words(line.substr(1, line.find('`', 1) - 1)));
        } else if (line.rfind("and leaves", 0) == 0) {
            std::string names = line.substr(line.find(':') + 1);
            names.erase(std::remove(names.begin(), names.end(), '`'), names.end());
            names.erase(std::remove(names.begin(), names.end(), '.'), names.end());
            lists.push_back(Words(names));
        }
    }
    // The lists are told apart only by order: routines asked for, modules pulled, names left
    // unresolved.
    ASSERT_EQ(lists.size(), 3u);
    const std::vector<std::string>& routines = lists[0];
    ASSERT_EQ(routines.size(), 25u);
    std::vector<std::string> modules;
    // The document leaves out the extension that the resolution reports, so "OPENCOM" must become
    // "OPENCOM.ASM" to match.
    for (std::string word : lists[1]) modules.push_back(word + ".ASM");

    const LibraryCheck check = ResolveRoutines(routines, {Input("COMMQB4.LIB")});
    ASSERT_TRUE(check.AnyLibraryRead);
    std::vector<std::string> pulled;
    for (const PulledModule& module : check.Pulled) pulled.push_back(module.Module);
    // Both sides are vectors, so the order of pulling is checked along with the names.
    EXPECT_EQ(pulled, modules);
    EXPECT_EQ(check.PulledCode, 3595u);
    EXPECT_EQ(check.PulledData, 311u);
    EXPECT_EQ(check.LibraryCode, 5189u);
    EXPECT_EQ(check.LibraryData, 333u);
    std::vector<std::string> unresolved = RoutinesHeldByNone(check);
    unresolved.insert(unresolved.end(), check.OtherUnresolved.begin(), check.OtherUnresolved.end());
    // Compared as sets, since the two joined lists needn't follow the document's order. The checks
    // below pin the split: one routine asked for and nine other names.
    EXPECT_EQ(std::set<std::string>(unresolved.begin(), unresolved.end()),
              std::set<std::string>(lists[2].begin(), lists[2].end()));
    EXPECT_EQ(RoutinesHeldByNone(check), std::vector<std::string>{"INTERRUPT"});
    EXPECT_EQ(check.OtherUnresolved.size(), 9u);
}

// The section between the files: which library of two wins, and what an object adds.
TEST_F(CorpusTest, TwoLibrariesAndTheObjectSplitTheRoutinesAsTheReferenceSays) {
    const OmfFile qb4 = Input("COMMQB4.LIB").File;
    const OmfFile pdq = Input("PDQCOMM.LIB").File;
    std::set<std::string> qb4Publics;
    for (const OmfModule& module : qb4.Modules)
        qb4Publics.insert(module.Publics.begin(), module.Publics.end());
    std::vector<std::string> shared;
    // Counts definitions in PDQCOMM.LIB whose name COMMQB4.LIB also has; a name defined by two
    // modules would count twice.
    for (const OmfModule& module : pdq.Modules) {
        for (const std::string& name : module.Publics) {
            if (qb4Publics.count(name) != 0) shared.push_back(name);
        }
    }
    EXPECT_EQ(shared.size(), 65u);
    // COMMBC7.LIB: every module of COMMQB4.LIB, and C_FSINFO.ASM.
    const OmfFile bc7 = Input("COMMBC7.LIB").File;
    std::set<std::string> qb4Names, bc7Names;
    for (const OmfModule& module : qb4.Modules) qb4Names.insert(module.LibMod);
    for (const OmfModule& module : bc7.Modules) bc7Names.insert(module.LibMod);
    // Adding the one extra name makes the equality prove both that nothing is lacking and that
    // nothing else was added.
    qb4Names.insert("C_FSINFO");
    EXPECT_EQ(bc7Names, qb4Names);

    // OPENCOM in both: the first library wins and the other is named; B_ONEXIT, which OPENCOM
    // needs, comes from the object, which LINK loads first.
    const LibraryCheck check =
        ResolveRoutines({"OPENCOM", "SETMEMORY", "PAUSE"},
                        {Input("QB40BEXT.OBJ"), Input("PDQCOMM.LIB"), Input("COMMQB4.LIB")});
    // Guards the fixed indexes below, which follow the order of the request: OPENCOM, SETMEMORY,
    // PAUSE.
    ASSERT_EQ(check.Routines.size(), 3u);
    EXPECT_EQ(check.Routines[0].File, "PDQCOMM.LIB");
    EXPECT_EQ(check.Routines[0].Module, "OPENCOM.ASM");
    EXPECT_EQ(check.Routines[0].CodeBytes, 561u);
    EXPECT_EQ(check.Routines[0].AlsoIn, std::vector<std::string>{"COMMQB4.LIB"});
    EXPECT_FALSE(check.Routines[1].Provided);
    EXPECT_EQ(check.Routines[2].File, "COMMQB4.LIB");  // PDQCOMM.LIB has no PAUSE
    std::set<std::string> others(check.OtherUnresolved.begin(), check.OtherUnresolved.end());
    EXPECT_EQ(others.count("B_ONEXIT"), 0u);
    EXPECT_EQ(others.count("_ONEXIT"), 0u);  // PDQCOMM.LIB defines it for the object
}

}  // namespace
}  // namespace tess
