/*
 * Works out which module supplies each requested routine by acting out a link in memory.
 * ResolveRoutines first notes missing and unreadable inputs and totals the libraries, then loads
 * the modules of the readable object files, then drains a queue of wanted names through the
 * library dictionaries. Loading a module records the names it defines and queues the names it
 * needs, so one pull can lead to more. The routines and leftover names are reported only once the
 * queue is empty, since a later module may still define an earlier name.
 */
#include "libread/omf_resolve.h"

#include <deque>
#include <map>
#include <set>
#include <utility>

namespace tess {

namespace {

// Only the ASCII letters a to z change; other bytes pass through. Both sides of a comparison must
// be folded, so the sets and maps below hold folded keys.
std::string Key(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return key;
}

// An object file has no dictionary, so its modules are searched name by name. The key must already
// be folded, since only the file's own names are folded here.
bool ObjectHolds(const OmfFile& file, const std::string& key) {
    for (const OmfModule& module : file.Modules) {
        for (const auto* names : {&module.Publics, &module.Communals, &module.Aliases}) {
            for (const std::string& name : *names) {
                if (Key(name) == key) return true;
            }
        }
    }
    return false;
}

using Place = std::pair<std::size_t, std::size_t>;  // input, module

}  // namespace

LibraryCheck ResolveRoutines(const std::vector<std::string>& routines,
                             const std::vector<LinkInput>& inputs) {
    LibraryCheck check;
    // A file named again (the support library also among the input libraries, say) is the
    // same file: it is told and counted once.
    std::vector<bool> again(inputs.size(), false);
    {
        // File names are compared exactly, case included. For inputs A, B, A the flags come out
        // false, false, true.
        std::set<std::string> names;
        for (std::size_t input = 0; input < inputs.size(); ++input)
            again[input] = !names.insert(inputs[input].Name).second;
    }
    for (std::size_t at = 0; at < inputs.size(); ++at) {
        const LinkInput& input = inputs[at];
        if (again[at]) continue;
        if (!input.Found) {
            check.NotFound.push_back(input.Name);
        } else if (!input.File.Readable) {
            check.Unreadable.push_back({input.Name, input.File.Reason});
        } else if (input.Library) {
            check.AnyLibraryRead = true;
            check.LibraryModules += input.File.Modules.size();
            for (const OmfModule& module : input.File.Modules) {
                check.LibraryCode += module.CodeBytes;
                check.LibraryData += module.DataBytes;
            }
        }
    }

    std::map<std::string, Place> defined;  // by folded name: the module that defines it
    std::set<Place> loaded;
    std::deque<std::string> wanted;
    std::vector<std::string> unresolved;  // folded, in the order they were found missing
    std::set<std::string> given;          // folded, routines of External.obj
    for (const std::string& routine : routines) {
        wanted.push_back(routine);
        given.insert(Key(routine));
    }

    // The insert into loaded is the guard: two modules that need each other, or one module reached
    // through several names, are loaded once and their bytes added once.
    const auto load = [&](std::size_t input, std::size_t index) {
        if (!loaded.insert({input, index}).second) return;
        const OmfModule& module = inputs[input].File.Modules[index];
        for (const auto* names : {&module.Publics, &module.Communals, &module.Aliases}) {
            // emplace keeps the first definition, so when two object files define the same name
            // the earlier one stays its provider.
            for (const std::string& name : *names) defined.emplace(Key(name), Place{input, index});
        }
        // Queued without a check, because an object file loaded later may define the name; the
        // loop below drops those already defined.
        for (const std::string& name : module.Externals) wanted.push_back(name);
        if (inputs[input].Library) {
            check.Pulled.push_back(
                {inputs[input].Name, module.Name, module.CodeBytes, module.DataBytes});
            check.PulledCode += module.CodeBytes;
            check.PulledData += module.DataBytes;
        }
    };

    // The object files come first and whole, as LINK loads them.
    for (std::size_t input = 0; input < inputs.size(); ++input) {
        const LinkInput& file = inputs[input];
        if (file.Library || !file.Found || !file.File.Readable) continue;
        for (std::size_t index = 0; index < file.File.Modules.size(); ++index) load(input, index);
    }

    // Each folded name is looked up once, found or not, which is what ends the loop. If modules
    // ask for FOO, foo and Foo, the first is looked up and the other two are dropped.
    std::set<std::string> looked;
    while (!wanted.empty()) {
        const std::string key = Key(wanted.front());
        wanted.pop_front();
        if (defined.count(key) != 0 || !looked.insert(key).second) continue;
        bool found = false;
        for (std::size_t input = 0; input < inputs.size() && !found; ++input) {
            const LinkInput& file = inputs[input];
            if (!file.Library || !file.Found || !file.File.Readable) continue;
            const std::optional<std::uint16_t> page = LookUpName(file.File, key);
            if (!page) continue;
            const std::optional<std::size_t> module = ModuleAtPage(file.File, *page);
            // A page on which no module starts counts as not held, and the search moves on to the
            // next library.
            if (!module) continue;
            found = true;
            // The dictionary's word is LINK's: the module defines the name, whatever else.
            defined.emplace(key, Place{input, *module});
            load(input, *module);
        }
        if (!found) unresolved.push_back(key);
    }

    std::set<std::string> reported;
    for (const std::string& routine : routines) {
        const std::string key = Key(routine);
        // A name External.obj holds twice (a names list and the sources both gave it) is one
        // routine to LINK.
        if (!reported.insert(key).second) continue;
        RoutineSource source;
        source.Name = routine;
        const auto at = defined.find(key);
        // A routine without a definition is still added, with Provided left false;
        // RoutinesHeldByNone picks it out by that.
        if (at != defined.end()) {
            const auto [input, index] = at->second;
            const OmfModule& module = inputs[input].File.Modules[index];
            source.Provided = true;
            source.File = inputs[input].Name;
            source.Module = module.Name;
            source.CodeBytes = module.CodeBytes;
            source.DataBytes = module.DataBytes;
            for (std::size_t other = 0; other < inputs.size(); ++other) {
                const LinkInput& file = inputs[other];
                // Leaving out repeats and the provider's own name keeps a library given twice from
                // being listed as an alternative to itself.
                if (other == input || again[other] || file.Name == inputs[input].Name ||
                    !file.Found || !file.File.Readable) {
                    continue;
                }
                const bool holds = file.Library ? LookUpName(file.File, key).has_value()
                                                : ObjectHolds(file.File, key);
                if (holds) source.AlsoIn.push_back(file.Name);
            }
        }
        check.Routines.push_back(std::move(source));
    }
    for (const std::string& key : unresolved) {
        // A communal of a module pulled later may have defined it after all.
        if (defined.count(key) == 0 && given.count(key) == 0) check.OtherUnresolved.push_back(key);
    }
    return check;
}

std::vector<std::string> RoutinesHeldByNone(const LibraryCheck& check) {
    std::vector<std::string> missing;
    // Without one library read, nothing is known to be missing.
    if (!check.AnyLibraryRead) return missing;
    for (const RoutineSource& routine : check.Routines) {
        if (!routine.Provided) missing.push_back(routine.Name);
    }
    return missing;
}

}  // namespace tess
