// LINK bridge: the default libraries that an object module or a library names.
//
// A compiler puts the libraries its code needs into each object module as
// comment records (COMENT, class 9Fh), and LINK looks for them by itself. The
// bridge stages only the files LINK is to read, so it has to know these names
// before LINK runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace linkbridge {

// How much of a file the bridge reads for its default library names.
inline constexpr size_t kMaxScannedBytes = 32u << 20;

// The default library names in BYTES, an OMF object module (or several one
// after another) or a library of them, in the order they come; nothing for
// anything else. Names are as written (without an extension, LINK adds .LIB).
std::vector<std::string> DefaultLibraryNames(std::string_view bytes);

}  // namespace linkbridge
