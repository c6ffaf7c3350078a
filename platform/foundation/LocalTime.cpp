#include "LocalTime.h"

#include <cmath>
#include <cstdlib>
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

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1...12).
long long daysFromCivil(long long year, long long month, long long day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// A wall-clock time as seconds since 1970-01-01 00:00:00 of the same wall
// clock; fields beyond their range carry (monthIndex is 0...11).
long long wallSeconds(long long year, long long monthIndex, long long day, long long hour,
                      long long minute, long long second) {
    return (daysFromCivil(year, monthIndex + 1, 1) + day - 1) * 86400 + hour * 3600 +
           minute * 60 + second;
}

long long wallSecondsOf(const std::tm& fields) {
    return wallSeconds(fields.tm_year + 1900LL, fields.tm_mon, fields.tm_mday, fields.tm_hour,
                       fields.tm_min, fields.tm_sec);
}

std::optional<long> offsetAt(std::time_t when) {
    std::tm fields{};
    if (!localtime_r(&when, &fields))
        return std::nullopt;
    return fields.tm_gmtoff;
}

// The one instant whose wall clock reads `wall`, found with localtime_r
// alone, when the zone's offset stays the same for a day either side of it
// (nearly always). Empty near a change of offset, where a wall time can
// name two instants or none: mktime's own choice then stands. mktime looks
// at the zone file again at every call (a stat each); localtime_r does not.
std::optional<std::time_t> steadyInstantOf(long long wall) {
    const auto guess = offsetAt(static_cast<std::time_t>(wall));
    if (!guess)
        return std::nullopt;
    const auto instant = static_cast<std::time_t>(wall - *guess);
    const auto offset = offsetAt(instant);
    if (!offset || offsetAt(instant - 86400) != offset || offsetAt(instant + 86400) != offset)
        return std::nullopt;
    const std::time_t found = static_cast<std::time_t>(wall - *offset);
    std::tm fields{};
    if (!localtime_r(&found, &fields) || wallSecondsOf(fields) != wall)
        return std::nullopt;
    return found;
}

}  // namespace

void refreshTimeZone() {
    tzset();
}

std::filesystem::path zoneFile() {
    const char* zone = std::getenv("TZ");
    if (!zone || !*zone)
        return "/etc/localtime";
    if (*zone == ':')
        ++zone;
    if (*zone == '/')
        return zone;
    return std::filesystem::path("/usr/share/zoneinfo") / zone;
}

Date startOfLocalDay(Date instant) {
    const std::time_t when = toTimeT(instant);
    const std::tm day = localFields(when);
    if (const auto midnight = steadyInstantOf(wallSecondsOf(day) - day.tm_hour * 3600LL -
                                              day.tm_min * 60LL - day.tm_sec);
        midnight && *midnight <= when)
        return Date(static_cast<double>(*midnight));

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

Date startOfLocalHour(Date instant) {
    const std::time_t when = toTimeT(instant);
    const long offset = offsetAt(when).value_or(0);
    long long intoHour = (static_cast<long long>(when) + offset) % 3600;
    if (intoHour < 0)
        intoHour += 3600;
    return Date(static_cast<double>(static_cast<long long>(when) - intoHour));
}

Date LocalDayCache::startOfDay(Date instant) {
    const double at = instant.timeIntervalSince1970();
    if (!(at >= dayFrom_ && at < dayUntil_)) {
        // 30 hours on lie within the next day, however long this one is.
        dayFrom_ = startOfLocalDay(instant).timeIntervalSince1970();
        dayUntil_ = startOfLocalDay(Date(dayFrom_ + 30 * 3600)).timeIntervalSince1970();
        if (!(at >= dayFrom_ && at < dayUntil_))
            dayUntil_ = dayFrom_;  // a day the clock skipped into: not kept
    }
    return Date(dayFrom_);
}

Date LocalDayCache::startOfHour(Date instant) {
    const double at = instant.timeIntervalSince1970();
    if (!(at >= hourFrom_ && at < hourUntil_)) {
        hourFrom_ = startOfLocalHour(instant).timeIntervalSince1970();
        hourUntil_ = hourFrom_ + 3600;
    }
    return Date(hourFrom_);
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

    if (const auto steady = steadyInstantOf(wallSeconds(year + yearCarry, monthIndex, day, hour,
                                                        minute, second)))
        return Date(static_cast<double>(*steady));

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
