// Declarations, definitions, calls and bare uses in one line of code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tables.h"

namespace tess {

// What the recognition keeps from line to line, so that a line costs no allocation and is
// not searched for names that cannot occur in it: the working copy of the line, the usage
// rows the line may hold, and per column what the search keeps of its usage rows.
struct RecognitionCache {
    std::string Text = {};
    std::vector<std::uint16_t> Candidates = {};
    struct PendingUse {
        std::uint16_t Row;
        std::uint16_t PrefixBit;
        std::uint8_t Length;     // of the name searched for; 0 for a long name, found in ProcTable
        bool QuickTest;          // false when the prefix may not be the searched name's
        bool Taken = false;      // among the line's candidates already
        std::uint16_t Next = 0;  // the next row of the same bucket
    };
    struct PendingUses {
        // Every usage row of the column taken in so far, row r at r - 1: a row used since
        // is skipped when met, which is cheaper than taking it out of the index.
        std::vector<PendingUse> Rows;
        int Known = 0;  // usage rows of the column already taken in
        // Rows by PrefixBit, so that a line looks up only the prefixes its words start with:
        // each bucket is a chain of Rows positions through Next, from Heads. Rows whose
        // prefix may not be the searched name's are in Always instead.
        std::vector<std::uint16_t> Heads = {};
        std::vector<std::uint16_t> Always = {};
        std::size_t Indexed = 0;  // Rows in the index so far
    };
    std::vector<PendingUses> Pending = {};
};

// What one call of ScanModules works on.
struct ScanTables {
    ProcTable& Procs;
    ModuleUsage& Usage;
    std::string LookupKey;  // 40 characters while the call runs
    RecognitionCache Cache = {};
};

// codeText: non-empty, upper case, comments cut, leading spaces removed. column: the module's.
void RecognizeLine(ScanTables& tables, std::string_view codeText, int column);

}  // namespace tess
