#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ledger/SqliteConnection.h"
#include "ledger/Traffic.h"

namespace quibbet {

// One row of `entries`: a local day's key and its traffic.
struct DayUsage {
    std::int64_t dayKey = 0;
    Traffic traffic;
};

// The reads of the history for reports, each with bound parameters only,
// on a connection of the caller's (read-only for a report). A figure that
// a damaged or foreign file holds (negative, out of range, not a number)
// counts as 0 or as the largest figure, never as a negative one, and sums
// saturate. Each result is empty when the statement could not run (a
// locked, damaged or foreign file).
namespace HistoryStatements {

// Hands each row with `firstKey <= day <= lastKey` to `day`, oldest first,
// without holding them all. SQLITE_DONE when every row was read, else the
// code that stopped it.
int forEachDay(const SqliteConnection& db,
               std::int64_t firstKey,
               std::int64_t lastKey,
               const std::function<void(const DayUsage&)>& day);

// The `count` days with the most traffic, busiest first (the earlier day
// first among equals).
std::optional<std::vector<DayUsage>> readBusiestDays(const SqliteConnection& db, int count);

// All rows of the database together: what the accounting has counted since
// the database was made.
std::optional<Traffic> readAllTime(const SqliteConnection& db);

}  // namespace HistoryStatements

}  // namespace quibbet
