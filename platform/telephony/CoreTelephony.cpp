// The telephony library: CTGetSignalStrength answers with the signal quality
// (0…100) of the first modem that ModemManager knows, asked over the system
// D-Bus at every call. No ModemManager, no modem, or no answer in time: 0.

#include <gio/gio.h>

#include <cstring>
#include <memory>

namespace {

constexpr const char* kService = "org.freedesktop.ModemManager1";
constexpr const char* kManagerPath = "/org/freedesktop/ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
// The widget reads the signal on its main thread every 5 seconds: a missing
// or hung service must cost it no more than this.
constexpr int kCallTimeoutMs = 200;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};

// A private connection, made and closed per reading, so that nothing of
// the bus outlives the call (the library is unloaded after each reading).
std::unique_ptr<GDBusConnection, ObjectUnref> connectToSystemBus() {
    std::unique_ptr<gchar, Free> address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    if (!address)
        return nullptr;
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return std::unique_ptr<GDBusConnection, ObjectUnref>(
        g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, nullptr));
}

// Object paths of one folder in the order ModemManager numbers them:
// ".../Modem/2" before ".../Modem/10".
bool numberedBefore(const char* a, const char* b) {
    const std::size_t lengthA = std::strlen(a);
    const std::size_t lengthB = std::strlen(b);
    return lengthA != lengthB ? lengthA < lengthB : std::strcmp(a, b) < 0;
}

// The quality of the first modem among ModemManager's managed objects;
// -1 for none.
int firstModemQuality(GVariant* managedObjects) {
    GVariantIter objects;
    g_variant_iter_init(&objects, managedObjects);
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    std::unique_ptr<gchar, Free> bestPath;
    int bestQuality = -1;
    while (g_variant_iter_next(&objects, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        const std::unique_ptr<GVariant, VariantUnref> ownedInterfaces(interfaces);
        std::unique_ptr<GVariant, VariantUnref> modem(
            g_variant_lookup_value(interfaces, kModemInterface, G_VARIANT_TYPE("a{sv}")));
        if (!modem)
            continue;
        std::unique_ptr<GVariant, VariantUnref> quality(
            g_variant_lookup_value(modem.get(), "SignalQuality", G_VARIANT_TYPE("(ub)")));
        if (!quality)
            continue;
        if (bestPath && !numberedBefore(path, bestPath.get()))
            continue;
        guint32 percent = 0;
        gboolean recent = FALSE;
        g_variant_get(quality.get(), "(ub)", &percent, &recent);
        bestPath.reset(g_strdup(path));
        bestQuality = percent > 100 ? 100 : static_cast<int>(percent);
    }
    return bestQuality;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int CTGetSignalStrength(void) {
    const auto bus = connectToSystemBus();
    if (!bus)
        return 0;
    std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), kService, kManagerPath, "org.freedesktop.DBus.ObjectManager",
        "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr));
    int quality = -1;
    if (reply) {
        std::unique_ptr<GVariant, VariantUnref> objects(g_variant_get_child_value(reply.get(), 0));
        quality = firstModemQuality(objects.get());
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return quality < 0 ? 0 : quality;
}
