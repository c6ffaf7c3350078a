#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/LimitWarnings.h"
#include "foundation/Date.h"
#include "ledger/HistoryStatements.h"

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
};

// One row of a history view: a day, a calendar month or a billing cycle.
struct HistoryRow {
    platform::Date firstDay, lastDay;
    std::string firstIso, lastIso;  // "YYYY-MM-DD" of both
    std::int64_t downKb = 0, upKb = 0;
    // Total against the limit's share for the row (a thirtieth for a day,
    // the whole limit for a month or cycle); empty without a limit.
    std::optional<double> limitShare;
};

enum class ReportView { Summary, Days, Months, Cycles, Range };
const char* viewName(ReportView view);

struct StatsReport {
    ReportView view = ReportView::Summary;
    platform::Date now;
    float limitMb = 0;
    std::int32_t extraMb = 0;
    std::int32_t monthStartDay = 1;
    std::int32_t warnPercent = 90;     // 0: warnings off
    LimitWarnings::Settings warnings;  // what the level rule takes
    std::array<CardReport, 3> cards;   // month, week, today, as the widget pages them
    CycleReport cycle;
    std::vector<HistoryRow> rows;  // oldest first; empty for the summary
    Traffic allTime;              // every row of the database

    const CardReport& monthCard() const { return cards[0]; }
    // "normal", "warning" or "critical": the level the widget's warnings
    // have reached with the cycle's usage (LimitWarnings::levelReached).
    const char* levelName() const;
    // The cycle's usage in percent of the limit; empty without a limit.
    std::optional<double> usedPercent() const;
};

}  // namespace quibbet::stats
