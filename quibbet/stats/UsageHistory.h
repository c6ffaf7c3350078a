#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ledger/HistoryStatements.h"
#include "ledger/Traffic.h"
#include "ledger/UsageSlots.h"
#include "stats/HistoryPeriods.h"

namespace quibbet::stats {

// One link's or SIM's share of a row (the parts a split keeps apart; an
// empty name is a part not known: traffic the host recorded without a SIM,
// or day rows from before the per-link records).
struct PartUsage {
    UsageKey key;
    Traffic traffic;
    Traffic roaming;  // of `traffic`, while the modem was roaming
};

// One row of a history view.
struct HistoryRow {
    Period period;
    Traffic traffic;
    Traffic roaming;  // of `traffic`, while roaming; the rest is home use
    // The total against the limit's share for the row (a thirtieth for a
    // day, the whole limit for a month or cycle); empty without a limit.
    std::optional<double> limitShare;
    std::vector<PartUsage> parts;  // by the split, in the order of their keys

    Traffic home() const;
};

// Which parts of the traffic a view keeps apart.
struct HistorySplit {
    bool byLink = false;
    bool bySim = false;
    bool any() const { return byLink || bySim; }
};

// A history view's rows, made from the rows read (the day rows of
// `entries` and the ledger's slots of the view's span, each bounded by
// what the file holds) one period at a time as they are written out.
struct UsageHistory {
    PeriodPlan plan;
    std::vector<DayUsage> days;   // by key
    std::vector<UsageRow> slots;  // by start; split by roaming and as `split` asks
    // Hours, five-minute slots and one SIM's usage are the slots' sums;
    // else the day rows give the totals (they hold the history from before
    // the ledger too) and the slots the roaming share and the parts.
    bool totalsFromSlots = false;
    HistorySplit split;
    double shareMb = 0;  // the limit's share per row; 0 without a limit

    // Hands each row to `row` in the view's order; stops when it returns
    // false.
    void forEachRow(const std::function<bool(const HistoryRow&)>& row) const;
    // The row of one period.
    HistoryRow rowOf(const Period& period) const;
    // Every part name a row may show, in their order.
    std::vector<UsageKey> partKeys() const;
};

// The order of parts: by link, then SIM, the unknown part last.
bool partComesBefore(const UsageKey& a, const UsageKey& b);

}  // namespace quibbet::stats
