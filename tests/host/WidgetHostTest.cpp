#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "ChildProcess.h"
#include "DataController.h"
#include "NSDate+String.h"
#include "NetworkNamespace.h"
#include "StoreFixture.h"
#include "TestDeviceRoot.h"
#include "foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::RawDatabase;

constexpr const char* kDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";

class WidgetHostTest : public ::testing::Test {
  protected:
    fs::path hostDefaults() const {
        return platform::UserDefaults::fileForDomain(root_.device(), "org.quibbet.widget-host");
    }
    long long todayRows() {
        if (!fs::exists(root_.resolve(kDatabase)))
            return 0;
        const auto day = quibbet::dayKeyOf(platform::SystemClock().now());
        return RawDatabase(root_.resolve(kDatabase))
            .integer("SELECT count(*) FROM entries WHERE day=" + std::to_string(day), 0);
    }
    bool waitForTodaysRow(int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs && todayRows() == 0; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return todayRows() == 1;
    }

    testing_support::TestDeviceRoot root_;
};

TEST_F(WidgetHostTest, oneTickOnAFreshRootPreparesEverythingAndExitsZero) {
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--ticks", "1"});
    EXPECT_EQ(result.status, 0) << result.output;

    RawDatabase raw(root_.resolve(kDatabase));
    EXPECT_EQ(raw.integer("SELECT count(*) FROM general WHERE id = 1"), 1) << "from the template";
    EXPECT_EQ(todayRows(), 1);
    platform::UserDefaults defaults(hostDefaults());
    EXPECT_TRUE(defaults.boolForKey("asdasds"));
    EXPECT_TRUE(defaults.boolForKey("3423423141"));
}

TEST_F(WidgetHostTest, theRootComesFromTheEnvironmentWhenNoOptionNamesOne) {
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--ticks", "1"}, {{"QUIBBET_ROOT", root_.path().string()}});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(todayRows(), 1);
}

TEST_F(WidgetHostTest, badOptionsGiveUsageAndStatusTwo) {
    const auto result = testing_support::runProgramWithOutput({QUIBBET_WIDGET_HOST, "--bogus"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("Usage"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(root_.resolve("/var"))) << "nothing touched";
}

TEST_F(WidgetHostTest, aRootWithoutTheWidgetBundleIsAClearError) {
    testing_support::TestDeviceRoot empty(false);
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", empty.path().string(), "--ticks", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Info.plist"), std::string::npos) << result.output;
}

TEST_F(WidgetHostTest, sigtermStopsTheHostCleanlyWithItsDefaultsWritten) {
    ChildProcess host({QUIBBET_WIDGET_HOST, "--root", root_.path().string()});
    ASSERT_TRUE(waitForTodaysRow());
    EXPECT_TRUE(host.running()) << "without --ticks it keeps running";
    EXPECT_EQ(host.stop(SIGTERM), 0);
    EXPECT_TRUE(platform::UserDefaults(hostDefaults()).boolForKey("asdasds"));
}

// The whole accounting against the kernel: widget-host runs inside a
// namespace whose pdp_ip0 is one end of a veth pair; traffic from the other
// end arrives while it ticks.
TEST_F(WidgetHostTest, recordsExactlyTheKernelsCounterGrowthOfPdpIp0) {
    if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VethLink veth("pdp_ip0");
    ASSERT_TRUE(veth.ready());

    testing_support::TestDeviceRoot samplerRoot(false);
    const quibbet::DataController sampler(
        samplerRoot.device(),
        std::make_shared<platform::UserDefaults>(samplerRoot.resolve("/defaults.plist")),
        std::make_shared<quibbet::IfaddrsInterfaceSource>(),
        std::make_shared<platform::SystemClock>());
    auto readKernel = [&] {
        std::optional<quibbet::CounterReadings> reading;
        testing_support::VethLink::runInNamespace(veth.nearNamespace(),
                                                  [&] { reading = sampler.sampleDataCounters(); });
        return reading.value_or(quibbet::CounterReadings{-1, -1});
    };

    const auto before = readKernel();
    ChildProcess host({"ip", "netns", "exec", veth.nearNamespace(), QUIBBET_WIDGET_HOST, "--root",
                       root_.path().string(), "--ticks", "3"});
    ASSERT_TRUE(waitForTodaysRow()) << "the host did not start";
    // Odd sizes on purpose: the kilobytes must telescope across ticks.
    ASSERT_TRUE(
        testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 700, 1499));
    ASSERT_TRUE(
        testing_support::VethLink::sendFrames(veth.nearNamespace(), veth.nearInterface(), 90, 777));
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    ASSERT_TRUE(
        testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 333, 1001));
    EXPECT_EQ(host.waitForExit(15000), 0);
    const auto after = readKernel();

    const auto day = quibbet::dayKeyOf(platform::SystemClock().now());
    RawDatabase raw(root_.resolve(kDatabase));
    const long long down =
        raw.integer("SELECT kbDownload FROM entries WHERE day=" + std::to_string(day));
    const long long up =
        raw.integer("SELECT kbUpload FROM entries WHERE day=" + std::to_string(day));
    EXPECT_GT(after[0] - before[0], 1000);
    EXPECT_EQ(down, after[0] - before[0]);
    EXPECT_EQ(up, after[1] - before[1]);
}

}  // namespace
