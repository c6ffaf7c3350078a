#include "stats/StatsCalendar.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quibbet::stats::StatsCalendar {

namespace {

platform::Date dayAt(int year, int month, int day) {
    // Noon never falls into a skipped hour; its day's start is the key.
    const auto noon = platform::lenientLocalDate(year, month, day, 12, 0, 0);
    return platform::startOfLocalDay(noon.value_or(platform::Date()));
}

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
    return static_cast<int>(std::lround(secs / 86400.0));
}

platform::Date startOfMonth(platform::Date instant, int months) {
    const platform::LocalDay day = platform::localDayOf(instant);
    return dayAt(day.year, day.month + months, 1);
}

std::string isoDay(platform::Date instant) {
    const platform::LocalDay day = platform::localDayOf(instant);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

std::optional<platform::Date> parseIsoDay(std::string_view text) {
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
