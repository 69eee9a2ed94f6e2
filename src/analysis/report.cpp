#include "analysis/report.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/filecheck.h"
#include "support/ledger.h"

namespace tess {

namespace {

constexpr std::string_view kNote =
    "Note: The following procedures have been declared or defined but never used.";

// One report line: on the screen now, in the module's file later; nowhere when the report
// is not shown.
void ReportLine(std::vector<std::string>& lines, std::string text, bool show) {
    if (!show) return;
    Platform& host = Host();
    host.Print(text);
    host.PrintLineEnd();
    lines.push_back(std::move(text));
}

// Created for every module, so that an old report never outlives a clean run.
void WriteReport(const std::string& moduleName, const std::vector<std::string>& lines) {
    const std::string reportName = ReportFileName(moduleName);
    ClaimOutput(FileRole::Report, reportName);
    const std::unique_ptr<TextWriter> file = Host().CreateText(reportName);
    for (const std::string& line : lines) file->WriteLine(line);
    file->Close();
    NoteOutput(FileRole::Report, reportName);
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
    // The whole report is on the screen before a file is written: a .UNR that cannot be
    // written (a directory that takes no new files) still leaves the report to read above
    // the failure.
    std::vector<std::vector<std::string>> reports(moduleList.size());
    bool noteDue = true;
    for (std::size_t m = 0; m < moduleList.size(); ++m) {
        const int column = static_cast<int>(m) + 1;
        std::vector<std::string>& lines = reports[m];
        bool moduleDue = true;
        const int count = usage.Count(column);
        for (int u = 1; u <= count; ++u) {
            const UsageEntry& use = usage.Cell(column, u);
            if (use.UseCount.Get() != 0) continue;
            const int row = LookupProc(procs, use.NameText());
            if (row == 0) continue;  // a name without a row has nothing to report or mark
            ProcEntry& entry = procs.Row(row);
            if (entry.State.Get() == -2 || entry.UseKind.Get() == 2) continue;
            if (noteDue) {
                if (show) Host().PrintLineEnd();
                ReportLine(lines, std::string(kNote), show);
                noteDue = false;
            }
            if (moduleDue) {
                ReportLine(lines, moduleList[m], show);
                moduleDue = false;
            }
            const std::string name = "   " + std::string(use.NameText());
            if (entry.State.Get() == -1) {
                ReportLine(lines, name + " is an unused BASIC procedure.", show);
            } else {
                ReportLine(lines, name + " was DECLAREd but not used.", show);
                entry.State.Set(1);
            }
        }
    }
    if (show && OutputsWritten()) {
        for (std::size_t m = 0; m < moduleList.size(); ++m) WriteReport(moduleList[m], reports[m]);
    }
    tables.LookupKey.clear();
}

}  // namespace tess
