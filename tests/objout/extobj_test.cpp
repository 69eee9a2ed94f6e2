// External.obj and the names list, byte for byte, read back through the tests' own OMF
// reader; the status line; replacing older files; host failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/tables.h"
#include "common/memory_files.h"
#include "common/omf_reader.h"
#include "objout/extobj.h"
#include "objout/object_bytes.h"
#include "objout/sort.h"
#include "platform/fake.h"
#include "platform/platform.h"

namespace tess {
namespace {

using namespace std::string_literals;
using test::OmfModule;
using test::ReadDiskFile;
using test::ReadOmf;

using test::Extdef;
// The size checks below count on an 86-byte header and a 12-byte trailer, so an object whose one
// record takes 4 bytes is 86 + 4 + 12 = 102 bytes long.
const std::string& kHeader = test::kObjHeader;
const std::string& kTrailer = test::kObjTrailer;

// One table row as a test spells it. The defaults describe a row that is written under its own
// Name, since only State 0 reaches the object and the list.
struct Row {
    std::string Name;
    std::string Alias = "";  // "" leaves the field as never written (40 zero bytes)
    std::int16_t State = 0;
    bool AliasSpaces = false;  // write an empty Alias: 40 spaces
};

// Puts rows[0] in table row 1, since the table counts from 1. Nothing is cleared first: a row
// filled earlier keeps its old alias when the new one is unset, so a test that reuses the table
// with aliases must reset it. UseKind alternates 2, 0, 2 down the rows, while no expected output
// depends on it.
void Fill(ProcTable& table, const std::vector<Row>& rows) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ProcEntry& entry = table.Row(static_cast<int>(k + 1));
        entry.SetName(rows[k].Name);
        if (!rows[k].Alias.empty() || rows[k].AliasSpaces) entry.SetAlias(rows[k].Alias);
        entry.State.Set(rows[k].State);
        entry.UseKind.Set(static_cast<std::int16_t>(k % 2 == 0 ? 2 : 0));
    }
    table.ProcCount = static_cast<std::int16_t>(rows.size());
}

// Gives names that differ yet all have 40 characters: Forty('N', 3) is "N103" followed by 36 times
// "N". Starting from 100 keeps the number at three digits for every number used here.
std::string Forty(char letter, int number) {
    std::string name = letter + std::to_string(100 + number);
    return name + std::string(40 - name.size(), letter);
}

// The members are built in the order written, so fake must stay above scope and disk, which use
// it. Each test gets a new fixture, and with it an empty table and its own disk.
class ExternalObject : public ::testing::Test {
protected:
    FakePlatform fake;
    FakeHostScope scope{fake};
    FakeDisk& disk = fake.UseMemoryDisk();
    ProcTable table;

    // The count is passed apart from table.ProcCount, so a test can ask for fewer rows than the
    // table holds, or for a negative number. A second call in one test replaces both files.
    void Write(std::int16_t count) { WriteExternalObject(count, table, "X.LST", "External.obj"); }
    std::string Object() { return ReadDiskFile(disk, "External.obj"); }
    std::string List() { return ReadDiskFile(disk, "X.LST"); }
};

TEST_F(ExternalObject, NoExternalRowGivesOneEmptyRecordAndAnEmptyList) {
    Fill(table, {{"DEFINED", "", -1}, {"USED", "", -2}, {"REPORTED", "", 1}});
    Write(3);
    // The length 1 covers the checksum alone: 8C + 01 = 8D, and 73 brings the sum to 100 hex. The
    // s suffix is needed because the literal holds a zero byte, where a plain C string would end.
    EXPECT_EQ(Object(), kHeader + "\x8C\x01\x00\x73"s + kTrailer);
    EXPECT_EQ(Object().size(), 102u);
    EXPECT_EQ(List(), "");
    EXPECT_EQ(ReadOmf(Object()).Error, "");
}

TEST_F(ExternalObject, TheSmallCasesByteForByte) {
    Fill(table, {{"ABC"}});
    Write(1);
    // Each entry is a length byte, the name and a zero byte, so ABC takes 5 bytes and the length
    // field is 5 + 1 for the checksum. The letters are written in hex because "\x03ABC" would be
    // read as one long escape.
    EXPECT_EQ(Object(), kHeader + "\x8C\x06\x00\x03\x41\x42\x43\x00\xA5"s + kTrailer);
    EXPECT_EQ(Object().size(), 107u);
    EXPECT_EQ(List(), "ABC\r\n");

    Fill(table, {{"ABC"}, {"DE"}});
    Write(2);
    EXPECT_EQ(Object(),
              kHeader + "\x8C\x0A\x00\x03\x41\x42\x43\x00\x02\x44\x45\x00\x16"s + kTrailer);
    EXPECT_EQ(List(), "ABC\r\nDE\r\n");
}

// Each case: the table, the count passed, the names each EXTDEF record must hold.
struct ObjectCase {
    const char* what;
    std::vector<Row> rows;
    // The marker is far from -1 because a negative count is itself one of the cases.
    int count;  // -1000: rows.size()
    // An empty inner list stands for a record without names, which must still be written; it isn't
    // the same as no record.
    std::vector<std::vector<std::string>> records;
};

// The boundary cases rest on one sum: a name costs its length plus 2, so 24 names of 40 make 24 *
// 42 = 1008 bytes of content. An 8-byte name brings that to 1018, the most a record holds; a
// 9-byte name would make 1019 and has to open the next one.
std::vector<ObjectCase> ObjectCases() {
    std::vector<Row> full;  // twenty-four 40-byte names: 1008 content bytes
    std::vector<std::string> fullNames;
    for (int k = 0; k < 24; ++k) {
        full.push_back({Forty('N', k)});
        fullNames.push_back(Forty('N', k));
    }
    // Works on a copy of full, so no case sees the rows that another one added.
    auto with = [&](std::vector<Row> more) {
        std::vector<Row> rows = full;
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    };
    auto plus = [&](std::vector<std::string> more) {
        std::vector<std::string> names = fullNames;
        names.insert(names.end(), more.begin(), more.end());
        return names;
    };
    return {
        {"the alias is written instead of the Name",
         {{"BLINK", "_BLINK@2"}, {"PLAIN"}},
         -1000,
         {{"_BLINK@2", "PLAIN"}}},
        {"an alias of spaces or zero bytes is blank",
         {{"SPACES", "", 0, true}, {"ZEROS"}},
         -1000,
         {{"SPACES", "ZEROS"}}},
        {"leading spaces stay, only trailing spaces go",
         {{"  LEAD"}, {"X", "  ALIAS"}, {"TAB\t"}, {std::string("NUL\0", 4)}},
         -1000,
         {{"  LEAD", "  ALIAS", "TAB\t", std::string("NUL\0", 4)}}},
        {"a 40-byte name and alias are written whole",
         {{Forty('A', 1)}, {"SHORT", Forty('B', 2)}},
         -1000,
         {{Forty('A', 1), Forty('B', 2)}}},
        {"rows with a non-zero State are left out",
         {{"M1", "", -1},
          {"KEEP1"},
          {"M2", "", -2},
          {"M3", "", 1},
          {"KEEP2", "AKA"},
          {"M4", "", 7},
          {"M5", "", -32768}},
         -1000,
         {{"KEEP1", "AKA"}}},
        {"only rows up to the count", {{"IN1"}, {"IN2"}, {"OUT"}}, 2, {{"IN1", "IN2"}}},
        {"a negative count writes no entry", {{"IGNORED"}}, -1, {{}}},
        {"twenty-four 40-byte names and an 8-byte name fill one record exactly",
         with({{"EIGHT008"}}),
         -1000,
         {plus({"EIGHT008"})}},
        {"a 9-byte name after them opens a second record",
         with({{"NINE00009"}}),
         -1000,
         {fullNames, {"NINE00009"}}},
        {"the record closes at the first name that does not fit, no later one is tried",
         with({{"NINE00009"}, {"Z"}, {"OFF", "", -1}, {"LAST"}}),
         -1000,
         {fullNames, {"NINE00009", "Z", "LAST"}}},
        {"rows left out across the record boundary",
         with({{"GONE", "", -1}, {"", "ALIAS0009"}, {"GONE2", "", 1}}),
         -1000,
         {fullNames, {"ALIAS0009"}}},
        {"fifty names in three records",
         [] {
             std::vector<Row> rows;
             for (int k = 0; k < 50; ++k) rows.push_back({Forty('Q', k)});
             return rows;
         }(),
         -1000,
         [] {
             std::vector<std::vector<std::string>> records(3);
             // Dividing by 24 puts names 0 to 23 in the first record, 24 to 47 in the second and
             // the last two in the third.
             for (int k = 0; k < 50; ++k) records[k / 24].push_back(Forty('Q', k));
             return records;
         }()},
    };
}

TEST_F(ExternalObject, RecordsAndListForEveryCase) {
    for (const ObjectCase& c : ObjectCases()) {
        SCOPED_TRACE(c.what);
        // Without the reset, aliases and rows of the previous case would show through, because
        // Fill writes only what the case names.
        table = ProcTable();
        Fill(table, c.rows);
        // An own copy of the bytes; a view would change along with the table and the comparison
        // could never fail.
        const std::string before(table.Bytes());
        Write(static_cast<std::int16_t>(c.count == -1000 ? static_cast<int>(c.rows.size())
                                                         : c.count));
        EXPECT_EQ(table.Bytes(), before) << "the table was changed";

        std::string want = kHeader;
        std::string wantList;
        std::vector<std::string> wantNames;
        // The same names build both files, which must agree in content and order. Record
        // boundaries show in the object only; the list runs on across them.
        for (const auto& names : c.records) {
            want += Extdef(names);
            for (const std::string& name : names) {
                wantList += name + "\r\n";
                wantNames.push_back(name);
            }
        }
        want += kTrailer;
        const std::string got = Object();
        EXPECT_EQ(got, want);
        EXPECT_EQ(List(), wantList);

        // Reading the object back checks its structure apart from the byte comparison, which would
        // miss a mistake shared by the writer and the expected bytes.
        OmfModule module = ReadOmf(got);
        EXPECT_EQ(module.Error, "");
        EXPECT_EQ(module.ExternalNames, wantNames);
        std::size_t extdefs = 0;
        for (const auto& record : module.Records) {
            if (record.Type != 0x8C) continue;
            ++extdefs;
            // Content leaves out the checksum, hence 1018 here where the length field of a full
            // record says 1019.
            EXPECT_LE(record.Content.size(), 1018u);
        }
        EXPECT_EQ(extdefs, c.records.size());
    }
}

TEST_F(ExternalObject, AFullRecordHasTheLengthField1019) {
    std::vector<Row> rows;
    for (int k = 0; k < 24; ++k) rows.push_back({Forty('N', k)});
    rows.push_back({"EIGHT008"});
    Fill(table, rows);
    Write(25);
    const std::string got = Object();
    // The record is 3 bytes of type and length, 1018 of content and 1 of checksum, 1022 in all.
    // The length is stored low byte first: FB 03 is 3FB hex, or 1019.
    ASSERT_EQ(got.size(), 86u + 1022u + 12u);
    EXPECT_EQ(got.substr(86, 3), "\x8C\xFB\x03"s);
}

TEST_F(ExternalObject, ALongerOldModuleAndListLeaveNoTail) {
    // Both old files are longer than the new ones, so writing over them without cutting them off
    // would leave old bytes behind.
    disk.AddFile("External.obj", std::string(5000, '\xAA'));
    disk.AddFile("X.LST", std::string(3000, 'Z') + "\r\n");
    Fill(table, {{"ABC"}});
    Write(1);
    EXPECT_EQ(Object(), kHeader + "\x8C\x06\x00\x03\x41\x42\x43\x00\xA5"s + kTrailer);
    EXPECT_EQ(List(), "ABC\r\n");
}

TEST_F(ExternalObject, StatusAtColumnOneOfTheCursorsRow) {
    // The cursor starts away from column 1, so the column checked below can't simply be where it
    // already stood.
    fake.SetCursor(7, 33);
    Fill(table, {{"ABC"}});
    Write(1);
    ASSERT_EQ(fake.StatusWrites().size(), 1u);
    const FakePlatform::StatusWrite& status = fake.StatusWrites()[0];
    EXPECT_EQ(status.Text, "Creating temporary file: `External.obj'.");
    EXPECT_EQ(status.Colour, -1);
    EXPECT_EQ(status.Row, 7);
    EXPECT_EQ(status.Column, 1);
    EXPECT_EQ(fake.CursorRow(), 7);
    EXPECT_EQ(fake.CursorColumn(), 1);
    EXPECT_EQ(fake.Output(), "");  // nothing goes to the console stream
}

TEST_F(ExternalObject, ObjectInTheTmpDirectory) {
    disk.AddDirectory("tmp");
    Fill(table, {{"ABC"}});
    WriteExternalObject(1, table, "X.LST", "TMP\\External.obj");
    // Under the name the run gave it; that TMP leads to tmp is the host's name matching.
    EXPECT_EQ(ReadDiskFile(disk, "TMP\\External.obj"), kHeader + Extdef({"ABC"}) + kTrailer);
}

TEST_F(ExternalObject, FilesThatCannotBeCreatedEndInAHostFailure) {
    Fill(table, {{"ABC"}});
    try {
        WriteExternalObject(1, table, "X.LST", "NODIR\\External.obj");
        // Reached only when nothing was thrown. It records the failure without leaving the test,
        // so the list file is still tried.
        ADD_FAILURE() << "no failure for a missing TMP directory";
    } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.Message, "Path not found");
    }
    try {
        WriteExternalObject(1, table, "NODIR\\X.LST", "External.obj");
        ADD_FAILURE() << "no failure for a list file in a missing directory";
    } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.Message, "Path not found");
    }
}

// The object stage as the run does it: sort on the Name, then write. The entries follow the
// Name order even where the alias is what gets written.
TEST_F(ExternalObject, SortedTableGivesNameOrderAlsoForAliases) {
    // By Name the order is ALPHA, BETA, DEF, MID, ZED, and DEF drops out for its State. Sorting on
    // the written text would put AAA_ZED first instead of last.
    Fill(table, {{"ZED", "AAA_ZED"}, {"MID"}, {"ALPHA", "ZZZ_ALPHA"}, {"DEF", "", -1}, {"BETA"}});
    SortRecords(table.First(), table.ProcCount, 0, kProcEntrySize, 0, kProcNameWidth);
    Write(table.ProcCount);
    EXPECT_EQ(List(), "ZZZ_ALPHA\r\nBETA\r\nMID\r\nAAA_ZED\r\n");
    EXPECT_EQ(ReadOmf(Object()).ExternalNames,
              (std::vector<std::string>{"ZZZ_ALPHA", "BETA", "MID", "AAA_ZED"}));
}

// The checksum makes all bytes of a record add up to 0 modulo 256. FF + 01 is already 100 hex, so
// its checksum is 0; the 300-byte case shows that a sum far beyond one byte wraps to 44.
TEST(CheckSum, NegatedByteSum) {
    EXPECT_EQ(CheckSum("\x8C\x01\x00"s), 0x73);
    EXPECT_EQ(CheckSum("\x80"s), 0x80);
    EXPECT_EQ(CheckSum("\x01"s), 0xFF);
    EXPECT_EQ(CheckSum("\xFF\x01"s), 0);
    EXPECT_EQ(CheckSum(std::string(300, '\xFF')), 300 % 256);  // -300*255 = 300 (mod 256)
}

// The result is -1 for blank and 0 otherwise, not 1 and 0. Empty text counts as blank, while a tab
// doesn't, so an alias holding just a tab wouldn't be taken as unset.
TEST(IsBlank, OnlySpacesAndZeroBytesAreBlank) {
    EXPECT_EQ(IsBlank(""), -1);
    EXPECT_EQ(IsBlank(std::string(40, ' ')), -1);
    EXPECT_EQ(IsBlank(std::string(40, '\0')), -1);
    EXPECT_EQ(IsBlank(" \0 \0"s), -1);
    EXPECT_EQ(IsBlank("   X"), 0);
    EXPECT_EQ(IsBlank("\t"), 0);
    EXPECT_EQ(IsBlank("\xFF"), 0);
}

}  // namespace
}  // namespace tess
