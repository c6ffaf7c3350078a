/*
 * Checks how dateFromString turns a text into a date. A matching text gives local midnight of its
 * day, and a text that does not match gives nullopt.
 */
#include <gtest/gtest.h>

#include "ledger/NSString+Date.h"
#include "TestDeviceRoot.h"

namespace {

using testing_support::localSecs;

TEST(NSStringDate, aMatchingTextGivesTheStartOfThatLocalDay) {
    // The expected number below holds only for Berlin time, so the zone must be set before the
    // text is read.
    testing_support::ScopedTimeZone zone("Europe/Berlin");
    const auto date = quibbet::dateFromString("2013-09-30 12:00:00");
    ASSERT_TRUE(date);
    // 1380492000 is 22:00 UTC on 29 September, which is midnight in Berlin at UTC+2; the 12:00:00
    // in the text does not mean noon here.
    EXPECT_EQ(date->timeIntervalSince1970(), 1380492000.0);
    EXPECT_EQ(quibbet::dateFromString("2012-02-29 12:00:00")->timeIntervalSince1970(),
              localSecs(2012, 2, 29));
}

class NSStringDateRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(NSStringDateRejects, textsThatDoNotMatchThePattern) {
    EXPECT_EQ(quibbet::dateFromString(GetParam()), std::nullopt) << GetParam();
}

// A wrong hour and a trailing space fail just as impossible dates do: 29 February is refused for
// 2013 but accepted above for 2012.
INSTANTIATE_TEST_SUITE_P(Texts,
                         NSStringDateRejects,
                         ::testing::Values("",
                                           "2013-09-30",
                                           "2013-09-30 22:00:00",
                                           "2013-09-30 12:00:00 ",
                                           "2013-13-01 12:00:00",
                                           "2013-04-31 12:00:00",
                                           "2013-02-29 12:00:00",
                                           "20x3-09-30 12:00:00",
                                           "2013-9-30T12:00:00"));

}  // namespace
