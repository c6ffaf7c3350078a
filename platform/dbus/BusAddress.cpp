/*
 * Turns D-Bus address text and the environment into the one Unix socket to connect to. Lists are
 * tried entry by entry from the left: parseOne takes one entry apart and unescapes the value it
 * picks, and the first entry that gives a socket wins. Opening that socket is left to the caller;
 * the session bus's fallback path alone is checked on disk here.
 */
#include "dbus/BusAddress.h"

#include <sys/stat.h>

#include <cstdlib>

#include "foundation/HexDigit.h"

namespace platform::dbus {

namespace {

constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// Undoes the %XX escapes of an address value; nullopt for a broken one.
std::optional<std::string> unescape(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            text += value[i];
            continue;
        }
        // Both digits must lie inside the value: "%4" has size 2, so at i = 0 the test 2 >= 2
        // rejects it.
        if (i + 2 >= value.size())
            return std::nullopt;
        const int high = platform::hexDigitValue(value[i + 1]);
        const int low = platform::hexDigitValue(value[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        text += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return text;
}

std::optional<BusAddress> parseOne(std::string_view entry) {
    constexpr std::string_view kUnix = "unix:";
    if (entry.substr(0, kUnix.size()) != kUnix)
        return std::nullopt;
    entry.remove_prefix(kUnix.size());
    while (!entry.empty()) {
        const std::size_t comma = entry.find(',');
        const std::string_view pair = entry.substr(0, comma);
        entry = comma == std::string_view::npos ? std::string_view{} : entry.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = pair.substr(0, equals);
        if (key != "path" && key != "abstract")
            continue;
        auto value = unescape(pair.substr(equals + 1));
        // The first path or abstract key settles the entry: a broken or empty value rejects it
        // whole, and parseBusAddress goes on to the next.
        if (!value || value->empty())
            return std::nullopt;
        return BusAddress{std::move(*value), key == "abstract"};
    }
    return std::nullopt;
}

}  // namespace

std::optional<BusAddress> parseBusAddress(std::string_view addresses) {
    while (!addresses.empty()) {
        const std::size_t semicolon = addresses.find(';');
        if (auto address = parseOne(addresses.substr(0, semicolon)))
            return address;
        if (semicolon == std::string_view::npos)
            break;
        addresses.remove_prefix(semicolon + 1);
    }
    return std::nullopt;
}

std::optional<BusAddress> systemBusAddress() {
    const char* fromEnvironment = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Empty counts as unset. A value that is set but names no usable socket gives nullopt, not the
    // default.
    return parseBusAddress(fromEnvironment && *fromEnvironment ? fromEnvironment
                                                               : kDefaultSystemBus);
}

std::optional<BusAddress> sessionBusAddress() {
    const char* fromEnvironment = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (fromEnvironment && *fromEnvironment)
        return parseBusAddress(fromEnvironment);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative directory would make the socket depend on the working directory.
    if (!runtime || *runtime != '/')
        return std::nullopt;
    std::string socket = std::string(runtime) + "/bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    return BusAddress{std::move(socket), false};
}

}  // namespace platform::dbus
