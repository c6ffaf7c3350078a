// The telephony library: CTGetSignalStrength answers with the signal quality
// (0…100) of the first modem that ModemManager knows, asked over the system
// D-Bus. No bus, no ModemManager, no modem, or no answer within the call's
// budget: 0. The library stays mapped once loaded (-z nodelete), so its
// bus connection is kept from one reading to the next.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "CoreTelephony.h"
#include "ModemManagerReply.h"
#include "dbus/BusClient.h"

namespace {

namespace dbus = platform::dbus;

dbus::MethodCall managedObjectsCall() {
    dbus::MethodCall call;
    call.destination = "org.freedesktop.ModemManager1";
    call.path = "/org/freedesktop/ModemManager1";
    call.interface = "org.freedesktop.DBus.ObjectManager";
    call.member = "GetManagedObjects";
    // A ModemManager that is not running stays so: the widget starts nothing.
    call.noAutoStart = true;
    return call;
}

// The one connection of the process to the system bus, for as long as the
// library is mapped. The widget reads the signal on its main thread every
// 5 seconds: each reading, reconnecting included, costs at most the
// client's budget, and a dead bus is tried only now and then.
dbus::BusClient& systemBus() {
    static dbus::BusClient client(dbus::systemBusAddress);
    return client;
}

}  // namespace

// The entry point's type is the one its callers load it as.
extern "C" __attribute__((visibility("default")))
telephony::CTGetSignalStrengthFunction CTGetSignalStrength;
static_assert(
    std::is_same_v<decltype(CTGetSignalStrength), telephony::CTGetSignalStrengthFunction>);

extern "C" __attribute__((visibility("default"))) int CTGetSignalStrength(void) {
    static const dbus::MethodCall call = managedObjectsCall();
    dbus::ReceivedMessage reply;
    if (systemBus().call(call, reply) != dbus::CallStatus::replied)
        return 0;
    const int quality = telephony::firstModemQuality(reply);
    return quality < 0 ? 0 : quality;
}
