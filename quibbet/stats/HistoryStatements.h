#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stats/StatsDatabase.h"

namespace quibbet::stats {

// One row of `entries`: a local day's key and its kilobytes.
struct DayUsage {
    std::int64_t dayKey = 0;
    std::int64_t downKb = 0;
    std::int64_t upKb = 0;
};

// Kilobytes summed over some rows.
struct UsageSum {
    std::int64_t downKb = 0;
    std::int64_t upKb = 0;
};

// Every statement of the history views, each with bound parameters only.
// Each result is empty when the statement could not run (a locked, damaged
// or foreign file).
namespace HistoryStatements {

// The rows with `firstKey <= day <= lastKey`, oldest first.
std::optional<std::vector<DayUsage>> readDays(const StatsDatabase& db,
                                              std::int64_t firstKey,
                                              std::int64_t lastKey);

// All rows of the database together: what the accounting has counted since
// the database was made.
std::optional<UsageSum> readAllTime(const StatsDatabase& db);

}  // namespace HistoryStatements

}  // namespace quibbet::stats
