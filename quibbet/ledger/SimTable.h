#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/SqliteConnection.h"

namespace quibbet {

// A SIM as the ledger names it in the usage rows: a key made from its
// ICCID that cannot be turned back into it, and what a person recognises
// it by.
struct SimRecord {
    std::string key;
    std::string operatorName;
    std::string lastDigits;  // the ICCID's last four digits
    std::int64_t seenAtSecs = 0;
    bool operator==(const SimRecord&) const = default;
};

namespace SimTable {

// Records `sim` (seen at `sim.seenAtSecs`), replacing what was recorded of
// the same key.
StoreWrite rememberSim(const SqliteConnection& db, const SimRecord& sim);

// Every SIM recorded, by key; empty when the file cannot be read, no
// records for a file from before the ledger.
std::optional<std::vector<SimRecord>> readSims(const SqliteConnection& db);

}  // namespace SimTable

}  // namespace quibbet
