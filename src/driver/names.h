// The five name fields, gathered in the linker's own syntax.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tess {

// Fills MainModule, OutputLibrary, ListFile, InputLibraries and SupportLibrary from the
// command tail, an @ response file or prompts; applies defaults, checks names, finds libraries.
// With searchLibraries false (--no-link) the libraries are neither checked nor looked for.
void GetNames(std::string& mainModule, std::string& outputLibrary, std::string& listFile,
              std::string& inputLibraries, std::string& supportLibrary,
              bool searchLibraries = true);

// What the user types on a POSIX host: "/" stands for "\".
std::string UserText(std::string text);

std::string Prompt(std::int16_t& pendingPrompts, std::string_view label, std::string_view defaultValue);

}  // namespace tess
