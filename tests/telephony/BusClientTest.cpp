/*
 * Checks the D-Bus client against peers that misbehave and against a real dbus-daemon. Both
 * fixtures set up a temporary folder, then the peer or daemon, then the bus address that clients
 * look up through systemBusAddress. The bad peers show that calls fail within a time bound and
 * that repeated failure makes the client skip calls. The real daemon is killed and restarted to
 * test reconnecting, and a separate GLib connection sends it signals to test how they are
 * received, kept and dropped.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BadBusPeer.h"
#include "PrivateDbusDaemon.h"
#include "ScopedSystemBus.h"
#include "StagedRoot.h"
#include "TestDeviceRoot.h"
#include "core/SignalStrengthReader.h"
#include "dbus/BusClient.h"
#include "dbus/MessageReader.h"
#include "dbus/MessageWriter.h"

namespace {

namespace fs = std::filesystem;
namespace dbus = platform::dbus;
using telephony_testing::BadBusPeer;
using telephony_testing::ScopedSystemBus;
using Behaviour = BadBusPeer::Behaviour;
using Clock = std::chrono::steady_clock;
using telephony_testing::kReadingBound;

// The bus itself answers GetId, which takes no arguments, so the result depends on no other
// service.
dbus::MethodCall getId() {
    dbus::MethodCall call;
    call.destination = "org.freedesktop.DBus";
    call.path = "/org/freedesktop/DBus";
    call.interface = "org.freedesktop.DBus";
    call.member = "GetId";
    return call;
}

class BadBusReading : public ::testing::TestWithParam<Behaviour> {
  protected:
    void SetUp() override {
        const fs::path telephony = "System/Library/Frameworks/CoreTelephony.framework";
        fs::create_directories(root_.path() / telephony);
        // The root was made without the staged system, so only this one file is put in place;
        // copy_file creates no folders itself.
        fs::copy_file(testing_support::stagedRoot() / telephony / "CoreTelephony",
                      root_.path() / telephony / "CoreTelephony");
    }

    // The order of these members matters: the peer's socket lies in the root's folder and the bus
    // address comes from the peer. They are destroyed in reverse, so the folder outlives the peer.
    testing_support::TestDeviceRoot root_{false};
    BadBusPeer peer_{root_.path() / "bus", GetParam()};
    ScopedSystemBus bus_{peer_.address()};
};

TEST_P(BadBusReading, everyReadingGivesZeroWithinTheBudget) {
    quibbet::SignalStrengthReader reader(
        root_.device(), std::make_shared<platform::UserDefaults>(root_.resolve("/d.plist")));
    for (int reading = 0; reading < 5; ++reading) {
        // The clock starts anew for each reading, so a slow one cannot hide behind quick ones.
        const auto start = Clock::now();
        EXPECT_EQ(reader.getSignalStrength(), 0) << "reading " << reading;
        EXPECT_LT(Clock::now() - start, kReadingBound) << "reading " << reading;
    }
}

TEST_P(BadBusReading, theClientBacksOffAfterThreeFailuresInARow) {
    dbus::BusClient client(dbus::systemBusAddress);
    dbus::ReceivedMessage reply;
    // Which failure is reported depends on the peer's behaviour, so the test asks only that the
    // call was really tried, got no answer and left no connection.
    for (int i = 0; i < dbus::BusClient::kFailuresBeforeBackOff; ++i) {
        const auto status = client.call(getId(), reply);
        EXPECT_NE(status, dbus::CallStatus::skipped);
        EXPECT_FALSE(dbus::answered(status));
        EXPECT_FALSE(client.connected());
    }
    const int acceptedBefore = peer_.accepted();
    // Counting from 1 leaves one call fewer than kBackOffEvery: with 12, eleven calls are skipped
    // and the one after the loop tries again.
    for (int i = 1; i < dbus::BusClient::kBackOffEvery; ++i)
        EXPECT_EQ(client.call(getId(), reply), dbus::CallStatus::skipped) << "call " << i;
    EXPECT_EQ(peer_.accepted(), acceptedBefore) << "a skipped call touches no socket";
    EXPECT_NE(client.call(getId(), reply), dbus::CallStatus::skipped)
        << "every 12th call tries again";
}

// Runs each BadBusReading test once per behaviour, including the one defined at the end of the
// file.
INSTANTIATE_TEST_SUITE_P(Peers,
                         BadBusReading,
                         ::testing::ValuesIn(telephony_testing::kEveryBadBus),
                         telephony_testing::badBusTestName);

TEST(BusClient, aMissingSocketIsUnreachableAtOnce) {
    testing_support::TestDeviceRoot root{false};
    // The folder exists but holds no such socket, so connecting fails without any peer to wait
    // for.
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
        // The daemon's constructor only writes its configuration, so the address could be set
        // before this start. The start itself waits until the daemon answers logins.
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

    // SIGKILL gives the daemon no chance to say goodbye; the client can learn of it only from its
    // closed socket.
    daemon_.stop(SIGKILL);
    ASSERT_TRUE(daemon_.start());
    // The kept connection is dead; the same call makes a new one.
    EXPECT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    // However the dead connection was noticed, the call that ended well leaves no failure on the
    // count.
    EXPECT_EQ(client.failuresInARow(), 0);
}

TEST_F(RealBus, anErrorReplyIsAnAnswerAndKeepsTheConnection) {
    dbus::BusClient client(dbus::systemBusAddress);
    dbus::MethodCall call = getId();
    call.destination = "org.example.NobodyOwnsThis";
    dbus::ReceivedMessage reply;
    // Five calls are more than the three failures that start the backing off. If error replies
    // counted as failures, the later calls would be skipped.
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
    // Three calls are tried and fail, and the next eleven are skipped, 14 in all. A comparison
    // adds 0 or 1 to the count.
    for (int i = 0; i < 3 + 11; ++i)
        tried += client.call(getId(), reply) != dbus::CallStatus::skipped;
    EXPECT_EQ(tried, 3);
    // The daemon must be back before the next call, the twelfth since the last real try and so the
    // one that is tried again.
    ASSERT_TRUE(daemon_.start());
    EXPECT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
}

// A second client on the test's bus, of GLib's own, that sends signals.
class SignalSender {
  public:
    // The message bus flag makes GLib introduce itself to the bus with Hello. No error is asked
    // for, so a failed connection shows only as a null pointer.
    explicit SignalSender(const std::string& address)
        : bus_(g_dbus_connection_new_for_address_sync(
              address.c_str(),
              static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, nullptr, nullptr)) {}
    ~SignalSender() {
        if (bus_)
            g_object_unref(bus_);
    }

    // Sends `count` signals Tick(u) from /org/example/Clock, then waits for
    // an answer of the bus: it handles one client's messages in order, so
    // every signal has gone out to its receivers by then.
    void send(unsigned count, const char* interface = "org.example.Clock") {
        // A null destination makes the signal a broadcast, which the bus passes on to clients with
        // a matching rule. The call takes over the floating variant, so there is nothing to
        // release.
        for (unsigned i = 0; i < count; ++i)
            g_dbus_connection_emit_signal(bus_, nullptr, "/org/example/Clock", interface, "Tick",
                                          g_variant_new("(u)", i), nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
            nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    }

  private:
    GDBusConnection* bus_;
};

// The rule names one interface, so a signal of another one from the same sender must not reach the
// client.
const std::string kClockRule = "type='signal',interface='org.example.Clock'";

// Looks at the client's signals until `count` came, for a while.
std::vector<dbus::ReceivedMessage> signalsUntil(dbus::BusClient& client, std::size_t count) {
    std::vector<dbus::ReceivedMessage> all;
    // At most 500 looks with 10 ms between them, so about five seconds of pauses. Fewer signals
    // than asked for may come back, and the caller has to check the size.
    for (int look = 0; look < 500 && all.size() < count; ++look) {
        std::vector<dbus::ReceivedMessage> some;
        bool lost = false;
        EXPECT_EQ(client.takeSignals(some, lost), dbus::CallStatus::replied);
        EXPECT_FALSE(lost);
        // The bus sends signals of its own, such as NameAcquired to a new client, and these must
        // not count.
        for (auto& signal : some)
            if (signal.interface == "org.example.Clock")
                all.push_back(std::move(signal));
        if (all.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return all;
}

TEST_F(RealBus, signalsOfTheRulesAreReadWithTheirHeaderFields) {
    dbus::BusClient client(dbus::systemBusAddress, dbus::BusClient::kDefaultBudget, {kClockRule});
    dbus::ReceivedMessage reply;
    std::vector<dbus::ReceivedMessage> signals;
    bool lost = false;
    // Looking for signals does not connect: until a first call has made the connection there is
    // nothing to read from.
    EXPECT_EQ(client.takeSignals(signals, lost), dbus::CallStatus::unreachable)
        << "no connection yet";
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    EXPECT_EQ(client.connectionNumber(), 1u);

    SignalSender sender(daemon_.address());
    sender.send(3);
    // Sent after the three wanted signals and on the same connection, so the bus handles it after
    // them.
    sender.send(1, "org.example.NotAsked");
    const auto ticks = signalsUntil(client, 3);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].path, "/org/example/Clock");
    EXPECT_EQ(ticks[0].member, "Tick");
    EXPECT_EQ(ticks[0].signature, "u");
    // The bus fills in the sender's unique name, whose number depends on who connected before, so
    // only its start is compared.
    EXPECT_EQ(ticks[0].sender.rfind(":1.", 0), 0u) << ticks[0].sender;
    EXPECT_EQ(client.takeSignals(signals, lost), dbus::CallStatus::replied);
    for (const auto& signal : signals)
        EXPECT_NE(signal.interface, "org.example.NotAsked") << "a signal no rule asked for";
}

TEST_F(RealBus, signalsThatComeDuringACallAreKeptForTheNextLook) {
    dbus::BusClient client(dbus::systemBusAddress, dbus::BusClient::kDefaultBudget, {kClockRule});
    dbus::ReceivedMessage reply;
    // This first call makes the connection and with it the subscription; signals sent earlier
    // would never arrive.
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    SignalSender sender(daemon_.address());
    sender.send(5);
    // The signals lie before the answer on the socket: the call reads past them.
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    std::vector<dbus::ReceivedMessage> signals;
    bool lost = false;
    ASSERT_EQ(client.takeSignals(signals, lost), dbus::CallStatus::replied);
    EXPECT_FALSE(lost);
    // Counted by member, because the list may also hold signals of the bus itself.
    std::size_t ticks = 0;
    for (const auto& signal : signals)
        ticks += signal.member == "Tick";
    EXPECT_EQ(ticks, 5u);
}

TEST_F(RealBus, tooManySignalsDuringACallAreDroppedAndTheLossTold) {
    dbus::BusClient client(dbus::systemBusAddress, dbus::BusClient::kDefaultBudget, {kClockRule});
    dbus::ReceivedMessage reply;
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    SignalSender sender(daemon_.address());
    // Fifty more than a connection keeps, all sent before the next call reads anything.
    sender.send(dbus::BusConnection::kMaxKeptSignals + 50);
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    std::vector<dbus::ReceivedMessage> signals;
    bool lost = false;
    ASSERT_EQ(client.takeSignals(signals, lost), dbus::CallStatus::replied);
    EXPECT_TRUE(lost);
    EXPECT_LE(signals.size(), dbus::BusConnection::kMaxKeptSignals);
    // `lost` is still true from the look before, so the check below also shows that takeSignals
    // writes it each time.
    ASSERT_EQ(client.takeSignals(signals, lost), dbus::CallStatus::replied);
    EXPECT_FALSE(lost) << "told once";
}

TEST_F(RealBus, aBusThatGoesAwayIsSeenAtTheNextLookAndTheConnectionDropped) {
    dbus::BusClient client(dbus::systemBusAddress, dbus::BusClient::kDefaultBudget, {kClockRule});
    dbus::ReceivedMessage reply;
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    daemon_.stop(SIGKILL);
    std::vector<dbus::ReceivedMessage> signals;
    bool lost = false;
    // No call is made after the kill, so takeSignals has to notice the closed socket by itself.
    // The result is broken, not unreachable, because there was a connection to lose.
    EXPECT_EQ(client.takeSignals(signals, lost), dbus::CallStatus::broken);
    EXPECT_FALSE(client.connected());
    ASSERT_TRUE(daemon_.start());
    ASSERT_EQ(client.call(getId(), reply), dbus::CallStatus::replied);
    // Signals sent between two connections reach nobody. The number lets a listener see that such
    // a gap occurred, even though the calls work again.
    EXPECT_EQ(client.connectionNumber(), 2u) << "a new connection: signals were missed";
}

TEST_F(RealBus, callsSentTogetherGetEachTheirOwnAnswer) {
    dbus::MethodCall owner = getId();
    owner.member = "GetNameOwner";
    owner.signature = "s";
    // GetNameOwner takes one string, so the body is written to match the signature "s" set above.
    dbus::MessageWriter name;
    name.writeString("org.freedesktop.DBus");
    owner.body = name.take();
    dbus::MethodCall nobody = getId();
    nobody.destination = "org.example.NobodyOwnsThis";
    // The call that fails stands between two that succeed, so an answer given to the wrong call
    // would show.
    const std::vector<dbus::MethodCall> calls{getId(), nobody, owner};

    dbus::BusClient client(dbus::systemBusAddress);
    std::vector<dbus::ReceivedMessage> replies;
    // The whole batch runs on one connection and under one deadline. One error among the answers
    // does not spoil the exchange, which still counts as replied.
    ASSERT_EQ(client.exchange([&](dbus::BusConnection& connection, const dbus::Deadline& deadline) {
        return connection.callAll(calls, deadline, replies);
    }),
              dbus::CallStatus::replied);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].type, dbus::MessageType::methodReturn);
    EXPECT_EQ(replies[1].errorName, "org.freedesktop.DBus.Error.NameHasNoOwner");
    // The body is in the byte order of its sender, so the reader has to be told which one that is.
    dbus::MessageReader reader(replies[2].body, replies[2].bigEndian);
    std::string_view text;
    ASSERT_TRUE(reader.readString(text));
    EXPECT_EQ(text, "org.freedesktop.DBus") << "the bus owns its own name";
}

TEST_P(BadBusReading, aClientThatListensSubscribesWithinTheBudgetOrNotAtAll) {
    // A rule gives the client a subscription to make besides the call, yet the time bound is the
    // same as for a client without rules.
    dbus::BusClient client(dbus::systemBusAddress, dbus::BusClient::kDefaultBudget, {kClockRule});
    dbus::ReceivedMessage reply;
    const auto start = Clock::now();
    EXPECT_FALSE(dbus::answered(client.call(getId(), reply)));
    EXPECT_LT(Clock::now() - start, kReadingBound);
    EXPECT_FALSE(client.connected());
}

}  // namespace
