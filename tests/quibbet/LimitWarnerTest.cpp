// The warnings' state machine at the pace of the ticks, on real settings and
// defaults files, with a notifier whose answers the test gives: a notice is
// told once answered, failures are sent again after a back-off, the levels
// re-arm as the settings move, and each change is logged once.

#include <gtest/gtest.h>

#include "ScriptedNotifier.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "TestDeviceRoot.h"
#include "WidgetSettings.h"
#include "core/LimitWarner.h"

namespace {

using quibbet::LimitWarner;
namespace LimitWarnings = quibbet::LimitWarnings;
namespace notifications = platform::notifications;
using Level = LimitWarnings::Level;
using OutcomeKind = notifications::PostOutcome::Kind;

using testing_support::ScriptedNotifier;

// Each test writes a settings file, makes a warner on it and drives it tick by tick, checking the
// notifier's posts, the log lines and the stored level. What was told passes from one warner to
// the next through the defaults file alone, while the log and the read count keep adding up over a
// whole test.
class LimitWarnerTest : public ::testing::Test {
  protected:
    // May be called again in the middle of a test: the running warner picks the new file up at its
    // next tick, with no restart. Creating the directory again does no harm.
    void writeSettings(const std::vector<testing_support::WidgetSetting>& settings) {
        std::filesystem::create_directories(root_.resolve("/var/mobile/Library/Preferences"));
        testing_support::writeWidgetSettings(root_.device(), settings);
    }

    // A warner as a fresh host makes it: defaults read from their file.
    std::unique_ptr<LimitWarner> warner() {
        // Each warner gets a new notifier, so after a restart posts begins empty and counts that
        // warner's notices alone.
        notifier_ = std::make_shared<ScriptedNotifier>();
        return std::make_unique<LimitWarner>(
            root_.device(), std::make_shared<platform::UserDefaults>(defaultsFile_), notifier_,
            std::make_shared<const platform::Log>(
                [this](platform::LogPriority priority, const std::string& text) {
                    // The callback holds the fixture's address, so a warner must not outlive the
                    // test that made it.
                    logged_.push_back({priority, text});
                }));
    }

    // One tick with the month's usage at `usageKb` (rows and extra data).
    Level tick(LimitWarner& host,
               std::int64_t usageKb,
               bool grew = true,
               platform::Date month = platform::Date(0)) {
        // A default argument cannot name a non-static member, so the epoch stands for "December".
        // A test can therefore not ask for a month that begins at the epoch itself.
        if (month.timeIntervalSince1970() == 0)
            month = december_;
        return host.tick({month, grew, [this, usageKb](std::int32_t) {
                              // Counting the calls lets a test tell a tick that looked at the
                              // usage from one that skipped it. The extra-data argument is ignored
                              // here because usageKb is already the total.
                              ++usageReads_;
                              return std::optional<std::int64_t>(usageKb);
                          }});
    }

    // Opens the file anew, so the value is what reached the disk and not what a warner holds in
    // memory.
    std::int64_t stored(const char* key) {
        return platform::UserDefaults(defaultsFile_).integerForKey(key);
    }

    // A line counts once however often the text occurs in it, and its priority is ignored.
    int linesSaying(const std::string& text) const {
        int count = 0;
        for (const auto& [priority, line] : logged_)
            count += line.find(text) != std::string::npos;
        return count;
    }

    // Members are initialised in the order written here: the defaults path below is resolved under
    // this root, so the root has to come first.
    testing_support::TestDeviceRoot root_{false};
    std::filesystem::path defaultsFile_ = root_.resolve("/host-defaults.plist");
    std::shared_ptr<ScriptedNotifier> notifier_;
    std::vector<std::pair<platform::LogPriority, std::string>> logged_;
    int usageReads_ = 0;
    // Has to stand before the two dates, so that their local midnights are worked out with this
    // zone in force.
    testing_support::ScopedTimeZone zone_{"Europe/Berlin"};
    platform::Date december_{testing_support::localSecs(2026, 12, 1, 0, 0, 0)};
    platform::Date january_{testing_support::localSecs(2027, 1, 1, 0, 0, 0)};
};

TEST_F(LimitWarnerTest, aNoticeCountsAsToldOnlyOnceItsAnswerCame) {
    // The limit is 102,400 KB and 90 % of it 92,160 KB, so 93,000 KB is past the warning and short
    // of the limit.
    writeSettings({{"MonthlyLimit", 100}});  // no WarnPercent: 90; no WarnAtLimit: on
    auto host = warner();
    // The tick returns the highest level already told, not the level the usage has reached, so it
    // is still none in the tick that posts the warning.
    EXPECT_EQ(tick(*host, 93'000), Level::none);
    ASSERT_EQ(notifier_->posts.size(), 1u);
    EXPECT_EQ(notifier_->posts[0].summary, "90% of the monthly data limit used");
    EXPECT_EQ(notifier_->posts[0].urgency, notifications::Urgency::normal);
    EXPECT_TRUE(host->waiting());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tick(*host, 93'000 + i), Level::none) << "still waiting";
    EXPECT_EQ(notifier_->posts.size(), 1u) << "one notice in flight, never a second";
    EXPECT_EQ(stored(LimitWarner::kToldLevelKey), 0) << "not told before the answer";
    notifier_->answer(OutcomeKind::shown, 7);
    // No traffic grew in this tick: reading the answer does not depend on a look at the usage.
    EXPECT_EQ(tick(*host, 93'100, false), Level::warning);
    EXPECT_EQ(stored(LimitWarner::kToldLevelKey), 1);
    EXPECT_EQ(linesSaying("warning sent: 90% of the monthly data limit used"), 1);
    for (int i = 0; i < 5; ++i)
        tick(*host, 95'000);
    EXPECT_EQ(notifier_->posts.size(), 1u);
}

// The inner blocks end one warner before the next is made, as a restart would, so the second can
// know of the first's notice from the defaults file alone.
TEST_F(LimitWarnerTest, tellsEachLevelOncePerMonthAndRemembersItAcrossRestarts) {
    writeSettings({{"MonthlyLimit", 100}});
    {
        auto host = warner();
        tick(*host, 50'000);
        tick(*host, 93'000);
        notifier_->answer(OutcomeKind::shown, 7);
        // This tick is needed before the block ends: the answer is recorded as told when a tick
        // reads it, not when the notifier gets it.
        EXPECT_EQ(tick(*host, 95'000), Level::warning);
    }
    {
        auto restarted = warner();
        tick(*restarted, 95'000);
        EXPECT_TRUE(notifier_->posts.empty()) << "told before the restart";
        tick(*restarted, 103'000);
        ASSERT_EQ(notifier_->posts.size(), 1u);
        EXPECT_EQ(notifier_->posts[0].summary, "Monthly data limit reached");
        EXPECT_EQ(notifier_->posts[0].urgency, notifications::Urgency::critical);
        notifier_->answer(OutcomeKind::shown, 8);
        EXPECT_EQ(tick(*restarted, 103'000), Level::limit);
    }
    auto again = warner();
    tick(*again, 110'000);
    EXPECT_TRUE(notifier_->posts.empty());
    // The told levels belong to one billing month. In January the same 93,000 KB is past an untold
    // warning again, although December ended with both levels told.
    tick(*again, 93'000, true, january_);
    ASSERT_EQ(notifier_->posts.size(), 1u) << "a new billing month";
    EXPECT_EQ(notifier_->posts[0].summary, "90% of the monthly data limit used");
}

TEST_F(LimitWarnerTest, theLimitsNoticeTakesThePlaceOfTheWarning) {
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    tick(*host, 93'000);
    notifier_->answer(OutcomeKind::shown, 41);
    // Reads the answer, and with it the id 41 that the limit's notice then names as the one to
    // replace. The first notice had nothing to replace and carries 0.
    tick(*host, 93'000, false);
    tick(*host, 103'000);
    ASSERT_EQ(notifier_->posts.size(), 2u);
    EXPECT_EQ(notifier_->posts[0].replacesId, 0u);
    EXPECT_EQ(notifier_->posts[1].replacesId, 41u);
}

// Growth seen while a notice is in flight is not lost. The look it calls for is put off until the
// answer is read, and is then made in that same tick.
TEST_F(LimitWarnerTest, anAnswerThatComesLateStillCountsAndTheLimitFollowsAtOnce) {
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    tick(*host, 93'000);
    for (int i = 0; i < 10; ++i)
        tick(*host, 104'000);  // past the limit while the warning waits
    EXPECT_EQ(notifier_->posts.size(), 1u);
    notifier_->answer(OutcomeKind::shown, 3);
    // The tick reports the warning as told and posts the limit's notice, which has no answer yet.
    // It says that nothing grew, so the look can only come from the earlier ticks.
    EXPECT_EQ(tick(*host, 104'000, false), Level::warning);
    ASSERT_EQ(notifier_->posts.size(), 2u) << "the look that waited is made with the answer";
    EXPECT_EQ(notifier_->posts[1].summary, "Monthly data limit reached");
}

// A notice without an answer may have been shown, so it is stored as told like a shown one. The
// definite failures further down leave the stored level at 0 and are sent again.
TEST_F(LimitWarnerTest, anUnansweredNoticeCountsAsToldAndIsNeverSentAgain) {
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    tick(*host, 93'000);
    notifier_->answer(OutcomeKind::unanswered);
    EXPECT_EQ(tick(*host, 93'000), Level::warning);
    for (int i = 0; i < 30; ++i)
        tick(*host, 95'000);
    EXPECT_EQ(notifier_->posts.size(), 1u);
    EXPECT_EQ(stored(LimitWarner::kToldLevelKey), 1);
    EXPECT_EQ(linesSaying("warning sent, unanswered"), 1);
}

// One way for a notice to fail. The text in logged must occur in exactly one log line over all the
// tries, and its beginning also decides whether the return of the bus is checked.
struct FailureCase {
    const char* name;
    OutcomeKind kind;
    bool atPost;  // the post itself failed (else its answer)
    const char* logged;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LimitWarnerFailure : public LimitWarnerTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// After a definite failure the notice is sent again after 1, 2, 4, 8, then
// every 12 ticks; the failure is logged once, and so is the recovery.
TEST_P(LimitWarnerFailure, isSentAgainAfterABackOffAndLoggedOnce) {
    const auto& c = GetParam();
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    std::vector<int> sentAt;
    // Sixty ticks take the wait through its doubling and then several times through its ceiling of
    // 12.
    for (int tickNumber = 1; tickNumber <= 60; ++tickNumber) {
        const std::size_t before = notifier_->posts.size();
        if (c.atPost)
            notifier_->postAnswer = c.kind;
        // With no growth reported, the posts after the first can come only from the back-off and
        // not from new traffic.
        tick(*host, 93'000, false);
        if (notifier_->posts.size() > before)
            sentAt.push_back(tickNumber);
        // An answer makes sense only while a notice is in flight; in the ticks spent backing off
        // there is nothing to answer.
        if (!c.atPost && host->waiting())
            notifier_->answer(c.kind);
    }
    // An answer is read at the tick after the post; a failed post fails at once.
    const std::vector<int> expected = c.atPost ? std::vector<int>{1, 2, 4, 8, 16, 28, 40, 52}
                                               : std::vector<int>{1, 3, 6, 11, 20, 33, 46, 59};
    // A failed post gives gaps of 1, 2, 4, 8, 12. A failing answer adds the tick that reads it:
    // posted at 1, read at 2, sent again at 3, read at 4, sent again at 6.
    EXPECT_EQ(sentAt, expected);
    EXPECT_EQ(stored(LimitWarner::kToldLevelKey), 0) << "nothing told";
    EXPECT_EQ(linesSaying(c.logged), 1) << "once, not once per try";

    // From here a post stays open until it is answered. The loop ends because another try is due
    // within 12 ticks; it would run forever if the warner gave up.
    notifier_->postAnswer = OutcomeKind::waiting;
    while (notifier_->posts.size() == sentAt.size())
        tick(*host, 93'000, false);
    notifier_->answer(OutcomeKind::shown, 5);
    EXPECT_EQ(tick(*host, 93'000, false), Level::warning);
    EXPECT_EQ(linesSaying("warning sent"), 1);
    if (std::string(c.logged).starts_with("bus gone")) {
        EXPECT_EQ(linesSaying("bus back"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures,
    LimitWarnerFailure,
    ::testing::Values(
        FailureCase{"noSessionBus", OutcomeKind::noBus, true, "bus gone: the bus says no"},
        FailureCase{"busLostWhileSending", OutcomeKind::busLost, true, "bus gone"},
        FailureCase{"noNotificationService", OutcomeKind::noService, false,
                    "warning failed: no notification service on the session bus"},
        FailureCase{"anErrorReply", OutcomeKind::refused, false,
                    "warning failed: the notification service refused it"},
        FailureCase{"busLostBeforeTheAnswer", OutcomeKind::busLost, false, "bus gone"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tries fall on ticks 1, 2, 4 and 8, so the next would be due at tick 16. The check that more
// than one tick is left proves that the post at tick 9 comes from the service's appearance.
TEST_F(LimitWarnerTest, aServiceThatAppearsOnTheBusEndsTheBackOff) {
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    notifier_->postAnswer = OutcomeKind::noService;
    for (int i = 0; i < 8; ++i)
        tick(*host, 93'000, false);
    const std::size_t tries = notifier_->posts.size();
    ASSERT_GT(host->ticksUntilRetry(), 1) << "backing off";
    notifier_->postAnswer = OutcomeKind::waiting;
    notifier_->serviceAppeared = true;
    tick(*host, 93'000, false);
    EXPECT_EQ(notifier_->posts.size(), tries + 1) << "sent at the tick that saw the service";
}

// Usage of 95 MB is past 90 % of 100 MB. At 300 MB the warning moves to 270 MB, which 287 MB
// crosses while staying under the limit; at 250 MB the same 287 MB is over the limit.
TEST_F(LimitWarnerTest, raisingTheLimitReArmsTheWarningAndLoweringItRepeatsNothing) {
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    tick(*host, 95 * 1024);
    notifier_->answer(OutcomeKind::shown, 1);
    tick(*host, 95 * 1024, false);
    ASSERT_EQ(notifier_->posts.size(), 1u);

    writeSettings({{"MonthlyLimit", 300}});
    tick(*host, 95 * 1024, false);  // the changed settings alone bring a look
    EXPECT_EQ(notifier_->posts.size(), 1u) << "95 MB is 31.7 % of 300 MB";
    tick(*host, 287 * 1024);
    ASSERT_EQ(notifier_->posts.size(), 2u) << "95.7 % of the new limit";
    EXPECT_EQ(notifier_->posts[1].body,
              "287.0 MB of 300.0 MB used in the billing month that began on 2026-12-01.");
    notifier_->answer(OutcomeKind::shown, 2);
    // The answer must be read before the limit changes, or the warning at 300 MB would not yet
    // count as told.
    tick(*host, 287 * 1024, false);

    writeSettings({{"MonthlyLimit", 250}});
    for (int i = 0; i < 3; ++i)
        tick(*host, 287 * 1024 + i);
    ASSERT_EQ(notifier_->posts.size(), 3u) << "lowered under the usage: the limit, once";
    EXPECT_EQ(notifier_->posts[2].summary, "Monthly data limit reached");
    notifier_->answer(OutcomeKind::shown, 3);
    tick(*host, 287 * 1024, false);
    writeSettings({{"MonthlyLimit", 200}});
    for (int i = 0; i < 3; ++i)
        tick(*host, 288 * 1024 + i);
    EXPECT_EQ(notifier_->posts.size(), 3u) << "lowering again repeats nothing";
}

// At 105 MB the warning lies at 94.5 MB, still reached by 95 MB, so it stays told at that higher
// threshold. At 300 MB it is re-armed, and back at 100 MB its threshold of 90 MB is no higher than
// the one told, so it counts as told again.
TEST_F(LimitWarnerTest, aRaiseTheUsageStillReachesAndBackRepeatsNothing) {
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    tick(*host, 95 * 1024);
    notifier_->answer(OutcomeKind::shown, 1);
    tick(*host, 95 * 1024, false);
    writeSettings({{"MonthlyLimit", 105}});
    tick(*host, 95 * 1024, false);
    writeSettings({{"MonthlyLimit", 300}});
    tick(*host, 95 * 1024, false);
    writeSettings({{"MonthlyLimit", 100}});
    tick(*host, 96 * 1024);
    EXPECT_EQ(notifier_->posts.size(), 1u);
}

// Half of 100 MB is 51,200 KB, which 52,000 KB passes. At 200,000 KB the limit is passed too, but
// its notice is switched off, so the level stays at the warning.
TEST_F(LimitWarnerTest, followsTheWarningSettings) {
    writeSettings({{"MonthlyLimit", 100}, {"WarnPercent", 50}, {"WarnAtLimit", 0}});
    auto host = warner();
    tick(*host, 52'000);
    notifier_->answer(OutcomeKind::shown, 1);
    EXPECT_EQ(tick(*host, 200'000), Level::warning);
    for (int i = 0; i < 3; ++i)
        tick(*host, 200'000 + i);
    EXPECT_EQ(notifier_->posts.size(), 1u) << "no notice at the limit";
    EXPECT_EQ(notifier_->posts[0].summary, "50% of the monthly data limit used");
}

TEST_F(LimitWarnerTest, withoutALimitOrWithWarningsOffTheMonthIsNotEvenRead) {
    writeSettings({{"WarnPercent", 50}});
    auto host = warner();
    tick(*host, 300'000);
    // A percentage of 0 switches off the limit's notice as well, not only the warning.
    writeSettings({{"MonthlyLimit", 100}, {"WarnPercent", 0}});
    tick(*host, 300'000);
    EXPECT_EQ(usageReads_, 0);
    EXPECT_TRUE(notifier_->posts.empty());
    writeSettings({{"MonthlyLimit", 100}});
    tick(*host, 300'000);
    EXPECT_EQ(usageReads_, 1);
    EXPECT_EQ(notifier_->posts.size(), 1u);
}

TEST_F(LimitWarnerTest, anIdleTickReadsNoUsageButTheAnswerIsStillLookedFor) {
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    tick(*host, 10'000);
    EXPECT_EQ(usageReads_, 1) << "the first tick looks";
    for (int i = 0; i < 5; ++i)
        tick(*host, 10'000, false);
    EXPECT_EQ(usageReads_, 1) << "no traffic, the same settings: no look";
    EXPECT_EQ(notifier_->polls, 6) << "every tick asks the notifier, without waiting";
}

// An empty result means the usage is unknown, not zero. The look stays owed, so the following
// ticks repeat it even though they report no growth.
TEST_F(LimitWarnerTest, aMonthThatCouldNotBeReadIsLookedAtAgainNextTick) {
    writeSettings({{"MonthlyLimit", 100}});
    auto host = warner();
    int reads = 0;
    const auto unreadable = [&reads](std::int32_t) {
        ++reads;
        return std::optional<std::int64_t>();
    };
    host->tick({december_, false, unreadable});
    host->tick({december_, false, unreadable});
    EXPECT_EQ(reads, 2);
    tick(*host, 93'000, false);
    EXPECT_EQ(notifier_->posts.size(), 1u);
}

// The extra data's bare size, 95 MB or 97,280 KB, would be past the warning at 92,160 KB, so a
// lost sign would show up as a notice.
TEST_F(LimitWarnerTest, negativeExtraDataOnAnEmptyMonthWarnsNothing) {
    writeSettings({{"MonthlyLimit", 100}, {"MoreData", -95}});
    auto host = warner();
    std::int32_t extraAsked = 0;
    host->tick({december_, true, [&extraAsked](std::int32_t moreDataMb) {
                    extraAsked = moreDataMb;
                    return std::optional<std::int64_t>(
                        LimitWarnings::monthUsageKb(0, 0, moreDataMb));
                }});
    EXPECT_EQ(extraAsked, -95);
    EXPECT_TRUE(notifier_->posts.empty());
}

TEST_F(LimitWarnerTest, withoutASessionBusNothingIsShownNothingIsToldAndItIsTriedAgain) {
    writeSettings({{"MonthlyLimit", 100}});
    // Nothing listens at this path in the test's own root, so connecting to the bus fails.
    const std::string missing = "unix:path=" + root_.resolve("/no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
    // Built by hand because this test needs the real desktop notifier, where warner() would put in
    // the scripted one.
    LimitWarner host(root_.device(), std::make_shared<platform::UserDefaults>(defaultsFile_),
                     quibbet::desktopNotifier(), platform::Log::silent());
    EXPECT_EQ(tick(host, 93'000), Level::none);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(host.waiting());
    // One failure has happened, so the wait is the first step of the back-off, and the notice is
    // no longer in flight.
    EXPECT_EQ(host.ticksUntilRetry(), LimitWarner::kFirstRetryTicks);
    EXPECT_EQ(stored(LimitWarner::kToldLevelKey), 0) << "nothing told";
}

}  // namespace
