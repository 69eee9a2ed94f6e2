// The JSON document of a run (--json FILE). Its schema is man/tessaron-results.schema.json,
// described in the man page; "version" changes whenever a member changes meaning or goes.
#include <nlohmann/json.hpp>

#include "driver/results.h"
#include "driver/run_state.h"
#include "objout/extobj.h"
#include "platform/platform.h"
#include "support/filecheck.h"
#include "support/text.h"

namespace tess {

namespace {

using Json = nlohmann::ordered_json;
using Xref = CrossReference;

constexpr int kResultsVersion = 1;

// Every text from the run's DOS world goes in as UTF-8, its bytes 128 to 255 as CP437.
Json Dos(std::string_view text) { return Cp437ToUtf8(text); }

// Empty text becomes null, so a reader can tell "nothing there" from a value without comparing
// strings.
Json DosOrNull(std::string_view text) { return text.empty() ? Json(nullptr) : Dos(text); }

// These strings are values in the document, so a change here changes what its readers must accept.
const char* SeenName(SeenAs kind) {
    switch (kind) {
        case SeenAs::Declaration: return "declaration";
        case SeenAs::Definition: return "definition";
        case SeenAs::Call: return "call";
        case SeenAs::Use: return "use";
    }
    return "";
}

// The order of the tests decides: State 0 and 1 are settled before UseKind is looked at, so a row
// with State 1 and UseKind 2 is "declared-only". UseKind matters only for the remaining states,
// where 2 gives "basic" and anything else but State -2 gives "unused".
const char* ProcKindName(const ProcEntry& row) {
    const int state = row.State.Get();
    if (state == 0) return "external";
    if (state == 1) return "declared-only";
    if (state == -2 || row.UseKind.Get() == 2) return "basic";
    return "unused";
}

// Writes one document and is then spent, since Out starts with the opening brace and Write adds
// the closing one. It keeps references to the run and its cross-reference and a pointer to the
// sink, so all three must outlive it, and run.Results must not be null.
class Document {
public:
    Document(const RunState& run, std::string_view cwd, const ResultsSink& sink)
        : run_(run), xref_(run.Results->Xref), cwd_(cwd), paths_(xref_.Files.size()) {
        out_.Sink = &sink;
    }

    // The document, one member to a line and each element of its long arrays to a line, each
    // dumped as it is made: a tree of the whole document would take several times its size.
    void Write(const RunEnding& ending) {
        const RunResults& results = *run_.Results;
        out_.Member("tool", "tessaron");
        out_.Member("version", kResultsVersion);
        out_.Member("toolVersion", "1.03");
        // Small objects such as this one are built whole and then dumped on one line. ordered_json
        // keeps members in the order they are assigned, so the order of these lines is the order
        // in the document.
        Json end;
        end["kind"] = ending.Kind;
        end["exitCode"] = ending.ExitCode;
        // A termination keeps its message even when it is empty, as ""; for the other kinds an
        // empty message becomes null.
        end["message"] = ending.Message.empty() && ending.Kind != "terminated"
                             ? Json(nullptr)
                             : Dos(ending.Message);
        end["detail"] = DosOrNull(ending.Detail);
        out_.Member("ending", end);
        out_.Member("analysisComplete", results.AnalysisDone);
        Json fields;
        fields["mainModule"] = Dos(run_.MainModule);
        fields["outputLibrary"] = Dos(run_.OutputLibrary);
        fields["listFile"] = Dos(run_.ListFile);
        fields["inputLibraries"] = Dos(run_.InputLibraries);
        fields["supportLibrary"] = Dos(run_.SupportLibrary);
        out_.Member("fields", fields);
        Modules();
        Files();
        out_.Begin("procedures");
        // Rows count from 1. Each is dumped before the next is built, which keeps memory use down
        // for large programs.
        for (int row = 1; row <= run_.Procs.ProcCount; ++row) out_.Element(Procedure(row));
        out_.End();
        Unused();
        out_.Member("externalRoutines", Externals());
        out_.Member("libraries", Libraries());
        Written(ending);
        out_.Member("link", Link());
        out_.Text += "\n}\n";
        // Sends what is left since the last full piece; without it the end of the document would
        // be lost.
        out_.Flush();
    }

private:
    // The text goes to the sink in pieces of about 64 KiB.
    struct Out {
        const ResultsSink* Sink = nullptr;
        std::string Text = "{";
        // Tells whether a comma must come before the next key. Elements does the same for the
        // array that is open, and as there is one such counter, arrays written with Begin and End
        // cannot be nested.
        bool First = true;
        int Elements = 0;
        void Flush() {
            (*Sink)(Text);
            Text.clear();
        }
        // Host paths are bytes of the host's file names: one that is no UTF-8 has its stray
        // bytes replaced, so the document stays valid.
        static std::string Dump(const Json& value) {
            // The indent of -1 keeps each value on one line, and the false leaves characters
            // beyond ASCII as UTF-8 instead of escaping them. With the library's default handler,
            // dump would throw on a stray byte.
            return value.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        // Starts a new line for the key, after a comma unless it is the first: the text begins {,
        // then "tool":"tessaron" on its own line, then a comma and "version":1 on the next.
        void Key(const char* key) {
            Text += First ? "\n" : ",\n";
            First = false;
            Text += Dump(Json(key)) + ":";
        }
        void Member(const char* key, const Json& value) {
            Key(key);
            Text += Dump(value);
        }
        void Begin(const char* key) {
            Key(key);
            Text += "[";
            Elements = 0;
        }
        void Element(const Json& value) {
            Text += Elements++ == 0 ? "\n" : ",\n";
            Text += Dump(value);
            // The size is tested after the element is added, so a piece can exceed 65536 bytes by
            // part of an element. Member does not test it; its text waits for the next Element or
            // for the final Flush.
            if (Text.size() >= 65536) Flush();
        }
        // With no element written the array closes at once as [].
        void End() { Text += "]"; }
    };

    // Keeps the shown path for each file, because the same file comes up for many places and uses.
    // An empty slot means that no path has been found so far.
    const std::string& PathOf(int file) {
        std::string& shown = paths_[static_cast<std::size_t>(file)];
        if (shown.empty()) shown = HostPathOf(xref_.Files[static_cast<std::size_t>(file)].Name);
        return shown;
    }

    // Also used directly for files that are not looked up by index in the cross-reference, such as
    // the object file and the library. Returns "" when the host gives no path, which PathJson
    // turns into null.
    std::string HostPathOf(const std::string& dosName) const {
        const std::string host = Host().Identify(dosName).HostPath;
        return host.empty() ? "" : DisplayPath(host, cwd_);
    }

    // Host paths go in as they are, not through Dos: their bytes are the host's own, and reading
    // them as code page 437 would garble a name already in UTF-8, turning one two-byte character
    // into two others.
    Json PathJson(const std::string& host) const {
        return host.empty() ? Json(nullptr) : Json(host);
    }

    Json ModuleNames(const std::vector<int>& modules) const {
        Json list = Json::array();
        for (const int m : modules)
            list.push_back(Dos(xref_.Modules[static_cast<std::size_t>(m)].Name));
        return list;
    }

    // The file and line of a place, with the include lines that led there.
    void Where(Json& item, int reach, int line) {
        const int file = xref_.Reaches[static_cast<std::size_t>(reach)].File;
        item["file"] = Dos(xref_.Files[static_cast<std::size_t>(file)].Name);
        item["path"] = PathJson(PathOf(file));
        item["line"] = line;
        Json chain = Json::array();
        const std::vector<ChainLink> links = XrefChain(xref_, reach);
        // The last link is left out because "file" and "line" already give the place itself; a
        // place read directly in a module gets an empty list.
        for (std::size_t i = 0; i + 1 < links.size(); ++i) {
            Json link;
            link["file"] = Dos(xref_.Files[static_cast<std::size_t>(links[i].File)].Name);
            link["line"] = links[i].Line;
            chain.push_back(link);
        }
        item["includedFrom"] = chain;
    }

    void Modules() {
        out_.Begin("modules");
        for (const Xref::Module& module : xref_.Modules) {
            Json item;
            item["name"] = Dos(module.Name);
            item["path"] = PathJson(PathOf(module.File));
            item["scan"] = module.Scan;
            item["report"] = DosOrNull(module.ReportName);
            out_.Element(item);
        }
        out_.End();
    }

    void Files() {
        out_.Begin("files");
        for (std::size_t f = 0; f < xref_.Files.size(); ++f) {
            const Xref::File& file = xref_.Files[f];
            Json item;
            item["name"] = Dos(file.Name);
            // The position in this array is the file's index in the cross-reference, but other
            // members refer to files by name.
            item["path"] = PathJson(PathOf(static_cast<int>(f)));
            item["kind"] = file.IsModule ? "module" : "include";
            item["modules"] = ModuleNames(file.Modules);
            out_.Element(item);
        }
        out_.End();
    }

    Json Procedure(int row) {
        {
            const ProcEntry& entry = run_.Procs.Row(row);
            Json item;
            // Trailing blanks are cut for the document only; the lookup below passes the table's
            // text as it stands.
            item["name"] = Dos(TrimTrailingBlanks(entry.NameText()));
            item["alias"] = IsBlank(entry.AliasText()) == kFalse
                                ? Dos(TrimTrailingBlanks(entry.AliasText()))
                                : Json(nullptr);
            item["kind"] = ProcKindName(entry);
            Json places = Json::array();
            Json uses = Json::array();
            int unkept = 0;
            // A name the cross-reference does not know still gets its members, with empty arrays
            // and 0, so each procedure has the same shape.
            if (const Xref::Name* name = XrefFind(xref_, entry.NameText())) {
                for (const Xref::Place& place : name->Places) {
                    Json p;
                    p["seenAs"] = SeenName(place.Kind);
                    p["keyword"] = place.Function ? "FUNCTION" : "SUB";
                    Where(p, place.Reach, place.Line);
                    p["modules"] = ModuleNames(place.Modules);
                    places.push_back(p);
                }
                for (const Xref::Use& use : name->Uses) {
                    Json u;
                    u["module"] = Dos(xref_.Modules[static_cast<std::size_t>(use.Module)].Name);
                    u["seenAs"] = SeenName(use.Kind);
                    Where(u, use.Reach, use.Line);
                    uses.push_back(u);
                }
                unkept = name->Unkept;
            }
            item["places"] = places;
            // Counts the places found beyond those kept, so a reader can tell a cut list from a
            // full one.
            item["placesNotListed"] = unkept;
            item["uses"] = uses;
            return item;
        }
    }

    void Unused() {
        out_.Begin("unused");
        // One element for each finding, so a procedure that three modules report appears three
        // times; --explain merges these into one line.
        for (const Xref::Finding& finding : xref_.Unused) {
            Json item;
            item["module"] = Dos(xref_.Modules[static_cast<std::size_t>(finding.Module)].Name);
            item["procedure"] = Dos(xref_.Names[static_cast<std::size_t>(finding.Name)].Text);
            item["message"] =
                finding.Defined ? "is an unused BASIC procedure" : "was DECLAREd but not used";
            out_.Element(item);
        }
        out_.End();
    }

    Json Externals() const {
        Json list = Json::array();
        std::vector<int> rows;
        for (int row = 1; row <= run_.Procs.ProcCount; ++row) {
            if (run_.Procs.Row(row).State.Get() == 0) rows.push_back(row);
        }
        // Follows the same rule as ExternalRows in results.cpp, and the two must stay in step or
        // --explain and the document would list the routines in different orders. The sort goes by
        // the table's name, not by the name that is written out.
        if (!run_.Results->ObjectWritten) {
            std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
                return run_.Procs.Row(a).NameText() < run_.Procs.Row(b).NameText();
            });
        }
        for (const int row : rows) list.push_back(Dos(ExternalName(run_.Procs.Row(row))));
        return list;
    }

    Json Libraries() const {
        const auto& libraries = run_.Results->Libraries;
        // null says that no library check gave findings, while an array says that one did; within
        // it a null "library" marks a routine that none provides.
        if (!libraries) return nullptr;
        Json list = Json::array();
        for (const LibraryFinding& finding : *libraries) {
            Json item;
            item["routine"] = Dos(finding.Routine);
            item["library"] = DosOrNull(finding.Library);
            item["module"] = DosOrNull(finding.Module);
            list.push_back(item);
        }
        return list;
    }

    // Lists what the run left behind in the order it was made: the modules' reports, then object
    // and list file together, then the library.
    void Written(const RunEnding& ending) {
        out_.Begin("filesWritten");
        const auto add = [&](const char* role, const std::string& dosName) {
            Json item;
            item["role"] = role;
            item["name"] = Dos(dosName);
            item["path"] = PathJson(HostPathOf(dosName));
            out_.Element(item);
        };
        for (const Xref::Module& module : xref_.Modules) {
            if (!module.ReportName.empty()) add("report", module.ReportName);
        }
        if (run_.Results->ObjectWritten) {
            add("object", run_.ObjFileName);
            add("list", run_.ListFile);
        }
        // The library is listed only for the ending "created"; a LINK run alone is not enough.
        if (ending.Kind == "created") add("library", run_.OutputLibrary);
        out_.End();
    }

    Json Link() const {
        const LinkRecord& link = run_.Results->Link;
        // null when LINK was not run, as after an analysis that stopped early.
        if (!link.Ran) return nullptr;
        Json item;
        item["command"] = Dos(link.Command);
        if (link.ResponseLines.empty()) {
            item["responseFile"] = nullptr;
        } else {
            Json lines = Json::array();
            for (const std::string& line : link.ResponseLines) lines.push_back(Dos(line));
            item["responseFile"] = lines;
        }
        item["started"] = link.Started;
        // Code holds either a signal number or an exit code, and Signaled tells which. Started
        // with Code 2 gives signal null and exitCode 2; Signaled with Code 9 gives signal 9 and
        // exitCode null. If LINK never started and no signal is noted, both are null.
        item["signal"] = link.Signaled ? Json(link.Code) : Json(nullptr);
        item["exitCode"] = link.Started && !link.Signaled ? Json(link.Code) : Json(nullptr);
        // A host path, so it bypasses Dos like the other host paths; the command and the complaint
        // lines are DOS text and pass through it.
        item["program"] = link.Program.empty() ? Json(nullptr) : Json(link.Program);
        Json complaint = Json::array();
        for (const std::string& line : link.Complaint) complaint.push_back(Dos(line));
        item["complaint"] = complaint;
        item["verdict"] = link.Verdict.empty() ? Json(nullptr) : Dos(link.Verdict);
        return item;
    }

    const RunState& run_;
    const Xref& xref_;
    std::string cwd_;
    // Sized from xref_ in the constructor. Members are initialised in the order they are declared,
    // so this must stay below xref_, and xref_ below run_.
    std::vector<std::string> paths_;
    Out out_;
};

}  // namespace

void WriteResultsDocument(const RunState& run, const RunEnding& ending, std::string_view cwd,
                          const ResultsSink& sink) {
    // Document needs Results, so without them the sink is never called and ResultsDocument returns
    // an empty string.
    if (run.Results == nullptr) return;
    Document document(run, cwd, sink);
    document.Write(ending);
}

std::string ResultsDocument(const RunState& run, const RunEnding& ending, std::string_view cwd) {
    std::string text;
    // The pieces are joined in the order they come; a piece is valid only during the call, because
    // Out clears its buffer afterwards, so a sink must copy or write it at once.
    WriteResultsDocument(run, ending, cwd, [&](std::string_view piece) { text += piece; });
    return text;
}

}  // namespace tess
