#pragma once

#include <cstdint>
#include <string>

#include "foundation/Date.h"
#include "foundation/LocalTime.h"

namespace quibbet {

// Local calendar days and their steps, as the ledger keys its day rows
// (the day key of NSDate+String: the start of a local day): the one
// calendar of the widget's billing months and of every report.
namespace LocalCalendar {

// The start of the local day `days` calendar days after the one that
// contains `instant` (negative: before).
platform::Date addDays(platform::Date instant, int days);
// Calendar days from `from`'s day to `to`'s day (a daylight-saving day
// counts as one).
int daysBetween(platform::Date from, platform::Date to);
// The start of the first day of the month `months` after `instant`'s.
platform::Date startOfMonth(platform::Date instant, int months = 0);

// A calendar day without a time zone: stepping through days this way needs
// no local-time call per day.
struct CivilDay {
    int year = 1970, month = 1, day = 1;
    bool operator==(const CivilDay&) const = default;
};
CivilDay civilDayOf(platform::Date instant);
CivilDay addCivilDays(CivilDay day, int days);
// The start of the local day; the epoch for a day no local time can hold.
platform::Date startOf(CivilDay day);
// The start of `next`, the day after the one that began at `dayStart`:
// a day's length on from it when that is midnight (one local-time call),
// else found the long way (a daylight-saving change).
platform::Date startOfNext(platform::Date dayStart, CivilDay next);

// "YYYY-MM-DD" of the local day.
std::string isoDay(platform::Date instant);
std::string isoDay(CivilDay day);
// "YYYY-MM-DDTHH:MM:SS+HH:MM": the instant in local time with its offset
// from UTC (ISO 8601), whole seconds.
std::string isoDateTime(platform::Date instant);

}  // namespace LocalCalendar

}  // namespace quibbet
