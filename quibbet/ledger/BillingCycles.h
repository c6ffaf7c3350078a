#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Date.h"

namespace quibbet {

// A billing month: its first and last local day (their starts).
struct BillingCycle {
    platform::Date firstDay, lastDay;
    bool operator==(const BillingCycle&) const = default;
};

// Billing months by the widget's own start-day rule: a day belongs to the
// cycle whose start billingCycleDayForMonthDay() gives for it, so every
// oddity of that rule (day 31, 30 February) holds in every report as on
// the month card. `startDay` is the clamped day (QuibbetSettings::
// billingStartDay).
namespace BillingCycles {

// The cycle that contains `now`.
BillingCycle cycleContaining(std::int32_t startDay, platform::Date now);

// The cycle that begins the day after `cycle` ends.
BillingCycle cycleAfter(std::int32_t startDay, const BillingCycle& cycle);

// The `count` cycles up to and including the present one, oldest first.
std::vector<BillingCycle> lastCycles(std::int32_t startDay, platform::Date now, int count);

}  // namespace BillingCycles

}  // namespace quibbet
