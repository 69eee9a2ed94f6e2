// The five name fields, gathered in the linker's own syntax.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tess {

// The five run-wide names, upper case after GetNames.
struct NameFields {
    std::string MainModule;      // modules, names lists and object files, separated by blanks
    std::string OutputLibrary;   // the Quick library to create
    std::string ListFile;        // the names list to write
    std::string InputLibraries;  // separated by blanks, as the user gave them
    std::string SupportLibrary;  // with the LIB directory it was found in
};

// Fills the name fields from the command tail, an @ response file or prompts; applies
// defaults, checks names, finds libraries. With searchLibraries false (--no-link) the
// libraries are neither checked nor looked for. False when the user ended the run at the
// first prompt (".BAS", exit code 0).
bool GetNames(NameFields& names, bool searchLibraries = true);

// What the user types on a POSIX host: "/" stands for "\".
std::string UserText(std::string text);

std::string Prompt(std::int16_t& pendingPrompts, std::string_view label,
                   std::string_view defaultValue);

}  // namespace tess
