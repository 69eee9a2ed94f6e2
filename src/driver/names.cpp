#include "driver/names.h"

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "support/fatal.h"
#include "support/filecheck.h"
#include "support/ledger.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {

std::string UserText(std::string text) {
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text;
}

std::string Prompt(std::int16_t& pendingPrompts, std::string_view label,
                   std::string_view defaultValue) {
    Platform& host = Host();
    host.Print(std::string(label) + " [" + std::string(defaultValue) + "]: ");
    const std::string typed = host.ReadLine();
    CheckBreak();
    std::string answer = UpperCase(TrimBlanks(UserText(typed)));
    if (!answer.empty() && answer.back() == ';') {
        // Not trimmed again: "A ;" leaves "A " behind.
        answer.pop_back();
        pendingPrompts = 0;
    }
    if (answer.empty()) answer = defaultValue;
    return answer;
}

namespace {

// The run of a response file's lines, joined with nothing between them.
std::string ReadResponseFile(const std::string& tail, std::size_t at) {
    std::size_t nameEnd = tail.find(' ', at + 1);
    if (nameEnd == std::string::npos) nameEnd = tail.size();
    // Not tested for existence: a missing file ends the run with the failure report.
    const std::string name = tail.substr(at + 1, nameEnd - at - 1);
    NoteInput(FileRole::ResponseFile, name);
    const std::unique_ptr<TextReader> file = Host().OpenText(name);
    std::string text;
    while (!file->AtEnd()) {
        std::string line = UserText(file->ReadLine());
        if (!line.empty() && line.back() == '+') line.back() = ' ';
        text += line;
    }
    return text;
}

// A library named by a setting in place of a built-in default, as the user would type it.
std::string LibrarySetting(const char* variable, const char* builtIn) {
    const std::string value = UpperCase(TrimBlanks(UserText(Host().Env(variable))));
    return value.empty() ? builtIn : value;
}

std::string LibPathText(const std::string& lib) {
    return lib.empty() ? "LIB is not set" : "LIB is " + lib;
}

// Default name and default extension, then the validity check.
void CompleteName(std::string& name, const std::string& defaultName, std::string_view extension) {
    if (name.empty()) name = defaultName;
    if (ExtensionDot(name) == std::string::npos) name += extension;
    CheckName(name);
}

// The libraries after the first one not found that are missing too, so that one run names
// them all: "X.LIB and Y.LIB are not found either. " or "". Looked for as that one was, by
// name only (no file is opened); a name the check would refuse is left to that check.
std::string AlsoMissing(const std::string& inputLibraries, std::size_t from,
                        const std::string& supportLibrary, const std::string& libPath,
                        const std::string& first) {
    std::vector<std::string> names;
    for (std::size_t position = from + LeadingBlanks(std::string_view(inputLibraries).substr(from));
         position < inputLibraries.size();) {
        std::size_t end = inputLibraries.find(' ', position);
        if (end == std::string::npos) end = inputLibraries.size();
        std::string name = TrimBlanks(inputLibraries.substr(position, end - position));
        if (ExtensionDot(name) == std::string::npos) name += ".LIB";
        names.push_back(name);
        position = end + LeadingBlanks(std::string_view(inputLibraries).substr(end));
    }
    names.push_back(supportLibrary);
    std::vector<std::string> missing;
    for (std::string name : names) {
        const std::string shown = name;
        if (IsValidFileName(name) != kTrue || shown == first) continue;
        bool listed = false;
        for (const std::string& other : missing) listed |= other == shown;
        std::int16_t notFound = kTrue;
        if (!listed) FindOnPath(name, libPath, notFound);
        if (!listed && notFound != kFalse) missing.push_back(shown);
    }
    if (missing.empty()) return "";
    std::string text;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    }
    return text + (missing.size() == 1 ? " is" : " are") + " not found either. ";
}

}  // namespace

bool GetNames(NameFields& names, bool searchLibraries) {
    Platform& host = Host();
    std::string& mainModule = names.MainModule;
    std::string& outputLibrary = names.OutputLibrary;
    std::string& listFile = names.ListFile;
    std::string& inputLibraries = names.InputLibraries;
    std::string& supportLibrary = names.SupportLibrary;
    // A QuickBASIC 4.5 user sets QB.LIB and BQLB45.LIB once instead of typing them each run.
    const std::string defaultInput = LibrarySetting("TESSARON_LIBS", "ZED7.LIB");
    const std::string emptyInput = LibrarySetting("TESSARON_LIBS", "ZED.LIB");
    const std::string defaultSupport = LibrarySetting("TESSARON_SUPPORT_LIB", "QBXQLB.LIB");
    mainModule = ".BAS";
    inputLibraries = defaultInput;
    supportLibrary = defaultSupport;
    std::int16_t pendingPrompts = 5;
    std::string mainStem;

    std::string tail = UpperCase(UserText(host.CommandTail()));
    const std::size_t first = tail.find_first_not_of(' ');
    tail.erase(0, first == std::string::npos ? tail.size() : first);  // trailing blanks stay

    if (!tail.empty()) {
        const std::size_t at = tail.find('@');
        const std::string text = at == std::string::npos ? tail : ReadResponseFile(tail, at);

        // Fields end at a ","; only when none is left does a ";" end one, so in A;B,C the ";"
        // stays inside the first field.
        std::size_t position = 0;
        for (int field = 1;; ++field) {
            std::size_t end = text.find(',', position);
            if (end == std::string::npos) end = text.find(';', position);
            if (end == std::string::npos) end = text.size();
            const std::string value = UpperCase(TrimBlanks(text.substr(position, end - position)));
            switch (field) {
                case 1:
                    mainModule = value;
                    if (mainModule.empty()) Terminate("No Source File Name!");
                    mainStem = StripExtension(mainModule);
                    pendingPrompts = 4;
                    break;
                case 2:
                    outputLibrary = value;
                    pendingPrompts = 3;
                    break;
                case 3:
                    listFile = value;
                    pendingPrompts = 2;
                    break;
                case 4:
                    inputLibraries = value;
                    pendingPrompts = 1;
                    break;
                case 5:
                    supportLibrary = value;
                    pendingPrompts = 0;
                    break;
                default: break;
            }
            // A "," as the very last character opens no further field.
            if (end + 1 >= text.size() || text[end] == ';') break;
            position = end + 1;
        }
    }

    // Only a ";" typed on the command line itself stops the prompts, not one in a response file.
    if (tail.find(';') == std::string::npos) {
        if (pendingPrompts == 5) {
            mainModule = Prompt(pendingPrompts, "Main Module Name", mainModule);
            if (mainModule == ".BAS") return false;
            mainStem = StripExtension(mainModule);
        }
        const std::string base = BaseName(mainStem);
        if (pendingPrompts >= 4)
            outputLibrary = Prompt(pendingPrompts, "Output Library Name", base + ".QLB");
        if (pendingPrompts >= 3) listFile = Prompt(pendingPrompts, "List File Name", base + ".LST");
        if (pendingPrompts >= 2)
            inputLibraries = Prompt(pendingPrompts, "Input Libraries", inputLibraries);
        if (pendingPrompts >= 1)
            supportLibrary = Prompt(pendingPrompts, "BQLB## Library Name", supportLibrary);
        host.PrintLineEnd();
    }

    const std::string base = BaseName(mainStem);
    CompleteName(outputLibrary, base + ".QLB", ".QLB");
    CompleteName(listFile, base + ".LST", ".LST");
    if (inputLibraries.empty()) inputLibraries = emptyInput;
    CompleteName(supportLibrary, defaultSupport, ".LIB");
    if (!searchLibraries) return true;

    // The names are searched from copies: the field keeps them as the user gave them.
    const std::string lib = host.Env("LIB");
    const std::string libPath = DirectoryListSetting(lib);
    // The settings are named only while they are not in use: once set, the name is the
    // user's own and only where it lies is left to say.
    const bool ownLibraries =
        !host.Env("TESSARON_LIBS").empty() || !host.Env("TESSARON_SUPPORT_LIB").empty();
    const std::string notFoundHint =
        "Libraries are looked for in the current directory and in the LIB directories (" +
        LibPathText(lib) + "). " +
        (ownLibraries ? "Set LIB to the directory that holds it"
                      : "Set LIB, or TESSARON_LIBS and TESSARON_SUPPORT_LIB to name your own "
                        "libraries") +
        ", or run tessaron --no-link for the report without LINK.";
    std::int16_t notFound = kTrue;
    std::size_t position = 0;
    do {
        std::size_t end = inputLibraries.find(' ', position);
        if (end == std::string::npos) end = inputLibraries.size();
        std::string name = TrimBlanks(inputLibraries.substr(position, end - position));
        if (ExtensionDot(name) == std::string::npos) name += ".LIB";
        CheckName(name);
        const std::string shown = name;
        FindOnPath(name, libPath, notFound);
        if (notFound != kFalse) {
            Terminate(
                shown + " not found!",
                AlsoMissing(inputLibraries, end, supportLibrary, libPath, shown) + notFoundHint);
        }
        NoteInput(FileRole::Library, name);
        position = end + LeadingBlanks(std::string_view(inputLibraries).substr(end));
    } while (position < inputLibraries.size());

    FindOnPath(supportLibrary, libPath, notFound);
    if (notFound != kFalse) Terminate(supportLibrary + " not found!", notFoundHint);
    NoteInput(FileRole::Library, supportLibrary);
    return true;
}

}  // namespace tess
