#include "platform/screen.h"

#include <algorithm>

namespace tess {

namespace {

// The status line shows the bytes as a PC screen would: 128-255 as their code-page-437
// characters in UTF-8; NUL as a blank and the other control bytes (1-31, 127) as ".", so
// that no byte of a name can move the cursor or start an escape sequence on the terminal.
const char* const kCodePage437[128] = {
    "\xC3\x87",     "\xC3\xBC",     "\xC3\xA9",     "\xC3\xA2",     "\xC3\xA4",     "\xC3\xA0",
    "\xC3\xA5",     "\xC3\xA7",     "\xC3\xAA",     "\xC3\xAB",     "\xC3\xA8",     "\xC3\xAF",
    "\xC3\xAE",     "\xC3\xAC",     "\xC3\x84",     "\xC3\x85",     "\xC3\x89",     "\xC3\xA6",
    "\xC3\x86",     "\xC3\xB4",     "\xC3\xB6",     "\xC3\xB2",     "\xC3\xBB",     "\xC3\xB9",
    "\xC3\xBF",     "\xC3\x96",     "\xC3\x9C",     "\xC2\xA2",     "\xC2\xA3",     "\xC2\xA5",
    "\xE2\x82\xA7", "\xC6\x92",     "\xC3\xA1",     "\xC3\xAD",     "\xC3\xB3",     "\xC3\xBA",
    "\xC3\xB1",     "\xC3\x91",     "\xC2\xAA",     "\xC2\xBA",     "\xC2\xBF",     "\xE2\x8C\x90",
    "\xC2\xAC",     "\xC2\xBD",     "\xC2\xBC",     "\xC2\xA1",     "\xC2\xAB",     "\xC2\xBB",
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1",
    "\xE2\x95\xA2", "\xE2\x95\x96", "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97",
    "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90", "\xE2\x94\x94", "\xE2\x94\xB4",
    "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90",
    "\xE2\x95\xAC", "\xE2\x95\xA7", "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99",
    "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB", "\xE2\x95\xAA", "\xE2\x94\x98",
    "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",
    "\xCE\xB1",     "\xC3\x9F",     "\xCE\x93",     "\xCF\x80",     "\xCE\xA3",     "\xCF\x83",
    "\xC2\xB5",     "\xCF\x84",     "\xCE\xA6",     "\xCE\x98",     "\xCE\xA9",     "\xCE\xB4",
    "\xE2\x88\x9E", "\xCF\x86",     "\xCE\xB5",     "\xE2\x88\xA9", "\xE2\x89\xA1", "\xC2\xB1",
    "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7",     "\xE2\x89\x88",
    "\xC2\xB0",     "\xE2\x88\x99", "\xC2\xB7",     "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2",
    "\xE2\x96\xA0", "\xC2\xA0",
};

}  // namespace

void AppendScreenByte(std::string& out, unsigned char byte) {
    if (byte >= 128) {
        out += kCodePage437[byte - 128];
    } else if (byte == 0) {
        out += ' ';
    } else if (byte < 32 || byte == 127) {
        out += '.';
    } else {
        out += static_cast<char>(byte);
    }
}

// Bytes for the console and standard error: text from files and from the command line must
// not act on the terminal. Bytes below 32 other than the line end, and 127, are shown as on
// the status line (NUL a blank, the others "."); so is an UTF-8 C1 control (C2 80 to C2 9F),
// which some terminals obey as the control itself.
std::string_view Screened(std::string_view text, std::string& storage) {
    const auto needs = [](unsigned char byte) {
        return (byte < 32 && byte != '\n') || byte == 127 || byte == 0xC2;
    };
    if (std::none_of(text.begin(), text.end(),
                     [&](char c) { return needs(static_cast<unsigned char>(c)); })) {
        return text;
    }
    storage.clear();
    storage.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == 0) {
            storage += ' ';
        } else if ((byte < 32 && byte != '\n') || byte == 127) {
            storage += '.';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            storage += "..";
            ++i;
        } else {
            storage += static_cast<char>(byte);
        }
    }
    return storage;
}

// The PC attribute as SGR: foreground bits 0-2 with bit 3 bright, background bits 4-6,
// bit 7 blink. PC colour order is blue-green-red from bit 0; ANSI is red-green-blue.
std::string AttributeCodes(int attribute) {
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int foreground = kAnsi[attribute & 7] + ((attribute & 8) ? 90 : 30);
    const int background = kAnsi[(attribute >> 4) & 7] + 40;
    std::string codes = "\x1b[0;" + std::to_string(foreground) + ';' + std::to_string(background);
    if (attribute & 0x80) codes += ";5";
    return codes + 'm';
}

// The column after the bytes, as a terminal (or the DOS console) moves it.
int AdvanceColumn(int column, std::string_view text, int width) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\n' || byte == '\r') {
            column = 1;
        } else if (byte == '\b') {
            if (column > 1) --column;
        } else if (byte == '\t') {
            column = (column - 1) / 8 * 8 + 9;
        } else if (byte >= 32 && byte != 127) {
            if (column > width) column = 1;  // the wrap a terminal defers
            ++column;
        }
    }
    return column;
}

}  // namespace tess
