// The bytes External.obj must hold, typed in field by field from the module layout, so that
// the tests never take them from the writer itself.
#pragma once

#include <string>
#include <vector>

namespace tess::test {

using namespace std::string_literals;

inline const std::string kObjHeader =
    "\x80"s
    "\x0E\x00"s
    "\x0C"s
    "tolvexia.ASM"s
    "\xEB"s  // THEADR
    "\x96"s
    "\x27\x00"s
    "\x00"s
    "\x06"s
    "DGROUP"s
    "\x0D"s
    "TOLVEXIA_TEXT"s
    "\x04"s
    "DATA"s
    "\x04"s
    "CODE"s
    "\x05"s
    "_DATA"s
    "\x94"s  // LNAMES
    "\x98"s
    "\x07\x00"s
    "\x48"s
    "\x00\x00"s
    "\x03"s
    "\x05"s
    "\x01"s
    "\x10"s  // SEGDEF
    "\x98"s
    "\x07\x00"s
    "\x48"s
    "\x00\x00"s
    "\x06"s
    "\x04"s
    "\x01"s
    "\x0E"s  // SEGDEF
    "\x9A"s
    "\x04\x00"s
    "\x02"s
    "\xFF"s
    "\x02"s
    "\x5F"s;  // GRPDEF
inline const std::string kObjTrailer =
    "\x88"s
    "\x04\x00"s
    "\x00"s
    "\xA2"s
    "\x01"s
    "\xD1"s  // COMENT link pass separator
    "\x8A"s
    "\x02\x00"s
    "\x00"s
    "\x74"s;  // MODEND

// An EXTDEF record built the long way, for the cases too big to type in.
inline std::string Extdef(const std::vector<std::string>& names) {
    std::string content;
    for (const std::string& name : names) content += static_cast<char>(name.size()) + name + '\0';
    std::string record = "\x8C"s;
    record += static_cast<char>((content.size() + 1) % 256);
    record += static_cast<char>((content.size() + 1) / 256);
    record += content;
    unsigned sum = 0;
    for (unsigned char byte : record) sum += byte;
    record += static_cast<char>((256 - sum % 256) % 256);
    return record;
}

}  // namespace tess::test
