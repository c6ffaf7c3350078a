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
#include "dbus/BusClient.h"
#include "dbus/MessageReader.h"

namespace {

namespace dbus = platform::dbus;

constexpr std::string_view kModemInterface = "org.freedesktop.ModemManager1.Modem";

// Object paths of one folder in the order ModemManager numbers them:
// ".../Modem/2" before ".../Modem/10".
bool numberedBefore(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The signal quality among one object's interfaces (a{sa{sv}}); -1 when it
// is no modem or has none of type (ub).
int modemQuality(dbus::MessageReader& reader) {
    int quality = -1;
    std::size_t interfacesEnd = 0;
    if (!reader.beginArray(8, interfacesEnd))
        return -1;
    while (reader.moreElements(interfacesEnd)) {
        std::string_view interfaceName;
        std::size_t propertiesEnd = 0;
        reader.align(8);
        reader.readString(interfaceName);
        if (!reader.beginArray(8, propertiesEnd))
            return -1;
        while (reader.moreElements(propertiesEnd)) {
            std::string_view property;
            std::string_view type;
            reader.align(8);
            reader.readString(property);
            reader.readSignature(type);
            if (interfaceName == kModemInterface && property == "SignalQuality" && type == "(ub)") {
                std::uint32_t percent = 0;
                std::uint32_t recent = 0;
                reader.align(8);
                reader.readUint32(percent);
                reader.readUint32(recent);
                if (reader.ok())
                    quality = percent > 100 ? 100 : static_cast<int>(percent);
            } else {
                reader.skipValue(type);
            }
        }
    }
    return reader.ok() ? quality : -1;
}

// The quality of the first modem among ModemManager's managed objects
// (a{oa{sa{sv}}}); -1 for none or for a reply of another shape.
int firstModemQuality(const dbus::ReceivedMessage& reply) {
    if (reply.signature != "a{oa{sa{sv}}}")
        return -1;
    dbus::MessageReader reader(reply.body, reply.bigEndian);
    std::size_t objectsEnd = 0;
    if (!reader.beginArray(8, objectsEnd))
        return -1;
    std::string bestPath;
    int bestQuality = -1;
    while (reader.moreElements(objectsEnd)) {
        std::string_view path;
        reader.align(8);
        reader.readString(path);
        const int quality = modemQuality(reader);
        if (!reader.ok())
            return -1;
        if (quality >= 0 && (bestQuality < 0 || numberedBefore(path, bestPath))) {
            bestPath = path;
            bestQuality = quality;
        }
    }
    return reader.ok() ? bestQuality : -1;
}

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
    const int quality = firstModemQuality(reply);
    return quality < 0 ? 0 : quality;
}
