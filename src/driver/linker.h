// The last stage: LINK through the command interpreter, and its verdict.
#pragma once

#include <string>

namespace tess {

struct RunState;

// The direct command text.
std::string DirectLinkCommand(const RunState& run);

// Runs LINK and reports; returns the run's exit code, 0 or 2 (a Break or a fatal end ends the
// run with exit code 1 on the way, as everywhere).
int RunLinker(const RunState& run);

}  // namespace tess
