#include "analysis/report.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/xref.h"
#include "platform/platform.h"
#include "support/fatal.h"
#include "support/filecheck.h"
#include "support/ledger.h"

namespace tess {

namespace {

constexpr std::string_view kNote =
    "Note: The following procedures have been declared or defined but never used.";

// One module's report lines, held until its file is written. Their strings are kept from
// module to module and refilled, so that a run of thousands of modules does not allocate
// each line anew.
struct ReportLines {
    std::vector<std::string> Text;
    std::size_t Count = 0;
};

// One report line, of up to three parts: on the screen now, in the module's file later;
// nowhere when the report is not shown.
void ReportLine(ReportLines& lines, bool show, std::string_view a, std::string_view b = {},
                std::string_view c = {}) {
    if (!show) return;
    if (lines.Count == lines.Text.size()) lines.Text.emplace_back();
    std::string& text = lines.Text[lines.Count++];
    text.clear();
    text.append(a).append(b).append(c);
    Platform& host = Host();
    host.Print(text);
    host.PrintLineEnd();
}

// Created for every module, so that an old report never outlives a clean run.
void WriteReport(const std::string& moduleName, const ReportLines& lines) {
    const std::string reportName = ReportFileName(moduleName);
    const std::unique_ptr<TextWriter> file = CreateClaimedText(FileRole::Report, reportName);
    for (std::size_t i = 0; i < lines.Count; ++i) file->WriteLine(lines.Text[i]);
    file->Close();
    // The claim was told of the file that was kept: the run knows it already.
    if (!file->LeftAsFound()) NoteOutput(FileRole::Report, reportName);
}

}  // namespace

std::string ReportFileName(const std::string& moduleName) {
    // Only the last element's extension goes: PROG.B must not become PR.UNR, the report of
    // another module.
    return moduleName.substr(0, ExtensionDot(moduleName)) + ".UNR";
}

void ReportUnused(ScanTables& tables, const std::vector<std::string>& moduleList, bool show) {
    ProcTable& procs = tables.Procs;
    ModuleUsage& usage = tables.Usage;
    // Each module's lines are on the screen before its file is written, and a file that
    // cannot be written (a directory that takes no new files) stops the writing, not the
    // report: the rest is still shown, and the first failure ends the run after it. Only one
    // module's lines are held at a time.
    const bool writing = show && OutputsWritten();
    std::unique_ptr<HostFailure> failed;
    ReportLines lines;
    bool noteDue = true;
    for (std::size_t m = 0; m < moduleList.size(); ++m) {
        const int column = static_cast<int>(m) + 1;
        lines.Count = 0;
        bool moduleDue = true;
        const int count = usage.Count(column);
        for (int u = 1; u <= count; ++u) {
            const UsageEntry& use = usage.Cell(column, u);
            if (use.UseCount.Get() != 0) continue;
            const int row = LookupUsageName(tables, use.NameText());
            if (row == 0) continue;  // a name without a row has nothing to report or mark
            ProcEntry& entry = procs.Row(row);
            if (entry.State.Get() == -2 || entry.UseKind.Get() == 2) continue;
            if (noteDue) {
                if (show) Host().PrintLineEnd();
                ReportLine(lines, show, kNote);
                noteDue = false;
            }
            if (moduleDue) {
                ReportLine(lines, show, moduleList[m]);
                moduleDue = false;
            }
            if (tables.Xref != nullptr)
                XrefNoteUnused(*tables.Xref, column, entry.NameText(), entry.State.Get() == -1);
            if (entry.State.Get() == -1) {
                ReportLine(lines, show, "   ", use.NameText(), " is an unused BASIC procedure.");
            } else {
                ReportLine(lines, show, "   ", use.NameText(), " was DECLAREd but not used.");
                entry.State.Set(1);
            }
        }
        // A program of thousands of modules: a Break or a signal does not wait for them all.
        CheckBreak();
        if (!writing || failed) continue;
        try {
            WriteReport(moduleList[m], lines);
            if (tables.Xref != nullptr) {
                XrefReportWritten(*tables.Xref, column, ReportFileName(moduleList[m]));
            }
        } catch (const HostFailure& failure) {
            failed = std::make_unique<HostFailure>(failure);
        }
    }
    tables.LookupKey.clear();
    if (failed) throw *failed;
}

}  // namespace tess
