/*
 * Builds the failure that host operations throw, deriving its module and address from the source
 * location handed in, so the throwing code supplies only the texts.
 */
#include <cstdio>
#include <string>

#include "platform/dos_text.h"
#include "platform/platform.h"

namespace tess {

namespace {

// "src/objout/extobj.cpp" -> "EXTOBJ"
std::string ModuleOf(const char* file) {
    std::string name(file);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    FoldCaseInPlace(name);
    return name;
}

std::string AddressOf(unsigned line) {
    char text[16];
    std::snprintf(text, sizeof text, "0000:%04X", line & 0xFFFFu);
    return text;
}

}  // namespace

// The base class is initialized first and copies the text, so moving it into Message afterwards is
// harmless.
HostFailure::HostFailure(std::string dosMessage, SourceLocation where)
    : std::runtime_error(dosMessage),
      Message(std::move(dosMessage)),
      Module(ModuleOf(where.file_name())),
      Address(AddressOf(where.line())) {}

HostFailure::HostFailure(std::string dosMessage, std::string detail, SourceLocation where)
    : HostFailure(std::move(dosMessage), where) {
    Detail = std::move(detail);
}

}  // namespace tess
