// The telephony library: a watcher of ModemManager on the system bus,
// kept for as long as the library is mapped (-z nodelete: its callers
// unload it after each reading), and two entry points that answer from
// what it knows. While ModemManager's signals tell of no change, a reading
// sends nothing on the bus: it looks once, without waiting, for signals.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "CoreTelephony.h"
#include "ModemLinks.h"
#include "ModemManagerWatcher.h"
#include "SimKey.h"
#include "dbus/BusAddress.h"

namespace {

namespace dbus = platform::dbus;

// The process's one connection to the system bus and what it learnt. The
// entry points may be called from any thread: one at a time. Each call,
// reconnecting included, costs at most the client's budget, and a dead
// bus is tried only now and then.
struct Telephony {
    std::mutex lock;
    telephony::ModemManagerWatcher watcher{dbus::systemBusAddress};
    const std::vector<std::uint8_t> machineKey = telephony::machineKey();
    telephony::ModemLinkList links;
};

Telephony& telephonyState() {
    static Telephony state;
    return state;
}

}  // namespace

// The entry points' types are the ones their callers load them as.
extern "C" __attribute__((visibility("default")))
telephony::CTGetSignalStrengthFunction CTGetSignalStrength;
static_assert(
    std::is_same_v<decltype(CTGetSignalStrength), telephony::CTGetSignalStrengthFunction>);
extern "C" __attribute__((visibility("default"))) telephony::CTGetModemLinksFunction CTGetModemLinks;
static_assert(std::is_same_v<decltype(CTGetModemLinks), telephony::CTGetModemLinksFunction>);

// The signal quality (0…100) of the first modem, in ModemManager's
// numbering, that has one; 0 without a bus, ModemManager or modem.
extern "C" __attribute__((visibility("default"))) int CTGetSignalStrength(void) {
    Telephony& state = telephonyState();
    const std::lock_guard hold(state.lock);
    if (!state.watcher.update(false))
        return 0;
    return std::max(0, state.watcher.state().firstModemQuality());
}

extern "C" __attribute__((visibility("default"))) int CTGetModemLinks(CTModemLink* links,
                                                                      int capacity,
                                                                      unsigned flags) {
    Telephony& state = telephonyState();
    const std::lock_guard hold(state.lock);
    if (!state.watcher.update((flags & telephony::kCTModemLinksReadAgain) != 0))
        return -1;
    telephony::listModemLinks(state.watcher.state(), state.machineKey, state.links);
    const std::size_t room = links && capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    std::copy_n(state.links.entries.begin(), std::min(room, state.links.count), links);
    return static_cast<int>(state.links.count);
}
