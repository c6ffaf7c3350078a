/*
 * Runs a Python process that takes ModemManager's bus name, and steers it from the test with D-Bus
 * calls. start opens the connection, launches the process and polls until the name has an owner;
 * it has to succeed before the steering methods are used. Those pack their arguments into a Call
 * and go through control, which blocks for the answer and turns a failure into an exception. The
 * connection stays open across stop and a later start, while the process is replaced.
 */
#include "ModemManagerStandIn.h"

#include <gio/gio.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

constexpr const char* kModemManager = "org.freedesktop.ModemManager1";
constexpr const char* kControl = "org.quibbet.ModemManagerStandIn";
constexpr const char* kControlPath = "/org/quibbet/ModemManagerStandIn";
constexpr const char* kStandInPython = "/usr/bin/python3";
// A loaded machine starts Python slowly; it still comes up well within this.
constexpr auto kNamePatience = std::chrono::seconds(30);

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Returns a floating array that the `@as` in the caller's format string takes over, so nothing
// unrefs it here. An empty vector still gives a valid array, since the type is set up front.
GVariant* stringArray(const std::vector<std::string>& strings) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& text : strings)
        g_variant_builder_add(&builder, "s", text.c_str());
    return g_variant_builder_end(&builder);
}

}  // namespace

// Good for one call: sending consumes the floating arguments, so the same Call can't be sent
// twice.
struct ModemManagerStandIn::Call {
    const char* member;
    GVariant* arguments;  // floating, taken by the call; null for none
};

ModemManagerStandIn::ModemManagerStandIn(std::string busAddress)
    : address_(std::move(busAddress)) {}

ModemManagerStandIn::~ModemManagerStandIn() {
    process_.reset();
    if (bus_)
        g_object_unref(bus_);
}

bool ModemManagerStandIn::available() {
    return runPython({"-c", "import dbus, dbus.mainloop.glib, gi.repository.GLib"});
}

bool ModemManagerStandIn::start() {
    // A restart keeps the old connection, so controlName gives the same unique name before and
    // after.
    if (!bus_) {
        bus_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus_)
            return false;
    }
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kStandInPython, QUIBBET_MODEM_MANAGER_STAND_IN, address_});
    const auto deadline = std::chrono::steady_clock::now() + kNamePatience;
    // Watching the process as well as the clock ends the wait early when it dies, instead of after
    // the full 30 seconds.
    while (std::chrono::steady_clock::now() < deadline && process_->running()) {
        if (nameOwned())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void ModemManagerStandIn::stop() {
    if (process_)
        process_->stop(SIGTERM);
    process_.reset();
    // The bus may drop the name a moment after the process is gone; without this wait a following
    // start could see the old owner and return too soon. The wait gives up silently at the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + kNamePatience;
    while (bus_ && nameOwned() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Asks the bus daemon itself, so it works with nobody behind the name. A failed call counts as not
// owned: start keeps polling, stop ends its wait.
bool ModemManagerStandIn::nameOwned() {
    Variant reply(g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kModemManager), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

std::string ModemManagerStandIn::control(const Call& call) {
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus_, kModemManager, kControlPath, kControl,
                                              call.member, call.arguments, nullptr,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                                              &error));
    if (!reply) {
        const std::string why = error ? error->message : "no answer";
        g_clear_error(&error);
        throw std::runtime_error(std::string("stand-in ") + call.member + ": " + why);
    }
    std::string path;
    // `&o` borrows the text from the reply, so it is copied into `path` before the reply is
    // released. A reply of another type gives an empty string.
    if (g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(o)"))) {
        const gchar* text = nullptr;
        g_variant_get(reply.get(), "(&o)", &text);
        path = text;
    }
    return path;
}

std::string ModemManagerStandIn::addModem(const Modem& modem) {
    return control({"AddModem", g_variant_new("(u@asssuu)", modem.number,
                                              stringArray(modem.netPorts), modem.iccid.c_str(),
                                              modem.operatorName.c_str(), modem.registrationState,
                                              modem.quality)});
}

void ModemManagerStandIn::removeModem(unsigned number) {
    control({"RemoveModem", g_variant_new("(u)", number)});
}

std::string ModemManagerStandIn::connectBearer(unsigned modem, const std::string& interfaceName) {
    return control({"ConnectBearer", g_variant_new("(us)", modem, interfaceName.c_str())});
}

void ModemManagerStandIn::disconnectBearer(const std::string& bearerPath) {
    control({"DisconnectBearer", g_variant_new("(o)", bearerPath.c_str())});
}

std::string ModemManagerStandIn::swapSim(unsigned modem,
                                         const std::string& iccid,
                                         const std::string& operatorName) {
    return control(
        {"SwapSim", g_variant_new("(uss)", modem, iccid.c_str(), operatorName.c_str())});
}

void ModemManagerStandIn::setRegistrationState(unsigned modem, unsigned state) {
    control({"SetRegistrationState", g_variant_new("(uu)", modem, state)});
}

void ModemManagerStandIn::setSignalQuality(unsigned modem, unsigned quality) {
    control({"SetSignalQuality", g_variant_new("(uu)", modem, quality)});
}

void ModemManagerStandIn::stall(const std::vector<std::string>& members) {
    control({"Stall", g_variant_new("(@as)", stringArray(members))});
}

std::map<std::string, unsigned> ModemManagerStandIn::methodCalls() {
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus_, kModemManager, kControlPath, kControl,
                                              "MethodCalls", nullptr, G_VARIANT_TYPE("(a{su})"),
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                                              &error));
    if (!reply) {
        const std::string why = error ? error->message : "no answer";
        g_clear_error(&error);
        throw std::runtime_error("stand-in MethodCalls: " + why);
    }
    std::map<std::string, unsigned> counts;
    GVariantIter* entries = nullptr;
    // This allocates an iterator that has to be freed below. Names fetched with `&s` still belong
    // to the reply; the map makes its own copies.
    g_variant_get(reply.get(), "(a{su})", &entries);
    const gchar* name = nullptr;
    guint32 count = 0;
    while (g_variant_iter_next(entries, "{&su}", &name, &count))
        counts[name] = count;
    g_variant_iter_free(entries);
    return counts;
}

std::string ModemManagerStandIn::controlName() const {
    const char* name = bus_ ? g_dbus_connection_get_unique_name(bus_) : nullptr;
    return name ? name : "";
}

// Fetches the whole table for one lookup. A member absent from it counts as 0, so a test can check
// that a call was not made.
unsigned ModemManagerStandIn::methodCalls(const std::string& interfaceAndMember) {
    const auto counts = methodCalls();
    const auto found = counts.find(interfaceAndMember);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace testing_support
