/*
 * Checks the notice that tells the user of roaming traffic, at most once a month. Each tick gets
 * the latest traffic, network names and a date, and may post through a scripted notifier. The test
 * then plays the notifier's answer, and the following tick acts on it: it returns true once if the
 * notice counts as told, or leaves the way open for another post if it failed.
 */
#include <gtest/gtest.h>

#include "ScriptedNotifier.h"
#include "TestDeviceRoot.h"
#include "core/RoamingNotice.h"
#include "foundation/LocalTime.h"

namespace {

using quibbet::UsageGrowth;
using testing_support::OutcomeKind;
using testing_support::ScriptedNotifier;

// The lists differ in the flag of wwan0. In the roaming list wwan1 is not flagged, so one flagged
// entry must be enough.
const std::vector<UsageGrowth> kAtHome{{{"wwan0", "a1b2c3d4e5f6", false}, {500, 20}}};
const std::vector<UsageGrowth> kRoaming{{{"wwan0", "a1b2c3d4e5f6", true}, {500, 20}},
                                        {{"wwan1", "", false}, {7, 0}}};

class RoamingNoticeTest : public ::testing::Test {
  protected:
    // Every call builds a new notice and new defaults over the same file, as after a restart,
    // while the notifier and its list of posts are shared.
    std::unique_ptr<quibbet::RoamingNotice> notice() {
        return std::make_unique<quibbet::RoamingNotice>(
            std::make_shared<platform::UserDefaults>(defaultsFile_), notifier_, nullptr);
    }
    platform::Date month(int m) const { return *platform::lenientLocalDate(2026, m, 1, 2, 0, 1); }

    testing_support::TestDeviceRoot root_{false};
    // Initialised from root_, which must therefore stay declared before it.
    std::filesystem::path defaultsFile_ = root_.resolve("/defaults.plist");
    std::shared_ptr<ScriptedNotifier> notifier_ = std::make_shared<ScriptedNotifier>();
};

TEST_F(RoamingNoticeTest, theFirstRoamingTrafficOfAMonthIsToldOnceAcrossRestarts) {
    auto first = notice();
    EXPECT_FALSE(first->tick(kAtHome, {}, month(3)));
    EXPECT_TRUE(notifier_->posts.empty()) << "home use says nothing";
    EXPECT_FALSE(first->tick(kRoaming, {"Other Net"}, month(3)));
    ASSERT_EQ(notifier_->posts.size(), 1u);
    EXPECT_NE(notifier_->posts[0].body.find("Other Net"), std::string::npos);
    notifier_->answer(OutcomeKind::shown, 7);
    // The answer came after the posting tick had returned, so this tick is the first that can
    // report it, and it does so once.
    EXPECT_TRUE(first->tick(kRoaming, {"Other Net"}, month(3)));
    EXPECT_FALSE(first->tick(kRoaming, {"Other Net"}, month(3)));
    // Told and kept: a restarted host says nothing more this month.
    auto restarted = notice();
    EXPECT_FALSE(restarted->tick(kRoaming, {}, month(3)));
    EXPECT_EQ(notifier_->posts.size(), 1u);
    // A new billing month starts afresh.
    EXPECT_FALSE(restarted->tick(kRoaming, {}, month(4)));
    EXPECT_EQ(notifier_->posts.size(), 2u);
}

TEST_F(RoamingNoticeTest, aFailedNoticeIsSentAgainWithTheNextRoamingTraffic) {
    auto roaming = notice();
    // A post can fail at once, as here, or be left waiting and fail later through answer(), as
    // with noService below. Both must lead to a new post, but not before traffic roams again.
    notifier_->postAnswer = OutcomeKind::noBus;
    roaming->tick(kRoaming, {}, month(3));
    ASSERT_EQ(notifier_->posts.size(), 1u);
    notifier_->postAnswer = OutcomeKind::waiting;
    roaming->tick(kAtHome, {}, month(3));
    EXPECT_EQ(notifier_->posts.size(), 1u) << "not while nothing roams";
    roaming->tick(kRoaming, {}, month(3));
    ASSERT_EQ(notifier_->posts.size(), 2u);
    notifier_->answer(OutcomeKind::noService);
    EXPECT_FALSE(roaming->tick(kAtHome, {}, month(3)));
    roaming->tick(kRoaming, {}, month(3));
    EXPECT_EQ(notifier_->posts.size(), 3u);
    notifier_->answer(OutcomeKind::unanswered);
    EXPECT_TRUE(roaming->tick(kRoaming, {}, month(3))) << "no answer in time counts as told";
}

}  // namespace
