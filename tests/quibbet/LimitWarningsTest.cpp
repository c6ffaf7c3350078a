// The one level rule of the warnings and quibbet-stats, the month's usage it
// is measured on, and what was told as the settings and the usage move.

#include <gtest/gtest.h>

#include <vector>

#include "core/LimitWarnings.h"
#include "foundation/PropertyList.h"

namespace {

namespace LimitWarnings = quibbet::LimitWarnings;
using Level = LimitWarnings::Level;
using LevelState = LimitWarnings::LevelState;
using Kind = LevelState::Kind;

// The figures that decide a level: the limit in MB, the usage in KB with any extra data already in
// it, and the two switches. What has been told before plays no part here.
struct ReachedCase {
    const char* name;
    std::int32_t limitMb;
    std::int32_t warnPercent;
    bool warnAtLimit;
    std::int64_t usageKb;
    Level expected;
};

void PrintTo(const ReachedCase& c, std::ostream* out) {
    *out << c.name;
}

class LevelReached : public ::testing::TestWithParam<ReachedCase> {};

// Thresholds are inclusive: 92,159 KB gives none and 92,160 KB the warning. A percentage of 0 or
// less turns both levels off, and one above 100 counts as 100. With the limit's own switch off,
// usage past the limit still gives the warning. The largest limit is nearly 2^41 KB, so 2^42 KB is
// past it, and the sums must be done in 64 bits.
TEST_P(LevelReached, isTheHighestLevelTheMonthsUsageHasCrossed) {
    const auto& c = GetParam();
    // The settings' fourth field, the extra data, is left out because the usage passed in is
    // already a total.
    EXPECT_EQ(LimitWarnings::levelReached(c.usageKb, {c.limitMb, c.warnPercent, c.warnAtLimit}),
              c.expected);
}

// 100 MB are 102 400 KB; 90 % of them 92 160 KB.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    LevelReached,
    ::testing::Values(ReachedCase{"noLimit", 0, 90, true, 1'000'000'000, Level::none},
                      ReachedCase{"negativeLimit", -100, 90, true, 1'000'000, Level::none},
                      ReachedCase{"justBelowTheWarning", 100, 90, true, 92'159, Level::none},
                      ReachedCase{"atTheWarning", 100, 90, true, 92'160, Level::warning},
                      ReachedCase{"justBelowTheLimit", 100, 90, true, 102'399, Level::warning},
                      ReachedCase{"atTheLimit", 100, 90, true, 102'400, Level::limit},
                      ReachedCase{"limitWarningOff", 100, 90, false, 200'000, Level::warning},
                      ReachedCase{"warningsOff", 100, 0, true, 200'000, Level::none},
                      ReachedCase{"negativePercentIsOff", 100, -5, true, 200'000, Level::none},
                      ReachedCase{"aboveHundredCountsAsHundred", 100, 150, false, 102'400,
                                  Level::warning},
                      ReachedCase{"aboveHundredAtTheLimit", 100, 150, true, 102'400, Level::limit},
                      ReachedCase{"nothingUsed", 100, 90, true, 0, Level::none},
                      ReachedCase{"largestLimitWithoutOverflow", 2'147'483'647, 90, true,
                                  std::int64_t{1} << 42, Level::limit}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows are in KB and the extra data in MB, so the sum has to scale the latter by 1024.
struct UsageCase {
    const char* name;
    std::int64_t downKb, upKb;
    std::int32_t moreDataMb;
    std::int64_t expectedKb;
};

void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.name;
}

class MonthUsage : public ::testing::TestWithParam<UsageCase> {};

// For example 1000 + 24 + 2 × 1024 gives 3072, and 3000 + 1096 − 2 × 1024 gives 2048. With 51,000
// KB in the rows, taking off 95 MB (97,280 KB) would leave −46,280, which becomes 0.
TEST_P(MonthUsage, isTheRowsPlusTheSignedExtraDataNeverBelowZero) {
    const auto& c = GetParam();
    EXPECT_EQ(LimitWarnings::monthUsageKb(c.downKb, c.upKb, c.moreDataMb), c.expectedKb);
}

// In the last case each row adds the largest 32-bit value once and the extra data adds it 1024
// times, hence the factor 1026; the sum fits only in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    MonthUsage,
    ::testing::Values(UsageCase{"rowsAlone", 1000, 24, 0, 1024},
                      UsageCase{"extraDataAdds", 1000, 24, 2, 3072},
                      UsageCase{"negativeExtraDataTakesOff", 3000, 1096, -2, 2048},
                      UsageCase{"negativeExtraDataOnNoUsageIsZeroNotItsSize", 0, 0, -95, 0},
                      UsageCase{"moreTakenOffThanUsedIsZero", 50'000, 1'000, -95, 0},
                      UsageCase{"largestRowsAndExtraDataWithoutOverflow", 2'147'483'647,
                                2'147'483'647, 2'147'483'647, std::int64_t{2'147'483'647} * 1026}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WarningSettings, comeFromTheSettingsFileWithTheirDefaults) {
    EXPECT_EQ(LimitWarnings::settingsFrom(nullptr), (LimitWarnings::Settings{0, 90, true, 0}))
        << "no file: no limit, 90 %, at the limit too";
    // The smart pointer owns the dictionary, and the dictionary owns the nodes set into it, so d
    // is only borrowed and nothing else needs freeing.
    platform::PlistPtr dict(plist_new_dict());
    auto* d = static_cast<plist_t>(dict.get());
    plist_dict_set_item(d, "MonthlyLimit", plist_new_uint(300));
    plist_dict_set_item(d, "WarnPercent", plist_new_uint(75));
    plist_dict_set_item(d, "WarnAtLimit", plist_new_bool(0));
    // A negative number is stored as its unsigned 64-bit pattern, here 2^64 − 95, and has to come
    // back as −95.
    plist_dict_set_item(d, "MoreData", plist_new_uint(static_cast<std::uint64_t>(-95)));
    EXPECT_EQ(LimitWarnings::settingsFrom(d), (LimitWarnings::Settings{300, 75, false, -95}));
    // A switch written as 256 by hand is off: only the low 8 bits count.
    plist_dict_set_item(d, "WarnAtLimit", plist_new_uint(256));
    EXPECT_FALSE(LimitWarnings::settingsFrom(d).warnAtLimit);
}

// Thresholds in hundredths of a kilobyte: 90 % of 100 MB is 9 216 000, the
// limit 10 240 000.
constexpr std::int64_t kWarnAt100 = 9'216'000;
// A threshold is MB × 1024 × percent, so the limit is 100 × 1024 × 100. Counting in hundredths of
// a KB keeps a percentage exact without a division.
constexpr std::int64_t kLimitAt100 = 10'240'000;
constexpr std::int64_t kWarnAt300 = 27'648'000;
// The day key of the month in which the looks are made; a state with another key, such as kCycle -
// 30, belongs to a different billing month.
constexpr std::int64_t kCycle = 1000;
// The default state, which is also what a level goes back to when a new billing month begins.
constexpr LevelState kNotTold{};

// Builds a stored state by level. The checks below read the same states by position: levels[0] is
// the warning and levels[1] the limit.
LimitWarnings::Told told(std::int64_t cycle, LevelState warning = {}, LevelState limit = {}) {
    LimitWarnings::Told result;
    result.cycleDayKey = cycle;
    result.of(Level::warning) = warning;
    result.of(Level::limit) = limit;
    return result;
}

// One look in two steps: afterLook turns before into after under the settings, then levelToTell
// gives the level due from it. A due level is not yet marked as told in after, since that happens
// only through afterTelling.
struct LookCase {
    const char* name;
    LimitWarnings::Told before;
    LimitWarnings::Settings settings;
    std::int64_t usageKb;
    LimitWarnings::Told after;
    std::optional<Level> due;
};

void PrintTo(const LookCase& c, std::ostream* out) {
    *out << c.name;
}

class WhatWasTold : public ::testing::TestWithParam<LookCase> {};

TEST_P(WhatWasTold, followsTheSettingsAndTheUsageAndGivesTheLevelDue) {
    const auto& c = GetParam();
    // The month is the same for all cases, so a state from an earlier one must come back with this
    // key and both levels untold.
    const auto after = LimitWarnings::afterLook(c.before, c.usageKb, c.settings, kCycle);
    EXPECT_EQ(after.levels[0].kind, c.after.levels[0].kind) << "the warning";
    EXPECT_EQ(after.levels[0].atCentiKb, c.after.levels[0].atCentiKb) << "the warning";
    EXPECT_EQ(after.levels[1].kind, c.after.levels[1].kind) << "the limit";
    EXPECT_EQ(after.levels[1].atCentiKb, c.after.levels[1].atCentiKb) << "the limit";
    EXPECT_EQ(after.cycleDayKey, kCycle);
    // The level due is worked out from the state after the look, so a level that was just re-armed
    // or counted as told again is judged by its new state.
    EXPECT_EQ(LimitWarnings::levelToTell(after, c.usageKb, c.settings), c.due);
}

const LimitWarnings::Settings k100{100, 90, true, 0};
// A told level keeps the threshold it was told at. Later looks compare the current threshold with
// this figure to tell a raise from a lowering.
const LevelState kToldWarn100{Kind::told, kWarnAt100};
const LevelState kToldLimit100{Kind::told, kLimitAt100};

// A threshold raised beyond the usage re-arms the level and keeps the old figure: 97,000 KB is
// below 90 % of 300 MB, 276,480 KB. A raise still reached moves the figure up: at 105 MB it
// becomes 9,676,800, below the 9,728,000 of 95 MB. A lowered threshold keeps the told figure, and
// a re-armed level counts as told once its threshold is back at that figure. Less usage under the
// same threshold changes nothing, and a level switched off keeps its state.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    WhatWasTold,
    ::testing::Values(
        LookCase{"firstWarning", told(kCycle), k100, 93'000, told(kCycle), Level::warning},
        LookCase{"warningAgainIsNotDue", told(kCycle, kToldWarn100, kNotTold), k100, 95'000,
                 told(kCycle, kToldWarn100, kNotTold), std::nullopt},
        LookCase{"limitAfterTheWarning", told(kCycle, kToldWarn100, kNotTold), k100, 103'000,
                 told(kCycle, kToldWarn100, kNotTold), Level::limit},
        LookCase{"bothAtOnceTellTheLimit", told(kCycle), k100, 103'000, told(kCycle), Level::limit},
        LookCase{"limitAgainIsNotDue", told(kCycle, kToldWarn100, kToldLimit100), k100, 110'000,
                 told(kCycle, kToldWarn100, kToldLimit100), std::nullopt},
        LookCase{"aNewBillingMonthStartsAfresh", told(kCycle - 30, kToldWarn100, kToldLimit100),
                 k100, 93'000, told(kCycle), Level::warning},
        LookCase{"aRaisedLimitReArmsTheWarningTheUsageNoLongerReaches",
                 told(kCycle, kToldWarn100, kNotTold),
                 {300, 90, true, 0},
                 97'000,
                 told(kCycle, {Kind::rearmed, kWarnAt100}, kNotTold),
                 std::nullopt},
        LookCase{"aReArmedWarningIsDueOnceReachedUnderTheNewFigures",
                 told(kCycle, {Kind::rearmed, kWarnAt100}, kNotTold),
                 {300, 90, true, 0},
                 287 * 1024,
                 told(kCycle, {Kind::rearmed, kWarnAt100}, kNotTold),
                 Level::warning},
        LookCase{"aRaisedLimitTheUsageStillReachesCountsAsToldAtTheNewThreshold",
                 told(kCycle, kToldWarn100, kNotTold),
                 {105, 90, true, 0},
                 95 * 1024,
                 told(kCycle, {Kind::told, 105 * 1024 * 90}, kNotTold),
                 std::nullopt},
        LookCase{"aLoweredLimitNeverRepeatsTheWarning",
                 told(kCycle, {Kind::told, kWarnAt300}, kNotTold),
                 {100, 90, true, 0},
                 95 * 1024,
                 told(kCycle, {Kind::told, kWarnAt300}, kNotTold),
                 std::nullopt},
        LookCase{"loweredBackAfterARaiseTheWarningCountsAsToldAgain",
                 told(kCycle, {Kind::rearmed, kWarnAt100}, kNotTold), k100, 95 * 1024,
                 told(kCycle, kToldWarn100, kNotTold), std::nullopt},
        LookCase{"aRaisedPercentageReArmsTheWarning",
                 told(kCycle, kToldWarn100, kNotTold),
                 {100, 95, true, 0},
                 93'000,
                 told(kCycle, {Kind::rearmed, kWarnAt100}, kNotTold),
                 std::nullopt},
        LookCase{"lessUsageAloneReArmsNothing",
                 told(kCycle, kToldWarn100, kNotTold),
                 {100, 90, true, -50},
                 50'000,
                 told(kCycle, kToldWarn100, kNotTold),
                 std::nullopt},
        LookCase{"warningsOffChangeNothing",
                 told(kCycle, kToldWarn100, kNotTold),
                 {100, 0, true, 0},
                 10'000,
                 told(kCycle, kToldWarn100, kNotTold),
                 std::nullopt},
        LookCase{"aRaisedLimitReArmsBothLevels",
                 told(kCycle, kToldWarn100, kToldLimit100),
                 {300, 90, true, 0},
                 104'000,
                 told(kCycle, {Kind::rearmed, kWarnAt100}, {Kind::rearmed, kLimitAt100}),
                 std::nullopt},
        LookCase{"theLimitOffLeavesItsStateAsItWas",
                 told(kCycle, kToldWarn100, kToldLimit100),
                 {300, 90, false, 0},
                 104'000,
                 told(kCycle, {Kind::rearmed, kWarnAt100}, kToldLimit100),
                 std::nullopt},
        LookCase{"toldByAnOlderHostWithoutThresholdsStaysToldWhileReached",
                 told(kCycle, {Kind::told, 0}, kNotTold), k100, 95'000,
                 told(kCycle, kToldWarn100, kNotTold), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Telling the limit marks both levels, each at its own threshold. If the warning were left untold,
// it would be due after the limit's notice, since 200,000 KB is past it as well.
TEST(WhatWasTold, theLimitsNoticeCountsForTheWarningToo) {
    const auto after = LimitWarnings::afterTelling(told(kCycle), Level::limit, k100);
    EXPECT_EQ(after.of(Level::limit), kToldLimit100);
    EXPECT_EQ(after.of(Level::warning), kToldWarn100);
    EXPECT_EQ(after.highestTold(), Level::limit);
    EXPECT_EQ(LimitWarnings::levelToTell(after, 200'000, k100), std::nullopt);
}

TEST(LimitNotice, givesTheFiguresThePercentageAndTheMonthsFirstDay) {
    // The summary names the percentage from the settings, not the share used. The figure is
    // rounded to one decimal: 94,515 / 1024 is 92.2998, shown as 92.3.
    const auto warning =
        LimitWarnings::noticeFor(Level::warning, 94'515, {100, 90, true}, "2026-12-01");
    EXPECT_EQ(warning.summary, "90% of the monthly data limit used");
    EXPECT_EQ(warning.body,
              "92.3 MB of 100.0 MB used in the billing month that began on 2026-12-01.");
    // The limit's summary has no percentage, and its body may show more used than allowed: 102,912
    // / 1024 is 100.5. The month's first day goes into the text as it was passed in.
    const auto limit =
        LimitWarnings::noticeFor(Level::limit, 102'912, {100, 90, true}, "2026-11-30");
    EXPECT_EQ(limit.summary, "Monthly data limit reached");
    EXPECT_EQ(limit.body,
              "100.5 MB of 100.0 MB used in the billing month that began on 2026-11-30.");
}

}  // namespace
