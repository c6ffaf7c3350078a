/*
 * Checks the helpers that turn instants into local days and calendar fields into instants, in
 * zones with awkward clock changes. Each test puts a time zone in place before it computes any
 * expected value, because the helpers and the reference both depend on it. Single cases cover
 * known dates, and a sweep over three years compares the results with the C library's mktime. The
 * last tests cover a change of zone at run time and fields too large for a date.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <tuple>

#include "TestDeviceRoot.h"
#include "foundation/LocalTime.h"

namespace {

using platform::Date;
using testing_support::localSecs;
using testing_support::ScopedTimeZone;

TEST(LocalTime, everyInstantOfADayStartsAtItsMidnight) {
    ScopedTimeZone zone("Europe/Berlin");
    const double midnight = localSecs(2013, 10, 10);
    for (const double instant :
         {midnight, localSecs(2013, 10, 10, 12, 34), localSecs(2013, 10, 10, 23, 59, 59)})
        EXPECT_EQ(platform::startOfLocalDay(Date(instant)).timeIntervalSince1970(), midnight);
    // No clock change falls in this night, so the next midnight is exactly 24 hours later.
    EXPECT_EQ(platform::startOfLocalDay(Date(localSecs(2013, 10, 11))).timeIntervalSince1970(),
              midnight + 86400);
}

TEST(LocalTime, aSkippedMidnightStartsTheDayAtItsFirstExistingInstant) {
    // Sao Paulo moved its clocks from 00:00 to 01:00 on 20 October 2013.
    ScopedTimeZone zone("America/Sao_Paulo");
    // 00:00 to 00:59 did not exist on this day, so its first instant reads 01:00.
    const double oneOClock = localSecs(2013, 10, 20, 1, 0, 0);
    const Date start = platform::startOfLocalDay(Date(localSecs(2013, 10, 20, 15, 0, 0)));
    EXPECT_EQ(start.timeIntervalSince1970(), oneOClock);
    // Reading the start back guards against a result of 23:00 on the 19th, which is what 00:00
    // becomes if it is taken with the summer offset.
    const auto day = platform::localDayOf(start);
    EXPECT_EQ(day.day, 20);
}

// The first six fields are the input, the other six the same instant written with fields in their
// normal range.
struct LenientCase {
    int year, month, day, hour, minute, second;
    int expectYear, expectMonth, expectDay, expectHour, expectMinute, expectSecond;
};

class LenientLocalDate : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientLocalDate, carriesFieldsBeyondTheirRange) {
    ScopedTimeZone zone("Europe/Berlin");
    const LenientCase& c = GetParam();
    const auto date =
        platform::lenientLocalDate(c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->timeIntervalSince1970(),
              localSecs(c.expectYear, c.expectMonth, c.expectDay, c.expectHour, c.expectMinute,
                        c.expectSecond));
}

// Month 0 of 2014 is December 2013, and month 25 of 2013 is two years on, January 2015. Month -13
// counts back from month 0, December 2012, to November 2011. 30 February lands on 2 March in 2013
// but on 1 March in the leap year 2012. 31 September with second -1 becomes 1 October and then
// goes one second back, from 2:00:00 to 1:59:59.
INSTANTIATE_TEST_SUITE_P(
    Carrying,
    LenientLocalDate,
    ::testing::Values(LenientCase{2014, 0, 15, 2, 0, 1, 2013, 12, 15, 2, 0, 1},
                      LenientCase{2013, 9, 31, 2, 0, -1, 2013, 10, 1, 1, 59, 59},
                      LenientCase{2013, 2, 30, 2, 0, 1, 2013, 3, 2, 2, 0, 1},
                      LenientCase{2012, 2, 30, 2, 0, 1, 2012, 3, 1, 2, 0, 1},
                      LenientCase{2013, 25, 1, 0, 0, 0, 2015, 1, 1, 0, 0, 0},
                      LenientCase{2013, -13, 1, 0, 0, 0, 2011, 11, 1, 0, 0, 0}));

// Across every kind of change of offset (summer time at 2:00 and at
// midnight, a half-hour change, a skipped day, zones off the hour), a day's
// start is its first instant and a wall-clock date is the instant the C
// library's mktime gives for it.
class LocalTimeAcrossZones : public ::testing::TestWithParam<const char*> {};

TEST_P(LocalTimeAcrossZones, dayStartsAreFirstInstantsAndDatesAreMktimes) {
    ScopedTimeZone zone(GetParam());
    const std::time_t from = static_cast<std::time_t>(localSecs(2011, 1, 1));
    const std::time_t to = static_cast<std::time_t>(localSecs(2014, 1, 1));
    int checked = 0;
    // A step of 5 hours 17 minutes does not divide a day evenly, so the time of day shifts from
    // one day to the next and the samples reach many different hours.
    for (std::time_t when = from; when < to; when += 5 * 3600 + 17 * 60, ++checked) {
        const auto day = platform::localDayOf(Date(static_cast<double>(when)));
        const double start = platform::startOfLocalDay(Date(static_cast<double>(when)))
                                 .timeIntervalSince1970();
        ASSERT_LE(start, static_cast<double>(when));
        const auto startDay = platform::localDayOf(Date(start));
        // Two checks pin down the first instant: the start lies in the same day as the sample, and
        // one second earlier lies in another day.
        const auto before = platform::localDayOf(Date(start - 1));
        ASSERT_EQ(std::tie(startDay.year, startDay.month, startDay.day),
                  std::tie(day.year, day.month, day.day))
            << "at " << when;
        ASSERT_NE(std::tie(before.year, before.month, before.day),
                  std::tie(day.year, day.month, day.day))
            << "the instant before the start " << start << " lies in the same day";

        // 0:30 and 2:30 can fall into an hour that a clock change skips or repeats; 13:30 serves
        // as the ordinary case.
        for (const int hour : {0, 2, 13}) {
            // Filled anew for each hour because mktime rewrites the fields it is given. Years
            // count from 1900 and months from 0.
            std::tm fields{};
            fields.tm_year = day.year - 1900;
            fields.tm_mon = day.month - 1;
            fields.tm_mday = day.day;
            fields.tm_hour = hour;
            fields.tm_min = 30;
            // A negative value lets mktime find out itself whether summer time applies.
            fields.tm_isdst = -1;
            const double expected = static_cast<double>(std::mktime(&fields));
            const auto date = platform::lenientLocalDate(day.year, day.month, day.day, hour, 30, 0);
            ASSERT_TRUE(date);
            ASSERT_EQ(date->timeIntervalSince1970(), expected)
                << day.year << "-" << day.month << "-" << day.day << " " << hour << ":30";
        }
    }
    // Three years hold 1096 days, or about 4978 steps of 19020 seconds; a much lower count would
    // mean that the loop ended early.
    EXPECT_GT(checked, 4900);
}

INSTANTIATE_TEST_SUITE_P(Zones,
                         LocalTimeAcrossZones,
                         ::testing::Values("Europe/Berlin",
                                           "America/Sao_Paulo",
                                           "America/Santiago",
                                           "Australia/Lord_Howe",
                                           "Pacific/Apia",
                                           "Asia/Kathmandu",
                                           "America/St_Johns",
                                           "UTC"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // slash in a zone name has to go.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

// The helpers use the zone as last loaded; a refresh picks up a new one.
TEST(LocalTime, aRefreshTakesTheZoneOfItsMoment) {
    ScopedTimeZone zone("Europe/Berlin");
    const Date noon(localSecs(2013, 10, 10, 12, 0, 0));
    const double berlinMidnight = platform::startOfLocalDay(noon).timeIntervalSince1970();
    ::setenv("TZ", "Asia/Tokyo", 1);
    platform::refreshTimeZone();
    // Noon in Berlin is 19:00 in Tokyo, still 10 October. That day began at 22:00 UTC on the 9th
    // in Berlin and at 15:00 UTC in Tokyo.
    EXPECT_EQ(berlinMidnight - platform::startOfLocalDay(noon).timeIntervalSince1970(),
              7 * 3600.0)
        << "Tokyo's day began 7 hours before Berlin's";
}

// 1LL << 40 does not fit a 32-bit field, and its low 32 bits are all zero. Simply cut down it
// would become day 0 or year 0 and pass for a real date, so no date at all is expected.
TEST(LocalTime, farOutOfRangeFieldsGiveNoDateInsteadOfOverflowing) {
    EXPECT_FALSE(platform::lenientLocalDate(2013, 1, 1LL << 40, 0, 0, 0));
    EXPECT_FALSE(platform::lenientLocalDate(1LL << 40, 1, 1, 0, 0, 0));
}

}  // namespace
