/*
 * Decodes ModemManager's D-Bus messages into PropertyUpdate values and hands them to ModemState.
 * The readers are nested as the wire format is: objects hold interfaces, interfaces hold
 * properties, and readKeptProperty picks out the few values the cache wants while the rest are
 * skipped in step. They share one MessageReader, whose failed state marks the whole message as
 * broken. Each entry point reads its body to the end before it touches the state, so a broken tail
 * cannot leave half an update behind. Signals count only once the state has an owner to compare
 * their sender with.
 */
#include "ModemManagerMessages.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "PeerText.h"
#include "dbus/MessageReader.h"

namespace telephony {

namespace {

namespace dbus = platform::dbus;

constexpr std::uint32_t kPortTypeNet = 2;  // MM_MODEM_PORT_TYPE_NET
constexpr std::string_view kBusName = "org.freedesktop.DBus";

// D-Bus sends a boolean as a 32-bit number of which only 0 and 1 are valid, so a 2 here fails the
// whole message.
bool readBoolean(dbus::MessageReader& reader, bool& value) {
    std::uint32_t raw = 0;
    if (!reader.readUint32(raw) || raw > 1)
        return reader.fail();
    value = raw == 1;
    return true;
}

// An object path that names an object: "/" is ModemManager's "none".
std::string namedObject(std::string_view path) {
    return path == "/" ? std::string() : std::string(path);
}

// ao: the paths that name objects, the first `most` of them.
bool readObjectPaths(dbus::MessageReader& reader, std::size_t most, std::vector<std::string>& paths) {
    std::size_t end = 0;
    // The 4 is the alignment of the elements: an object path starts with its 32-bit length.
    if (!reader.beginArray(4, end))
        return false;
    while (reader.moreElements(end)) {
        std::string_view path;
        // Paths beyond the limit are still read, only not kept, so that the reader stands at the
        // right place for whatever follows the array.
        if (reader.readString(path) && paths.size() < most && path != "/")
            paths.emplace_back(path);
    }
    return reader.ok();
}

// a(su): the ports of type net that carry a Linux interface name.
bool readNetPorts(dbus::MessageReader& reader, std::vector<std::string>& ports) {
    std::size_t end = 0;
    // Structs are aligned to 8 bytes in D-Bus, also when the array is empty, hence the 8 here and
    // the align before each element.
    if (!reader.beginArray(8, end))
        return false;
    while (reader.moreElements(end)) {
        std::string_view name;
        std::uint32_t type = 0;
        reader.align(8);
        reader.readString(name);
        reader.readUint32(type);
        // ok() is asked first, since name and type mean nothing after a failed read. A port that
        // repeats a name, is of another type or exceeds the limit is passed over without failing
        // the message.
        if (reader.ok() && type == kPortTypeNet && ports.size() < kMaxNetPortsPerModem &&
            isInterfaceName(name) && std::find(ports.begin(), ports.end(), name) == ports.end())
            ports.emplace_back(name);
    }
    return reader.ok();
}

bool readQuality(dbus::MessageReader& reader, std::uint32_t& quality) {
    bool recent = false;
    reader.align(8);
    // The second member is read to check it and to step past it; its value is not used.
    if (!reader.readUint32(quality) || !readBoolean(reader, recent))
        return false;
    // Figures above 100 are capped, so 250 is kept as 100 and the later cast to int cannot
    // overflow.
    quality = std::min<std::uint32_t>(quality, 100);
    return true;
}

bool readText(dbus::MessageReader& reader, std::optional<std::string>& value,
              std::string (*checked)(std::string_view)) {
    std::string_view text;
    if (!reader.readString(text))
        return false;
    // The assignment sets the optional even when `checked` returns an empty text, so such a value
    // replaces the cached one instead of leaving it standing.
    value = checked(text);
    return true;
}

// Reads the value of `kind`'s property `name` when the cache keeps it and
// it has the type ModemManager gives it; false when it is not one of
// those (the caller passes over it) or broke the rules (`reader` failed).
bool readKeptProperty(dbus::MessageReader& reader,
                      ModemInterface kind,
                      std::string_view name,
                      std::string_view type,
                      PropertyUpdate& update) {
    // Name and signature must both match. A "SignalQuality" of type "u" therefore matches nothing,
    // is reported as not kept, and is skipped by its real type instead of being read as a struct.
    const auto is = [&](std::string_view property, std::string_view signature) {
        return name == property && type == signature;
    };
    switch (kind) {
        case ModemInterface::modem:
            if (is("Sim", "o")) {
                std::string_view path;
                // The comma expression stores the path only after a good read and then yields
                // true; a path of "/" is stored as an empty text, which clears the SIM.
                return reader.readString(path) && (update.sim = namedObject(path), true);
            }
            // emplace() sets the optional before the elements are read, so an empty array still
            // replaces the cached list with an empty one. If the read fails, the callers drop the
            // whole update.
            if (is("Bearers", "ao"))
                return readObjectPaths(reader, kMaxBearersPerModem, update.bearers.emplace());
            if (is("Ports", "a(su)"))
                return readNetPorts(reader, update.netPorts.emplace());
            if (is("SignalQuality", "(ub)"))
                return readQuality(reader, update.quality.emplace());
            return false;
        case ModemInterface::modem3gpp:
            return is("RegistrationState", "u") && reader.readUint32(update.registration.emplace());
        case ModemInterface::bearer:
            if (is("Interface", "s"))
                return readText(reader, update.interfaceName, interfaceNameOrNone);
            return is("Connected", "b") && readBoolean(reader, update.connected.emplace());
        case ModemInterface::sim:
            if (is("SimIdentifier", "s"))
                return readText(reader, update.simIdentifier, simIdentifierOrNone);
            return is("OperatorName", "s") && readText(reader, update.operatorName, displayTextOrNone);
        case ModemInterface::other:
            return false;
    }
    return false;
}

// a{sv} of one interface's properties.
bool readProperties(dbus::MessageReader& reader, ModemInterface kind, PropertyUpdate& update) {
    std::size_t end = 0;
    if (!reader.beginArray(8, end))
        return false;
    while (reader.moreElements(end)) {
        std::string_view name;
        std::string_view type;
        reader.align(8);
        reader.readString(name);
        reader.readSignature(type);
        // A variant holds exactly one complete type: "a(su)" passes, while "su" is two types and
        // breaks the message.
        if (!reader.ok() || dbus::completeTypeLength(type) != type.size())
            return reader.fail();
        // False has two meanings here, and ok() tells them apart: a value that is not kept is
        // still unread and must be skipped, while after a failure there is nothing left to skip.
        if (!readKeptProperty(reader, kind, name, type, update) && reader.ok())
            reader.skipValue(type);
    }
    return reader.ok();
}

using Updates = std::vector<std::pair<ModemInterface, PropertyUpdate>>;

// a{sa{sv}}: each interface's properties (those of other interfaces are
// passed over).
bool readInterfaces(dbus::MessageReader& reader, Updates& updates) {
    std::size_t end = 0;
    if (!reader.beginArray(8, end))
        return false;
    while (reader.moreElements(end)) {
        std::string_view name;
        reader.align(8);
        if (!reader.readString(name))
            return false;
        const ModemInterface kind = modemInterfaceNamed(name);
        if (kind == ModemInterface::other) {
            // The properties are skipped as one value, which leaves the reader at the next
            // interface's entry.
            std::string_view properties = "a{sv}";
            reader.skipValue(properties);
            continue;
        }
        // A fresh update for each interface keeps one interface's values from leaking into the
        // next.
        PropertyUpdate update;
        if (readProperties(reader, kind, update))
            updates.emplace_back(kind, std::move(update));
    }
    return reader.ok();
}

// An object's interfaces, with all their properties.
void applyAll(const std::string& path, const Updates& updates, ModemState& state) {
    // InterfacesAdded and GetManagedObjects give every property of an interface, which is what
    // allows apply to create objects here.
    for (const auto& [kind, update] : updates)
        state.apply(path, kind, update, ModemState::Holding::all);
}

// PropertiesChanged (sa{sv}as) of the object at the signal's path.
SignalEffect propertiesChanged(const dbus::ReceivedMessage& signal, ModemState& state) {
    dbus::MessageReader reader(signal.body, signal.bigEndian);
    std::string_view name;
    if (!reader.readString(name))
        return SignalEffect::readAgain;
    const ModemInterface kind = modemInterfaceNamed(name);
    PropertyUpdate update;
    std::vector<std::string_view> invalidated;
    std::size_t end = 0;
    // The body is read in full even for an interface that is not kept, so a malformed one still
    // asks for a new reading.
    if (!readProperties(reader, kind, update) || !reader.beginArray(4, end))
        return SignalEffect::readAgain;
    while (reader.moreElements(end)) {
        std::string_view property;
        // Names are collected without asking whether the cache keeps them; on a kept interface any
        // one of them leads to a new reading.
        if (reader.readString(property))
            invalidated.push_back(property);
    }
    if (!reader.ok() || !reader.atEnd())
        return SignalEffect::readAgain;
    if (kind == ModemInterface::other)
        return SignalEffect::none;
    // GDBus, which ModemManager uses, sends changed values; a value only
    // said to have changed must be asked for.
    if (!invalidated.empty())
        return SignalEffect::readAgain;
    // With Holding::changes this updates known objects only; a signal about an object not yet held
    // creates nothing.
    state.apply(signal.path, kind, update, ModemState::Holding::changes);
    return SignalEffect::applied;
}

// InterfacesAdded (oa{sa{sv}}).
SignalEffect interfacesAdded(const dbus::ReceivedMessage& signal, ModemState& state) {
    dbus::MessageReader reader(signal.body, signal.bigEndian);
    std::string_view path;
    Updates updates;
    if (!reader.readString(path) || !readInterfaces(reader, updates) || !reader.atEnd())
        return SignalEffect::readAgain;
    // Applied only after atEnd() has confirmed that no bytes are left over.
    applyAll(std::string(path), updates, state);
    return updates.empty() ? SignalEffect::none : SignalEffect::applied;
}

// InterfacesRemoved (oas).
SignalEffect interfacesRemoved(const dbus::ReceivedMessage& signal, ModemState& state) {
    dbus::MessageReader reader(signal.body, signal.bigEndian);
    std::string_view path;
    std::vector<ModemInterface> kinds;
    std::size_t end = 0;
    if (!reader.readString(path) || !reader.beginArray(4, end))
        return SignalEffect::readAgain;
    // The names are gathered first and removed afterwards, so a body that breaks off midway
    // removes nothing.
    while (reader.moreElements(end)) {
        std::string_view name;
        if (reader.readString(name))
            kinds.push_back(modemInterfaceNamed(name));
    }
    if (!reader.ok() || !reader.atEnd())
        return SignalEffect::readAgain;
    for (const ModemInterface kind : kinds)
        state.remove(std::string(path), kind);
    return kinds.empty() ? SignalEffect::none : SignalEffect::applied;
}

}  // namespace

bool readManagedObjects(const dbus::ReceivedMessage& reply, ModemState& state) {
    // The signature is compared once here because the readers below take the outer layout for
    // granted and check only the types inside variants.
    if (reply.signature != "a{oa{sa{sv}}}")
        return false;
    dbus::MessageReader reader(reply.body, reply.bigEndian);
    std::size_t objectsEnd = 0;
    if (!reader.beginArray(8, objectsEnd))
        return false;
    // Filled on the side and moved into `state` at the very end, so every early return leaves the
    // caller's state as it was.
    ModemState read;
    while (reader.moreElements(objectsEnd)) {
        std::string_view path;
        Updates updates;
        reader.align(8);
        if (!reader.readString(path) || !readInterfaces(reader, updates))
            return false;
        applyAll(std::string(path), updates, read);
    }
    if (!reader.ok() || !reader.atEnd())
        return false;
    // The owner is not part of the body, so it is carried over before the move replaces the old
    // state.
    read.setOwner(state.owner());
    // This has to wait until all objects are in: a bearer may come before the modem that names it
    // and would be dropped too early.
    read.forgetUnnamed();
    state = std::move(read);
    return true;
}

bool readAllProperties(const dbus::ReceivedMessage& reply,
                       const std::string& path,
                       ModemInterface kind,
                       ModemState& state) {
    if (reply.signature != "a{sv}")
        return false;
    dbus::MessageReader reader(reply.body, reply.bigEndian);
    PropertyUpdate update;
    if (!readProperties(reader, kind, update) || !reader.atEnd())
        return false;
    // Holding::all lets this create the object even when the answer has none of the kept
    // properties, so an empty answer also counts as read.
    state.apply(path, kind, update, ModemState::Holding::all);
    return true;
}

SignalEffect applyModemManagerSignal(const dbus::ReceivedMessage& signal, ModemState& state) {
    // The empty owner is ruled out first, since otherwise a message without a sender would match
    // it.
    if (signal.type != dbus::MessageType::signal || state.owner().empty() ||
        signal.sender != state.owner())
        return SignalEffect::none;
    // PropertiesChanged is taken from any path, because the path says which object changed. The
    // object manager's signals name the object in their body and are taken from the manager's own
    // path only.
    if (signal.interface == "org.freedesktop.DBus.Properties" &&
        signal.member == "PropertiesChanged" && signal.signature == "sa{sv}as")
        return propertiesChanged(signal, state);
    if (signal.interface == "org.freedesktop.DBus.ObjectManager" &&
        signal.path == kModemManagerPath) {
        if (signal.member == "InterfacesAdded" && signal.signature == "oa{sa{sv}}")
            return interfacesAdded(signal, state);
        if (signal.member == "InterfacesRemoved" && signal.signature == "oas")
            return interfacesRemoved(signal, state);
    }
    return SignalEffect::none;
}

std::optional<std::string> modemManagerOwnerChange(const dbus::ReceivedMessage& signal) {
    // The bus alone may send as its own name, so the sender is proof.
    if (signal.type != dbus::MessageType::signal || signal.sender != kBusName ||
        signal.interface != kBusName || signal.member != "NameOwnerChanged" ||
        signal.signature != "sss")
        return std::nullopt;
    dbus::MessageReader reader(signal.body, signal.bigEndian);
    std::string_view name;
    std::string_view oldOwner;
    std::string_view newOwner;
    // The results of the three reads are checked together by the one ok() below, and nothing is
    // used before it.
    reader.readString(name);
    reader.readString(oldOwner);
    reader.readString(newOwner);
    if (!reader.ok() || !reader.atEnd() || name != kModemManagerName)
        return std::nullopt;
    // A body of ModemManager's name, ":1.5" and "" returns an empty string that is present, which
    // callers must tell apart from nullopt, the answer for unrelated messages.
    return std::string(newOwner);
}

}  // namespace telephony
