#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "dbus/BusClient.h"

namespace platform::notifications {

// Posts desktop notifications through org.freedesktop.Notifications on the
// user's session bus, each post bounded like every call of the bus client
// (no session bus, or one that hangs, costs at most its budget). The
// connection is made on the first post and kept.
class DesktopNotifier {
  public:
    enum class Urgency : std::uint8_t { low = 0, normal = 1, critical = 2 };

    explicit DesktopNotifier(std::string appName,
                             dbus::BusClient::AddressSource bus = dbus::sessionBusAddress);

    // Posts one notification. `replied`: the service showed it; `errorReply`:
    // the bus answered but no notification service could take it; anything
    // else: the bus was not reached.
    dbus::CallStatus notify(const std::string& summary, const std::string& body, Urgency urgency);

  private:
    std::string appName_;
    dbus::BusClient client_;
};

}  // namespace platform::notifications
