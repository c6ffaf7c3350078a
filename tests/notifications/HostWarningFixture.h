#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "NotificationService.h"
#include "StoreFixture.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "WidgetSettings.h"
#include "foundation/UserDefaults.h"

namespace notifications_testing {

// The real widget-host, quibbet-stats and settings-app on a device root of
// the test's own, with a private session bus for the host's notices: the
// database made by the host, the month's usage written into today's row,
// the settings written as the settings program writes them.
class HostWarningFixture : public ::testing::Test {
  protected:
    static constexpr const char* kDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";
    static constexpr const char* kPane = "prefs://com.vorlanzi.quibbetpref";

    void SetUp() override {
        if (!NotificationService::available())
            GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock";
    }

    std::string busAddress() const { return service_.address(); }

    // The host's first start (no limit yet, so no notice): the database
    // from the template.
    void makeDatabase() {
        const auto made = testing_support::runProgramWithOutput(
            {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--no-view", "--ticks", "1"},
            {{"DBUS_SESSION_BUS_ADDRESS", busAddress()}});
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // Today's row holds `downKb` received kilobytes (the month's rows).
    void setTodaysUsage(long long downKb) {
        const std::time_t now = std::time(nullptr);
        std::tm today{};
        localtime_r(&now, &today);
        const auto key = static_cast<long long>(
            testing_support::localSecs(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday));
        ASSERT_EQ(testing_support::RawDatabase(root_.resolve(kDatabase))
                      .waitingWhenBusy(5000)
                      .exec("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" +
                            std::to_string(key) + ", 0, " + std::to_string(downKb) + ")"),
                  SQLITE_OK);
    }

    void writeSettings(const std::vector<testing_support::WidgetSetting>& settings) {
        std::filesystem::create_directories(root_.resolve("/var/mobile/Library/Preferences"));
        testing_support::writeWidgetSettings(root_.device(), settings);
    }

    // The host counting in the background at 4 ticks a second, printing
    // "tick N" after each tick; its stdout and stderr go to hostOutput().
    std::unique_ptr<testing_support::ChildProcess> startHost(
        const std::vector<std::string>& extra = {},
        const char* tickSecs = "0.25") {
        std::vector<std::string> argv{QUIBBET_WIDGET_HOST, "--root", root_.path().string(),
                                      "--headless", "--print"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<testing_support::ChildProcess>(
            argv,
            std::vector<std::pair<std::string, std::string>>{
                {"DBUS_SESSION_BUS_ADDRESS", busAddress()},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_.path() / "no-system").string()},
                {"QUIBBET_TICK_SECS", tickSecs}},
            true, -1, hostOutput().string());
    }

    std::filesystem::path hostOutput() const { return root_.path() / "host.log"; }
    std::string hostLog() const { return testing_support::contentsOf(hostOutput()); }

    // How many lines of the host's output say `text`.
    int hostLinesSaying(const std::string& text) const {
        const std::string log = hostLog();
        int count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    // Ticks the running host has printed.
    int ticks() const { return hostLinesSaying("tick "); }

    // Waits until the host has made `more` ticks more than now (at most a
    // minute).
    bool waitForTicks(int more) const {
        const int until = ticks() + more;
        for (int waited = 0; waited < 60000 && ticks() < until; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ticks() >= until;
    }

    // Waits until the host's output says `text` (at most a minute).
    bool waitForHostLine(const std::string& text, int timeoutMs = 60000) const {
        for (int waited = 0; waited < timeoutMs && hostLinesSaying(text) == 0; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return hostLinesSaying(text) > 0;
    }

    // The level the host's defaults hold as told (0 none, 1, 2).
    long long toldLevel() const {
        return platform::UserDefaults(
                   platform::UserDefaults::fileForDomain(root_.device(), "org.quibbet.widget-host"))
            .integerForKey("limitWarningLevel");
    }

    testing_support::ProgramResult stats(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{QUIBBET_STATS, "--root", root_.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing_support::runProgramWithOutput(argv);
    }

    int settingsApp(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{QUIBBET_SETTINGS_APP, "--root", root_.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing_support::runProgramWithOutput(argv, {{"DISPLAY", ""}}).status;
    }

    testing_support::TestDeviceRoot root_;
    NotificationService service_{root_.path()};
};

}  // namespace notifications_testing
