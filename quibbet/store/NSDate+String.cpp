#include "store/NSDate+String.h"

#include <limits>

#include "foundation/LocalTime.h"

namespace quibbet {

platform::Date standartDate(platform::Date date) {
    return platform::startOfLocalDay(date);
}

std::int32_t dayKeyOf(platform::Date date) {
    const double seconds = standartDate(date).timeIntervalSince1970();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    if (!(seconds < kMax))
        return std::numeric_limits<std::int32_t>::max();
    if (!(seconds > kMin))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(seconds);
}

}  // namespace quibbet

namespace quibbet {

platform::Date billingCycleDayForMonthDay(std::int32_t startDay, platform::Date now) {
    const platform::LocalDay today = platform::localDayOf(now);
    long long month = today.month;
    if (startDay > today.day)
        month -= 1;  // month 0 is December of the year before
    const long long second = startDay == 31 ? -1 : 1;
    if (const auto start = platform::lenientLocalDate(today.year, month, startDay, 2, 0, second))
        return *start;
    // Only a start day millions of years away cannot be represented; the
    // month then starts today rather than nowhere.
    return standartDate(now);
}

}  // namespace quibbet
