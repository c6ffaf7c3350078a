/*
 * Runs the widget host in a network namespace, sends it a known number of frames and checks what
 * reaches a notification service on a private bus. The fixture sets up the link, the bus, the
 * service and a 1 MB limit before startHost launches the host against them. The tests then follow
 * the host from outside, through the service's log and the defaults it stores. Frames of 1499
 * bytes add up over a test, so an expected percentage comes from the sum sent so far, not from the
 * last burst.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "ChildProcess.h"
#include "NetworkNamespace.h"
#include "NotificationService.h"
#include "TestDeviceRoot.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::VethLink;

// The running host tells the desktop when traffic through pdp_ip0 pushes
// the billing month over the warning level and then over the limit, and a
// restarted host does not tell it again.
class HostWarningsTest : public ::testing::TestWithParam<const char*> {
  protected:
    // The order matters: the skips come before anything is created, and the bus must run before
    // the daemon, which is given the bus's address. A skip or a failed ASSERT here keeps the test
    // body from running.
    void SetUp() override {
        if (const auto reason = VethLink::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        if (!notifications_testing::NotificationService::available())
            GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock";
        veth_ = std::make_unique<VethLink>("pdp_ip0");
        ASSERT_TRUE(veth_->ready());
        ASSERT_TRUE(service_.startBus());
        ASSERT_TRUE(service_.startNotificationDaemon());
        // A limit of 1 MB (1024 KB): the warning at 90 % is 921.6 KB.
        platform::PlistPtr settings(plist_new_dict());
        // The dictionary takes ownership of the new node, so freeing settings frees both.
        plist_dict_set_item(static_cast<plist_t>(settings.get()), "MonthlyLimit",
                            plist_new_uint(1));
        fs::create_directories(root_.resolve("/var/mobile/Library/Preferences"));
        platform::writePropertyListFile(
            root_.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist"),
            static_cast<plist_t>(settings.get()));
    }

    // Starts the host in the near namespace, with the suite's parameter before the extra
    // arguments. The caller owns the process. Settings must be on disk by now, which SetUp has
    // seen to.
    std::unique_ptr<ChildProcess> startHost(const std::vector<std::string>& extra,
                                            const char* tickSecs = "5") {
        std::vector<std::string> argv{"ip",
                                      "netns",
                                      "exec",
                                      veth_->nearNamespace(),
                                      QUIBBET_WIDGET_HOST,
                                      "--root",
                                      root_.path().string(),
                                      GetParam()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The system bus address points into the test's root, which keeps the host off the
        // machine's own system bus.
        return std::make_unique<ChildProcess>(
            argv,
            std::vector<std::pair<std::string, std::string>>{
                {"DBUS_SESSION_BUS_ADDRESS", service_.address()},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_.path() / "no-system").string()},
                {"QUIBBET_TICK_SECS", tickSecs}},
            true, -1, (root_.path() / "host.log").string());
    }

    // Waits until the host has made its database (its baseline is stored).
    bool waitForStart() {
        const auto database = root_.resolve("/var/mobile/Library/Quibbet/quibbet.sqlite");
        // Polls for up to 5 seconds (500 times 10 ms).
        for (int i = 0; i < 500 && !fs::exists(database); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The file can exist before its first contents are stored, so a short pause follows.
        // Traffic sent before the baseline is stored could be missed in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return fs::exists(database);
    }

    // Sends from the far end, so the frames arrive at the host's interface as received traffic.
    // 660 frames of 1499 bytes are 989340 bytes, or 966 KB.
    bool sendDownload(int frames) {
        return VethLink::sendFrames(veth_->farNamespace(), veth_->farInterface(), frames, 1499);
    }

    // Must stay ahead of service_, which is built from this root's path and keeps its log there.
    // Destruction runs the other way round, so the service goes before the folder.
    testing_support::TestDeviceRoot root_;
    std::unique_ptr<VethLink> veth_;
    notifications_testing::NotificationService service_{root_.path()};
};

TEST_P(HostWarningsTest, tellsTheWarningAndTheLimitOnceEachAndNotAgainAfterARestart) {
    {
        auto host = startHost({});
        ASSERT_TRUE(waitForStart());
        EXPECT_EQ(service_.notifications(), 0);
        ASSERT_TRUE(sendDownload(660));  // 966 KB: over 90 %, under the limit
        // The wait is longer than the 5 second tick, so at least one tick falls into it.
        ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(8))) << service_.log();
        const std::string first = service_.log();
        EXPECT_NE(first.find("90% of the monthly data limit used"), std::string::npos) << first;
        EXPECT_NE(first.find("MB of 1.0 MB used in the billing month"), std::string::npos) << first;

        ASSERT_TRUE(sendDownload(100));  // 1112 KB: over the limit
        ASSERT_TRUE(service_.waitForNotifications(2, std::chrono::seconds(8))) << service_.log();
        EXPECT_NE(service_.log().find("Monthly data limit reached"), std::string::npos);
        // Longer than one tick, so a host that repeated itself on each tick would have told a
        // third time by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(5200));
        EXPECT_EQ(service_.notifications(), 2) << "each level once";
        EXPECT_EQ(host->stop(SIGTERM), 0);
    }
    // Read after the host has ended, so its last write is in the file. Level 2 stands for the
    // limit told; the other test sees level 1 after the warning alone.
    platform::UserDefaults told(
        platform::UserDefaults::fileForDomain(root_.device(), "org.quibbet.widget-host"));
    EXPECT_EQ(told.integerForKey("limitWarningLevel"), 2);

    // With two ticks of 5 seconds the host ends by itself, within the 15 seconds allowed below. A
    // fixed pause follows because the first run's database is already there, so waitForStart would
    // not wait for this run.
    auto restarted = startHost({"--ticks", "2"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(sendDownload(50));
    EXPECT_EQ(restarted->waitForExit(15000), 0);
    EXPECT_EQ(service_.notifications(), 2) << "the restart tells nothing again\n" << service_.log();
}

// The host's defaults as the running host last wrote them.
std::int64_t toldKey(const testing_support::TestDeviceRoot& root, const char* key) {
    return platform::UserDefaults(
               platform::UserDefaults::fileForDomain(root.device(), "org.quibbet.widget-host"))
        .integerForKey(key);
}

// Polls every 20 ms until the predicate holds, for 30 seconds of sleep at most; the time spent
// reading comes on top.
bool waitForTold(const testing_support::TestDeviceRoot& root,
                 const char* key,
                 const std::function<bool(std::int64_t)>& holds) {
    for (int waited = 0; waited < 30000 && !holds(toldKey(root, key)); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return holds(toldKey(root, key));
}

// The limit raised mid-month above the usage: the warning is re-armed and
// told again once the traffic reaches it under the new limit.
TEST_P(HostWarningsTest, aRaisedLimitWarnsAgainAtTheNewLevel) {
    // A short tick lets the running host take up the new limit soon.
    auto host = startHost({}, "0.5");
    ASSERT_TRUE(waitForStart());
    ASSERT_TRUE(sendDownload(660));  // 966 KB: over 90 % of 1 MB
    ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(15))) << service_.log();
    // The notification can arrive before the level is stored, so the test waits for the stored
    // level before it changes the limit.
    ASSERT_TRUE(
        waitForTold(root_, "limitWarningLevel", [](std::int64_t level) { return level == 1; }));

    const auto raised = testing_support::runProgramWithOutput(
        {QUIBBET_SETTINGS_APP, "--root", root_.path().string(), "set",
         "prefs://com.vorlanzi.quibbetpref", "MonthlyLimit", "3"},
        {{"DISPLAY", ""}});
    ASSERT_EQ(raised.status, 0) << raised.output;
    // The host must see the usage below the new level before more traffic comes. Otherwise it
    // could go straight from 966 KB to 2869 KB and never re-arm.
    ASSERT_TRUE(waitForTold(root_, "limitWarningWarningAt", [](std::int64_t at) { return at < 0; }))
        << "966 KB are 31 % of 3 MB: the warning is re-armed";
    EXPECT_EQ(service_.notifications(), 1);

    ASSERT_TRUE(sendDownload(1300));  // 2869 KB: 93 % of 3 MB
    ASSERT_TRUE(service_.waitForNotifications(2, std::chrono::seconds(15))) << service_.log();
    const std::string log = service_.log();
    // Both warnings hold the same words, so the search runs from the end, and the 3.0 MB is looked
    // for only from there on.
    const auto second = log.rfind("90% of the monthly data limit used");
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_NE(log.find("MB of 3.0 MB used in the billing month", second), std::string::npos) << log;
    EXPECT_EQ(log.find("Monthly data limit reached"), std::string::npos) << log;
    EXPECT_EQ(host->stop(SIGTERM), 0);
}

// Without views the month's total comes from the store's reads; with them
// from the cards' refresh.
INSTANTIATE_TEST_SUITE_P(Hosts,
                         HostWarningsTest,
                         ::testing::Values("--no-view", "--headless"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // options cannot serve as names. The comparison goes through
                             // std::string to compare text, not pointers.
                             return std::string(info.param == std::string("--no-view")
                                                    ? "withoutViews"
                                                    : "headless");
                         });

}  // namespace
