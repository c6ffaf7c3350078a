// Whatever a peer on the bus sends, taken as ModemManager's signal and as
// its answer to Properties.GetAll, applied to a cache that holds a modem
// with its SIM and bearer: no input may read out of bounds or loop, and the
// cache keeps its bounds and the links it gives stay well formed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "ModemLinks.h"
#include "ModemManagerMessages.h"
#include "dbus/Message.h"

namespace {

namespace dbus = platform::dbus;
using telephony::ModemInterface;
using telephony::ModemState;

// The cache's owner and the sender asSignal() puts on each signal are this same name, so the
// signals come from the connection the cache belongs to.
constexpr const char* kOwner = ":1.42";
constexpr const char* kModem = "/org/freedesktop/ModemManager1/Modem/0";
constexpr const char* kSim = "/org/freedesktop/ModemManager1/SIM/0";
constexpr const char* kBearer = "/org/freedesktop/ModemManager1/Bearer/0";

// Gives a new cache for each use, so what one body did to it cannot influence the next. The modem
// names the SIM and the bearer by path, and the two later updates fill in those objects, which
// makes a complete chain from modem to operator name.
ModemState knownModem() {
    ModemState state;
    state.setOwner(kOwner);
    telephony::PropertyUpdate modem;
    modem.sim = kSim;
    modem.bearers = std::vector<std::string>{kBearer};
    modem.netPorts = std::vector<std::string>{"wwan0"};
    modem.quality = 40;
    state.apply(kModem, ModemInterface::modem, modem, ModemState::Holding::all);
    telephony::PropertyUpdate sim;
    sim.simIdentifier = "8949226100012345678";
    sim.operatorName = "Telekom.de";
    state.apply(kSim, ModemInterface::sim, sim, ModemState::Holding::all);
    telephony::PropertyUpdate bearer;
    bearer.interfaceName = "wwan0";
    bearer.connected = true;
    state.apply(kBearer, ModemInterface::bearer, bearer, ModemState::Holding::all);
    return state;
}

// Aborts instead of using assert, which vanishes in builds with NDEBUG; the fuzzer takes the abort
// as a crash and keeps the input.
void check(bool holds) {
    if (!holds)
        std::abort();
}

void checkBounds(ModemState& state) {
    // Changes the state, which is why it is taken by non-const reference; the limits below are
    // checked on what is left.
    state.forgetUnnamed();
    check(state.modems().size() <= telephony::kMaxModems);
    for (const auto& [path, modem] : state.modems()) {
        check(modem.bearers.size() <= telephony::kMaxBearersPerModem);
        check(modem.netPorts.size() <= telephony::kMaxNetPortsPerModem);
        // Besides 0 to 100, -1 is allowed as a quality.
        check(modem.quality >= -1 && modem.quality <= 100);
    }
    check(state.unread().size() <= telephony::kMaxObjects);
    telephony::ModemLinkList links;
    telephony::listModemLinks(state, {1, 2, 3}, links);
    // Must hold before the loop, which uses the count to index the entries.
    check(links.count <= links.entries.size());
    for (std::size_t i = 0; i < links.count; ++i) {
        const CTModemLink& link = links.entries[i];
        // The search stays within the array, so a name that fills it without a terminator is
        // caught without reading past its end.
        check(std::memchr(link.interfaceName, 0, sizeof link.interfaceName) != nullptr);
        check(link.interfaceName[0] != 0);
        // The key is either empty or exactly 12 characters, never a shortened one.
        check(std::strlen(link.simKey) == 0 || std::strlen(link.simKey) == 12);
        check(std::memchr(link.simLastDigits, 0, sizeof link.simLastDigits) != nullptr);
        check(std::memchr(link.operatorName, 0, sizeof link.operatorName) != nullptr);
        check(link.bearerConnected <= 1 && link.roaming <= 1);
    }
}

// The message as a signal of ModemManager's connection, and as the bus's.
void asSignal(dbus::ReceivedMessage message) {
    // The message is a copy, so the type and sender set here do not reach the one asEveryBody()
    // goes on using.
    message.type = dbus::MessageType::signal;
    message.sender = kOwner;
    ModemState state = knownModem();
    telephony::applyModemManagerSignal(message, state);
    checkBounds(state);
    message.sender = "org.freedesktop.DBus";
    telephony::modemManagerOwnerChange(message);
}

// The body as each kind of signal and as GetAll's answer for each interface.
void asEveryBody(const std::uint8_t* data, std::size_t size, bool bigEndian) {
    struct Shape {
        const char* interface;
        const char* member;
        const char* path;
        const char* signature;
    };
    // The signature says what the body should hold while the body stays raw fuzzer bytes, so the
    // readers meet bodies that break their own signature. PropertiesChanged comes once for each of
    // two paths, because its body names the interface but not the object.
    static const Shape kShapes[] = {
        {"org.freedesktop.DBus.Properties", "PropertiesChanged", kSim, "sa{sv}as"},
        {"org.freedesktop.DBus.Properties", "PropertiesChanged", kModem, "sa{sv}as"},
        {"org.freedesktop.DBus.ObjectManager", "InterfacesAdded", "/org/freedesktop/ModemManager1",
         "oa{sa{sv}}"},
        {"org.freedesktop.DBus.ObjectManager", "InterfacesRemoved",
         "/org/freedesktop/ModemManager1", "oas"},
        {"org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", "sss"},
    };
    dbus::ReceivedMessage message;
    message.bigEndian = bigEndian;
    message.body.assign(data, data + size);
    for (const Shape& shape : kShapes) {
        message.interface = shape.interface;
        message.member = shape.member;
        message.path = shape.path;
        message.signature = shape.signature;
        asSignal(message);
    }
    message.type = dbus::MessageType::methodReturn;
    message.signature = "a{sv}";
    // The modem's path stands twice, since one object carries both interfaces and each has its own
    // properties.
    for (const auto& [path, kind] : {std::pair{kModem, ModemInterface::modem},
                                     std::pair{kModem, ModemInterface::modem3gpp},
                                     std::pair{kSim, ModemInterface::sim},
                                     std::pair{kBearer, ModemInterface::bearer}}) {
        ModemState state = knownModem();
        telephony::readAllProperties(message, path, kind, state);
        checkBounds(state);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto length = dbus::messageLength(bytes);
    // The claimed length must be known, nonzero and within the input: first() with 200 on a
    // 64-byte span would be undefined.
    if (length && *length != 0 && *length <= bytes.size())
        if (const auto message = dbus::parseMessage(bytes.first(*length)))
            asSignal(*message);
    // Runs even when the input frames no message, so the body readers are reached without a valid
    // header. Both orders matter: the length bytes 00 00 00 05 mean 5 in one and 83886080 in the
    // other.
    for (const bool bigEndian : {false, true})
        asEveryBody(data, size, bigEndian);
    return 0;
}
