/*
 * Tests the signal strength reader against a private dbus-daemon on which a python3-dbusmock
 * process plays ModemManager. The fixture points DBUS_SYSTEM_BUS_ADDRESS at that daemon, opens a
 * separate connection for the test's own calls and copies the CoreTelephony library into the
 * test's device root. A test then starts the mock, adds modems through the test's connection and
 * compares what a reader returns. The order matters: the daemon must run before the connection is
 * made, and the mock must own its name before objects can be added to it.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "PrivateDbusDaemon.h"
#include "StagedRoot.h"
#include "TestDeviceRoot.h"
#include "core/SignalStrengthReader.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::PrivateDbusDaemon;

constexpr const char* kPython = "/usr/bin/python3";

// unique_ptr calls its deleter only for a non-null pointer, so a failed connection, which leaves
// bus_ empty, never reaches g_object_unref.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

// A dbus-daemon of the test's own on a socket in the test's device root,
// standing in for the system bus through DBUS_SYSTEM_BUS_ADDRESS.
class PrivateSystemBus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivateDbusDaemon::available())
            GTEST_SKIP() << "needs dbus-daemon";
        if (!testing_support::runPython({"-c", "import dbusmock"}))
            GTEST_SKIP() << "needs python3-dbusmock";

        address_ = daemon_.address();
        ASSERT_TRUE(daemon_.start()) << "the bus did not start";
        // Copied into a string at once, because the pointer from g_getenv may not outlive the
        // g_setenv below. An unset variable is kept as "".
        savedAddress_ =
            g_getenv("DBUS_SYSTEM_BUS_ADDRESS") ? g_getenv("DBUS_SYSTEM_BUS_ADDRESS") : "";
        g_setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), TRUE);
        connectTestBus();

        fs::create_directories(root_.resolve(kTelephonyDir));
        // substr(1) drops the leading slash: path's operator/ with an absolute right side throws
        // away the left side, so the source would otherwise be looked up in the machine's own
        // /System.
        fs::copy_file(
            testing_support::stagedRoot() / kTelephonyDir.substr(1) / "CoreTelephony",
            root_.resolve(kTelephonyDir) / "CoreTelephony");
    }

    void TearDown() override {
        // Empty stands for "was not set", so the variable is removed again rather than left behind
        // with an empty value.
        if (savedAddress_.empty())
            g_unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            g_setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_.c_str(), TRUE);
    }

    // The test's own connection, for dbusmock's control interface.
    void connectTestBus() {
        GError* error = nullptr;
        // A connection of its own instead of the shared one from g_bus_get_sync: that one is
        // cached for the process and by default ends the process when the bus closes it, while
        // tests here stop the daemon. The message bus flag makes GDBus say Hello, which a bus
        // daemon requires before it passes on calls.
        bus_.reset(g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        ASSERT_TRUE(bus_) << (error ? error->message : "no connection");
    }

    // Starts python3-dbusmock as ModemManager, an object manager.
    void startModemManager() {
        // The first -m is Python's, naming the module to run; the second belongs to dbusmock and
        // asks for the ObjectManager interface. The last three arguments are bus name, object path
        // and main interface.
        modemManager_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{
                kPython, "-m", "dbusmock", "--system", "-m", "org.freedesktop.ModemManager1",
                "/org/freedesktop/ModemManager1", "org.freedesktop.ModemManager1"},
            std::vector<std::pair<std::string, std::string>>{
                {"DBUS_SYSTEM_BUS_ADDRESS", address_}});
        // Waits up to 1000 x 10 ms, about 10 s, and goes on as soon as the name is owned. An
        // AddObject call sent earlier would have no receiver.
        for (int i = 0; i < 1000 && !nameHasOwner("org.freedesktop.ModemManager1"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(nameHasOwner("org.freedesktop.ModemManager1")) << "dbusmock did not start";
    }

    // Adds a modem with the given signal quality through dbusmock's own interface.
    void addModem(const char* path, guint32 quality) {
        // The pair is the quality in percent and whether it was measured recently.
        addObject(path, "org.freedesktop.ModemManager1.Modem",
                  {{"SignalQuality", g_variant_new("(ub)", quality, TRUE)}});
    }
    // Adds an object with one interface and its properties (values taken).
    void addObject(const char* path,
                   const char* interfaceName,
                   const std::vector<std::pair<const char*, GVariant*>>& values) {
        // Neither builder needs clearing: g_variant_new ends both when it takes them in. The
        // values come in as floating references that the builder sinks, so a list of values serves
        // for one call only.
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [name, value] : values)
            g_variant_builder_add(&properties, "{sv}", name, value);
        GVariantBuilder methods;
        g_variant_builder_init(&methods, G_VARIANT_TYPE("a(ssss)"));
        GError* error = nullptr;
        // The call is synchronous, so the object exists on the mock once this returns and a reader
        // made next can see it.
        std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.ModemManager1", "/org/freedesktop/ModemManager1",
            "org.freedesktop.DBus.Mock", "AddObject",
            g_variant_new("(ssa{sv}a(ssss))", path, interfaceName, &properties, &methods), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
        ASSERT_TRUE(reply) << (error ? error->message : "AddObject failed");
    }

    bool nameHasOwner(const char* name) {
        std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
        // Stays FALSE when the call fails, so an error or timeout counts as "no owner" and the
        // waiting loops simply ask again.
        gboolean owned = FALSE;
        if (reply)
            g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

    static inline const std::string kTelephonyDir =
        "/System/Library/Frameworks/CoreTelephony.framework";
    // The order of declaration counts: daemon_ and defaults_ are built from root_, so root_ must
    // come first. Destruction runs backwards, which drops bus_ and modemManager_ before the daemon
    // and the directory under it.
    testing_support::TestDeviceRoot root_{false};
    PrivateDbusDaemon daemon_{root_.path()};
    std::string address_;
    std::string savedAddress_;
    std::unique_ptr<ChildProcess> modemManager_;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus_;
    std::shared_ptr<platform::UserDefaults> defaults_ =
        std::make_shared<platform::UserDefaults>(root_.resolve("/host-defaults.plist"));
};

// Modem 10 is added first and also sorts before 2 as text, so 67 comes out only if modems are
// ordered by number. The percentage has a scale of its own: the same quality of 67 is expected as
// 100.
TEST_F(PrivateSystemBus, readsTheQualityOfTheFirstModemFromModemManager) {
    startModemManager();
    addModem("/org/freedesktop/ModemManager1/Modem/10", 12);
    addModem("/org/freedesktop/ModemManager1/Modem/2", 67);
    quibbet::SignalStrengthReader reader(root_.device(), defaults_);
    EXPECT_EQ(reader.getSignalStrength(), 67);
    EXPECT_EQ(reader.readPercentage(), 100.0f);
}

// The SIM's 5 sits under another interface and modem 1 holds a plain uint32, so modem 3 decides,
// and its 250 is capped to 100. Its string, array and integer properties lie around the quality so
// that values of other types have to be stepped over. The FALSE recency flag does not rule the
// value out.
TEST_F(PrivateSystemBus, passesOverOtherObjectsAndPropertiesAndCapsTheQuality) {
    startModemManager();
    addObject("/org/freedesktop/ModemManager1/SIM/0", "org.freedesktop.ModemManager1.Sim",
              {{"SignalQuality", g_variant_new("(ub)", 5u, TRUE)}});
    // A quality of another type is none: the next modem counts.
    addObject("/org/freedesktop/ModemManager1/Modem/1", "org.freedesktop.ModemManager1.Modem",
              {{"SignalQuality", g_variant_new_uint32(9)}});
    addObject("/org/freedesktop/ModemManager1/Modem/3", "org.freedesktop.ModemManager1.Modem",
              {{"Manufacturer", g_variant_new_string("quectel")},
               {"Ports", g_variant_new_parsed("[('ttyUSB2', uint32 3)]")},
               {"SignalQuality", g_variant_new("(ub)", 250u, FALSE)},
               {"State", g_variant_new_int32(8)}});
    quibbet::SignalStrengthReader reader(root_.device(), defaults_);
    EXPECT_EQ(reader.getSignalStrength(), 100);
}

TEST_F(PrivateSystemBus, readsZeroWithoutModemOrModemManagerAndDoesNotStall) {
    // One reader serves both halves, so it also has to cope with ModemManager turning up after a
    // reading that found none.
    quibbet::SignalStrengthReader reader(root_.device(), defaults_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.getSignalStrength(), 0) << "no ModemManager on the bus";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    startModemManager();
    EXPECT_EQ(reader.getSignalStrength(), 0) << "ModemManager without a modem";
}

TEST_F(PrivateSystemBus, aModemManagerThatNeverAnswersCostsOnlyTheCallTimeout) {
    // Owns the name, then sleeps without serving a single call.
    ChildProcess hung({kPython, "-c",
                       "import dbus, sys, time\n"
                       "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                       "bus.request_name('org.freedesktop.ModemManager1')\n"
                       "time.sleep(60)\n",
                       address_});
    // The script must own the name before the reading starts; otherwise the test would measure a
    // missing ModemManager instead of a silent one.
    for (int i = 0; i < 1000 && !nameHasOwner("org.freedesktop.ModemManager1"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(nameHasOwner("org.freedesktop.ModemManager1"));

    quibbet::SignalStrengthReader reader(root_.device(), defaults_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.getSignalStrength(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(PrivateSystemBus, readsZeroWhenNoBusListens) {
    // Stopped before the reader exists, so the address in the environment leads to a socket nobody
    // serves.
    daemon_.stop(SIGTERM);
    quibbet::SignalStrengthReader reader(root_.device(), defaults_);
    EXPECT_EQ(reader.getSignalStrength(), 0);
}

TEST_F(PrivateSystemBus, keepsItsConnectionAndReconnectsWhenTheBusComesBack) {
    startModemManager();
    addModem("/org/freedesktop/ModemManager1/Modem/0", 67);
    quibbet::SignalStrengthReader reader(root_.device(), defaults_);
    EXPECT_EQ(reader.getSignalStrength(), 67);
    addModem("/org/freedesktop/ModemManager1/Modem/1", 12);
    EXPECT_EQ(reader.getSignalStrength(), 67) << "the first modem still counts";

    // The bus goes away under the kept connection: the reading gives 0
    // within the budget, and the next one after a restart finds the bus.
    bus_.reset();
    // The mock is let go before its bus is killed; startModemManager() later puts a new process in
    // its place.
    modemManager_.reset();
    daemon_.stop(SIGKILL);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.getSignalStrength(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // The same order as at the start: bus, test connection, mock, modem. The quality of 41 differs
    // from the earlier 67 and 12, so a remembered value cannot pass.
    ASSERT_TRUE(daemon_.start());
    connectTestBus();
    startModemManager();
    addModem("/org/freedesktop/ModemManager1/Modem/0", 41);
    // The library's connection lives as long as the process: readings of
    // other tests in the same process may have put it into its back-off,
    // which lets every 12th reading through. (The client alone reconnects
    // at the first call: BusClientTest.)
    int reading = reader.getSignalStrength();
    // With the reading above, this makes at most 12 in a row, so one of them is bound to be the
    // one the back-off lets through. Any value other than 0 ends the loop.
    for (int i = 1; i < 12 && reading == 0; ++i)
        reading = reader.getSignalStrength();
    EXPECT_EQ(reading, 41);
}

}  // namespace
