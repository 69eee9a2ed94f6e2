// What a PC screen shows for each byte, on a terminal: the code page, the attributes as
// terminal colours, how a terminal moves its cursor, and the screening that keeps bytes from
// files from acting as terminal controls. Host-free; every host with a terminal uses it.
#pragma once

#include <string>
#include <string_view>

namespace tess {

// The status line shows the bytes as a PC screen would: 128-255 as their code-page-437
// characters in UTF-8; NUL as a blank and the other control bytes (1-31, 127) as ".".
void AppendScreenByte(std::string& out, unsigned char byte);

// Bytes for the console and standard error: bytes below 32 other than the line end, and 127,
// are shown as on the status line; so is an UTF-8 C1 control (C2 80 to C2 9F), which some
// terminals obey as the control itself.
// The text as it may be shown: the text itself when no byte needs a stand-in, else the
// screened copy, made in storage.
std::string_view Screened(std::string_view text, std::string& storage);

// The PC attribute as an SGR sequence.
std::string AttributeCodes(int attribute);

// The column after the bytes, as a terminal (or the DOS console) moves it.
int AdvanceColumn(int column, std::string_view text, int width);

}  // namespace tess
