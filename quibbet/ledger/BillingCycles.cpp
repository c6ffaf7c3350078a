#include "ledger/BillingCycles.h"

#include <algorithm>

#include "ledger/LocalCalendar.h"
#include "ledger/NSDate+String.h"

namespace quibbet::BillingCycles {

namespace {

namespace cal = LocalCalendar;
// A cycle is a month long; the carried day-31 and February starts make
// some a few days longer.
constexpr int kLongestCycleDays = 62;

// The key of the first day of the cycle that the widget counts on `day`.
std::int64_t startKeyOn(std::int32_t startDay, platform::Date day) {
    // Midday: the rule only looks at the calendar day, and it never names
    // a start after the day it is asked on.
    const platform::Date noon = cal::addDays(day, 0).dateByAddingTimeInterval(43200);
    return dayKeyOf(billingCycleDayForMonthDay(startDay, noon));
}

platform::Date dayOfKey(std::int64_t key) {
    return cal::addDays(platform::Date(static_cast<double>(key)), 0);
}

}  // namespace

BillingCycle cycleContaining(std::int32_t startDay, platform::Date now) {
    const platform::Date today = cal::addDays(now, 0);
    const std::int64_t startKey = startKeyOn(startDay, today);
    // The cycle lasts while the rule still names the same start. The start
    // it names never goes back as the days go on, so the last such day is
    // found by halving: `inside` days ahead is in the cycle, `beyond` is not.
    int inside = 0;
    int beyond = kLongestCycleDays + 1;
    while (beyond - inside > 1) {
        const int ahead = inside + (beyond - inside) / 2;
        if (startKeyOn(startDay, cal::addDays(today, ahead)) == startKey)
            inside = ahead;
        else
            beyond = ahead;
    }
    return BillingCycle{dayOfKey(startKey), inside == 0 ? today : cal::addDays(today, inside)};
}

BillingCycle cycleAfter(std::int32_t startDay, const BillingCycle& cycle) {
    return cycleContaining(startDay, cal::addDays(cycle.lastDay, 1));
}

std::vector<BillingCycle> lastCycles(std::int32_t startDay, platform::Date now, int count) {
    std::vector<BillingCycle> cycles;
    BillingCycle cycle = cycleContaining(startDay, now);
    cycles.push_back(cycle);
    while (static_cast<int>(cycles.size()) < count) {
        const platform::Date lastOfPrevious = cal::addDays(cycle.firstDay, -1);
        BillingCycle previous = cycleContaining(startDay, lastOfPrevious);
        // The day before a cycle belongs to the one before it; the end is
        // where the next began.
        previous.lastDay = lastOfPrevious;
        if (previous.firstDay.timeIntervalSince1970() >= cycle.firstDay.timeIntervalSince1970())
            break;
        cycles.push_back(previous);
        cycle = previous;
    }
    std::reverse(cycles.begin(), cycles.end());
    return cycles;
}

}  // namespace quibbet::BillingCycles
