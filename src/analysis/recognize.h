// Declarations, definitions, calls and bare uses in one line of code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tables.h"

namespace tess {

// What one call of ScanModules works on.
struct ScanTables {
    ProcTable& Procs;
    ModuleUsage& Usage;
    std::string LookupKey;  // 40 characters while the call runs
    // Kept from line to line by the recognition, so that a line costs no allocation and is
    // not searched for names that cannot occur in it: the working copy of the line, the
    // usage rows the line may hold, and per column the usage rows still unused.
    std::string Text = {};
    std::vector<std::uint16_t> Candidates = {};
    struct PendingUse {
        std::uint16_t Row;
        std::uint16_t PrefixBit;
        std::uint8_t Length;  // of the name searched for; 0 for a long name, found in ProcTable
        bool QuickTest;       // false when the prefix may not be the searched name's
        bool Taken = false;   // among the line's candidates already
    };
    struct PendingUses {
        std::vector<PendingUse> Rows;  // in row order
        int Known = 0;  // usage rows of the column already taken in
        // Rows by PrefixBit, so that a line looks up only the prefixes its words start with:
        // the positions in Rows of bucket b are Slots[Starts[b]] to Slots[Starts[b + 1] - 1].
        // Rows whose prefix may not be the searched name's are in Always instead. Rebuilt
        // when Rows changes (Stale).
        std::vector<std::uint16_t> Starts = {};
        std::vector<std::uint16_t> Slots = {};
        std::vector<std::uint16_t> Always = {};
        bool Stale = true;
    };
    std::vector<PendingUses> Pending = {};
};

// codeText: non-empty, upper case, comments cut, leading spaces removed. column: the module's.
void RecognizeLine(ScanTables& tables, std::string_view codeText, int column);

}  // namespace tess
