/*
 * Checks how the first moment of a monthly billing cycle follows from a start day and the current
 * date, and that whole cycles built on the same rule line up. The table test turns a row's
 * calendar fields into local seconds and compares them with the computed start, while the extremes
 * test checks just the side of the calendar the result falls on. The last suite walks a run of
 * consecutive cycles day by day and asks the single-date rule about each day. Local times depend
 * on the zone in force, so a ScopedTimeZone has to be alive before they are worked out.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "TestDeviceRoot.h"
#include "ledger/BillingCycles.h"
#include "ledger/LocalCalendar.h"
#include "ledger/NSDate+String.h"

namespace {

using testing_support::localSecs;

// The first four numbers are the input, the other six the expected local start. They stay calendar
// fields because the rows are built before the fixture sets its time zone. The name ends up in the
// test's name, so it must be unique and free of spaces and punctuation.
struct CycleCase {
    const char* name;
    int todayYear, todayMonth, todayDay;
    int startDay;
    int year, month, day, hour, minute, second;
};

class BillingCycle : public ::testing::TestWithParam<CycleCase> {
  protected:
    testing_support::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_P(BillingCycle, startsOnTheStartDayOfThisOrThePreviousMonth) {
    const CycleCase& c = GetParam();
    // At 00:30 a cycle that starts today at 02:00:01 still lies ahead, yet the same start is
    // expected, so the start and today have to be compared by day and not by time.
    for (const int hour : {0, 9, 23}) {
        const platform::Date now(localSecs(c.todayYear, c.todayMonth, c.todayDay, hour, 30));
        const platform::Date start = quibbet::billingCycleDayForMonthDay(c.startDay, now);
        EXPECT_EQ(start.timeIntervalSince1970(),
                  localSecs(c.year, c.month, c.day, c.hour, c.minute, c.second))
            << c.name << " at " << hour << ":30";
    }
}

// A start day still ahead is taken from the month before, and days past that month's end run on
// into the next. On 1 March 2013 with start day 30, 30 February becomes 2 March, which is after
// today, so one more month back gives 30 January; on 2 March the carried day stands. Day 40 on 5
// October moves from 10 October to 9 September in the same way. Start day 31 gives 01:59:59 where
// the other rows give 02:00:01.
INSTANTIATE_TEST_SUITE_P(
    Days,
    BillingCycle,
    ::testing::Values(
        CycleCase{"firstOfTheMonth", 2013, 10, 15, 1, 2013, 10, 1, 2, 0, 1},
        CycleCase{"today", 2013, 10, 15, 15, 2013, 10, 15, 2, 0, 1},
        CycleCase{"dayAhead", 2013, 10, 15, 20, 2013, 9, 20, 2, 0, 1},
        CycleCase{"thirtyFirstOfAThirtyDayMonth", 2013, 10, 15, 31, 2013, 10, 1, 1, 59, 59},
        CycleCase{"thirtyFirstToday", 2013, 10, 31, 31, 2013, 10, 31, 1, 59, 59},
        CycleCase{"intoLastYear", 2014, 1, 10, 15, 2013, 12, 15, 2, 0, 1},
        CycleCase{"thirtiethOfFebruary", 2013, 3, 10, 30, 2013, 3, 2, 2, 0, 1},
        CycleCase{"thirtiethOfALeapFebruary", 2012, 3, 10, 30, 2012, 3, 1, 2, 0, 1},
        CycleCase{"carriedStartAfterTodayTakesTheMonthBefore", 2013, 3, 1, 30, 2013, 1, 30, 2, 0,
                  1},
        CycleCase{"carriedStartOnTodayStartsToday", 2013, 3, 2, 30, 2013, 3, 2, 2, 0, 1},
        CycleCase{"carriedThirtyFirstAfterToday", 2013, 3, 2, 31, 2013, 1, 31, 1, 59, 59},
        CycleCase{"carriedThirtyFirstOnToday", 2013, 3, 3, 31, 2013, 3, 3, 1, 59, 59},
        CycleCase{"carriedThirtyFirstOnTheFirst", 2013, 3, 1, 31, 2013, 1, 31, 1, 59, 59},
        CycleCase{"leapCarriedStartOnToday", 2012, 3, 1, 30, 2012, 3, 1, 2, 0, 1},
        CycleCase{"leapCarriedThirtyFirstAfterToday", 2012, 3, 1, 31, 2012, 1, 31, 1, 59, 59},
        CycleCase{"twentyNinthCarriedOntoToday", 2013, 3, 1, 29, 2013, 3, 1, 2, 0, 1},
        CycleCase{"thirtyFirstOfAprilOnTheFirstOfMay", 2013, 5, 1, 31, 2013, 5, 1, 1, 59, 59},
        CycleCase{"largeStartDayCarriedAfterToday", 2013, 10, 5, 40, 2013, 9, 9, 2, 0, 1},
        CycleCase{"largeStartDayCarriedBeforeToday", 2013, 10, 15, 40, 2013, 10, 10, 2, 0, 1},
        CycleCase{"zeroIsTheLastDayOfTheMonthBefore", 2013, 10, 15, 0, 2013, 9, 30, 2, 0, 1},
        CycleCase{"negativeDaysCarryBackwards", 2013, 10, 15, -5, 2013, 9, 25, 2, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BillingCycleExtremes, anyStartDayGivesADate) {
    testing_support::ScopedTimeZone zone("Europe/Berlin");
    const platform::Date now(localSecs(2013, 10, 15, 12));
    // The ends of the 32-bit range are where adding or subtracting days in an int would overflow.
    for (const int day : {INT32_MIN, INT32_MIN + 1, -1000000, 32, 1000000, INT32_MAX}) {
        const platform::Date start = quibbet::billingCycleDayForMonthDay(day, now);
        // Days above 15 are counted from an earlier month: 32 in September is 2 October, past the
        // bound of 30 September. The negative ones are counted back from October.
        if (day > 15)
            EXPECT_GT(start.timeIntervalSince1970(), localSecs(2013, 9, 30)) << day;
        else
            EXPECT_LT(start.timeIntervalSince1970(), now.timeIntervalSince1970()) << day;
    }
}

TEST(BillingCycleExtremes, followsTheLocalZone) {
    const double instant = 1381831200;  // 15 October 2013, 10:00 UTC
    testing_support::ScopedTimeZone tokyo("Asia/Tokyo");
    const platform::Date start = quibbet::billingCycleDayForMonthDay(1, platform::Date(instant));
    EXPECT_EQ(start.timeIntervalSince1970(), localSecs(2013, 10, 1, 2, 0, 1));
    // The same moment as a plain number: 02:00:01 in Tokyo is 17:00:01 UTC on 30 September. It
    // does not go through localSecs, so a zone that had no effect would show here.
    EXPECT_EQ(start.timeIntervalSince1970(), 1380592801 - 9 * 3600);
}

// The cycles of every start day the pane offers, over three years that
// hold a leap February: each day lies in exactly one cycle, the one whose
// first day the month card's rule names for that day.
class BillingCycles : public ::testing::TestWithParam<int> {
  protected:
    testing_support::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_P(BillingCycles, followEachOtherAndHoldEachDayTheMonthCardCountsThemFor) {
    namespace cal = quibbet::LocalCalendar;
    const int startDay = GetParam();
    const platform::Date now(localSecs(2025, 3, 10, 15));
    // The list runs from oldest to newest and ends with the cycle that holds now. Forty cycles
    // back from March 2025 reach into late 2021.
    const auto cycles = quibbet::BillingCycles::lastCycles(startDay, now, 40);
    ASSERT_EQ(cycles.size(), 40u);
    EXPECT_EQ(cycles.back(), quibbet::BillingCycles::cycleContaining(startDay, now));
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        const quibbet::BillingCycle& cycle = cycles[i];
        // The last day belongs to the cycle, hence the + 1. With start day 31 in 2023, 31 January
        // to 2 March makes 31 days; 31 February carries to 3 March, so the next cycle ends on 30
        // March after 28.
        const int days = cal::daysBetween(cycle.firstDay, cycle.lastDay) + 1;
        EXPECT_GE(days, 28) << cal::isoDay(cycle.firstDay);
        EXPECT_LE(days, 31) << cal::isoDay(cycle.firstDay);
        if (i + 1 < cycles.size()) {
            EXPECT_EQ(cal::addDays(cycle.lastDay, 1), cycles[i + 1].firstDay);
            EXPECT_EQ(quibbet::BillingCycles::cycleAfter(startDay, cycle), cycles[i + 1]);
        }
        for (int day = 0; day < days; ++day) {
            // Twelve hours into the day, a clock change of one hour cannot push the moment onto a
            // neighbouring day.
            const platform::Date noon = cal::addDays(cycle.firstDay, day).dateByAddingTimeInterval(43200);
            // The computed start carries a time of day such as 02:00:01, so the two sides are
            // compared by day key and not as moments.
            EXPECT_EQ(quibbet::dayKeyOf(quibbet::billingCycleDayForMonthDay(startDay, noon)),
                      quibbet::dayKeyOf(cycle.firstDay))
                << "start day " << startDay << ", " << cal::isoDay(noon);
        }
    }
}

// Range leaves out its upper end, so this runs start days 1 to 31.
INSTANTIATE_TEST_SUITE_P(StartDays, BillingCycles, ::testing::Range(1, 32));

}  // namespace
