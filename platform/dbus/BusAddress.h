#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::dbus {

// Where a bus listens: a Unix socket, by path or in the abstract namespace.
struct BusAddress {
    std::string path;
    bool abstract = false;
};

// The first Unix-socket entry of a D-Bus address list ("unix:path=…;…"),
// with its escapes undone; nullopt when the list names none.
std::optional<BusAddress> parseBusAddress(std::string_view addresses);

// The system bus: $DBUS_SYSTEM_BUS_ADDRESS, or the well-known socket of the
// machine's own bus (a path of the Linux system, not of the device tree).
std::optional<BusAddress> systemBusAddress();

// The user's session bus: $DBUS_SESSION_BUS_ADDRESS, or the socket that
// systemd's user manager puts in $XDG_RUNTIME_DIR. None without either.
std::optional<BusAddress> sessionBusAddress();

}  // namespace platform::dbus
