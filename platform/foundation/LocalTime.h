#pragma once

#include <optional>

#include "Date.h"

namespace platform {

// Local-time helpers on the C library's time zone ($TZ, else the system's).
// They read the zone as the C library last loaded it, which it does only
// when asked: a long-running caller refreshes it once per turn, so that a
// change of the system's zone shows from the next turn on.
void refreshTimeZone();

// The first instant of the local calendar day that contains `instant`:
// normally its 00:00:00. On a day whose midnight the clocks skip, the first
// instant that exists on that day.
Date startOfLocalDay(Date instant);

// The first instant of the local clock hour that contains `instant`, by
// the zone's offset at that instant (an hour of a 30- or 45-minute zone
// starts at :30 or :15 past a UTC hour).
Date startOfLocalHour(Date instant);

// A local wall-clock time built the lenient Gregorian way: fields beyond
// their range carry into the next larger one (month 0 is December of the
// year before, day 32 of January is 1 February, second -1 is the last second
// of the minute before). Empty only when the result cannot be represented.
std::optional<Date> lenientLocalDate(long long year,
                                     long long month,
                                     long long day,
                                     long long hour,
                                     long long minute,
                                     long long second);

// The local calendar day of an instant.
struct LocalDay {
    int year;
    int month;  // 1...12
    int day;    // 1...31
};
LocalDay localDayOf(Date instant);

}  // namespace platform
