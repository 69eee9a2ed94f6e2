// The last stage: LINK through the command interpreter, and its verdict.
#pragma once

#include <string>

namespace tess {

struct RunState;

// The direct command text.
std::string DirectLinkCommand(const RunState& run);

// Runs LINK and reports; never returns (ends the run with exit code 0, 1 or 2).
[[noreturn]] void RunLinker(const RunState& run);

}  // namespace tess
