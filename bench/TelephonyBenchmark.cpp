// Readings of the telephony library against the ModemManager stand-in on a
// private system bus: what one costs the caller, how many method calls
// ModemManager gets per reading, and how many messages cross the bus per
// reading (seen by a monitor of the bus). QUIBBET_TELEPHONY_LIBRARY names
// another build's library (the tree before, say) to run the same way.

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ModemManagerStandIn.h"
#include "PrivateDbusDaemon.h"
#include "StagedRoot.h"
#include "TestDeviceRoot.h"
#include "foundation/NativeLibrary.h"
#include "telephony/CoreTelephony.h"

namespace {

using testing_support::ModemManagerStandIn;

GDBusConnection* connectTo(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// Sees every message the bus routes (BecomeMonitor) and counts those that
// neither come from nor go to the stand-in's control connection. Its
// MethodCalls call marks a point: once the monitor has seen it, it has
// seen everything the bus routed before it.
class BusMonitor {
  public:
    BusMonitor(const std::string& address, std::string control)
        : bus_(connectTo(address)), control_(std::move(control)) {
        g_dbus_connection_add_filter(bus_, &BusMonitor::filter, this, nullptr);
        GVariantBuilder rules;
        g_variant_builder_init(&rules, G_VARIANT_TYPE("as"));
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
            g_variant_new("(asu)", &rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr);
        monitoring_ = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
    }
    ~BusMonitor() { g_object_unref(bus_); }

    bool monitoring() const { return monitoring_; }
    // The messages counted when the monitor has seen the mark that
    // `sendMark` sends.
    template <typename SendMark>
    long countAtMark(SendMark sendMark) {
        const long marksBefore = marks_;
        sendMark();
        while (marks_ == marksBefore)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return counted_;
    }

  private:
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                gpointer self) {
        auto* monitor = static_cast<BusMonitor*>(self);
        if (!incoming || !monitor->monitoring_)
            return message;
        const char* sender = g_dbus_message_get_sender(message);
        const char* destination = g_dbus_message_get_destination(message);
        const char* member = g_dbus_message_get_member(message);
        const bool fromControl = sender && monitor->control_ == sender;
        if (fromControl && member && std::string(member) == "MethodCalls")
            ++monitor->marks_;
        else if (!fromControl && !(destination && monitor->control_ == destination))
            ++monitor->counted_;
        // A monitor only watches: nothing it sees is handled.
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* bus_;
    std::string control_;
    std::atomic<bool> monitoring_{false};
    std::atomic<long> counted_{0};
    std::atomic<long> marks_{0};
};

// The bus, the stand-in with one modem, and the library, loaded as its
// callers load it.
class TelephonyOnTheBus {
  public:
    TelephonyOnTheBus() {
        if (!testing_support::PrivateDbusDaemon::available() || !ModemManagerStandIn::available() ||
            !daemon_.start()) {
            why_ = "needs dbus-daemon, python3-dbus and python3-gi";
            return;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.address().c_str(), 1);
        if (!modemManager_.start()) {
            why_ = "the stand-in did not start";
            return;
        }
        modemManager_.addModem({0, {"wwan0"}, "8949226100012345678", "Telekom.de", 1, 60});
        library_.emplace(libraryPath(), platform::NativeLibrary::Options{
                                            platform::NativeLibrary::kLibrary,
                                            platform::NativeLibrary::kLazy});
        signalStrength_ = library_->function<telephony::CTGetSignalStrengthFunction>(
            telephony::kCTGetSignalStrengthSymbol);
        modemLinks_ = library_->function<telephony::CTGetModemLinksFunction>(
            telephony::kCTGetModemLinksSymbol);
        if (!signalStrength_)
            why_ = "no telephony library at " + libraryPath().string();
        monitor_.emplace(daemon_.address(), modemManager_.controlName());
    }
    ~TelephonyOnTheBus() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

    const std::string& why() const { return why_; }
    telephony::CTGetSignalStrengthFunction* signalStrength() const { return signalStrength_; }
    telephony::CTGetModemLinksFunction* modemLinks() const { return modemLinks_; }

    // The method calls ModemManager got, and the messages the bus routed,
    // so far.
    std::pair<unsigned, long> callsAndMessages() {
        unsigned calls = 0;
        const auto countCalls = [&] {
            for (const auto& [name, count] : modemManager_.methodCalls())
                calls += count;
        };
        if (!monitor_->monitoring()) {
            countCalls();
            return {calls, -1};
        }
        const long messages = monitor_->countAtMark(countCalls);
        return {calls, messages};
    }

  private:
    static std::filesystem::path libraryPath() {
        if (const char* path = std::getenv("QUIBBET_TELEPHONY_LIBRARY"); path && *path)
            return path;
        return testing_support::stagedRoot() / (telephony::kTelephonyLibraryPath + 1);
    }

    testing_support::TestDeviceRoot root_{false};
    testing_support::PrivateDbusDaemon daemon_{root_.path()};
    ModemManagerStandIn modemManager_{daemon_.address()};
    std::optional<platform::NativeLibrary> library_;
    telephony::CTGetSignalStrengthFunction* signalStrength_ = nullptr;
    telephony::CTGetModemLinksFunction* modemLinks_ = nullptr;
    std::optional<BusMonitor> monitor_;
    std::string why_;
};

// Runs `reading` in the loop after one reading to warm up (the connection
// and the first reading of ModemManager's objects), and counts what the
// loop's readings cost ModemManager and the bus.
template <typename Reading>
void measureReadings(benchmark::State& state, TelephonyOnTheBus& bus, Reading reading) {
    reading();
    const auto [callsBefore, messagesBefore] = bus.callsAndMessages();
    for (auto _ : state)
        benchmark::DoNotOptimize(reading());
    const auto [callsAfter, messagesAfter] = bus.callsAndMessages();
    const double readings = static_cast<double>(state.iterations());
    state.counters["modem_manager_calls_per_reading"] =
        static_cast<double>(callsAfter - callsBefore) / readings;
    state.counters["bus_messages_per_reading"] =
        messagesBefore < 0 ? -1.0 : static_cast<double>(messagesAfter - messagesBefore) / readings;
}

void BM_SignalStrengthReading(benchmark::State& state) {
    TelephonyOnTheBus bus;
    if (!bus.why().empty()) {
        state.SkipWithError(bus.why().c_str());
        return;
    }
    measureReadings(state, bus, [&] { return bus.signalStrength()(); });
}
BENCHMARK(BM_SignalStrengthReading)->Unit(benchmark::kMicrosecond);

// A fixed number of readings (the argument) after the warm-up one, for
// counting their instructions: bench/telephony-instructions.sh runs 1000
// and 3000 under callgrind and divides the difference.
void BM_SignalStrengthReadingRun(benchmark::State& state) {
    TelephonyOnTheBus bus;
    if (!bus.why().empty()) {
        state.SkipWithError(bus.why().c_str());
        return;
    }
    bus.signalStrength()();
    for (auto _ : state)
        for (std::int64_t reading = 0; reading < state.range(0); ++reading)
            benchmark::DoNotOptimize(bus.signalStrength()());
}
BENCHMARK(BM_SignalStrengthReadingRun)->Arg(1000)->Arg(3000)->Iterations(1);

void BM_ModemLinksReading(benchmark::State& state) {
    TelephonyOnTheBus bus;
    if (!bus.why().empty() || !bus.modemLinks()) {
        state.SkipWithError(bus.why().empty() ? "no CTGetModemLinks" : bus.why().c_str());
        return;
    }
    CTModemLink links[8];
    measureReadings(state, bus, [&] { return bus.modemLinks()(links, 8, 0); });
}
BENCHMARK(BM_ModemLinksReading)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
