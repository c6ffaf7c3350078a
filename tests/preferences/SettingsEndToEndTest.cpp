// The settings program and the widget together: changes made with
// settings-app reach the running widget at its next tick; the settings
// window changes the file as the user clicks and types.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "DumpedView.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "VirtualDisplay.h"
#include "foundation/PropertyList.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;

const std::string kWidgetPane = "prefs://com.vorlanzi.quibbetpref";

class SettingsEndToEnd : public ::testing::Test {
  protected:
    int settingsApp(const std::vector<std::string>& args) {
        std::vector<std::string> argv{QUIBBET_SETTINGS_APP, "--root", root_.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing_support::runProgramWithOutput(argv, {{"DISPLAY", ""}}).status;
    }
    fs::path settingsFile() const {
        return root_.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist");
    }
    testing_support::TestDeviceRoot root_;
};

using testing_support::contentsOf;

TEST_F(SettingsEndToEnd, theRunningWidgetTakesEachChangeAtItsNextTick) {
    const auto printed = root_.path() / "printed.txt";
    const auto dump = root_.path() / "views.json";
    ChildProcess host({"/bin/sh", "-c", "exec \"$0\" --root \"$1\" --headless --print >\"$2\"",
                       QUIBBET_WIDGET_HOST, root_.path().string(), printed.string()});
    auto waitFor = [&](const std::string& text) {
        for (int waited = 0; waited < 15000; waited += 50) {
            if (contentsOf(printed).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(waitFor("tick 1")) << contentsOf(printed);

    ASSERT_EQ(settingsApp({"set", kWidgetPane, "MonthlyLimit", "1000"}), 0);
    EXPECT_TRUE(waitFor("∑ 0.0MB/33.3 MB")) << "the day's share of the new limit";
    ASSERT_EQ(settingsApp({"set", kWidgetPane, "InverseBar", "on"}), 0);
    EXPECT_TRUE(waitFor("Todays Usage\t▼ 0.0 MB\t▲ 0.0 MB\t∑ 0.0MB/33.3 MB\t0%\t1.0000"))
        << "an empty day shows a full bar when inverted\n"
        << contentsOf(printed);
    ASSERT_EQ(settingsApp({"set", kWidgetPane, "SpaceSavingOption", "on"}), 0);
    EXPECT_EQ(host.stop(SIGTERM), 0);

    // The next placeholder build takes the compact height.
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--headless", "--ticks", "1",
         "--dump-views", dump.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    const auto root = testing_support::parseViewDump(contentsOf(dump));
    EXPECT_EQ(root.frame, (std::vector<double>{0, 0, 320, 45}));
}

// The tick parses the settings file only when it changed; a change of the
// same size within the same second must still show at the next tick,
// whether made in place (only the nanoseconds of its time differ) or by a
// rename of a file with the very same size and times (only the inode does).
TEST_F(SettingsEndToEnd, aChangeOfTheSameSizeInTheSameSecondShowsAtTheNextTick) {
    auto settingsWithLimit = [](int limit) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>MonthlyLimit</key>"
               "<integer>" +
               std::to_string(limit) + "</integer></dict></plist>\n";
    };
    auto stamp = [](const fs::path& file, long nanos) {
        const struct timespec times[2] = {{1700000000, nanos}, {1700000000, nanos}};
        return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
    };
    fs::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << settingsWithLimit(3000);
    ASSERT_TRUE(stamp(settingsFile(), 100));

    const auto printed = root_.path() / "printed.txt";
    ChildProcess host(
        {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--headless", "--print"}, {}, true,
        -1, printed.string());
    auto waitFor = [&](const std::string& text, std::size_t from) {
        for (int waited = 0; waited < 15000; waited += 50) {
            if (contentsOf(printed).find(text, from) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(waitFor("∑ 0.0MB/100.0 MB", 0)) << "a thirtieth of 3000\n" << contentsOf(printed);

    // In place, same size, same second.
    std::size_t from = contentsOf(printed).size();
    {
        std::fstream file(settingsFile(), std::ios::in | std::ios::out | std::ios::binary);
        file << settingsWithLimit(6000);
    }
    ASSERT_TRUE(stamp(settingsFile(), 200));
    EXPECT_TRUE(waitFor("∑ 0.0MB/200.0 MB", from)) << contentsOf(printed).substr(from);

    // By rename, same size and the very same times.
    from = contentsOf(printed).size();
    const auto staged = settingsFile().string() + ".staged";
    std::ofstream(staged) << settingsWithLimit(9000);
    ASSERT_TRUE(stamp(staged, 200));
    fs::rename(staged, settingsFile());
    EXPECT_TRUE(waitFor("∑ 0.0MB/300.0 MB", from)) << contentsOf(printed).substr(from);
    EXPECT_EQ(host.stop(SIGTERM), 0);
}

TEST_F(SettingsEndToEnd, theWindowWritesASwitchAsTheUserTogglesIt) {
    if (const auto reason = testing_support::VirtualDisplay::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    ASSERT_EQ(settingsApp({"set", kWidgetPane, "MonthlyLimit", "1000"}), 0);
    const auto appOutput = root_.path() / "settings-app.txt";
    ChildProcess app({QUIBBET_SETTINGS_APP, "--root", root_.path().string(), "open", kWidgetPane},
                     display.gtkEnvironment(), true, -1, appOutput.string());
    const std::string window = display.waitForWindow("Quibbet");
    ASSERT_FALSE(window.empty()) << "on " << display.name() << ", settings-app "
                                 << (app.running()
                                         ? "running"
                                         : "ended, wait status " + std::to_string(app.rawStatus()))
                                 << ":\n"
                                 << contentsOf(appOutput);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        // The window stands at the screen's top left (no window manager).
        auto screen = display.screenshot();
        fs::create_directories(QUIBBET_PICTURES_DIR);
        graphics::SurfacePtr pane(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 380, 416));
        graphics::CairoPtr cr(cairo_create(pane.get()));
        cairo_set_source_surface(cr.get(), screen.get(), 0, 0);
        cairo_paint(cr.get());
        cairo_surface_write_to_png(pane.get(),
                                   (fs::path(QUIBBET_PICTURES_DIR) / "settings-pane.png").c_str());
    }
    // Tab from the limit's entry past the day and the extra data to the
    // first switch, and flip it with the space bar, as a keyboard user would.
    display.xdotool({"windowfocus", "--sync", window});
    display.xdotool({"key", "Tab", "Tab", "Tab", "space"});
    bool inverted = false;
    for (int waited = 0; waited < 5000 && !inverted; waited += 50) {
        const auto dict = platform::readPropertyListDictionary(settingsFile());
        plist_t flag = platform::dictionaryValue(static_cast<plist_t>(dict.get()), "InverseBar");
        inverted = flag && platform::boolValueOf(flag);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(inverted) << "the switch wrote InverseBar";
    const auto dict = platform::readPropertyListDictionary(settingsFile());
    EXPECT_EQ(platform::intValueOf(
                  platform::dictionaryValue(static_cast<plist_t>(dict.get()), "MonthlyLimit")),
              1000)
        << "the other keys stay";
    app.stop(SIGTERM);
}

}  // namespace
