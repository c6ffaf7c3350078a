#pragma once

#include <cstdint>

#include "foundation/Date.h"

namespace quibbet {

// The start of the local calendar day that contains `date`: the store's
// notion of a day.
platform::Date standartDate(platform::Date date);

// The value of the `day` column for the day that contains `date`: the Unix
// time of that day's start in whole seconds, truncated toward zero. 64 bits,
// as SQLite stores integers: a 32-bit key would stop at 19 January 2038 and
// merge every later day into one row. Keys of earlier days are unchanged.
std::int64_t dayKeyOf(platform::Date date);
// The key of the day that starts at `dayStart` (a start already found).
std::int64_t keyOfDayStart(platform::Date dayStart);

}  // namespace quibbet

namespace quibbet {

// The instant at which the current billing month began, for a month that
// starts on `startDay`: that day of this month, or of the month before when
// the day lies ahead, at 02:00:01 (01:59:59 for day 31). Days beyond a
// month's end carry into the next month the lenient Gregorian way (31 of
// September is 1 October, 30 February is 2 March or 1 March). When such a
// carried start lies after today's date (30 February on 1 March), the month
// is the one that began a month earlier by the same rule (30 January), so a
// billing month never starts in the future. Any start day gives a date.
// Only its calendar day matters to the monthly sums.
platform::Date billingCycleDayForMonthDay(std::int32_t startDay, platform::Date now);

}  // namespace quibbet
