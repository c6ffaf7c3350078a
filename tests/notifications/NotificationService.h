#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "PrivateDbusDaemon.h"
#include "TextFile.h"

namespace notifications_testing {

// A private session bus with a notification service on it: python3-dbusmock's
// notification daemon, or the tests' own server (notification_server.py),
// which can hold its answers back until the test lets them go, or never
// answer. The calls the service took are logged to a file of the test.
class NotificationService {
  public:
    // How the tests' own server answers Notify.
    enum class Answers { atOnce, whenReleased, never };

    explicit NotificationService(const std::filesystem::path& folder)
        : folder_(folder), log_(folder / "notifications.log"), bus_(folder) {}

    static bool available() {
        return testing_support::PrivateDbusDaemon::available() &&
               testing_support::runPython({"-c", "import dbusmock"});
    }

    bool startBus() { return bus_.start(); }
    // Ends the bus, and so every connection to it; the service is left to
    // find out by itself (one that ends first has the bus answer its calls
    // with an error).
    void stopBus() { bus_.stop(SIGTERM); }

    // Starts dbusmock's daemon and waits (up to 10 s) until it serves.
    bool startNotificationDaemon() {
        return startService({"/usr/bin/python3", "-m", "dbusmock", "--template",
                             "notification_daemon", "-l", log_.string()});
    }

    // Starts the tests' own server and waits until it serves.
    bool startNotificationServer(Answers answers) {
        std::vector<std::string> argv{"/usr/bin/python3", QUIBBET_NOTIFICATION_SERVER,
                                      log_.string()};
        if (answers == Answers::whenReleased)
            argv.insert(argv.end(), {"--answer-when", releaseFile().string()});
        if (answers == Answers::never)
            argv.push_back("--never");
        return startService(argv);
    }

    // Lets a server that holds its answers back answer every call so far
    // and from now on.
    void releaseAnswers() const { std::ofstream(releaseFile()) << "go\n"; }

    std::string address() const { return bus_.address(); }
    std::string log() const { return testing_support::contentsOf(log_); }

    // How many Notify calls the service took.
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
    std::filesystem::path releaseFile() const { return folder_ / "release-answers"; }

    bool startService(const std::vector<std::string>& argv) {
        daemon_ = std::make_unique<testing_support::ChildProcess>(
            argv, std::vector<std::pair<std::string, std::string>>{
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

    std::filesystem::path folder_;
    std::filesystem::path log_;
    testing_support::PrivateDbusDaemon bus_;
    std::unique_ptr<testing_support::ChildProcess> daemon_;
};

}  // namespace notifications_testing
