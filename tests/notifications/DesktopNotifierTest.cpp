#include <gtest/gtest.h>

#include "NotificationService.h"
#include "TestDeviceRoot.h"
#include "dbus/BusAddress.h"
#include "notifications/DesktopNotifier.h"

namespace {

namespace dbus = platform::dbus;
using platform::notifications::DesktopNotifier;

class DesktopNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!notifications_testing::NotificationService::available())
            GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock";
        ASSERT_TRUE(service_.startBus());
    }

    DesktopNotifier notifier() {
        return DesktopNotifier(
            "quibbet", [address = service_.address()] { return dbus::parseBusAddress(address); });
    }

    testing_support::TestDeviceRoot root_{false};
    notifications_testing::NotificationService service_{root_.path()};
};

TEST_F(DesktopNotifierTest, postsTheNoticeWithItsTextsToTheNotificationService) {
    ASSERT_TRUE(service_.startNotificationDaemon());
    auto desktop = notifier();
    EXPECT_EQ(desktop.notify("90% of the monthly data limit used", "92.3 MB of 100.0 MB",
                             DesktopNotifier::Urgency::normal),
              dbus::CallStatus::replied);
    EXPECT_EQ(desktop.notify("Monthly data limit reached", "100.5 MB of 100.0 MB",
                             DesktopNotifier::Urgency::critical),
              dbus::CallStatus::replied);
    ASSERT_TRUE(service_.waitForNotifications(2, std::chrono::seconds(5))) << service_.log();
    const std::string log = service_.log();
    EXPECT_NE(log.find("\"quibbet\""), std::string::npos) << log;
    EXPECT_NE(log.find("90% of the monthly data limit used"), std::string::npos) << log;
    EXPECT_NE(log.find("92.3 MB of 100.0 MB"), std::string::npos) << log;
    EXPECT_NE(log.find("Monthly data limit reached"), std::string::npos) << log;
}

TEST_F(DesktopNotifierTest, aBusWithoutANotificationServiceAnswersWithAnError) {
    EXPECT_EQ(notifier().notify("s", "b", DesktopNotifier::Urgency::normal),
              dbus::CallStatus::errorReply);
}

TEST(DesktopNotifier, withoutASessionBusTheBusIsUnreachable) {
    testing_support::TestDeviceRoot root{false};
    DesktopNotifier desktop("quibbet", [&] {
        return dbus::parseBusAddress("unix:path=" + (root.path() / "none").string());
    });
    EXPECT_EQ(desktop.notify("s", "b", DesktopNotifier::Urgency::normal),
              dbus::CallStatus::unreachable);
}

}  // namespace
