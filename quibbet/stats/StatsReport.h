#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/LimitWarnings.h"
#include "foundation/Date.h"
#include "ledger/SimTable.h"
#include "ledger/Traffic.h"
#include "stats/UsageHistory.h"

namespace quibbet::stats {

// What the stats command shows: the same figures in every format.

// One of the widget's cards, with the figures and texts the widget shows.
struct CardReport {
    std::string key;    // "month", "week", "today"
    std::string title;  // the localised title, as on the card
    float downMb = 0, upMb = 0, totalMb = 0;
    float shareMb = 0;   // the card's share of the monthly limit
    float fraction = 0;  // the fraction sent to the bar (not a number without a limit)
    float bar = 0;       // what the bar shows: the fraction clamped to 0 ... 1
    std::string downloadText, uploadText, totalText;
};

// The billing cycle that contains today.
struct CycleReport {
    platform::Date firstDay, lastDay;  // starts of the local days
    int days = 0;                      // length of the cycle in days
    int daysLeft = 0;                  // today and the days after it
    // The month's signed usage (LimitWarnings::monthUsageKb: its rows plus
    // the extra data, never below 0), as the warnings count it.
    std::int64_t usageKb = 0;
    double usedMb = 0;      // usageKb in megabytes
    double estimateMb = 0;  // the rows carried on linearly to the cycle's end, extra data added

    // What the month card's total is made of, read for the views that show
    // it (not for the status lines): the cycle's own days as one row, as
    // the present `--cycles` row counts them (by link and SIM when split,
    // roaming apart), and the rows dated after its last day, which the card
    // counts too. The card adds the "MoreData" megabytes to both.
    bool breakdownRead = false;
    UsageHistory history;  // the cycle as the one period of a history
    HistoryRow recorded;
    Traffic afterEnd;
};

struct StatsReport {
    ReportView view = ReportView::Summary;
    platform::Date now;
    float limitMb = 0;
    std::int32_t extraMb = 0;
    std::int32_t monthStartDay = 1;
    std::int32_t warnPercent = LimitWarnings::kDefaultWarnPercent;  // 0: warnings off
    LimitWarnings::Settings warnings;  // what the level rule takes
    std::array<CardReport, 3> cards;   // month, week, today, as the widget pages them
    CycleReport cycle;
    UsageHistory history;  // the rows of a history view; none for the summary
    Traffic allTime;       // every row of the database (read for JSON and metrics)

    // When the host last committed a tick (Unix seconds), when read: empty
    // for a file that holds none (no tick yet, or one from before the
    // ledger).
    bool lastTickRead = false;
    std::optional<std::int64_t> lastTickSecs;

    // The SIMs the file knows (read where SIMs are shown), and the one that
    // `--sim` chose.
    std::vector<SimRecord> sims;
    std::optional<SimRecord> simFilter;
    // Every link, SIM and roaming key's traffic since the per-link records
    // began (read for the metrics).
    std::vector<PartUsage> keyTotals;

    const CardReport& monthCard() const { return cards[0]; }
    // "normal", "warning" or "critical": the level the widget's warnings
    // have reached with the cycle's usage (LimitWarnings::levelReached).
    const char* levelName() const;
    // The cycle's usage in percent of the limit; empty without a limit.
    std::optional<double> usedPercent() const;
    // True when the host has not committed a tick for longer than three
    // tick intervals, or never: it is not counting.
    bool isStale() const;
    // Seconds since the last tick (negative when the clock went back).
    std::optional<std::int64_t> lastTickAgeSecs() const;
};

}  // namespace quibbet::stats
