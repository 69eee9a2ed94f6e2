#include "analysis/report.h"

#include <memory>

#include "platform/platform.h"
#include "support/ledger.h"

namespace tess {

namespace {

constexpr std::string_view kNote =
    "Note: The following procedures have been declared or defined but never used.";

// One report line, on the screen and in the module's file alike; nowhere without a file.
void ReportLine(TextWriter* file, std::string_view text) {
    if (file == nullptr) return;
    Platform& host = Host();
    host.Print(text);
    host.PrintLineEnd();
    file->WriteLine(text);
}

}  // namespace

std::string ReportFileName(const std::string& moduleName) {
    // Only the last element's extension goes: PROG.B must not become PR.UNR, the report of
    // another module.
    const std::size_t element = moduleName.find_last_of(":\\");
    const std::size_t from = element == std::string::npos ? 0 : element + 1;
    const std::size_t dot = moduleName.find('.', from);
    return moduleName.substr(0, dot) + ".UNR";
}

void ReportUnused(ScanTables& tables, const std::vector<std::string>& moduleList, bool show) {
    ProcTable& procs = tables.Procs;
    ModuleUsage& usage = tables.Usage;
    bool noteDue = true;
    for (std::size_t m = 0; m < moduleList.size(); ++m) {
        const int column = static_cast<int>(m) + 1;
        // Created for every module, so that an old report never outlives a clean run.
        const std::string reportName = ReportFileName(moduleList[m]);
        std::unique_ptr<TextWriter> file;
        if (show) {
            ClaimOutput(FileRole::Report, reportName);
            file = Host().CreateText(reportName);
        }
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
                ReportLine(file.get(), kNote);
                noteDue = false;
            }
            if (moduleDue) {
                ReportLine(file.get(), moduleList[m]);
                moduleDue = false;
            }
            const std::string name = "   " + std::string(use.NameText());
            if (entry.State.Get() == -1) {
                ReportLine(file.get(), name + " is an unused BASIC procedure.");
            } else {
                ReportLine(file.get(), name + " was DECLAREd but not used.");
                entry.State.Set(1);
            }
        }
        if (show) {
            file->Close();
            NoteOutput(FileRole::Report, reportName);
        }
    }
    tables.LookupKey.clear();
}

}  // namespace tess
