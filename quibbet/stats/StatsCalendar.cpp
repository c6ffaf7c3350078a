/*
 * Steps through local calendar days in two ways. The Date functions break an instant into local
 * fields, shift a field and let dayAt turn the result back into a day's start; the CivilDay
 * functions count in plain integers and touch no time zone. startOf and startOfNext lead from a
 * CivilDay back to an instant. Nothing is cached, so each local-time call follows the zone in
 * force at that moment.
 */
#include "stats/StatsCalendar.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quibbet::stats::StatsCalendar {

namespace {

// The fields may run over, such as day 32 or month 13: the lenient calendar carries them, and the
// stepping functions rely on that.
platform::Date dayAt(int year, int month, int day) {
    // Noon never falls into a skipped hour; its day's start is the key.
    const auto noon = platform::lenientLocalDate(year, month, day, 12, 0, 0);
    return platform::startOfLocalDay(noon.value_or(platform::Date()));
}

// The whole text must be the number. from_chars refuses spaces and a plus sign but takes a minus.
bool readNumber(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::int64_t dayKey(platform::Date instant) {
    return static_cast<std::int64_t>(
        std::trunc(platform::startOfLocalDay(instant).timeIntervalSince1970()));
}

platform::Date addDays(platform::Date instant, int days) {
    const platform::LocalDay day = platform::localDayOf(instant);
    return dayAt(day.year, day.month, day.day + days);
}

int daysBetween(platform::Date from, platform::Date to) {
    // Noon to noon is a whole number of days give or take a DST hour.
    const double secs =
        addDays(to, 0).timeIntervalSince1970() - addDays(from, 0).timeIntervalSince1970();
    // Two day starts can lie 23 or 25 hours off a whole count: 82800 s is 0.96 of a day and rounds
    // to 1, where a cast alone would give 0.
    return static_cast<int>(std::lround(secs / 86400.0));
}

platform::Date startOfMonth(platform::Date instant, int months) {
    const platform::LocalDay day = platform::localDayOf(instant);
    // The month may leave 1 to 12: December plus one asks for month 13, which is January of the
    // next year.
    return dayAt(day.year, day.month + months, 1);
}

std::string isoDay(platform::Date instant) {
    const platform::LocalDay day = platform::localDayOf(instant);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

CivilDay civilDayOf(platform::Date instant) {
    const platform::LocalDay day = platform::localDayOf(instant);
    return {day.year, day.month, day.day};
}

// Years are counted from March, so a leap day comes last. For 2026-02-28 plus 1, y is 2025, era 5,
// yoe 25, doy 364 and doe 9495, which makes serial 20513; the way back finds yoe2 26 and doy2 0,
// hence 2026-03-01.
CivilDay addCivilDays(CivilDay day, int days) {
    // Days since 1970-01-01 and back, in the proleptic Gregorian calendar.
    const int y = day.month <= 2 ? day.year - 1 : day.year;
    // Integer division rounds toward zero; the shift by 399 makes it round down for negative
    // years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (day.month + (day.month > 2 ? -3 : 9)) + 2) / 5 + day.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long serial = static_cast<long long>(era) * 146097 + doe - 719468 + days;

    const long long z = serial + 719468;
    const long long era2 = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe2 = z - era2 * 146097;
    // The terms take out the leap days first, so that dividing by 365 gives the year within the
    // era.
    const long long yoe2 = (doe2 - doe2 / 1460 + doe2 / 36524 - doe2 / 146096) / 365;
    const long long doy2 = doe2 - (365 * yoe2 + yoe2 / 4 - yoe2 / 100);
    const long long mp = (5 * doy2 + 2) / 153;
    const int d = static_cast<int>(doy2 - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe2 + era2 * 400 + (m <= 2 ? 1 : 0));
    return {year, m, d};
}

platform::Date startOf(CivilDay day) {
    return dayAt(day.year, day.month, day.day);
}

platform::Date startOfNext(platform::Date dayStart, CivilDay next) {
    // The guess is right for a day of 24 hours. After one of 23 hours it reads 01:00 and after one
    // of 25 hours 23:00, so the check below fails.
    const std::time_t guess = static_cast<std::time_t>(dayStart.timeIntervalSince1970()) + 86400;
    std::tm fields{};
    if (localtime_r(&guess, &fields) && fields.tm_hour == 0 && fields.tm_min == 0 &&
        fields.tm_sec == 0 && fields.tm_mday == next.day && fields.tm_mon + 1 == next.month &&
        fields.tm_year + 1900 == next.year)
        return platform::Date(static_cast<double>(guess));
    return startOf(next);
}

std::string isoDay(CivilDay day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

std::optional<platform::Date> parseIsoDay(std::string_view text) {
    // The fixed length and dashes keep the substr calls below within the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int year = 0, month = 0, day = 0;
    if (!readNumber(text.substr(0, 4), year) || !readNumber(text.substr(5, 2), month) ||
        !readNumber(text.substr(8, 2), day))
        return std::nullopt;
    const platform::Date date = dayAt(year, month, day);
    // The lenient calendar would take 2026-02-30 for 2 March: refuse it.
    const platform::LocalDay back = platform::localDayOf(date);
    if (back.year != year || back.month != month || back.day != day)
        return std::nullopt;
    return date;
}

}  // namespace quibbet::stats::StatsCalendar
