#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "BadBusPeer.h"
#include "ChildProcess.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"

namespace {

using telephony_testing::BadBusPeer;
using Behaviour = BadBusPeer::Behaviour;
using testing_support::ChildProcess;
using Clock = std::chrono::steady_clock;

// The host with the telephony library of the build, on a bus that
// misbehaves: the accounting must tick on, and a signal must end it.
class HostOnBadBus : public ::testing::TestWithParam<Behaviour> {
  protected:
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"DBUS_SYSTEM_BUS_ADDRESS", peer_.address()},
                // No desktop to tell anything to: the test's own session
                // bus stays out of it.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_.path() / "none").string()}};
    }

    // Starts the host without views; its output goes to a file.
    std::unique_ptr<ChildProcess> startHost(const std::vector<std::string>& extra) {
        std::vector<std::string> argv{QUIBBET_WIDGET_HOST, "--root", root_.path().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(argv, environment(), true, -1,
                                              (root_.path() / "host.log").string());
    }

    testing_support::TestDeviceRoot root_;
    BadBusPeer peer_{root_.path() / "system_bus_socket", GetParam()};
};

TEST_P(HostOnBadBus, ticksOnAndPrintsTheCardsEveryTick) {
    const auto start = Clock::now();
    auto host = startHost({"--headless", "--print", "--ticks", "3"});
    // Three ticks are two intervals of 5 s; a reading that hung would
    // hold the first one for minutes.
    EXPECT_EQ(host->waitForExit(20000), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(14));
    const std::string log = testing_support::contentsOf(root_.path() / "host.log");
    for (const char* tick : {"tick 1\n", "tick 2\n", "tick 3\n"})
        EXPECT_NE(log.find(tick), std::string::npos) << tick << log;
}

struct SignalMoment {
    int signal;
    int afterMs;  // after the host made its database
};

TEST_P(HostOnBadBus, aSignalEndsTheHostWithinASecondWhateverItIsDoing) {
    // Inside the first tick's reading (the database is made just before
    // it), between ticks, and around the second tick's reading. Counted
    // from the database so that a slow start on a loaded machine does not
    // count against the bus.
    const auto database = root_.resolve("/var/mobile/Library/Quibbet/quibbet.sqlite");
    for (const SignalMoment moment :
         {SignalMoment{SIGTERM, 0}, SignalMoment{SIGINT, 2500}, SignalMoment{SIGTERM, 5020}}) {
        std::filesystem::remove(database);
        auto host = startHost({"--no-view"});
        for (int i = 0; i < 1000 && !std::filesystem::exists(database); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(database)) << "the host did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(moment.afterMs));
        ASSERT_TRUE(host->running()) << "after " << moment.afterMs << " ms";
        const auto sent = Clock::now();
        ::kill(host->pid(), moment.signal);
        EXPECT_EQ(host->waitForExit(3000), 0)
            << "signal " << moment.signal << " after " << moment.afterMs << " ms";
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1))
            << "signal " << moment.signal << " after " << moment.afterMs << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Peers,
                         HostOnBadBus,
                         ::testing::ValuesIn(telephony_testing::kEveryBadBus),
                         telephony_testing::badBusTestName);

}  // namespace
