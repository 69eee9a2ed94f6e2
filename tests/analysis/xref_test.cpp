// The cross-reference that ScanModules keeps when asked: each declaration and definition at
// its file and line (with the include lines that led there), the first use per module, a
// shared include file's declaration as one place with the modules that read it, the cap on
// places per name, and the report's findings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/scan.h"
#include "analysis/xref.h"
#include "common/memory_files.h"
#include "platform/fake.h"

namespace tess {
namespace {

class XrefTest : public ::testing::Test {
protected:
    FakePlatform fake_;
    FakeHostScope scope_{fake_};
    FakeDisk& disk_ = fake_.UseMemoryDisk();
    ProcTable table_;
    CrossReference xref_;

    void File(const std::string& name, const std::string& bytes) {
        test::PutFile(disk_, name, bytes);
    }

    // "FILE:LINE kind [modules]" for each place of a name, "MODULE FILE:LINE kind" for each use.
    std::vector<std::string> Places(const std::string& name) {
        std::vector<std::string> out;
        const CrossReference::Name* entry = XrefFind(xref_, name);
        if (entry == nullptr) return out;
        for (const CrossReference::Place& place : entry->Places) {
            std::string text =
                At(place.Reach, place.Line) +
                (place.Kind == SeenAs::Declaration ? " declaration" : " definition") +
                (place.Function ? " FUNCTION" : " SUB") + " [";
            for (std::size_t i = 0; i < place.Modules.size(); ++i)
                text += (i ? " " : "") + xref_.Modules[place.Modules[i]].Name;
            out.push_back(text + "]");
        }
        return out;
    }
    std::vector<std::string> Uses(const std::string& name) {
        std::vector<std::string> out;
        const CrossReference::Name* entry = XrefFind(xref_, name);
        if (entry == nullptr) return out;
        for (const CrossReference::Use& use : entry->Uses) {
            out.push_back(xref_.Modules[use.Module].Name + " " + At(use.Reach, use.Line) +
                          (use.Kind == SeenAs::Call ? " call" : " use"));
        }
        return out;
    }
    // FILE:LINE with the include lines before it: "A.BAS:2>INNER.BI:3>DEEP.BI:1".
    std::string At(int reach, int line) {
        std::string text;
        for (const ChainLink& link : XrefChain(xref_, reach)) {
            text += (text.empty() ? "" : ">") + xref_.Files[link.File].Name + ":" +
                    std::to_string(link.Line == 0 ? line : link.Line);
        }
        return text;
    }
};

TEST_F(XrefTest, PlacesAndFirstUsesCarryTheirFileLineAndIncludeChain) {
    File("MAIN.MAK", "A.BAS\r\nB.BAS\r\n");
    File("A.BAS",
         "DECLARE SUB Blink (N%)\r\n"
         "'$INCLUDE: 'OUTER.BI'\r\n"
         "CALL Blink(1)\r\n"
         "CALL Blink(2)\r\n"
         "Y = Twice(3)\r\n");
    File("OUTER.BI", "REM outer\r\n'$INCLUDE: 'INNER.BI'\r\n");
    File("INNER.BI", "DECLARE FUNCTION Twice% (A%)\r\nDECLARE SUB Never\r\n");
    File("B.BAS",
         "'$INCLUDE: 'OUTER.BI'\r\n"
         "Z = Twice(4): CALL Blink(5)\r\n"
         "SUB Tidy\r\n"
         "END SUB\r\n");
    ScanModules("MAIN.BAS", table_, true, &xref_);

    EXPECT_EQ(Places("BLINK"), std::vector<std::string>{"A.BAS:1 declaration SUB [A.BAS]"});
    // The first use in each module only: A's second CALL is not kept.
    EXPECT_EQ(Uses("BLINK"),
              (std::vector<std::string>{"A.BAS A.BAS:3 call", "B.BAS B.BAS:2 call"}));
    // One place for the shared include file, read by both modules through OUTER.BI.
    EXPECT_EQ(Places("TWICE"),
              std::vector<std::string>{
                  "A.BAS:2>OUTER.BI:2>INNER.BI:1 declaration FUNCTION [A.BAS B.BAS]"});
    EXPECT_EQ(XrefFind(xref_, "TWICE")->Places[0].Seen, 2);
    EXPECT_EQ(Uses("TWICE"), (std::vector<std::string>{"A.BAS A.BAS:5 use", "B.BAS B.BAS:2 use"}));
    EXPECT_EQ(Places("TIDY"), std::vector<std::string>{"B.BAS:3 definition SUB [B.BAS]"});

    // The report's findings, by module.
    std::vector<std::string> findings;
    for (const CrossReference::Finding& f : xref_.Unused) {
        findings.push_back(xref_.Modules[f.Module].Name + " " + xref_.Names[f.Name].Text +
                           (f.Defined ? " defined" : " declared"));
    }
    EXPECT_EQ(findings, (std::vector<std::string>{"A.BAS NEVER declared", "B.BAS NEVER declared",
                                                  "B.BAS TIDY defined"}));
    ASSERT_EQ(xref_.Modules.size(), 2u);
    EXPECT_EQ(xref_.Modules[0].ReportName, "A.UNR");
    EXPECT_EQ(xref_.Modules[1].ReportName, "B.UNR");
    // Files by first reading, each with the modules that read it.
    std::vector<std::string> files;
    for (const CrossReference::File& file : xref_.Files)
        files.push_back(file.Name + " " + std::to_string(file.Modules.size()));
    EXPECT_EQ(files, (std::vector<std::string>{"A.BAS 1", "OUTER.BI 2", "INNER.BI 2", "B.BAS 1"}));
}

TEST_F(XrefTest, AtMostEightPlacesAreKeptPerNameAndTheRestCounted) {
    std::string text;
    for (int i = 0; i < 11; ++i) text += "DECLARE SUB Many\r\n";
    text += "DECLARE SUB Many\r\n";  // line 12, a twelfth place
    File("P.BAS", text + "CALL Many\r\n");
    ScanModules("P.BAS", table_, true, &xref_);
    const CrossReference::Name* entry = XrefFind(xref_, "MANY");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->Places.size(), static_cast<std::size_t>(CrossReference::kMaxPlaces));
    EXPECT_EQ(entry->Places.back().Line, 8);
    EXPECT_EQ(entry->Unkept, 4);
    EXPECT_EQ(Uses("MANY"), std::vector<std::string>{"P.BAS P.BAS:13 call"});
}

TEST_F(XrefTest, ARunThatDoesNotAskKeepsTheSameTable) {
    const std::string source =
        "DECLARE SUB Foo\r\nCALL Foo\r\nX = Bar(1)\r\nFUNCTION Bar (A)\r\nEND FUNCTION\r\n";
    File("P.BAS", source);
    ScanModules("P.BAS", table_, true, &xref_);
    const std::string withXref(table_.Bytes());
    const std::string report = test::ReadDiskFile(disk_, "P.UNR");
    ProcTable plain;
    ScanModules("P.BAS", plain);
    EXPECT_EQ(std::string(plain.Bytes()), withXref);
    EXPECT_EQ(test::ReadDiskFile(disk_, "P.UNR"), report);
    EXPECT_FALSE(xref_.Names.empty());
}

}  // namespace
}  // namespace tess
