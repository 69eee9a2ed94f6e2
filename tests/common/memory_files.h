// Files put on the fake host's memory disk together with the directories they lie in, as
// test::WriteFile makes the missing parents on a real disk, so that a test names a file once.
#pragma once

#include <string>
#include <string_view>

#include "platform/fake_disk.h"

namespace tess::test {

// A directory and every directory above it that is not there yet ("\" or "/" between
// elements; a drive letter's "C:" is made as a directory too).
void PutDirectory(FakeDisk& disk, std::string_view dosName);
// A file with these bytes, replacing one of the name, in directories made as needed.
void PutFile(FakeDisk& disk, std::string_view dosName, std::string bytes);

}  // namespace tess::test
