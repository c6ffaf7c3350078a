#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Date.h"

namespace quibbet::stats {

// A billing month: its first and last local day (their starts).
struct BillingCycle {
    platform::Date firstDay, lastDay;
};

// Billing months by the widget's own start-day rule: a day belongs to the
// cycle that billingCycleDayForMonthDay() gives for it, so every oddity of
// that rule (day 31, 30 February) holds here as on the month card.
namespace BillingCycles {

// The cycle that contains `now`.
BillingCycle cycleContaining(std::int32_t startDay, platform::Date now);

// The `count` cycles up to and including the present one, oldest first.
std::vector<BillingCycle> lastCycles(std::int32_t startDay, platform::Date now, int count);

}  // namespace BillingCycles

}  // namespace quibbet::stats
