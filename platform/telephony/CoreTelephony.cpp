// The telephony library: CTGetSignalStrength answers with the signal quality
// (0…100) of the first modem that ModemManager knows, asked over the system
// D-Bus at every call. No ModemManager, no modem, or no answer in time: 0.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* kService = "org.freedesktop.ModemManager1";
constexpr const char* kManagerPath = "/org/freedesktop/ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
// The widget reads the signal on its main thread every 5 seconds: a missing
// or hung service must cost it no more than this.
constexpr std::uint64_t kCallTimeoutUsecs = 200'000;

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A private connection, made and closed per reading, so that nothing of
// the bus outlives the call.
std::unique_ptr<sd_bus, BusClose> connectToSystemBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return nullptr;
    return std::unique_ptr<sd_bus, BusClose>(bus);
}

// Object paths of one folder in the order ModemManager numbers them:
// ".../Modem/2" before ".../Modem/10".
bool numberedBefore(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Reads one object's interfaces (a{sa{sv}}): the modem's signal quality,
// -1 when it is no modem or has none, -2 for a reply that cannot be read.
int modemQuality(sd_bus_message* reply) {
    int quality = -1;
    if (sd_bus_message_enter_container(reply, 'a', "{sa{sv}}") < 0)
        return -2;
    int entered;
    while ((entered = sd_bus_message_enter_container(reply, 'e', "sa{sv}")) > 0) {
        const char* interfaceName = nullptr;
        if (sd_bus_message_read(reply, "s", &interfaceName) < 0)
            return -2;
        if (std::strcmp(interfaceName, kModemInterface) != 0) {
            if (sd_bus_message_skip(reply, "a{sv}") < 0)
                return -2;
        } else {
            if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0)
                return -2;
            while ((entered = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
                const char* property = nullptr;
                if (sd_bus_message_read(reply, "s", &property) < 0)
                    return -2;
                std::uint32_t percent = 0;
                int recent = 0;
                // A value of another type than (ub) is no quality.
                if (std::strcmp(property, "SignalQuality") == 0 &&
                    sd_bus_message_enter_container(reply, 'v', "(ub)") > 0) {
                    if (sd_bus_message_read(reply, "(ub)", &percent, &recent) < 0 ||
                        sd_bus_message_exit_container(reply) < 0)
                        return -2;
                    quality = percent > 100 ? 100 : static_cast<int>(percent);
                } else if (sd_bus_message_skip(reply, "v") < 0) {
                    return -2;
                }
                if (sd_bus_message_exit_container(reply) < 0)
                    return -2;
            }
            if (entered < 0 || sd_bus_message_exit_container(reply) < 0)
                return -2;
        }
        if (sd_bus_message_exit_container(reply) < 0)
            return -2;
    }
    if (entered < 0 || sd_bus_message_exit_container(reply) < 0)
        return -2;
    return quality;
}

// The quality of the first modem among ModemManager's managed objects
// (a{oa{sa{sv}}}); -1 for none.
int firstModemQuality(sd_bus_message* reply) {
    if (sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}") < 0)
        return -1;
    std::string bestPath;
    int bestQuality = -1;
    int entered;
    while ((entered = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) < 0)
            return -1;
        const std::string objectPath = path;
        const int quality = modemQuality(reply);
        if (quality == -2 || sd_bus_message_exit_container(reply) < 0)
            return -1;
        if (quality >= 0 && (bestQuality < 0 || numberedBefore(objectPath, bestPath))) {
            bestPath = objectPath;
            bestQuality = quality;
        }
    }
    return entered < 0 ? -1 : bestQuality;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int CTGetSignalStrength(void) {
    const auto bus = connectToSystemBus();
    if (!bus)
        return 0;
    sd_bus_message* rawCall = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &rawCall, kService, kManagerPath,
                                       "org.freedesktop.DBus.ObjectManager",
                                       "GetManagedObjects") < 0)
        return 0;
    const Message call(rawCall);
    // A ModemManager that is not running stays so: the widget starts nothing.
    sd_bus_message_set_auto_start(call.get(), 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    const int called = sd_bus_call(bus.get(), call.get(), kCallTimeoutUsecs, &error, &rawReply);
    sd_bus_error_free(&error);
    if (called < 0)
        return 0;
    const Message reply(rawReply);
    const int quality = firstModemQuality(reply.get());
    return quality < 0 ? 0 : quality;
}
