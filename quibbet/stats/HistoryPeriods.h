#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "ledger/BillingCycles.h"

namespace quibbet::stats {

// What a run shows: the cards and cycle, or one of the history views.
enum class ReportView { Summary, Days, Months, Cycles, Range, Hours, FiveMinutes, Top };
// The view's name in the JSON documents ("five_minutes", ...).
const char* viewName(ReportView view);

// The rows' periods: local days, calendar months, billing cycles, local
// clock hours, five-minute slots, or days picked one by one.
enum class PeriodKind { Days, Months, Cycles, Hours, FiveMinutes, ListedDays };

// One row's stretch of time, [startSecs, endSecs) in Unix seconds, and
// how the views name it.
struct Period {
    std::int64_t startSecs = 0, endSecs = 0;
    platform::Date firstDay, lastDay;  // starts of the local days it covers
    std::string firstIso, lastIso;     // "YYYY-MM-DD" of both
    std::string label;  // "2026-12-19", "2026-12", "2026-11-15..2026-12-14", "2026-12-19 10:00"
};

// Which periods a history has: every period from the one that starts at
// `first` through the one that starts at `last`, or the days of `dayKeys`
// in their order. Cycles follow the start day's rule.
struct PeriodPlan {
    PeriodKind kind = PeriodKind::Days;
    platform::Date first, last;
    std::int32_t startDay = 1;
    std::vector<std::int64_t> dayKeys;  // ListedDays
    bool none = false;                  // no period at all

    // The start of the period of this kind that contains `instant`.
    platform::Date startContaining(platform::Date instant) const;
    // The end of the period that starts at `start` (the next one's start).
    platform::Date endOf(platform::Date start) const;
};

// Hands the plan's periods to `period`, in order, each built as it comes
// (a long range is never held); stops early when `period` returns false.
void forEachPeriod(const PeriodPlan& plan, const std::function<bool(const Period&)>& period);

// Whole Unix seconds of an instant (rounded down), and back.
std::int64_t secsOf(platform::Date date);
platform::Date dateOf(std::int64_t secs);

// How many characters the text view's label column needs for the kind.
std::size_t labelWidth(PeriodKind kind);

}  // namespace quibbet::stats
