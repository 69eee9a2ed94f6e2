// What the POSIX host's files do beyond the file calls every host has (host_files.h).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace tess::host {

// Platform::CreateClaimedText: the name is mapped and looked at once, for both the claim and
// the output.
std::unique_ptr<TextWriter> CreateClaimedTextFile(
    std::string_view dosName, const std::function<void(const FileIdentity&)>& claim,
    SourceLocation where);

}  // namespace tess::host
