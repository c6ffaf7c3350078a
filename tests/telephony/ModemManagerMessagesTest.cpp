// ModemManager's answers and signals as the telephony library reads them:
// what is kept, and what is refused because it breaks a rule.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ModemLinks.h"
#include "ModemManagerMessages.h"
#include "PeerText.h"
#include "SimKey.h"
#include "dbus/MessageWriter.h"

namespace {

namespace dbus = platform::dbus;
using telephony::ModemState;
using telephony::SignalEffect;

constexpr const char* kModem = "org.freedesktop.ModemManager1.Modem";
constexpr const char* kModem3gpp = "org.freedesktop.ModemManager1.Modem.Modem3gpp";
constexpr const char* kBearer = "org.freedesktop.ModemManager1.Bearer";
constexpr const char* kSim = "org.freedesktop.ModemManager1.Sim";
constexpr const char* kModem0 = "/org/freedesktop/ModemManager1/Modem/0";
constexpr const char* kSim0 = "/org/freedesktop/ModemManager1/SIM/0";
constexpr const char* kBearer0 = "/org/freedesktop/ModemManager1/Bearer/0";
// The helpers below stamp this unique bus name on what they build, and readModem gives the same
// name to the state. The two must match, because signals from another sender are passed over.
constexpr const char* kOwner = ":1.42";

using Write = std::function<void(dbus::MessageWriter&)>;

// The type goes out as the variant's signature and the value callback writes the bytes after it.
// Nothing here checks that the two agree, so a test can pair them wrongly on purpose.
struct Property {
    std::string name;
    std::string type;
    Write value;
};

struct Interface {
    std::string name;
    std::vector<Property> properties;
};

// Serves for "b" as well as "u", since a D-Bus boolean is also 32 bits wide on the wire.
Write u(std::uint32_t value) {
    return [value](dbus::MessageWriter& w) { w.writeUint32(value); };
}
// Serves for both "s" and "o": an object path is encoded like a string, and only the signature
// tells them apart.
Write text(std::string value) {
    return [value](dbus::MessageWriter& w) { w.writeString(value); };
}
// Writes "ao" or "as" alike, depending on the type the Property names.
Write paths(std::vector<std::string> values) {
    return [values](dbus::MessageWriter& w) {
        // Strings and object paths align to 4 bytes because each starts with a 32-bit length.
        const auto array = w.beginArray(4);
        for (const auto& value : values)
            w.writeString(value);
        w.endArray(array);
    };
}
// The value of an "a(su)" property: a port's name, then its type number.
Write ports(std::vector<std::pair<std::string, std::uint32_t>> values) {
    return [values](dbus::MessageWriter& w) {
        const auto array = w.beginArray(8);
        for (const auto& [name, type] : values) {
            // Each struct starts on an 8-byte boundary. The entry "cdc-wdm0" ends after 20 bytes
            // (4 of length, 8 of name, a NUL, 3 of padding, 4 of number), so the next one must
            // start at 24.
            w.align(8);
            w.writeString(name);
            w.writeUint32(type);
        }
        w.endArray(array);
    };
}
// The flag is taken as a number, not a bool, so that a test can also write 2, which no valid
// boolean holds.
Write quality(std::uint32_t percent, std::uint32_t recent = 1) {
    return [percent, recent](dbus::MessageWriter& w) {
        w.align(8);
        w.writeUint32(percent);
        w.writeUint32(recent);
    };
}

// Writes an "a{sv}". It appends to the caller's writer instead of making a body of its own,
// because alignment counts from the start of the whole body.
void writeProperties(dbus::MessageWriter& w, const std::vector<Property>& properties) {
    const auto array = w.beginArray(8);
    for (const Property& property : properties) {
        // Dictionary entries align to 8 bytes like structs, whatever their key type is.
        w.align(8);
        w.writeString(property.name);
        // A variant is its signature followed by the value, so the signature has to come before
        // the callback runs.
        w.writeSignature(property.type);
        property.value(w);
    }
    w.endArray(array);
}

// Writes an "a{sa{sv}}", with each interface's own property array nested inside its entry.
void writeInterfaces(dbus::MessageWriter& w, const std::vector<Interface>& interfaces) {
    const auto array = w.beginArray(8);
    for (const Interface& interface : interfaces) {
        w.align(8);
        w.writeString(interface.name);
        writeProperties(w, interface.properties);
    }
    w.endArray(array);
}

// Builds the answer to GetManagedObjects: object paths, each with its interfaces, each with its
// properties. The three levels share one writer, so padding in the inner arrays comes out right.
dbus::ReceivedMessage managedObjectsReply(
    const std::vector<std::pair<std::string, std::vector<Interface>>>& objects) {
    dbus::MessageWriter w;
    const auto array = w.beginArray(8);
    for (const auto& [path, interfaces] : objects) {
        w.align(8);
        w.writeString(path);
        writeInterfaces(w, interfaces);
    }
    w.endArray(array);
    dbus::ReceivedMessage reply;
    reply.type = dbus::MessageType::methodReturn;
    reply.signature = "a{oa{sa{sv}}}";
    reply.sender = kOwner;
    reply.body = w.take();
    return reply;
}

// Wraps a finished body in a signal's header. The signature is the caller's word for what the body
// holds and is not compared with it.
dbus::ReceivedMessage signalMessage(const std::string& interface,
                             const std::string& member,
                             const std::string& path,
                             const std::string& signature,
                             std::vector<std::uint8_t> body) {
    dbus::ReceivedMessage message;
    message.type = dbus::MessageType::signal;
    message.interface = interface;
    message.member = member;
    message.path = path;
    message.sender = kOwner;
    message.signature = signature;
    message.body = std::move(body);
    return message;
}

// The body has three parts: the interface, the properties sent with new values, and the names of
// those that changed without their value being sent.
dbus::ReceivedMessage propertiesChanged(const std::string& path,
                                        const std::string& interface,
                                        const std::vector<Property>& changed,
                                        const std::vector<std::string>& invalidated = {}) {
    dbus::MessageWriter w;
    w.writeString(interface);
    writeProperties(w, changed);
    // Written even when no name is given: the signature promises a third argument, and an empty
    // array still takes its length field.
    const auto array = w.beginArray(4);
    for (const auto& name : invalidated)
        w.writeString(name);
    w.endArray(array);
    return signalMessage("org.freedesktop.DBus.Properties", "PropertiesChanged", path, "sa{sv}as",
                  w.take());
}

dbus::ReceivedMessage interfacesAdded(const std::string& path,
                                      const std::vector<Interface>& interfaces) {
    dbus::MessageWriter w;
    w.writeString(path);
    writeInterfaces(w, interfaces);
    return signalMessage("org.freedesktop.DBus.ObjectManager", "InterfacesAdded",
                  "/org/freedesktop/ModemManager1", "oa{sa{sv}}", w.take());
}

// A modem with its SIM and a bearer, in the shapes ModemManager gives them.
ModemState readModem(std::vector<Property> modemProperties) {
    // The state learns ModemManager's bus name first; signals applied later are judged against it.
    ModemState state;
    state.setOwner(kOwner);
    // EXPECT and not ASSERT, because ASSERT can return only from a function without a result. The
    // registration value 1 comes from a second interface of the same object.
    EXPECT_TRUE(telephony::readManagedObjects(
        managedObjectsReply({{kModem0,
                         {{kModem, std::move(modemProperties)},
                          {kModem3gpp, {{"RegistrationState", "u", u(1)}}}}}}),
        state));
    return state;
}

ModemState stateWithBearerAndSim() {
    // The modem comes first, since it names the SIM and the bearer by path. The two answers after
    // it fill in those objects, which leaves nothing in unread().
    ModemState state =
        readModem({{"Sim", "o", text(kSim0)}, {"Bearers", "ao", paths({kBearer0})}});
    dbus::MessageWriter sim;
    writeProperties(sim, {{"SimIdentifier", "s", text("8949226100012345678")},
                          {"OperatorName", "s", text("Telekom.de")}});
    // One reply serves both readings. Type and signature stay, and only the body is exchanged. The
    // object's path and interface are passed as arguments, because the answer does not carry them.
    dbus::ReceivedMessage reply;
    reply.type = dbus::MessageType::methodReturn;
    reply.signature = "a{sv}";
    reply.body = sim.take();
    EXPECT_TRUE(telephony::readAllProperties(reply, kSim0, telephony::ModemInterface::sim, state));
    dbus::MessageWriter bearer;
    writeProperties(bearer, {{"Interface", "s", text("wwan0")}, {"Connected", "b", u(1)}});
    reply.body = bearer.take();
    EXPECT_TRUE(
        telephony::readAllProperties(reply, kBearer0, telephony::ModemInterface::bearer, state));
    return state;
}

TEST(ModemManagerMessages, keepTheNetPortsBearersSimQualityAndRegistrationOfAModem) {
    // Of the seven ports, "cdc-wdm0" and "ttyUSB2" drop out by their type, the second "wwan0" as a
    // duplicate, and "bad/name" and the empty name as no interface names. That leaves "wwan0" and
    // "wwan1", in the order given.
    const ModemState state = readModem(
        {{"Manufacturer", "s", text("Quectel")},
         {"Ports", "a(su)",
          ports({{"cdc-wdm0", 6}, {"wwan0", 2}, {"ttyUSB2", 3}, {"wwan0", 2}, {"bad/name", 2},
                 {"", 2}, {"wwan1", 2}})},
         {"Bearers", "ao",
          paths({"/", "/b/1", "/b/2", "/b/3", "/b/4", "/b/5", "/b/6"})},
         {"Sim", "o", text("/")},
         {"SignalQuality", "(ub)", quality(250)}});
    // Stops the test here if there is no modem, since the next line dereferences begin().
    ASSERT_EQ(state.modems().size(), 1u);
    const telephony::Modem& modem = state.modems().begin()->second;
    EXPECT_EQ(modem.netPorts, (std::vector<std::string>{"wwan0", "wwan1"}));
    // The leading "/" takes none of the four places, so "/b/4" is still kept while "/b/5" and
    // "/b/6" are not.
    EXPECT_EQ(modem.bearers, (std::vector<std::string>{"/b/1", "/b/2", "/b/3", "/b/4"}))
        << "no \"/\", and at most four";
    EXPECT_EQ(modem.sim, "") << "\"/\" is no SIM";
    // A percentage above 100 is brought down to 100; it does not make the answer invalid.
    EXPECT_EQ(modem.quality, 100);
    // The value sent under the Modem3gpp interface ends up in the same Modem as the values of the
    // Modem interface.
    EXPECT_EQ(modem.registration, 1u);
    EXPECT_EQ(state.owner(), kOwner);
}

TEST(ModemManagerMessages, passOverKeptNamesOfAnotherType) {
    // Well-formed values of an unexpected type are skipped one by one, and readModem still expects
    // the reading as a whole to succeed. For "Sim" the bytes are the same as for a path; the "s"
    // alone rules it out.
    const ModemState state = readModem({{"Sim", "s", text(kSim0)},
                                        {"SignalQuality", "u", u(40)},
                                        {"Ports", "as", paths({"wwan0"})}});
    const telephony::Modem& modem = state.modems().begin()->second;
    EXPECT_EQ(modem.sim, "");
    // -1 stands for a quality that is not known, which keeps it apart from a real 0.
    EXPECT_EQ(modem.quality, -1);
    EXPECT_TRUE(modem.netPorts.empty());
}

TEST(ModemManagerMessages, keepAtMostEightModems) {
    std::vector<std::pair<std::string, std::vector<Interface>>> objects;
    // Twenty modems are offered. Those over the limit are dropped without failing the reading,
    // which still returns true.
    for (int i = 0; i < 20; ++i)
        objects.push_back({"/org/freedesktop/ModemManager1/Modem/" + std::to_string(i),
                           {{kModem, {{"SignalQuality", "(ub)", quality(10)}}}}});
    ModemState state;
    ASSERT_TRUE(telephony::readManagedObjects(managedObjectsReply(objects), state));
    EXPECT_EQ(state.modems().size(), telephony::kMaxModems);
}

TEST(ModemManagerMessages, refuseAnAnswerThatBreaksTheRules) {
    ModemState state;
    // A boolean other than 0 or 1.
    EXPECT_FALSE(telephony::readManagedObjects(
        managedObjectsReply({{kModem0, {{kModem, {{"SignalQuality", "(ub)", quality(5, 2)}}}}}}), state));
    // A variant of two types.
    EXPECT_FALSE(telephony::readManagedObjects(
        managedObjectsReply({{kModem0, {{kModem, {{"Sim", "oo", text("/a")}}}}}}), state));
    auto reply = managedObjectsReply({{kModem0, {{kModem, {{"Sim", "o", text(kSim0)}}}}}});
    // Tries each proper prefix of the body, the empty one included, so that the end falls once
    // inside each length, padding, string and signature.
    for (std::size_t cut = 0; cut < reply.body.size(); ++cut) {
        auto shorter = reply;
        shorter.body.resize(cut);
        // A new state for each cut, so that a modem left behind by one cut could not be blamed on
        // another.
        ModemState cutState;
        EXPECT_FALSE(telephony::readManagedObjects(shorter, cutState)) << "cut at " << cut;
        // A failed reading must leave no half-read modem behind, even when the cut comes after the
        // modem's path.
        EXPECT_TRUE(cutState.modems().empty()) << "cut at " << cut;
    }
    auto longer = reply;
    longer.body.push_back(0);
    EXPECT_FALSE(telephony::readManagedObjects(longer, state)) << "a byte after the answer";
}

TEST(ModemManagerMessages, followPropertyChangesOfKnownObjectsOnly) {
    ModemState state = stateWithBearerAndSim();
    // The end of this test counts unread objects, so it has to start from none.
    ASSERT_TRUE(state.unread().empty());
    // A change carries only the properties that changed, so it has to be merged into the SIM
    // already held and not replace it.
    EXPECT_EQ(telephony::applyModemManagerSignal(
                  propertiesChanged(kSim0, kSim, {{"OperatorName", "s", text("Congstar")}}), state),
              SignalEffect::applied);
    EXPECT_EQ(state.sim(kSim0)->operatorName, "Congstar");
    EXPECT_EQ(state.sim(kSim0)->identifier, "8949226100012345678") << "the rest kept";

    // A bearer not read yet is not made of a changed value or two: it
    // stays to be read.
    telephony::applyModemManagerSignal(
        propertiesChanged(kModem0, kModem, {{"Bearers", "ao", paths({kBearer0, "/b/9"})}}), state);
    // The modem has just named "/b/9", but its properties were never read in full. This signal
    // knows only Connected, and a bearer made from it would lack its interface.
    telephony::applyModemManagerSignal(
        propertiesChanged("/b/9", kBearer, {{"Connected", "b", u(1)}}), state);
    EXPECT_EQ(state.bearer("/b/9"), nullptr);
    // kBearer0 is in the new list too, but it was read before and so is not asked for again.
    ASSERT_EQ(state.unread().size(), 1u);
    EXPECT_EQ(state.unread()[0].first, "/b/9");
}

TEST(ModemManagerMessages, askForAReadingWhenAValueIsOnlySaidToHaveChanged) {
    // SignalQuality is only in the list of invalidated names, which carries no value. The state
    // cannot be updated from the signal, so the caller is told to read again.
    ModemState state = stateWithBearerAndSim();
    EXPECT_EQ(telephony::applyModemManagerSignal(
                  propertiesChanged(kModem0, kModem, {}, {"SignalQuality"}), state),
              SignalEffect::readAgain);
}

TEST(ModemManagerMessages, passOverSignalsOfAnyoneButModemManager) {
    ModemState state = stateWithBearerAndSim();
    auto forged = propertiesChanged(kSim0, kSim, {{"SimIdentifier", "s", text("1234")}});
    // The message is well formed and names a known SIM; the sender alone differs from the state's
    // owner, and that is enough to pass it over.
    forged.sender = ":1.99";
    EXPECT_EQ(telephony::applyModemManagerSignal(forged, state), SignalEffect::none);
    EXPECT_EQ(state.sim(kSim0)->identifier, "8949226100012345678");
}

TEST(ModemManagerMessages, addAndRemoveModemsFromTheObjectManagersSignals) {
    ModemState state = stateWithBearerAndSim();
    const std::string second = "/org/freedesktop/ModemManager1/Modem/1";
    EXPECT_EQ(telephony::applyModemManagerSignal(
                  interfacesAdded(second, {{kModem, {{"Ports", "a(su)", ports({{"wwan1", 2}})}}}}),
                  state),
              SignalEffect::applied);
    EXPECT_EQ(state.modems().size(), 2u);

    // InterfacesRemoved carries the object's path and then the bare names of the interfaces that
    // went away, with no properties.
    dbus::MessageWriter w;
    w.writeString(kModem0);
    const auto array = w.beginArray(4);
    w.writeString(kModem3gpp);
    w.writeString(kModem);
    w.endArray(array);
    EXPECT_EQ(telephony::applyModemManagerSignal(
                  signalMessage("org.freedesktop.DBus.ObjectManager", "InterfacesRemoved",
                         "/org/freedesktop/ModemManager1", "oas", w.take()),
                  state),
              SignalEffect::applied);
    // Called before the SIM and bearer are looked up: it drops objects that no remaining modem
    // names. Modem 0 was the only one to name these two, while modem 1 stays.
    state.forgetUnnamed();
    EXPECT_EQ(state.modems().size(), 1u);
    EXPECT_EQ(state.sim(kSim0), nullptr) << "the removed modem's SIM is forgotten";
    EXPECT_EQ(state.bearer(kBearer0), nullptr);
}

TEST(ModemManagerMessages, askForAReadingWhenASignalIsCutShort) {
    const auto whole =
        interfacesAdded("/org/freedesktop/ModemManager1/Modem/1",
                        {{kModem, {{"Ports", "a(su)", ports({{"wwan1", 2}})}}}});
    // A cut signal is answered differently from a cut reply: the change it announced is lost, so
    // the result asks for a fresh reading.
    for (std::size_t cut = 0; cut < whole.body.size(); ++cut) {
        ModemState state = stateWithBearerAndSim();
        auto shorter = whole;
        shorter.body.resize(cut);
        EXPECT_EQ(telephony::applyModemManagerSignal(shorter, state), SignalEffect::readAgain)
            << "cut at " << cut;
        // Only modem 0 may be there. Modem 1 must not be added from the part that could still be
        // read.
        EXPECT_EQ(state.modems().size(), 1u) << "cut at " << cut;
    }
}

// The arguments on the wire are the name, its old owner and its new owner. The old owner is fixed,
// as the tests vary only the other two.
dbus::ReceivedMessage nameOwnerChanged(const std::string& sender,
                                       const std::string& name,
                                       const std::string& newOwner) {
    dbus::MessageWriter w;
    w.writeString(name);
    w.writeString(":1.3");
    w.writeString(newOwner);
    auto message = signalMessage("org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                          "sss", w.take());
    // signalMessage has put ModemManager's own name here, but this signal belongs to the bus, so
    // the sender is replaced.
    message.sender = sender;
    return message;
}

TEST(ModemManagerMessages, takeAnOwnerChangeOnlyFromTheBusAndForModemManager) {
    const char* mm = "org.freedesktop.ModemManager1";
    // The result has three outcomes: an empty string when ModemManager has left the bus, a name
    // when it has a new owner, and no value when the message does not count. The first and last
    // must not be confused.
    EXPECT_EQ(telephony::modemManagerOwnerChange(nameOwnerChanged("org.freedesktop.DBus", mm, "")),
              std::string());
    EXPECT_EQ(
        telephony::modemManagerOwnerChange(nameOwnerChanged("org.freedesktop.DBus", mm, ":1.8")),
        std::string(":1.8"));
    EXPECT_FALSE(telephony::modemManagerOwnerChange(nameOwnerChanged(":1.5", mm, "")))
        << "anyone else saying so";
    EXPECT_FALSE(telephony::modemManagerOwnerChange(
        nameOwnerChanged("org.freedesktop.DBus", "org.example.Other", "")));
}

TEST(ModemLinks, listABearersInterfaceOnceWithTheModemThatNamedItFirst) {
    ModemState state = stateWithBearerAndSim();
    // Modem 1 lists "wwan0" as a port too, though it is already the interface of modem 0's bearer.
    telephony::applyModemManagerSignal(
        interfacesAdded("/org/freedesktop/ModemManager1/Modem/1",
                        {{kModem, {{"Ports", "a(su)", ports({{"wwan0", 2}, {"wwan1", 2}})}}}}),
        state);
    telephony::ModemLinkList links;
    telephony::listModemLinks(state, {}, links);
    // Three mentions of two interfaces make two entries. "wwan0" stays with modem 0 and its bearer
    // and SIM, and only "wwan1" is left for modem 1.
    ASSERT_EQ(links.count, 2u);
    EXPECT_STREQ(links.entries[0].interfaceName, "wwan0");
    // The number is the one at the end of the modem's object path.
    EXPECT_EQ(links.entries[0].modemNumber, 0);
    EXPECT_EQ(links.entries[0].bearerConnected, 1);
    // The last four digits of the identifier 8949226100012345678.
    EXPECT_STREQ(links.entries[0].simLastDigits, "5678");
    EXPECT_STREQ(links.entries[1].interfaceName, "wwan1");
    EXPECT_EQ(links.entries[1].modemNumber, 1);
    EXPECT_STREQ(links.entries[1].simKey, "") << "modem 1 has no SIM";
}

// Shared by the three parameterised suites below. An empty kept text means that the given one is
// refused.
struct TextCase {
    std::string given;
    std::string kept;
};

class InterfaceNames : public ::testing::TestWithParam<TextCase> {};
TEST_P(InterfaceNames, areKeptOnlyWhenTheKernelWouldTakeThem) {
    EXPECT_EQ(telephony::interfaceNameOrNone(GetParam().given), GetParam().kept);
}
// Linux interface names have at most 15 bytes, as the 16-byte buffer also holds the NUL: "enx"
// with 12 digits just fits, and one digit more is refused, not shortened. "." and "..", slashes,
// colons and white space are refused as well.
INSTANTIATE_TEST_SUITE_P(Cases,
                         InterfaceNames,
                         ::testing::Values(TextCase{"wwan0", "wwan0"},
                                           TextCase{"wwp0s20f0u3i12", "wwp0s20f0u3i12"},
                                           TextCase{"enx0123456789ab", "enx0123456789ab"},
                                           TextCase{"enx0123456789abc", ""},  // 16 bytes
                                           TextCase{"", ""},
                                           TextCase{".", ""},
                                           TextCase{"..", ""},
                                           TextCase{"a/b", ""},
                                           TextCase{"eth0:1", ""},
                                           TextCase{"wwan 0", ""},
                                           TextCase{"wwan\n", ""}));

class SimIdentifiers : public ::testing::TestWithParam<TextCase> {};
TEST_P(SimIdentifiers, areHexadecimalDigitsOfAnIccidsLength) {
    EXPECT_EQ(telephony::simIdentifierOrNone(GetParam().given), GetParam().kept);
}
// Identifiers of 19 and 22 characters are kept and one of 23 is refused. A final F counts as a
// digit and stays. A space or a hyphen makes the whole text fail; it is not stripped out.
INSTANTIATE_TEST_SUITE_P(Cases,
                         SimIdentifiers,
                         ::testing::Values(TextCase{"8949226100012345678", "8949226100012345678"},
                                           TextCase{"894922610001234567F", "894922610001234567F"},
                                           TextCase{"8949226100012345678901", "8949226100012345678901"},
                                           TextCase{"89492261000123456789012", ""},
                                           TextCase{"", ""},
                                           TextCase{"8949 2261", ""},
                                           TextCase{"89492261-00", ""}));

class DisplayTexts : public ::testing::TestWithParam<TextCase> {};
TEST_P(DisplayTexts, areValidUtf8WithoutControlsCutAtACharacter) {
    EXPECT_EQ(telephony::displayTextOrNone(GetParam().given), GetParam().kept);
}
// Counts repetitions, not bytes: "é" 40 times is 80 bytes in UTF-8.
std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}
// Text that is only too long is cut to at most 63 bytes, so 70 letters become 63 and 80 bytes of
// "é" become 62. A control character or invalid UTF-8 empties the whole text, even when the part
// before it is good, as in "Voda".
INSTANTIATE_TEST_SUITE_P(
    Cases,
    DisplayTexts,
    ::testing::Values(TextCase{"Telekom.de", "Telekom.de"},
                      TextCase{"Orange España", "Orange España"},
                      TextCase{repeated("a", 70), repeated("a", 63)},
                      // 2-byte characters: 63 bytes would split the 32nd.
                      TextCase{repeated("é", 40), repeated("é", 31)},
                      TextCase{"Voda\x01phone", ""},
                      TextCase{"Voda\x7fphone", ""},
                      TextCase{"\xc0\x80", ""},           // an overlong NUL
                      TextCase{"\xed\xa0\x80", ""},       // a surrogate
                      TextCase{"\xc2\x85", ""},           // a C1 control
                      TextCase{"\xf4\x90\x80\x80", ""},   // beyond U+10FFFF
                      TextCase{"abc\xe2\x82", ""}));      // cut in a character

// Computes the expected value with GLib's HMAC-SHA256, so that the library's result is checked
// against a separate implementation and not against a copied constant.
TEST(SimKey, isTheKeyedHashGLibComputesToo) {
    const std::vector<std::uint8_t> key{0x3d, 0x12, 0x19, 0xc7, 0xc4, 0xc5, 0x40, 0x4a,
                                        0xaa, 0x2d, 0x6a, 0x48, 0xad, 0xfd, 0xa4, 0xa4};
    // The hash covers a fixed prefix and then the identifier. Changing the prefix would change the
    // key of each SIM.
    const std::string message = "quibbet-sim:8949226100012345678";
    gchar* digest = g_compute_hmac_for_data(G_CHECKSUM_SHA256, key.data(), key.size(),
                                            reinterpret_cast<const guchar*>(message.data()),
                                            message.size());
    // GLib returns the digest as hexadecimal text, of which the first 12 digits, or 48 bits, are
    // the key. The copy is made before the digest is freed.
    const std::string expected = std::string(digest).substr(0, 12);
    g_free(digest);
    EXPECT_EQ(telephony::simKey("8949226100012345678", key), expected);
    EXPECT_NE(telephony::simKey("8949226100012345679", key), expected);
    EXPECT_NE(telephony::simKey("8949226100012345678", {}), expected) << "another machine";
}

// Two hexadecimal digits make one byte, so 32 digits give 16, with or without the newline at the
// end. A word, 31 digits or a letter beyond f give an empty key, never a shorter one.
TEST(SimKey, theMachinesKeyIsTheIdFilesThirtyTwoDigits) {
    EXPECT_EQ(telephony::machineKeyFromText("3d1219c7c4c5404aaa2d6a48adfda4a4\n").size(), 16u);
    EXPECT_EQ(telephony::machineKeyFromText("3d1219c7c4c5404aaa2d6a48adfda4a4").size(), 16u);
    EXPECT_TRUE(telephony::machineKeyFromText("").empty());
    EXPECT_TRUE(telephony::machineKeyFromText("uninitialized\n").empty());
    EXPECT_TRUE(telephony::machineKeyFromText("3d1219c7c4c5404aaa2d6a48adfda4a").empty());
    EXPECT_TRUE(telephony::machineKeyFromText("3d1219c7c4c5404aaa2d6a48adfda4zz\n").empty());
}

// The fuzzer's seeds are ModemManager's signals as GLib encodes them, in
// both byte orders: read by our parser as GLib meant them.
class GLibEncodedSignals : public ::testing::TestWithParam<const char*> {
  protected:
    // Loads one recorded message; the test parameter is the end of the file's name, as in
    // "sim-changed-le".
    dbus::ReceivedMessage seed(const std::string& name) {
        std::ifstream file(std::string(QUIBBET_FUZZ_CORPUS "/ModemManagerSignalFuzzer/") + name +
                               "-" + GetParam(),
                           std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        // The length worked out from the message's own header must equal the file's size, so a
        // seed holds exactly one message with nothing after it.
        EXPECT_EQ(dbus::messageLength(bytes), bytes.size()) << name;
        auto message = dbus::parseMessage(bytes);
        EXPECT_TRUE(message) << name;
        // The checks above only record a failure and go on, so an empty message is returned in
        // place of dereferencing a result that is not there.
        return message ? *message : dbus::ReceivedMessage{};
    }
};

TEST_P(GLibEncodedSignals, areReadAsTheySay) {
    // The seeds are applied in turn to this one state, so their order matters. They must carry
    // kOwner as sender and use the paths of the objects set up here, or they would not be applied.
    ModemState state = stateWithBearerAndSim();
    EXPECT_EQ(telephony::applyModemManagerSignal(seed("sim-changed"), state), SignalEffect::applied);
    // Differs from the identifier the state started with, so the value can only have come from the
    // seed.
    EXPECT_EQ(state.sim(kSim0)->identifier, "8944110065432109876");
    EXPECT_EQ(state.sim(kSim0)->operatorName, "Vodafone UK");
    EXPECT_EQ(telephony::applyModemManagerSignal(seed("bearer-changed"), state),
              SignalEffect::applied);
    EXPECT_EQ(state.bearer(kBearer0)->interfaceName, "ppp0");
    EXPECT_EQ(telephony::applyModemManagerSignal(seed("modem-added"), state),
              SignalEffect::applied);
    // at() throws if the seed did not add the modem, which fails the test here and not in the
    // checks after it.
    const auto& added = state.modems().at("/org/freedesktop/ModemManager1/Modem/1");
    EXPECT_EQ(added.netPorts, std::vector<std::string>{"wwan0"});
    EXPECT_EQ(added.quality, 67);
    EXPECT_EQ(added.registration, 5u);
    EXPECT_EQ(telephony::applyModemManagerSignal(seed("quality-changed"), state),
              SignalEffect::readAgain)
        << "it invalidates the bearers";
    EXPECT_EQ(telephony::applyModemManagerSignal(seed("modem-removed"), state),
              SignalEffect::applied);
    EXPECT_EQ(state.modems().count(kModem0), 0u);
    EXPECT_EQ(telephony::modemManagerOwnerChange(seed("owner-gone")), std::string());
}

// Each value is a file name ending and needs a seed for each of the six names read above.
INSTANTIATE_TEST_SUITE_P(ByteOrders, GLibEncodedSignals, ::testing::Values("le", "be"));

}  // namespace
