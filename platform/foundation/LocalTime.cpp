#include "LocalTime.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace platform {

namespace {

std::time_t toTimeT(Date instant) {
    return static_cast<std::time_t>(std::floor(instant.timeIntervalSince1970()));
}

std::tm localFields(std::time_t when) {
    std::tm fields{};
    localtime_r(&when, &fields);
    return fields;
}

bool sameDay(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

}  // namespace

Date startOfLocalDay(Date instant) {
    const std::time_t when = toTimeT(instant);
    const std::tm day = localFields(when);

    std::tm midnight = day;
    midnight.tm_hour = 0;
    midnight.tm_min = 0;
    midnight.tm_sec = 0;
    midnight.tm_isdst = -1;
    std::time_t start = std::mktime(&midnight);

    // A skipped midnight makes mktime land before or after the day; walk
    // to the first minute that belongs to it.
    if (start == static_cast<std::time_t>(-1) || start > when)
        start = when;
    if (!sameDay(localFields(start), day)) {
        while (start < when && !sameDay(localFields(start), day))
            start += 60;
    } else {
        while (sameDay(localFields(start - 60), day) && start - 60 >= when - 2 * 86400)
            start -= 60;
    }
    return Date(static_cast<double>(start));
}

std::optional<Date> lenientLocalDate(long long year,
                                     long long month,
                                     long long day,
                                     long long hour,
                                     long long minute,
                                     long long second) {
    // Carry months into years ourselves so that tm_mon stays small; mktime
    // carries the rest. Everything beyond int's range cannot be a date.
    long long monthIndex = month - 1;
    long long yearCarry = monthIndex / 12;
    monthIndex %= 12;
    if (monthIndex < 0) {
        monthIndex += 12;
        yearCarry -= 1;
    }
    const long long tmYear = year + yearCarry - 1900;
    constexpr long long kIntMax = std::numeric_limits<int>::max();
    constexpr long long kIntMin = std::numeric_limits<int>::min();
    auto fits = [](long long v) { return v >= kIntMin && v <= kIntMax; };
    if (!fits(tmYear) || !fits(day) || !fits(hour) || !fits(minute) || !fits(second))
        return std::nullopt;

    std::tm fields{};
    fields.tm_year = static_cast<int>(tmYear);
    fields.tm_mon = static_cast<int>(monthIndex);
    fields.tm_mday = static_cast<int>(day);
    fields.tm_hour = static_cast<int>(hour);
    fields.tm_min = static_cast<int>(minute);
    fields.tm_sec = static_cast<int>(second);
    fields.tm_isdst = -1;
    const std::time_t result = std::mktime(&fields);
    if (result == static_cast<std::time_t>(-1)) {
        // -1 is also one second before 1970; tell it apart from failure.
        std::tm check = localFields(static_cast<std::time_t>(-1));
        if (check.tm_year != fields.tm_year || check.tm_mon != fields.tm_mon ||
            check.tm_mday != fields.tm_mday || check.tm_hour != fields.tm_hour ||
            check.tm_min != fields.tm_min || check.tm_sec != fields.tm_sec)
            return std::nullopt;
    }
    return Date(static_cast<double>(result));
}

LocalDay localDayOf(Date instant) {
    const std::tm fields = localFields(toTimeT(instant));
    return LocalDay{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
}

}  // namespace platform
