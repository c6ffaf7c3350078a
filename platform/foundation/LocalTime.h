#pragma once

#include <filesystem>
#include <optional>

#include "Date.h"

namespace platform {

// Local-time helpers on the C library's time zone ($TZ, else the system's).
// They read the zone as the C library last loaded it, which it does only
// when asked: a long-running caller refreshes it once per turn, so that a
// change of the system's zone shows from the next turn on.
void refreshTimeZone();

// The file the C library reads the zone from: the one $TZ names (":/path",
// or a name under /usr/share/zoneinfo), else /etc/localtime. A change of
// it is a change of the zone.
std::filesystem::path zoneFile();

// The first instant of the local calendar day that contains `instant`:
// normally its 00:00:00. On a day whose midnight the clocks skip, the first
// instant that exists on that day.
Date startOfLocalDay(Date instant);

// The first instant of the local clock hour that contains `instant`, by
// the zone's offset at that instant (an hour of a 30- or 45-minute zone
// starts at :30 or :15 past a UTC hour).
Date startOfLocalHour(Date instant);

// The local day and hour of instants that mostly lie in the same day and
// hour, as a ticking program asks for them: each answer is that of
// startOfLocalDay() and startOfLocalHour(), served from the last one while
// the instant lies in the same day or hour (a day is worked out once a
// day, not at every tick). Told when the zone may have changed.
class LocalDayCache {
  public:
    Date startOfDay(Date instant);
    Date startOfHour(Date instant);
    // Forgets every answer: the zone was read again.
    void zoneChanged() { *this = LocalDayCache(); }

  private:
    // [from, until) of the day and the hour answered last; empty at first.
    double dayFrom_ = 1, dayUntil_ = 0;
    double hourFrom_ = 1, hourUntil_ = 0;
};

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
