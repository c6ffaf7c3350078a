#include <gtest/gtest.h>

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
    EXPECT_EQ(platform::startOfLocalDay(Date(localSecs(2013, 10, 11))).timeIntervalSince1970(),
              midnight + 86400);
}

TEST(LocalTime, aSkippedMidnightStartsTheDayAtItsFirstExistingInstant) {
    // Sao Paulo moved its clocks from 00:00 to 01:00 on 20 October 2013.
    ScopedTimeZone zone("America/Sao_Paulo");
    const double oneOClock = localSecs(2013, 10, 20, 1, 0, 0);
    const Date start = platform::startOfLocalDay(Date(localSecs(2013, 10, 20, 15, 0, 0)));
    EXPECT_EQ(start.timeIntervalSince1970(), oneOClock);
    const auto day = platform::localDayOf(start);
    EXPECT_EQ(day.day, 20);
}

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

INSTANTIATE_TEST_SUITE_P(
    Carrying,
    LenientLocalDate,
    ::testing::Values(LenientCase{2014, 0, 15, 2, 0, 1, 2013, 12, 15, 2, 0, 1},
                      LenientCase{2013, 9, 31, 2, 0, -1, 2013, 10, 1, 1, 59, 59},
                      LenientCase{2013, 2, 30, 2, 0, 1, 2013, 3, 2, 2, 0, 1},
                      LenientCase{2012, 2, 30, 2, 0, 1, 2012, 3, 1, 2, 0, 1},
                      LenientCase{2013, 25, 1, 0, 0, 0, 2015, 1, 1, 0, 0, 0},
                      LenientCase{2013, -13, 1, 0, 0, 0, 2011, 11, 1, 0, 0, 0}));

TEST(LocalTime, farOutOfRangeFieldsGiveNoDateInsteadOfOverflowing) {
    EXPECT_FALSE(platform::lenientLocalDate(2013, 1, 1LL << 40, 0, 0, 0));
    EXPECT_FALSE(platform::lenientLocalDate(1LL << 40, 1, 1, 0, 0, 0));
}

}  // namespace
