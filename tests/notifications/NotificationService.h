#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "PrivateDbusDaemon.h"
#include "TextFile.h"

namespace notifications_testing {

// A private session bus with python3-dbusmock's notification daemon on
// it; the calls it took are logged to a file of the test.
class NotificationService {
  public:
    explicit NotificationService(const std::filesystem::path& folder)
        : log_(folder / "notifications.log"), bus_(folder) {}

    static bool available() {
        return testing_support::PrivateDbusDaemon::available() &&
               testing_support::runPython({"-c", "import dbusmock"});
    }

    bool startBus() { return bus_.start(); }

    // Starts the daemon and waits (up to 10 s) until it serves.
    bool startNotificationDaemon() {
        daemon_ = std::make_unique<testing_support::ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template",
                                     "notification_daemon", "-l", log_.string()},
            std::vector<std::pair<std::string, std::string>>{
                {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}});
        for (int i = 0; i < 1000; ++i) {
            if (testing_support::runPython(
                    {"-c",
                     "import dbus, sys\n"
                     "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                     "sys.exit(0 if bus.name_has_owner('org.freedesktop.Notifications') else 1)\n",
                     bus_.address()}))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string address() const { return bus_.address(); }
    std::string log() const { return testing_support::contentsOf(log_); }

    // How many Notify calls the daemon took.
    int notifications() const {
        const std::string text = log();
        int count = 0;
        for (auto at = text.find("Notify"); at != std::string::npos;
             at = text.find("Notify", at + 1))
            ++count;
        return count;
    }

    // Waits up to `timeout` for the count to reach `count`.
    bool waitForNotifications(int count, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (notifications() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return notifications() >= count;
    }

  private:
    std::filesystem::path log_;
    testing_support::PrivateDbusDaemon bus_;
    std::unique_ptr<testing_support::ChildProcess> daemon_;
};

}  // namespace notifications_testing
