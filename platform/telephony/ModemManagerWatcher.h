#pragma once

#include <chrono>
#include <cstdint>

#include "ModemState.h"
#include "dbus/BusClient.h"

namespace telephony {

// Follows ModemManager over one bus connection: reads every modem once
// (GetManagedObjects, then the bearers' and SIMs' properties), and from
// then on only the signals ModemManager and the bus send (properties
// changed, objects added and removed, the name's owner changed), read
// without waiting. A reading of everything happens again only when the
// signals cannot tell: a new connection, a new ModemManager, signals lost,
// a changed value not given, or a caller that asks.
class ModemManagerWatcher {
  public:
    explicit ModemManagerWatcher(
        platform::dbus::BusClient::AddressSource address,
        std::chrono::milliseconds budget = platform::dbus::BusClient::kDefaultBudget);

    // Brings the state up to date, within the budget (nothing is sent on
    // the bus while the signals tell of no change that needs a reading);
    // `readAgain` asks for a reading of everything. False when
    // ModemManager's state is not known: the bus is away or did not
    // answer (see BusClient's back-off).
    bool update(bool readAgain);

    // What ModemManager said, as of the last update that returned true.
    const ModemState& state() const { return state_; }

  private:
    void takeSignals();
    void apply(const platform::dbus::ReceivedMessage& signal);
    platform::dbus::CallStatus exchange(platform::dbus::BusConnection& connection,
                                        const platform::dbus::Deadline& deadline);
    platform::dbus::CallStatus readEverything(platform::dbus::BusConnection& connection,
                                              const platform::dbus::Deadline& deadline);
    platform::dbus::CallStatus readUnread(platform::dbus::BusConnection& connection,
                                          const platform::dbus::Deadline& deadline);

    platform::dbus::BusClient client_;
    ModemState state_;
    // The state follows ModemManager: read on connection `readOn_`, and
    // every signal since applied.
    bool known_ = false;
    std::uint64_t readOn_ = 0;
};

}  // namespace telephony
