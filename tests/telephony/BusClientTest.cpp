#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BadBusPeer.h"
#include "PrivateDbusDaemon.h"
#include "StagedRoot.h"
#include "TestDeviceRoot.h"
#include "core/SignalStrengthReader.h"
#include "dbus/BusClient.h"

namespace {

namespace fs = std::filesystem;
namespace dbus = platform::dbus;
using telephony_testing::BadBusPeer;
using Behaviour = BadBusPeer::Behaviour;
using Clock = std::chrono::steady_clock;

// Points the system bus at `address` for the test's life.
class ScopedSystemBus {
  public:
    explicit ScopedSystemBus(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            saved_ = old;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~ScopedSystemBus() {
        if (saved_.empty())
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_.c_str(), 1);
    }

  private:
    std::string saved_;
};

dbus::MethodCall getId() {
    dbus::MethodCall call;
    call.destination = "org.freedesktop.DBus";
    call.path = "/org/freedesktop/DBus";
    call.interface = "org.freedesktop.DBus";
    call.member = "GetId";
    return call;
}

// Generous against the 200 ms budget, for a loaded machine: what matters is
// that no reading waits for the bus to make up its mind.
constexpr auto kReadingBound = std::chrono::milliseconds(1000);

class BadBusReading : public ::testing::TestWithParam<Behaviour> {
  protected:
    void SetUp() override {
        const fs::path telephony = "System/Library/Frameworks/CoreTelephony.framework";
        fs::create_directories(root_.path() / telephony);
        fs::copy_file(testing_support::stagedRoot() / telephony / "CoreTelephony",
                      root_.path() / telephony / "CoreTelephony");
    }

    testing_support::TestDeviceRoot root_{false};
    BadBusPeer peer_{root_.path() / "bus", GetParam()};
    ScopedSystemBus bus_{peer_.address()};
};

TEST_P(BadBusReading, everyReadingGivesZeroWithinTheBudget) {
    quibbet::SignalStrengthReader reader(
        root_.device(), std::make_shared<platform::UserDefaults>(root_.resolve("/d.plist")));
    for (int reading = 0; reading < 5; ++reading) {
        const auto start = Clock::now();
        EXPECT_EQ(reader.getSignalStrength(), 0) << "reading " << reading;
        EXPECT_LT(Clock::now() - start, kReadingBound) << "reading " << reading;
    }
}

TEST_P(BadBusReading, theClientBacksOffAfterThreeFailuresInARow) {
    dbus::BusClient client(dbus::systemBusAddress);
    dbus::ReceivedMessage reply;
    for (int i = 0; i < dbus::BusClient::kFailuresBeforeBackOff; ++i) {
        const auto status = client.call(getId(), reply);
        EXPECT_NE(status, dbus::CallStatus::skipped);
        EXPECT_FALSE(dbus::answered(status));
        EXPECT_FALSE(client.connected());
    }
    const int acceptedBefore = peer_.accepted();
    for (int i = 1; i < dbus::BusClient::kBackOffEvery; ++i)
        EXPECT_EQ(client.call(getId(), reply), dbus::CallStatus::skipped) << "call " << i;
    EXPECT_EQ(peer_.accepted(), acceptedBefore) << "a skipped call touches no socket";
    EXPECT_NE(client.call(getId(), reply), dbus::CallStatus::skipped)
        << "every 12th call tries again";
}

INSTANTIATE_TEST_SUITE_P(Peers,
                         BadBusReading,
                         ::testing::ValuesIn(telephony_testing::kEveryBadBus),
                         telephony_testing::badBusTestName);

TEST(BusClient, aMissingSocketIsUnreachableAtOnce) {
    testing_support::TestDeviceRoot root{false};
    const ScopedSystemBus bus("unix:path=" + (root.path() / "nothing-here").string());
    dbus::BusClient client(dbus::systemBusAddress);
    dbus::ReceivedMessage reply;
    EXPECT_EQ(client.call(getId(), reply), dbus::CallStatus::unreachable);
}

class RealBus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::PrivateDbusDaemon::available())
            GTEST_SKIP() << "needs dbus-daemon";
        ASSERT_TRUE(daemon_.start());
    }
    testing_support::TestDeviceRoot root_{false};
    testing_support::PrivateDbusDaemon daemon_{root_.path()};
    ScopedSystemBus bus_{daemon_.address()};
};

TEST_F(RealBus, keepsOneConnectionAcrossCallsAndReplacesItAfterARestart) {
    dbus::BusClient client(dbus::systemBusAddress);
    dbus::ReceivedMessage reply;
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    EXPECT_EQ(reply.signature, "s");
    EXPECT_TRUE(client.connected());
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);

    daemon_.stop(SIGKILL);
    ASSERT_TRUE(daemon_.start());
    // The kept connection is dead; the same call makes a new one.
    EXPECT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    EXPECT_EQ(client.failuresInARow(), 0);
}

TEST_F(RealBus, anErrorReplyIsAnAnswerAndKeepsTheConnection) {
    dbus::BusClient client(dbus::systemBusAddress);
    dbus::MethodCall call = getId();
    call.destination = "org.example.NobodyOwnsThis";
    dbus::ReceivedMessage reply;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client.call(call, reply), dbus::CallStatus::errorReply);
    // Not started for the call: nobody owns the name.
    EXPECT_EQ(reply.errorName, "org.freedesktop.DBus.Error.NameHasNoOwner");
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.failuresInARow(), 0);
}

TEST_F(RealBus, aBusThatWentAwayIsBackedOffAndFoundAgain) {
    dbus::BusClient client(dbus::systemBusAddress);
    dbus::ReceivedMessage reply;
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    daemon_.stop(SIGKILL);
    int tried = 0;
    for (int i = 0; i < 3 + 11; ++i)
        tried += client.call(getId(), reply) != dbus::CallStatus::skipped;
    EXPECT_EQ(tried, 3);
    ASSERT_TRUE(daemon_.start());
    EXPECT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
}

}  // namespace
