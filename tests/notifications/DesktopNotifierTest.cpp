// The notifier on a real private session bus: a post hands the notice over
// and returns, later polls read the answer (or its absence) without waiting,
// and a service that appears on the bus is seen.

#include <gtest/gtest.h>

#include <thread>

#include "FakeClock.h"
#include "NotificationService.h"
#include "TestDeviceRoot.h"
#include "dbus/BusAddress.h"
#include "notifications/DesktopNotifier.h"

namespace {

namespace dbus = platform::dbus;
using platform::notifications::DesktopNotifier;
using platform::notifications::Notification;
using platform::notifications::PostOutcome;
using platform::notifications::Urgency;
using Kind = PostOutcome::Kind;
using Answers = notifications_testing::NotificationService::Answers;

// Each test gets its own device root, bus and fake clock. SetUp starts the bus alone; a test
// starts the notification service itself, because what the service does with a notice (answers,
// holds back, keeps silent, is absent) is what the tests vary.
class DesktopNotifierTest : public ::testing::Test {
  protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies can rely
    // on the bus being up.
    void SetUp() override {
        if (!notifications_testing::NotificationService::available())
            GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock";
        ASSERT_TRUE(service_.startBus());
    }

    // The lambda keeps a copy of the address taken at this call. A bus started again later must
    // therefore come up at the same address for this notifier to find it. The clock is shared, so
    // a test can move the time that the notifier sees.
    std::unique_ptr<DesktopNotifier> notifier() {
        return std::make_unique<DesktopNotifier>(
            DesktopNotifier::Sender{"quibbet", "network-transmit-receive", "quibbet"},
            [address = service_.address()] { return dbus::parseBusAddress(address); }, clock_);
    }

    // Polls until the flight ends (or 20 s of real time pass: the bus and
    // the service answer in milliseconds).
    static PostOutcome settled(DesktopNotifier& desktop) {
        // Starts as waiting so that the loop polls at least once. The first other kind ends the
        // loop and is returned as it is, idle included.
        PostOutcome outcome{Kind::waiting, 0, {}};
        for (int i = 0; i < 2000 && outcome.kind == Kind::waiting; ++i) {
            outcome = desktop.poll();
            if (outcome.kind == Kind::waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Still waiting if the time ran out, so the caller's comparison fails and the test doesn't
        // hang.
        return outcome;
    }

    // root_ stays declared before service_: the service is built from its path, and members are
    // destroyed in reverse order, so the service goes before its directory.
    testing_support::TestDeviceRoot root_{false};
    notifications_testing::NotificationService service_{root_.path()};
    std::shared_ptr<testing_support::FakeMonotonicClock> clock_ =
        std::make_shared<testing_support::FakeMonotonicClock>();
};

TEST_F(DesktopNotifierTest, postsTheNoticeWithItsIconDesktopEntryAndUrgencyAndReadsItsId) {
    ASSERT_TRUE(service_.startNotificationServer(Answers::atOnce));
    auto desktop = notifier();
    EXPECT_EQ(desktop->poll().kind, Kind::idle) << "nothing in flight";
    // The last value is the id of the notice to replace, with 0 for a new one; the second post
    // below passes the id it got here.
    ASSERT_EQ(desktop
                  ->post({"90% of the monthly data limit used", "92.3 MB of 100.0 MB",
                          Urgency::normal, 0})
                  .kind,
              Kind::waiting);
    const PostOutcome first = settled(*desktop);
    ASSERT_EQ(first.kind, Kind::shown) << first.why;
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(desktop->poll().kind, Kind::idle) << "the flight ended with its answer";

    ASSERT_EQ(desktop
                  ->post({"Monthly data limit reached", "100.5 MB of 100.0 MB", Urgency::critical,
                          first.id})
                  .kind,
              Kind::waiting);
    // The test server gives a new id even to a notice that replaces another, so 2 shows that this
    // is the answer to the second post and not the first one read again.
    EXPECT_EQ(settled(*desktop).id, 2u);
    // The log holds both calls, so one pass finds urgency 1 from the first and urgency 2 and
    // replaces_id 1 from the second.
    const std::string log = service_.log();
    for (const char* field :
         {"\"app\": \"quibbet\"", "\"icon\": \"network-transmit-receive\"",
          "\"desktop-entry\": \"quibbet\"", "\"summary\": \"90% of the monthly data limit used\"",
          "\"body\": \"92.3 MB of 100.0 MB\"", "\"urgency\": 1", "\"urgency\": 2",
          "\"replaces_id\": 1"})
        EXPECT_NE(log.find(field), std::string::npos) << field << "\n" << log;
}

TEST_F(DesktopNotifierTest, thePostReturnsBeforeTheAnswerAndALaterPollReadsIt) {
    ASSERT_TRUE(service_.startNotificationServer(Answers::whenReleased));
    auto desktop = notifier();
    ASSERT_EQ(desktop->post({"s", "b", Urgency::normal, 0}).kind, Kind::waiting);
    // Makes sure the server has the notice before the polls below, so that waiting means a held
    // answer and not a call still on its way.
    ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(10)));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(desktop->poll().kind, Kind::waiting) << "the server holds its answer";
    service_.releaseAnswers();
    EXPECT_EQ(settled(*desktop).kind, Kind::shown);
}

TEST_F(DesktopNotifierTest, aNoticeWithoutAnAnswerEndsAtTheReplyTimeout) {
    ASSERT_TRUE(service_.startNotificationServer(Answers::never));
    auto desktop = notifier();
    ASSERT_EQ(desktop->post({"s", "b", Urgency::normal, 0}).kind, Kind::waiting);
    ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(10)));
    // One millisecond short of the timeout is still waiting, and the next one, which makes the
    // elapsed time equal to it, ends the flight. This is exact because the test's clock moves by
    // these two steps alone.
    clock_->advanceMs(DesktopNotifier::kReplyTimeout.count() - 1);
    EXPECT_EQ(desktop->poll().kind, Kind::waiting);
    clock_->advanceMs(1);
    EXPECT_EQ(desktop->poll().kind, Kind::unanswered);
    EXPECT_EQ(desktop->poll().kind, Kind::idle);
    EXPECT_TRUE(desktop->connected()) << "the bus itself is fine: the connection is kept";
}

TEST_F(DesktopNotifierTest, aBusWithoutANotificationServiceSaysSoAndTheServiceAppearingIsSeen) {
    auto desktop = notifier();
    // Even without a service the post gives waiting: the bus reports the missing name as the reply
    // to the call, which a later poll reads.
    ASSERT_EQ(desktop->post({"s", "b", Urgency::normal, 0}).kind, Kind::waiting);
    const PostOutcome outcome = settled(*desktop);
    EXPECT_EQ(outcome.kind, Kind::noService);
    EXPECT_EQ(outcome.why, "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_FALSE(desktop->takeServiceAppeared());

    ASSERT_TRUE(service_.startNotificationDaemon());
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
        // Nothing is in flight here; the poll serves to take in what the bus has sent, and
        // takeServiceAppeared() then hands the news over and clears it.
        desktop->poll();
        seen = desktop->takeServiceAppeared();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen) << "the bus told of the new owner of the name";
    EXPECT_FALSE(desktop->takeServiceAppeared()) << "told once";
    ASSERT_EQ(desktop->post({"s", "b", Urgency::normal, 0}).kind, Kind::waiting);
    EXPECT_EQ(settled(*desktop).kind, Kind::shown);
}

TEST_F(DesktopNotifierTest, aBusThatGoesAwayBeforeTheAnswerIsLostAndABusBackIsUsedAgain) {
    ASSERT_TRUE(service_.startNotificationServer(Answers::never));
    auto desktop = notifier();
    ASSERT_EQ(desktop->post({"s", "b", Urgency::normal, 0}).kind, Kind::waiting);
    ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(10)));
    // Stopped while the notice is in flight, so the flight must end through the loss of the
    // connection; the fake clock stands still and can't end it.
    service_.stopBus();
    EXPECT_EQ(settled(*desktop).kind, Kind::busLost);
    EXPECT_FALSE(desktop->connected());
    // With no bus to connect to, the post itself reports the failure and leaves no flight behind.
    EXPECT_EQ(desktop->post({"s", "b", Urgency::normal, 0}).kind, Kind::noBus);

    // The same notifier is used again without being told of the new bus: the next post connects by
    // itself.
    ASSERT_TRUE(service_.startBus());
    ASSERT_TRUE(service_.startNotificationServer(Answers::atOnce));
    ASSERT_EQ(desktop->post({"s", "b", Urgency::normal, 0}).kind, Kind::waiting);
    EXPECT_EQ(settled(*desktop).kind, Kind::shown);
}

// Needs no bus, so it stands outside the fixture and runs even where the other tests are skipped.
TEST(DesktopNotifier, withoutASessionBusThePostFailsAtOnce) {
    testing_support::TestDeviceRoot root{false};
    // The address is well formed but nothing listens at its path in the fresh root. An address
    // function that returns nothing, as below, ends in the same kind.
    DesktopNotifier desktop({"quibbet", "", "quibbet"}, [&] {
        return dbus::parseBusAddress("unix:path=" + (root.path() / "none").string());
    });
    const PostOutcome outcome = desktop.post({"s", "b", Urgency::normal, 0});
    EXPECT_EQ(outcome.kind, Kind::noBus);
    EXPECT_EQ(outcome.why, "no session bus could be reached");
    EXPECT_EQ(desktop.poll().kind, Kind::idle);
    DesktopNotifier unset({"quibbet", "", "quibbet"}, [] { return std::nullopt; });
    EXPECT_EQ(unset.post({"s", "b", Urgency::normal, 0}).kind, Kind::noBus);
}

}  // namespace
