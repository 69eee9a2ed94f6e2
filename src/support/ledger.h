// The files of a run, by what they are to it: so that no output is ever written over an
// input of the same run, or over another of its outputs, whatever name, case or link leads
// to it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tess {

enum class FileRole {
    // inputs
    Module,
    ModuleList,
    Include,
    NamesList,
    ObjectFile,
    Library,
    ResponseFile,
    // outputs
    Report,
    ListFile,
    ObjectModule,
    OutputLibrary,
    LinkOutput,    // LinkErr$.Tmp
    LinkResponse,  // the linker response file
    Results,       // --json: named by a host path, not a DOS name
};

// Forgets every file (a new run); the outputs are written again.
void ResetLedger();

// --no-write: the run shows its report on the screen only and writes none of its outputs
// (reports, list file, object module).
void WriteNoOutputs();
bool OutputsWritten();

// An input about to be read. Ends the run through Terminate when this run has written it;
// gives the file the name leads to.
FileIdentity NoteInput(FileRole role, std::string_view dosName);
// The same, with what the name leads to just asked of the host (Host().Identify).
void NoteInput(FileRole role, std::string_view dosName, const FileIdentity& identity);

// An output about to be written. Ends the run through Terminate when it is an input of the
// run or an output of another kind; a names list may be rewritten as the list file, as it has
// been read whole by then.
void CheckOutput(FileRole role, std::string_view dosName);

// How the run knows the file the name leads to ("the module PROG.BAS"); "" when it does not.
std::string KnownAs(std::string_view dosName);

// Whether the name still leads to the file this run wrote under it as an output of the role.
bool IsStillWritten(FileRole role, std::string_view dosName);

// An output of the run: noted before it is written (so that the next output cannot be the
// same file) and again once it is (its new file is the one later names lead to).
void NoteOutput(FileRole role, std::string_view dosName);

// CheckOutput, then NoteOutput, with one look at the file: what comes before an output is
// written.
void ClaimOutput(FileRole role, std::string_view dosName);

// ClaimOutput, then the output created (as Host().CreateText), with one look at the name.
std::unique_ptr<TextWriter> CreateClaimedText(FileRole role, std::string_view dosName,
                                              SourceLocation where = SourceLocation::current());

// ClaimOutput for an output named by a host path (shown as given in a message).
void ClaimHostOutput(FileRole role, std::string_view hostPath);
// NoteOutput for an output named by a host path, once it is written.
void NoteHostOutput(FileRole role, std::string_view hostPath);

}  // namespace tess
