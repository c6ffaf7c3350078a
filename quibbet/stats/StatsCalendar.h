#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/LocalTime.h"

namespace quibbet::stats {

// Local calendar days as the store keys them, and the steps between them.
namespace StatsCalendar {

// The store's key of the day that contains `instant` (local midnight).
std::int64_t dayKey(platform::Date instant);
// The start of the local day `days` calendar days after the one that
// contains `instant` (negative: before).
platform::Date addDays(platform::Date instant, int days);
// Calendar days from `from`'s day to `to`'s day (DST-safe).
int daysBetween(platform::Date from, platform::Date to);
// The start of the first day of the month `months` after `instant`'s.
platform::Date startOfMonth(platform::Date instant, int months = 0);

// "YYYY-MM-DD" of the local day.
std::string isoDay(platform::Date instant);

// A calendar day without a time zone: stepping through days this way needs
// no local-time call per day.
struct CivilDay {
    int year, month, day;
};
CivilDay civilDayOf(platform::Date instant);
CivilDay addCivilDays(CivilDay day, int days);
platform::Date startOf(CivilDay day);
// The start of `next`, the day after the one that began at `dayStart`:
// a day's length on from it when that is midnight (one local-time call),
// else found the long way (a daylight-saving change).
platform::Date startOfNext(platform::Date dayStart, CivilDay next);
std::string isoDay(CivilDay day);
// The start of a local day given as "YYYY-MM-DD"; empty for anything else
// (no such day, trailing text).
std::optional<platform::Date> parseIsoDay(std::string_view text);

}  // namespace StatsCalendar

}  // namespace quibbet::stats
