/*
 * Takes a command line apart in one pass from left to right: ordinary bytes gather in a word, and
 * a blank or a redirection sign closes it. A redirection sign then claims the next name for its
 * stream. The device test works on a name alone, so it can be applied to a redirection's name
 * afterwards.
 */
#include "platform/dos_command.h"

#include "platform/dos_text.h"

namespace tess {

namespace {

bool EndsRedirectName(char c) { return c == ' ' || c == '<' || c == '>' || c == '|'; }

}  // namespace

ParsedCommand ParseCommand(std::string_view command, SourceLocation where) {
    ParsedCommand parsed;
    std::string word;
    std::size_t i = 0;
    const auto endWord = [&] {
        if (!word.empty()) parsed.Words.push_back(word);
        word.clear();
    };
    while (i < command.size()) {
        const char c = command[i];
        if (c == ' ') {
            endWord();
            ++i;
        } else if (c == '<' || c == '>') {
            // The word ends here even without a blank: "A>B" gives the word A and the output name
            // B.
            endWord();
            Redirection* target = c == '<' ? &parsed.Input : &parsed.Output;
            ++i;
            // Cleared for each sign, because a later redirection replaces an earlier one: ">>A >B"
            // must end as B without Append.
            target->Append = false;
            if (c == '>' && i < command.size() && command[i] == '>') {
                target->Append = true;
                ++i;
            }
            while (i < command.size() && command[i] == ' ') ++i;
            const std::size_t start = i;
            while (i < command.size() && !EndsRedirectName(command[i])) ++i;
            if (i == start) throw HostFailure("Bad file name", where);
            target->DosName = std::string(command.substr(start, i - start));
        } else if (c == '|') {
            // A pipe would need a second program and a temporary file; the tool never
            // writes one, and running half of such a command would be wrong.
            throw HostFailure("Illegal function call", where);
        } else {
            word += c;
            ++i;
        }
    }
    endWord();
    return parsed;
}

std::string DeviceOf(std::string_view dosName) {
    // For "C:\OUT\nul.txt" the last element is "nul.txt", which is cut at its first dot and folded
    // to "NUL".
    const std::size_t slash = dosName.find_last_of("\\/:");
    std::string_view last = slash == std::string_view::npos ? dosName : dosName.substr(slash + 1);
    last = last.substr(0, last.find('.'));
    std::string upper(last);
    FoldCaseInPlace(upper);
    return upper == "NUL" || upper == "CON" ? upper : "";
}

}  // namespace tess
