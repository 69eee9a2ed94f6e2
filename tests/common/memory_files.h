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
// Whether a file of exactly this name is there, case too ("\" and "/" alike), as a look at a
// host file by its path would tell: the disk itself matches names whatever their case, as
// DOS does, and would not show which case a file was created under.
bool HasDiskFile(const FakeDisk& disk, std::string_view dosName);
// All bytes of the file of exactly this name, as test::ReadFile gives a host file's: throws
// std::runtime_error when there is none, so that a missing output never passes for an empty
// one, nor one created under another case for the expected name.
std::string ReadDiskFile(const FakeDisk& disk, std::string_view dosName);

}  // namespace tess::test
