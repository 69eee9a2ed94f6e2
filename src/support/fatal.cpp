#include "support/fatal.h"

#include <string>

#include "platform/platform.h"
#include "support/filecheck.h"
#include "support/status.h"

namespace tess {

void Terminate(std::string_view message) { Terminate(message, ""); }

void Terminate(std::string_view message, std::string_view hint) {
    Platform& host = Host();
    host.Bell();
    host.PrintLineEnd();
    const std::string text = std::string(message) + "  Program terminated.";
    if (host.OutputIsTerminal() && host.StatusVisible()) {
        // A terminal clips a status write at the end of the row; a message too long for an
        // 80-column row goes through the console stream instead, which wraps it whole.
        if (text.size() < 80) {
            StatusPrint(text, -1);
        } else {
            host.Print(text);
        }
        host.PrintLineEnd();
        if (!hint.empty()) {
            host.Print(hint);
            host.PrintLineEnd();
        }
    } else {
        // With no screen to write on, the message would be shown nowhere. The hint follows it
        // on the same stream, before the console's own line end.
        host.PrintError(text + "\n" + (hint.empty() ? "" : std::string(hint) + "\n"));
        host.PrintLineEnd();
    }
    throw RunEnd{kExitTerminated, 0, true, std::string(message)};
}

void CheckName(std::string_view fileName) {
    if (IsValidFileName(fileName) != kTrue) {
        Terminate("`" + std::string(fileName) + "' is not a valid file name!");
    }
}

void CheckBreak() {
    Platform& host = Host();
    if (const int signalNumber = host.TerminationSignal(); signalNumber != 0) {
        throw RunEnd{kExitTerminated, signalNumber};
    }
    if (!host.BreakPressed()) return;
    host.DiscardKeys();
    // On a row of its own: the status text (and the terminal's "^C") would otherwise stand
    // beside it, and "*Break*CLOCK.QLB" reads as if the library was made.
    host.CursorToColumn(1);
    StatusPrint(std::string(79, ' '), -1);
    host.Print("*Break*");
    host.PrintLineEnd();
    throw RunEnd{kExitTerminated, 0, false, "", true};
}

}  // namespace tess
