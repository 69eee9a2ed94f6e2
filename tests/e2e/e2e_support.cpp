/*
 * Sets up a run directory and the child's environment, which a test may adjust before each run
 * hands both to the tool.
 */
#include "e2e/e2e_support.h"

namespace tess::e2e {

std::string StandinDir() { return TESS_STANDIN_DIR; }

RunDirTest::RunDirTest() {
    test::WriteFile(Here("ZED7.LIB"), "");
    test::WriteFile(Here("QBXQLB.LIB"), "");
    // Laid over our own environment, so a variable the run reads must be listed here, or our value
    // would reach the child.
    env_ = {
        {"PATH", StandinDir()},
        {"COMSPEC", std::nullopt},
        {"TMP", std::nullopt},
        {"LIB", std::nullopt},
        {"INCLUDE", std::nullopt},
        {"TERM", std::nullopt},
        {"STANDIN_OUTPUT", std::nullopt},
        {"STANDIN_EXIT", std::nullopt},
        {"STANDIN_STDIN", std::nullopt},
        {"STANDIN_LIBRARY_FROM", std::nullopt},
    };
}

void RunDirTest::LinkPrints(const std::string& bytes) {
    // In a directory of its own, apart from the files the run makes.
    test::WriteFile(Here("standin/output.txt"), bytes);
    // Replaces the constructor's nullopt, so call this before RunTessaron; runs already made are
    // unaffected.
    env_["STANDIN_OUTPUT"] = Here("standin/output.txt");
}

test::ToolResult RunDirTest::RunTessaron(std::vector<std::string> args) {
    test::ToolOptions options;
    options.Args = std::move(args);
    options.Directory = dir_.Path();
    options.Env = env_;
    return test::RunTool(options);
}

}  // namespace tess::e2e
