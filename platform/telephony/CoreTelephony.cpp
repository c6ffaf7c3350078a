// The telephony library: CTGetSignalStrength answers with the signal quality
// (0…100) of the first modem that ModemManager knows, asked over the system
// D-Bus at every call. No ModemManager, no modem, or no answer in time: 0.

#include <ell/dbus.h>
#include <ell/main.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "CoreTelephony.h"

namespace {

constexpr const char* kService = "org.freedesktop.ModemManager1";
constexpr const char* kManagerPath = "/org/freedesktop/ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
// The widget reads the signal on its main thread every 5 seconds: a missing
// or hung service must cost it no more than this.
constexpr std::chrono::milliseconds kCallTimeout{200};

// Object paths of one folder in the order ModemManager numbers them:
// ".../Modem/2" before ".../Modem/10".
bool numberedBefore(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The signal quality among one object's interfaces (a{sa{sv}}); -1 when it
// is no modem or has none of type (ub).
int modemQuality(l_dbus_message_iter& interfaces) {
    int quality = -1;
    const char* interfaceName = nullptr;
    l_dbus_message_iter properties;
    while (l_dbus_message_iter_next_entry(&interfaces, &interfaceName, &properties)) {
        if (std::strcmp(interfaceName, kModemInterface) != 0)
            continue;
        const char* property = nullptr;
        l_dbus_message_iter value;
        while (l_dbus_message_iter_next_entry(&properties, &property, &value)) {
            std::uint32_t percent = 0;
            bool recent = false;
            if (std::strcmp(property, "SignalQuality") == 0 &&
                l_dbus_message_iter_get_variant(&value, "(ub)", &percent, &recent))
                quality = percent > 100 ? 100 : static_cast<int>(percent);
        }
    }
    return quality;
}

// The quality of the first modem among ModemManager's managed objects
// (a{oa{sa{sv}}}); -1 for none or for an error.
int firstModemQuality(l_dbus_message* reply) {
    l_dbus_message_iter objects;
    if (l_dbus_message_is_error(reply) ||
        !l_dbus_message_get_arguments(reply, "a{oa{sa{sv}}}", &objects))
        return -1;
    std::string bestPath;
    int bestQuality = -1;
    const char* path = nullptr;
    l_dbus_message_iter interfaces;
    while (l_dbus_message_iter_next_entry(&objects, &path, &interfaces)) {
        const int quality = modemQuality(interfaces);
        if (quality >= 0 && (bestQuality < 0 || numberedBefore(path, bestPath))) {
            bestPath = path;
            bestQuality = quality;
        }
    }
    return bestQuality;
}

struct Reading {
    bool answered = false;
    int quality = -1;
};

void takeReply(l_dbus_message* reply, void* reading) {
    auto& taken = *static_cast<Reading*>(reading);
    taken.answered = true;
    taken.quality = firstModemQuality(reply);
}

// The library's event loop, for the one call: begun and ended around it, so
// that nothing of it outlives the reading (the library is unloaded after).
class CallLoop {
  public:
    CallLoop() : running_(l_main_init()) {}
    ~CallLoop() {
        if (running_)
            l_main_exit();
    }
    CallLoop(const CallLoop&) = delete;
    CallLoop& operator=(const CallLoop&) = delete;
    bool running() const { return running_; }

  private:
    bool running_;
};

// A private connection, made and closed per reading.
class SystemBus {
  public:
    SystemBus() : bus_(l_dbus_new_default(L_DBUS_SYSTEM_BUS)) {}
    ~SystemBus() {
        if (bus_)
            l_dbus_destroy(bus_);
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;
    l_dbus* get() const { return bus_; }

  private:
    l_dbus* bus_;
};

}  // namespace

// The entry point's type is the one its callers load it as.
extern "C" __attribute__((visibility("default")))
telephony::CTGetSignalStrengthFunction CTGetSignalStrength;
static_assert(
    std::is_same_v<decltype(CTGetSignalStrength), telephony::CTGetSignalStrengthFunction>);

extern "C" __attribute__((visibility("default"))) int CTGetSignalStrength(void) {
    const CallLoop loop;
    if (!loop.running())
        return 0;
    const SystemBus bus;
    if (!bus.get())
        return 0;
    l_dbus_message* call =
        l_dbus_message_new_method_call(bus.get(), kService, kManagerPath,
                                       "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    if (!call)
        return 0;
    // A ModemManager that is not running stays so: the widget starts nothing.
    l_dbus_message_set_no_autostart(call, true);
    l_dbus_message_set_arguments(call, "");
    Reading reading;
    // The connection takes the message, sent or not.
    if (l_dbus_send_with_reply(bus.get(), call, takeReply, &reading, nullptr) == 0)
        return 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kCallTimeout;
    for (auto now = Clock::now(); !reading.answered && now < deadline; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        l_main_iterate(static_cast<int>(left.count()));
    }
    return reading.quality < 0 ? 0 : reading.quality;
}
