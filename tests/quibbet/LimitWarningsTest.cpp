#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "TestDeviceRoot.h"
#include "core/LimitWarner.h"
#include "core/LimitWarnings.h"
#include "foundation/PropertyList.h"
#include "ledger/NSDate+String.h"

namespace {

using quibbet::LimitWarner;
namespace LimitWarnings = quibbet::LimitWarnings;
using Level = LimitWarnings::Level;

struct ReachedCase {
    const char* name;
    std::int32_t limitMb;
    std::int32_t warnPercent;
    bool warnAtLimit;
    std::int64_t totalKb;
    Level expected;
};

void PrintTo(const ReachedCase& c, std::ostream* out) {
    *out << c.name;
}

class LevelReached : public ::testing::TestWithParam<ReachedCase> {};

TEST_P(LevelReached, isTheHighestLevelTheMonthsTotalHasCrossed) {
    const auto& c = GetParam();
    EXPECT_EQ(LimitWarnings::levelReached(c.totalKb, {c.limitMb, c.warnPercent, c.warnAtLimit}),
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

struct TellCase {
    const char* name;
    Level reached;
    LimitWarnings::Told told;
    std::int64_t cycle;
    std::optional<Level> expected;
};

void PrintTo(const TellCase& c, std::ostream* out) {
    *out << c.name;
}

class LevelToTell : public ::testing::TestWithParam<TellCase> {};

TEST_P(LevelToTell, isEachLevelOncePerBillingMonth) {
    const auto& c = GetParam();
    EXPECT_EQ(LimitWarnings::levelToTell(c.reached, c.told, c.cycle), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    LevelToTell,
    ::testing::Values(
        TellCase{"firstWarning", Level::warning, {1000, Level::none}, 1000, Level::warning},
        TellCase{"warningAgain", Level::warning, {1000, Level::warning}, 1000, std::nullopt},
        TellCase{"limitAfterWarning", Level::limit, {1000, Level::warning}, 1000, Level::limit},
        TellCase{"bothAtOnceTellTheLimit", Level::limit, {1000, Level::none}, 1000, Level::limit},
        TellCase{"limitAgain", Level::limit, {1000, Level::limit}, 1000, std::nullopt},
        TellCase{"warningAfterTheLimit", Level::warning, {1000, Level::limit}, 1000, std::nullopt},
        TellCase{"aNewMonthStartsAfresh",
                 Level::warning,
                 {1000, Level::limit},
                 2000,
                 Level::warning},
        TellCase{"nothingReached", Level::none, {0, Level::none}, 1000, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LimitNotice, givesTheFiguresThePercentageAndTheMonthsFirstDay) {
    const auto warning =
        LimitWarnings::noticeFor(Level::warning, 94'515, {100, 90, true}, "2026-12-01");
    EXPECT_EQ(warning.summary, "90% of the monthly data limit used");
    EXPECT_EQ(warning.body,
              "92.3 MB of 100.0 MB used in the billing month that began on 2026-12-01.");
    const auto limit =
        LimitWarnings::noticeFor(Level::limit, 102'912, {100, 90, true}, "2026-11-30");
    EXPECT_EQ(limit.summary, "Monthly data limit reached");
    EXPECT_EQ(limit.body,
              "100.5 MB of 100.0 MB used in the billing month that began on 2026-11-30.");
}

// The warner on real settings and defaults files.
class LimitWarnerTest : public ::testing::Test {
  protected:
    void writeSettings(std::vector<std::pair<const char*, std::int64_t>> values) {
        platform::PlistPtr dict(plist_new_dict());
        for (const auto& [key, value] : values)
            plist_dict_set_item(static_cast<plist_t>(dict.get()), key,
                                plist_new_uint(static_cast<std::uint64_t>(value)));
        std::filesystem::create_directories(root_.resolve("/var/mobile/Library/Preferences"));
        platform::writePropertyListFile(
            root_.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist"),
            static_cast<plist_t>(dict.get()));
    }

    // A warner as a fresh host would make it: defaults read from the file.
    LimitWarner warner(bool posted = true) {
        return LimitWarner(root_.device(), std::make_shared<platform::UserDefaults>(defaultsFile_),
                           [this, posted](Level level, const LimitWarnings::Notice& notice) {
                               told_.push_back({level, notice.summary});
                               return posted;
                           });
    }

    testing_support::TestDeviceRoot root_{false};
    std::filesystem::path defaultsFile_ = root_.resolve("/host-defaults.plist");
    std::vector<std::pair<Level, std::string>> told_;
    // Mid-December and mid-January in local time.
    testing_support::ScopedTimeZone zone_{"Europe/Berlin"};
    platform::Date december_{testing_support::localSecs(2026, 12, 1, 2, 0, 1)};
    platform::Date january_{testing_support::localSecs(2027, 1, 1, 2, 0, 1)};
};

TEST_F(LimitWarnerTest, tellsEachLevelOncePerMonthAndRemembersItAcrossRestarts) {
    writeSettings({{"MonthlyLimit", 100}});  // no WarnPercent: 90; no WarnAtLimit: on
    {
        auto host = warner();
        EXPECT_EQ(host.check(50'000, december_), Level::none);
        EXPECT_EQ(host.check(93'000, december_), Level::warning);
        EXPECT_EQ(host.check(95'000, december_), Level::none);
    }
    {
        auto restarted = warner();
        EXPECT_EQ(restarted.check(95'000, december_), Level::none) << "told before the restart";
        EXPECT_EQ(restarted.check(103'000, december_), Level::limit);
    }
    auto again = warner();
    EXPECT_EQ(again.check(110'000, december_), Level::none);
    EXPECT_EQ(again.check(93'000, january_), Level::warning) << "a new billing month";
    ASSERT_EQ(told_.size(), 3u);
    EXPECT_EQ(told_[0].second, "90% of the monthly data limit used");
    EXPECT_EQ(told_[1].first, Level::limit);
}

TEST_F(LimitWarnerTest, aNoticeThatCouldNotBePostedIsTriedAgain) {
    writeSettings({{"MonthlyLimit", 100}});
    auto unreachable = warner(false);
    EXPECT_EQ(unreachable.check(93'000, december_), Level::none);
    EXPECT_EQ(unreachable.check(93'000, december_), Level::none);
    EXPECT_EQ(told_.size(), 2u);
    EXPECT_EQ(warner().check(93'000, december_), Level::warning);
}

TEST_F(LimitWarnerTest, followsTheWarningSettings) {
    writeSettings({{"MonthlyLimit", 100}, {"WarnPercent", 50}, {"WarnAtLimit", 0}});
    auto host = warner();
    EXPECT_EQ(host.check(52'000, december_), Level::warning);
    EXPECT_EQ(host.check(200'000, december_), Level::none) << "no notice at the limit";
    writeSettings({{"MonthlyLimit", 100}, {"WarnPercent", 0}});
    EXPECT_EQ(warner().check(300'000, january_), Level::none) << "warnings off";
    writeSettings({{"WarnPercent", 50}});
    EXPECT_EQ(warner().check(300'000, january_), Level::none) << "no limit";
    EXPECT_EQ(told_.size(), 1u);
}

TEST_F(LimitWarnerTest, withoutALimitOrWithWarningsOffTheMonthIsNotEvenRead) {
    int reads = 0;
    const auto total = [&reads] {
        ++reads;
        return std::int64_t{300'000};
    };
    writeSettings({{"WarnPercent", 50}});
    EXPECT_EQ(warner().check(total, december_), Level::none);
    writeSettings({{"MonthlyLimit", 100}, {"WarnPercent", 0}});
    EXPECT_EQ(warner().check(total, december_), Level::none);
    EXPECT_EQ(reads, 0);
    writeSettings({{"MonthlyLimit", 100}});
    EXPECT_EQ(warner().check(total, december_), Level::limit);
    EXPECT_EQ(reads, 1);
}

TEST_F(LimitWarnerTest, readsTheSwitchAsTheSettingsProgramStoresIt) {
    // A switch row stores a Boolean, a text row an integer.
    platform::PlistPtr dict(plist_new_dict());
    plist_dict_set_item(static_cast<plist_t>(dict.get()), "MonthlyLimit", plist_new_uint(100));
    plist_dict_set_item(static_cast<plist_t>(dict.get()), "WarnAtLimit", plist_new_bool(0));
    std::filesystem::create_directories(root_.resolve("/var/mobile/Library/Preferences"));
    platform::writePropertyListFile(
        root_.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist"),
        static_cast<plist_t>(dict.get()));
    EXPECT_EQ(warner().check(200'000, december_), Level::warning);
}

TEST_F(LimitWarnerTest, withoutASessionBusNothingIsShownAndNothingFails) {
    writeSettings({{"MonthlyLimit", 100}});
    const std::string missing = "unix:path=" + root_.resolve("/no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
    LimitWarner host(root_.device(), std::make_shared<platform::UserDefaults>(defaultsFile_),
                     quibbet::desktopNotificationPoster());
    EXPECT_EQ(host.check(93'000, december_), Level::none);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(std::filesystem::exists(defaultsFile_)) << "nothing remembered";
}

}  // namespace
