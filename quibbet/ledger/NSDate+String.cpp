#include "ledger/NSDate+String.h"

#include <limits>
#include <optional>

#include "foundation/LocalTime.h"

namespace quibbet {

platform::Date standartDate(platform::Date date) {
    return platform::startOfLocalDay(date);
}

std::int64_t dayKeyOf(platform::Date date) {
    return keyOfDayStart(standartDate(date));
}

std::int64_t keyOfDayStart(platform::Date dayStart) {
    // Whole seconds, truncated toward zero; 64 bits reach far beyond 2038,
    // and every key that fitted 32 bits keeps its value.
    const double seconds = dayStart.timeIntervalSince1970();
    constexpr double kLimit = 9.2e18;  // just inside int64's range
    if (!(seconds < kLimit))
        return std::numeric_limits<std::int64_t>::max();
    if (!(seconds > -kLimit))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(seconds);
}

}  // namespace quibbet

namespace quibbet {

namespace {

// The start day `startDay` of the month `month` (relative to `today`'s year;
// lenient, so 0 is December before and 30 February runs into March), at
// 02:00:01, or 01:59:59 for day 31.
std::optional<platform::Date> cycleStartIn(const platform::LocalDay& today,
                                           long long month,
                                           std::int32_t startDay) {
    const long long second = startDay == 31 ? -1 : 1;
    return platform::lenientLocalDate(today.year, month, startDay, 2, 0, second);
}

}  // namespace

platform::Date billingCycleDayForMonthDay(std::int32_t startDay, platform::Date now) {
    const platform::LocalDay today = platform::localDayOf(now);
    long long month = today.month;
    if (startDay > today.day)
        month -= 1;  // month 0 is December of the year before
    std::optional<platform::Date> start = cycleStartIn(today, month, startDay);
    // A start day the month before lacks carries into this month and can land
    // after today (30 February is 2 March): on 1 March the cycle that runs is
    // the one that began a month earlier, so the month card counts from there
    // instead of showing nothing. The comparison is by calendar day: a start
    // later today at 02:00:01 is still today's.
    if (start &&
        standartDate(*start).timeIntervalSince1970() > standartDate(now).timeIntervalSince1970())
        start = cycleStartIn(today, month - 1, startDay);
    if (start)
        return *start;
    // Only a start day millions of years away cannot be represented; the
    // month then starts today rather than nowhere.
    return standartDate(now);
}

}  // namespace quibbet
