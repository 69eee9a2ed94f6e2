// Declarations, definitions, calls and bare uses in one line of code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/byte_classes.h"
#include "analysis/tables.h"

namespace tess {

struct CrossReference;

// Whether a statement can begin at text[at] of the code text[begin, ...): at the start of the
// code, after a line number there, after ':', or after THEN, ELSE or LET as whole words (any
// case), with any blanks or tabs between. This is where an assignment stands and where REM
// starts a comment.
bool BeginsStatement(const char* text, std::size_t begin, std::size_t at);

struct RecognitionState;

// What the recognition keeps from line to line, so that a line costs no allocation: working
// copies, the classes of the line being read, the lookups already made, and an index of the
// names the current module knows but has not used yet.
struct RecognitionCache {
    RecognitionCache();
    ~RecognitionCache();
    RecognitionCache(RecognitionCache&&) noexcept;
    RecognitionCache& operator=(RecognitionCache&&) noexcept;
    std::unique_ptr<RecognitionState> State;
};

// What one call of ScanModules works on.
struct ScanTables {
    ProcTable& Procs;
    ModuleUsage& Usage;
    std::string LookupKey;  // 40 characters while the call runs
    RecognitionCache Cache = {};
    CrossReference* Xref = nullptr;  // where names are seen, when the run collects it
};

// codeText: non-empty, comments cut, leading spaces removed, in any case (every comparison
// folds case, as the line would have been upper-cased). column: the module's.
void RecognizeLine(ScanTables& tables, std::string_view codeText, int column);

// The same for the code line[begin, end) of a line as read (any case: every comparison folds
// case), with classes the line's own. The scan classifies each line once for both.
void RecognizeCode(ScanTables& tables, std::string_view line, const ByteClasses& classes,
                   std::size_t begin, std::size_t end, int column);

// LookupProc of a usage Name (its 30 characters) through a cache of the rows found: the
// report looks up each unused name of every module, and a run's rows keep their Name and
// Alias from the scan on.
int LookupUsageName(ScanTables& tables, std::string_view usageName);

// Classes kept in the cache for a line that is classified on its own, so that such a line
// costs no allocation.
ByteClasses& LineClasses(ScanTables& tables);

}  // namespace tess
