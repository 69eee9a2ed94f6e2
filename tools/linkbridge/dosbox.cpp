#include "dosbox.h"

#include <algorithm>

namespace linkbridge {

namespace {

// In a batch file (and DOSBox's autoexec, which is one) "%" starts a variable.
std::string DoublePercent(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// CHOICE sets ERRORLEVEL to the position of the key read in its list; the
// key file holds the last letter.
constexpr const char* kChoiceList = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(kNotStartedCode == 26, "the CHOICE list has 26 letters");

unsigned Word(std::string_view bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

}  // namespace

Tail MakeTail(const std::vector<std::string>& words, char scratch_letter) {
    std::string joined;
    for (const std::string& word : words) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // Redirection and pipe characters would be taken by DOSBox's shell, a '"'
    // makes it read a later ">" as text, and control characters do not
    // survive a command line.
    bool unsafe = false;
    for (char c : joined)
        if (c == '<' || c == '>' || c == '|' || c == '"' || static_cast<unsigned char>(c) < 32 ||
            c == 127)
            unsafe = true;
    if (1 + joined.size() <= kMaxTail && !unsafe) return {joined, {}};

    // LINK continues a line that ends in "+" and takes a line end after ","
    // as that comma's own, so breaking after those keeps the meaning while
    // keeping lines short.
    std::string text;
    size_t line = 0;
    for (size_t i = 0; i < joined.size(); ++i) {
        text += joined[i];
        ++line;
        if ((joined[i] == ',' || joined[i] == '+') && line >= 64 && i + 1 < joined.size()) {
            text += "\r\n";
            line = 0;
        }
    }
    text += "\r\n";
    return {std::string{'@', scratch_letter, ':', '\\'} + kArgsName, text};
}

std::string KeyFileText() { return std::string(1, kChoiceList[kNotStartedCode - 1]); }

std::string MakeConfig(const RunPlan& plan) {
    const std::string scratch{plan.ScratchLetter, ':', '\\'};
    std::string conf =
        "[sdl]\n"
        "waitonerror=false\n"
        "[dosbox]\n"
        "captures=captures\n"
        "[cpu]\n"
        "cycles=max\n"
        "[mixer]\n"
        "nosound=true\n"
        "[midi]\n"
        "mpu401=none\n"
        "[sblaster]\n"
        "sbtype=none\n"
        "[dos]\n"
        "keyboardlayout=none\n"
        "[autoexec]\n"
        "@ECHO OFF\n";
    for (const Drive& drive : plan.Drives) {
        // Each drive is mounted through a link in the scratch directory, so the
        // mount line holds only a name the bridge chose, whatever the host
        // directory is called (blanks, quotes, "%", line ends, any length).
        std::string where = "m/" + std::string(1, drive.Letter) + "/";
        if (plan.MountHostPaths) {
            // Where no link can be made the path itself goes in quotes: a
            // quote or a control byte would end them, and DOSBox opens the
            // path through the host's byte (ANSI) functions, which reach only
            // what ASCII spells the same in every code page. No separator at
            // the end: a backslash before the quote could read as escaping it, and MOUNT adds one.
            where = drive.Dir.string();
            for (char c : where)
                if (c == '"' || c == '?' || static_cast<unsigned char>(c) < 32 ||
                    static_cast<unsigned char>(c) >= 127)
                    throw BridgeError(where +
                                      " holds a character that DOSBox cannot be told to mount "
                                      "(a quote, a control byte or a letter outside ASCII); "
                                      "keep LINK's files in a directory named in ASCII");
            where = DoublePercent(where);
        }
        conf += "mount " + std::string(1, static_cast<char>(drive.Letter - 'A' + 'a')) + " \"" +
                where + "\"\n";
    }
    // From here on no DOS program (LINK.EXE, or one it starts) can mount a
    // host directory, boot or write DOSBox's config: MOUNT, IMGMOUNT, BOOT
    // and CONFIG -writeconf refuse in secure mode, and nothing turns it off.
    conf += "config -securemode >NUL\n";
    if (!plan.Lib.empty()) conf += "SET LIB=" + plan.Lib + "\n";
    // LINK puts its work file (VM.TMP) where TMP says; keep it off the user's directory.
    conf += "SET TMP=" + scratch + "\n";
    conf += std::string("CHOICE /N /C:") + kChoiceList + " <" + scratch + kKeyName + " >NUL\n";
    conf += std::string{plan.CwdLetter, ':'} + "\n";
    conf += DoublePercent(plan.Program + (plan.CommandTail.empty() ? "" : " " + plan.CommandTail)) +
            " >" + scratch + kOutputName + "\n";
    // ERRORLEVEL n is true for n and above, so ascending tests leave the exact
    // code: first its tens, then, with the tens put in front of each digit,
    // its last digit ("IF ERRORLEVEL %T%3" tests 123 when T is 12). DOSBox
    // takes the number modulo 256, so 256 to 259 are never asked. No
    // redirection on these lines, DOS would create the file each time.
    conf += "SET T=0\n";
    for (int n = 1; n <= 25; ++n)
        conf += "IF ERRORLEVEL " + std::to_string(n * 10) + " SET T=" + std::to_string(n) + "\n";
    conf += "SET U=0\n";
    for (int n = 1; n <= 9; ++n)
        conf += std::string(n > 5 ? "IF NOT ERRORLEVEL 250 " : "") + "IF ERRORLEVEL %T%" +
                std::to_string(n) + " SET U=" + std::to_string(n) + "\n";
    // The blank before ">" keeps "1>" from reading as a handle number.
    conf += "ECHO %T%%U% >" + scratch + kCodeName + "\n";
    conf += "EXIT\n";
    if (conf.size() - conf.find("[autoexec]") > kMaxAutoexec)
        throw BridgeError("the DOSBox commands came to more than " + std::to_string(kMaxAutoexec) +
                          " bytes, more than DOSBox keeps");
    return conf;
}

std::string DosProgramProblem(std::string_view head, std::uintmax_t size) {
    if (size == 0) return "it is an empty file";
    if (head.starts_with("\x7f"
                         "ELF"))
        return "it is a Linux program";
    if (head.starts_with("#!")) return "it is a script";
    if (head.starts_with("MZ") || head.starts_with("ZM")) {
        if (size < 28 || head.size() < 28) return "its EXE header is cut short";
        const unsigned last_page = Word(head, 2), pages = Word(head, 4),
                       header_paras = Word(head, 8), min_paras = Word(head, 10),
                       reloc_at = Word(head, 0x18);
        if (reloc_at >= 0x40 && head.size() >= 0x40) {
            const std::uintmax_t pe = Word(head, 0x3C) | (std::uintmax_t{Word(head, 0x3E)} << 16);
            if (pe + 4 <= head.size() &&
                head.substr(static_cast<size_t>(pe), 4) == std::string_view("PE\0\0", 4))
                return "it is a Windows program (its DOS part only says \"This program cannot "
                       "be run in DOS mode.\")";
        }
        if (pages == 0 || last_page > 511) return "its EXE header is damaged";
        const std::uintmax_t image_end =
            std::uintmax_t{pages} * 512 - (last_page ? 512 - last_page : 0);
        const std::uintmax_t header = std::uintmax_t{header_paras} * 16;
        if (header > image_end || header > size) return "its EXE header is damaged";
        // The program, its PSP and the memory it asks for must fit below 640 KB.
        const std::uintmax_t needed = image_end - header + 256 + std::uintmax_t{min_paras} * 16;
        if (needed > 640 * 1024)
            return "it needs " + std::to_string((needed + 1023) / 1024) +
                   " KB of memory, more than DOS has";
        return {};
    }
    // Without an EXE header DOS loads the file as a .COM program into one segment.
    if (size > 0xFF00) return "it has no EXE header and is too large for a .COM program";
    bool text = true;
    for (char c : head) {
        unsigned char b = static_cast<unsigned char>(c);
        if (!(b >= 32 && b < 127) && b != '\t' && b != '\r' && b != '\n' && b != '\f' && b != 26)
            text = false;
    }
    if (text) return "it is a text file";
    return {};
}

std::string EndingProblem(std::string_view program, std::string_view output, int code) {
    if (output == "Illegal command: " + std::string(program) + ".\r\n")
        return "DOSBox could not find LINK.EXE as " + std::string(program) +
               " (it said \"Illegal command\")";
    if (output.empty() && code == kNotStartedCode)
        return "DOSBox did not start LINK.EXE (" + std::string(program) +
               "): it printed nothing and left the exit code the bridge had set before it; is "
               "TESSARON_LINK_EXE a DOS program that fits in DOS memory?";
    if (output.empty() && code != 0)
        return "LINK.EXE ended with exit code " + std::to_string(code) + " and printed nothing";
    return {};
}

}  // namespace linkbridge
