#include "driver/libcheck.h"

#include <algorithm>

#include "driver/run_state.h"
#include "objout/extobj.h"
#include "platform/platform.h"
#include "support/filecheck.h"
#include "support/ledger.h"
#include "support/status.h"
#include "support/text.h"

namespace tess {

namespace {

// Libraries of the era are well under a megabyte; a file far bigger is no library of theirs.
constexpr std::size_t kReadLimit = 16u << 20;

LinkInput ReadInput(std::string name, bool library, bool found) {
    LinkInput input;
    input.Name = std::move(name);
    input.Library = library;
    input.Found = found;
    if (!found) return input;
    std::string bytes;
    try {
        bytes = Host().ReadBytes(input.Name, kReadLimit + 1);
    } catch (const HostFailure& failure) {
        input.File.Reason = failure.Message;
        return input;
    }
    if (bytes.size() > kReadLimit) {
        input.File.Reason = "it is larger than 16 MiB";
        return input;
    }
    input.File = ReadOmfFile(bytes);
    return input;
}

// A library name of the field, looked for as the name search looks for it.
LinkInput FindLibrary(std::string name, const std::string& libPath) {
    if (IsValidFileName(name) != kTrue) {
        // Only a run without LINK gets here with one: the name search ends every other.
        LinkInput input;
        input.Name = std::move(name);
        input.Library = true;
        input.File.Reason = "not a valid file name";
        return input;
    }
    std::int16_t notFound = kTrue;
    FindOnPath(name, libPath, notFound);
    return ReadInput(std::move(name), true, notFound == kFalse);
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + "  " : text + std::string(width - text.size() + 2, ' ');
}

// The module's name without the directory its translator was run in.
std::string ModuleShown(const std::string& name) {
    const std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string Bytes(std::uint32_t code, std::uint32_t data) {
    return std::to_string(code) + " code, " + std::to_string(data) + " data bytes";
}

std::string Modules(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " module" : " modules");
}

void Line(const std::string& text) {
    Platform& host = Host();
    host.Print(text);
    host.PrintLineEnd();
}

// Each word of the input libraries' field in its order, .LIB added to a word without an
// extension (an empty field is one empty word).
template <typename Take>
void ForEachInputLibrary(const RunState& run, Take&& take) {
    const std::string& field = run.InputLibraries;
    std::size_t position = 0;
    do {
        std::size_t end = field.find(' ', position);
        if (end == std::string::npos) end = field.size();
        std::string name = TrimBlanks(field.substr(position, end - position));
        if (name.find('.') == std::string::npos) name += ".LIB";
        take(std::move(name));
        position = end + LeadingBlanks(std::string_view(field).substr(end));
    } while (position < field.size());
}

}  // namespace

std::vector<LinkInput> GatherLinkInputs(const RunState& run) {
    std::vector<LinkInput> inputs;
    // The object words, as LINK gets them.
    for (std::size_t at = 0; at < run.ObjectList.size();) {
        const std::size_t start = run.ObjectList.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        std::size_t end = run.ObjectList.find(' ', start);
        if (end == std::string::npos) end = run.ObjectList.size();
        const std::string word = run.ObjectList.substr(start, end - start);
        inputs.push_back(ReadInput(word, false, FileExists(word) == kTrue));
        at = end;
    }
    const std::string libPath = DirectoryListSetting(Host().Env("LIB"));
    ForEachInputLibrary(
        run, [&](std::string name) { inputs.push_back(FindLibrary(std::move(name), libPath)); });
    inputs.push_back(FindLibrary(run.SupportLibrary, libPath));
    return inputs;
}

void NoteLibraryInputs(const RunState& run) {
    const std::string libPath = DirectoryListSetting(Host().Env("LIB"));
    const auto note = [&libPath](std::string name) {
        if (IsValidFileName(name) != kTrue) return;
        std::int16_t notFound = kTrue;
        FindOnPath(name, libPath, notFound);
        if (notFound == kFalse) NoteInput(FileRole::Library, name);
    };
    ForEachInputLibrary(run, note);
    note(run.SupportLibrary);
}

LibraryCheck CheckLibraries(const RunState& run) {
    std::vector<std::string> routines;
    for (int row = 1; row <= run.Procs.ProcCount; ++row) {
        const ProcEntry& entry = run.Procs.Row(row);
        if (entry.State.Get() == 0) routines.push_back(ExternalName(entry));
    }
    return ResolveRoutines(routines, GatherLinkInputs(run));
}

void ShowLibraryReport(const LibraryCheck& check) {
    // Without a library read, or a routine to trace, there is nothing to tell.
    if (!check.AnyLibraryRead || check.Routines.empty()) return;
    std::size_t nameWidth = 0;
    std::size_t fileWidth = 0;
    std::size_t moduleWidth = 0;
    for (const RoutineSource& routine : check.Routines) {
        nameWidth = std::max(nameWidth, routine.Name.size());
        if (!routine.Provided) continue;
        fileWidth = std::max(fileWidth, routine.File.size());
        moduleWidth = std::max(moduleWidth, ModuleShown(routine.Module).size());
    }
    Host().PrintLineEnd();
    Line("Where LINK will find the routines, searching the files in its order:");
    bool shared = false;
    for (const RoutineSource& routine : check.Routines) {
        std::string text = "  " + Padded(routine.Name, nameWidth);
        if (!routine.Provided) {
            Line(text + "in none of the given libraries");
            continue;
        }
        Line(text + Padded(routine.File, fileWidth) +
             Padded(ModuleShown(routine.Module), moduleWidth) +
             Bytes(routine.CodeBytes, routine.DataBytes));
        if (routine.AlsoIn.empty()) continue;
        // On a line of its own, under the file that wins, so that the line above stays
        // within the screen.
        std::string also = std::string(nameWidth + 4, ' ') + "also in ";
        for (std::size_t i = 0; i < routine.AlsoIn.size(); ++i) {
            also += (i == 0 ? "" : ", ") + routine.AlsoIn[i];
        }
        shared = true;
        Line(also);
    }
    if (shared) Line("A routine in more than one file is taken from the first.");
    // Lines of our own wording stay within the 80 columns of the screen.
    Line("Pulled: " + Modules(check.Pulled.size()) + ", " +
         Bytes(check.PulledCode, check.PulledData) + ".");
    Line("The whole libraries: " + Modules(check.LibraryModules) + ", " +
         Bytes(check.LibraryCode, check.LibraryData) + ".");
    if (const std::size_t others = check.OtherUnresolved.size(); others > 0) {
        // Mostly B$... names, which LINK takes from the libraries the objects name.
        Line(std::to_string(others) +
             (others == 1 ? " other name the pulled modules need is"
                          : " other names the pulled modules need are") +
             " in none (the compiler's run-time).");
    }
    if (!check.Unreadable.empty()) {
        std::string text = "Not readable:";
        for (std::size_t i = 0; i < check.Unreadable.size(); ++i) {
            text += (i == 0 ? " " : "; ") + check.Unreadable[i].Name + " (" +
                    check.Unreadable[i].Reason + ")";
        }
        Line(text + ".");
    }
    if (!check.NotFound.empty()) {
        std::string text = "Not found:";
        for (std::size_t i = 0; i < check.NotFound.size(); ++i) {
            text += (i == 0 ? " " : ", ") + check.NotFound[i];
        }
        Line(text + ".");
    }
}

}  // namespace tess
