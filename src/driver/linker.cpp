#include "driver/linker.h"

#include <memory>
#include <string>

#include "driver/run.h"
#include "driver/terminate.h"
#include "platform/platform.h"
#include "support/filecheck.h"
#include "support/status.h"

namespace tess {

namespace {

// Relative, so it lies in the current directory, whatever TMP says.
constexpr char kLinkOutput[] = "LinkErr$.Tmp";

// The interpreter may take no more than this; longer commands go through a response file.
constexpr std::size_t kDirectLimit = 127;

bool IsComplaint(const std::string& line) {
    return line.find("error") != std::string::npos ||
           UpperCase(line).find("MEMORY") != std::string::npos;
}

}  // namespace

std::string DirectLinkCommand(const RunState& run) {
    return "LINK /q/noe/seg:512 " + run.ObjFileName + run.ObjectList + "," + run.OutputLibrary +
           ",nul," + run.InputLibraries + " " + run.SupportLibrary + "; > " + kLinkOutput;
}

void RunLinker(const RunState& run) {
    Platform& host = Host();
    // A file left by a run that was stopped would pass for this run's output, and a missing
    // LINK for a created library.
    if (FileExists(kLinkOutput) == kTrue) host.Delete(kLinkOutput);

    const std::string direct = DirectLinkCommand(run);
    if (direct.size() < kDirectLimit) {
        host.RunCommand(direct);
    } else {
        // Lines 3 and 4 name the libraries exactly as the direct command does: the name search
        // has already put a LIB directory where one was needed.
        std::unique_ptr<TextWriter> response = host.CreateText(run.ResponseFileName);
        response->WriteLine("/q/noe/seg:512 " + run.ObjFileName + run.ObjectList + ",");
        response->WriteLine(run.OutputLibrary + ",nul,");
        response->WriteLine(run.InputLibraries + "+");
        response->WriteLine(run.SupportLibrary + ";");
        response->Close();
        host.RunCommand("LINK @" + run.ResponseFileName + " > " + kLinkOutput);
        host.Delete(run.ResponseFileName);
    }

    // Ctrl-C at the terminal stops LINK as well; whatever it left in LinkErr$.Tmp is no
    // verdict, and an empty file would pass for a created library.
    CheckBreak();
    if (FileExists(kLinkOutput) != kTrue) Terminate("Cannot find [LINK.EXE]!");

    host.CursorToColumn(1);
    bool failed = false;
    {
        std::unique_ptr<TextReader> output = host.OpenText(kLinkOutput);
        while (!output->AtEnd()) {
            const std::string line = output->ReadLine();
            if (!failed && IsComplaint(line)) {
                // Blank out the status row; the complaint and all that follows it are shown.
                host.Bell();
                failed = true;
                host.CursorToColumn(1);
                host.Print(std::string(79, ' '));
                host.PrintLineEnd();
            }
            if (failed) {
                host.Print(line);
                host.PrintLineEnd();
            }
        }
    }
    host.Delete(kLinkOutput);

    if (failed) throw RunEnd{kExitLinkFailed};
    StatusPrint(std::string(78, ' '), -1);
    host.PrintLineEnd();
    host.Print(run.OutputLibrary + " Created.");
    host.PrintLineEnd();
    throw RunEnd{kExitCreated};
}

}  // namespace tess
