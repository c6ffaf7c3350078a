/*
 * Steps through calendar days and months in local time and writes days and instants as ISO text.
 * Steps from an instant take its local year, month and day, add to one of them and let dayAt find
 * the start of the resulting day. CivilDay steps are integer arithmetic with no time zone, and
 * startOfNext ties the two together for a walk over many days.
 */
#include "ledger/LocalCalendar.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>

namespace quibbet::LocalCalendar {

namespace {

// Takes days and months outside their usual range and relies on lenientLocalDate to carry them
// over: 31 January plus 3 days arrives as 34 January and has to become 3 February.
platform::Date dayAt(long long year, long long month, long long day) {
    // Noon never falls into a skipped hour; its day's start is the key.
    const auto noon = platform::lenientLocalDate(year, month, day, 12, 0, 0);
    return platform::startOfLocalDay(noon.value_or(platform::Date()));
}

std::string formatDay(int year, int month, int day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

}  // namespace

platform::Date addDays(platform::Date instant, int days) {
    const platform::LocalDay day = platform::localDayOf(instant);
    return dayAt(day.year, day.month, static_cast<long long>(day.day) + days);
}

int daysBetween(platform::Date from, platform::Date to) {
    // Midnight to midnight is a whole number of days give or take a DST hour.
    const double secs =
        addDays(to, 0).timeIntervalSince1970() - addDays(from, 0).timeIntervalSince1970();
    // A 23-hour day gives 0.958 and a 25-hour day 1.042, and both round to 1; truncation would
    // turn the first into 0.
    return static_cast<int>(std::lround(secs / 86400.0));
}

platform::Date startOfMonth(platform::Date instant, int months) {
    const platform::LocalDay day = platform::localDayOf(instant);
    // November plus 3 asks for month 14. Day 1 exists in every month, so a step from the 31st
    // cannot spill into the month after.
    return dayAt(day.year, static_cast<long long>(day.month) + months, 1);
}

CivilDay civilDayOf(platform::Date instant) {
    const platform::LocalDay day = platform::localDayOf(instant);
    return {day.year, day.month, day.day};
}

CivilDay addCivilDays(CivilDay day, int days) {
    // Days since 1970-01-01 and back, in the proleptic Gregorian calendar.
    const int y = day.month <= 2 ? day.year - 1 : day.year;
    // Years are counted from March, which puts a leap day last, in eras of 400 years or 146097
    // days. Subtracting 399 first makes the division round down for negative years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (day.month + (day.month > 2 ? -3 : 9)) + 2) / 5 + day.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 1 March of year 0, so that date gives
    // serial 0.
    const long long serial = static_cast<long long>(era) * 146097 + doe - 719468 + days;

    const long long z = serial + 719468;
    const long long era2 = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe2 = z - era2 * 146097;
    // Takes out the leap days so that dividing by 365 gives the year of the era. On the era's last
    // day, 146096, the final term keeps the result at 399 instead of 400.
    const long long yoe2 = (doe2 - doe2 / 1460 + doe2 / 36524 - doe2 / 146096) / 365;
    const long long doy2 = doe2 - (365 * yoe2 + yoe2 / 4 - yoe2 / 100);
    const long long mp = (5 * doy2 + 2) / 153;
    const int d = static_cast<int>(doy2 - (153 * mp + 2) / 5 + 1);
    // Month 0 is March, so 10 and 11 are January and February of the following calendar year. For
    // 2024-02-28 plus 1, doy2 is 365 and mp is 11, which gives day 29, month 2 and, with the added
    // 1, year 2024.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe2 + era2 * 400 + (m <= 2 ? 1 : 0));
    return {year, m, d};
}

platform::Date startOf(CivilDay day) {
    return dayAt(day.year, day.month, day.day);
}

platform::Date startOfNext(platform::Date dayStart, CivilDay next) {
    const std::time_t guess = static_cast<std::time_t>(dayStart.timeIntervalSince1970()) + 86400;
    std::tm fields{};
    // After a 25-hour day the guess falls at 23:00 on the same date, after a 23-hour day at 01:00;
    // either fails this test and goes the long way.
    if (localtime_r(&guess, &fields) && fields.tm_hour == 0 && fields.tm_min == 0 &&
        fields.tm_sec == 0 && fields.tm_mday == next.day && fields.tm_mon + 1 == next.month &&
        fields.tm_year + 1900 == next.year)
        return platform::Date(static_cast<double>(guess));
    return startOf(next);
}

std::string isoDay(platform::Date instant) {
    const platform::LocalDay day = platform::localDayOf(instant);
    return formatDay(day.year, day.month, day.day);
}

std::string isoDay(CivilDay day) {
    return formatDay(day.year, day.month, day.day);
}

std::string isoDateTime(platform::Date instant) {
    // Rounds down before 1970 as well: -0.5 becomes -1, where a plain cast would give 0.
    const auto secs = static_cast<std::time_t>(std::floor(instant.timeIntervalSince1970()));
    std::tm fields{};
    if (!localtime_r(&secs, &fields))
        return formatDay(1970, 1, 1) + "T00:00:00+00:00";
    const long offsetMinutes = fields.tm_gmtoff / 60;
    // The sign is printed on its own, so -210 minutes reads -03:30 and an offset of less than an
    // hour west keeps its minus.
    const long offset = std::labs(offsetMinutes);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                  fields.tm_min, fields.tm_sec, offsetMinutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return text;
}

}  // namespace quibbet::LocalCalendar
