// What the end-to-end tests share: where the stand-in LINK lives, and a fresh directory with
// the libraries a run needs, in which the real binary is run with only the stand-in on PATH.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/hints.h"
#include "common/run_tool.h"
#include "common/tempdir.h"

namespace tess::e2e {

inline constexpr char kBanner[] = "\nTessaron Utility  Version 1.03\n\n";
inline constexpr char kCreated[] = "\nPROG.QLB Created.\n";
inline constexpr char kCannotFindMessage[] = "Cannot find [LINK.EXE]!  Program terminated.\n";
inline const std::string kCannotFind = std::string(kCannotFindMessage) + test::kLinkNotFoundHint;

// The directory that holds the stand-in, built as exactly "LINK".
std::string StandinDir();
inline std::string StandinPath() { return StandinDir() + "/LINK"; }

// The stand-in's records (its arguments, "\n" after each) are read with it: "" when the
// stand-in did not run.
using test::ReadIfThere;

class RunDirTest : public ::testing::Test {
protected:
    // Entered for the test; holds the empty ZED7.LIB and QBXQLB.LIB.
    test::TempDir dir_;
    // The child's environment on top of ours: PATH is the stand-in's directory only, and
    // nothing of ours that the run reads leaks in.
    std::map<std::string, std::optional<std::string>> env_;

    RunDirTest();

    // Makes the stand-in print these bytes.
    void LinkPrints(const std::string& bytes);
    // The binary in this directory with these arguments.
    test::ToolResult RunTessaron(std::vector<std::string> args);
    std::string Here(const std::string& relative) const { return dir_ / relative; }
};

}  // namespace tess::e2e
