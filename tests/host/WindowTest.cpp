// The host's window under a virtual X display: figures drawn, paging by a
// drag, the info button's sheet, Cancel, Escape and Reset Stats, driven by
// xdotool as a person would.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "DumpedView.h"
#include "HostFixtures.h"
#include "Pixels.h"
#include "StoreFixture.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "VirtualDisplay.h"
#include "foundation/PropertyList.h"
#include "ledger/NSDate+String.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::DumpedView;
using testing_support::RawDatabase;

constexpr const char* kDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";

// How long the test waits for what the window should come to show: long
// enough for a loaded two-core machine (where a frame can take a second),
// and only ever waited in full when something is wrong.
constexpr int kPatienceMs = 30000;
constexpr std::chrono::milliseconds kPatience{kPatienceMs};

// The window's part of the screen (at its top left, with no window
// manager), saved for the README.
void saveWindowPicture(cairo_surface_t* screen, const char* name) {
    fs::create_directories(QUIBBET_PICTURES_DIR);
    graphics::SurfacePtr window(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 480));
    graphics::CairoPtr cr(cairo_create(window.get()));
    cairo_set_source_surface(cr.get(), screen, 0, 0);
    cairo_paint(cr.get());
    cairo_surface_write_to_png(window.get(), (fs::path(QUIBBET_PICTURES_DIR) / name).c_str());
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto reason = testing_support::VirtualDisplay::unavailableReason();
            !reason.empty())
            GTEST_SKIP() << reason;
        display_ = std::make_unique<testing_support::VirtualDisplay>();
        ASSERT_TRUE(display_->ready()) << "Xvfb did not start";
        ASSERT_TRUE(testing_support::runHostOnce(root_));
        testing_support::setTodaysFigures(root_, 512000, 102400);
        testing_support::writeSetting(root_, "MonthlyLimit", 1000);

        host_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{QUIBBET_WIDGET_HOST, "--root", root_.path().string(),
                                     "--dump-views", dumpFile().string()},
            display_->gtkEnvironment(), true, -1, hostOutput().string());
        window_ = display_->waitForWindow("Quibbet");
        ASSERT_FALSE(window_.empty())
            << "no window appeared on " << display_->name() << "; widget-host "
            << (host_->running() ? "running"
                                 : "ended, wait status " + std::to_string(host_->rawStatus()))
            << ":\n"
            << testing_support::contentsOf(hostOutput());
    }

    fs::path dumpFile() const { return root_.path() / "views.json"; }
    fs::path hostOutput() const { return root_.path() / "widget-host.txt"; }

    // Waits until the dump says what `ready` wants; the last dump read.
    DumpedView waitForDump(const std::function<bool(const DumpedView&)>& ready,
                           int timeoutMs = kPatienceMs) {
        DumpedView last;
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            const std::string json = testing_support::contentsOf(dumpFile());
            try {
                if (!json.empty()) {
                    last = testing_support::parseViewDump(json);
                    if (ready(last))
                        return last;
                }
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return last;
    }
    static bool hasSheet(const DumpedView& root) {
        for (const auto& child : root.subviews)
            if (child.className == "UIActionSheet")
                return true;
        return false;
    }
    void click(int x, int y) {
        display_->xdotool(
            {"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // Keys go to the focused window through XTEST, as a keyboard's would.
    void press(const std::vector<std::string>& keys) {
        display_->xdotool({"windowfocus", "--sync", window_});
        std::vector<std::string> args{"key"};
        args.insert(args.end(), keys.begin(), keys.end());
        display_->xdotool(args);
    }
    // Waits (up to 10 s) until two screenshots 100 ms apart are the same:
    // an animation such as the rising sheet has come to rest, however slow
    // a loaded machine runs it.
    void waitForStillScreen() {
        const auto pixels = [](cairo_surface_t* s) {
            cairo_surface_flush(s);
            const auto* data = cairo_image_surface_get_data(s);
            return std::string(reinterpret_cast<const char*>(data),
                               static_cast<std::size_t>(cairo_image_surface_get_stride(s)) *
                                   static_cast<std::size_t>(cairo_image_surface_get_height(s)));
        };
        std::string before = pixels(display_->screenshot().get());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string now = pixels(display_->screenshot().get());
            if (now == before)
                return;
            before = std::move(now);
        }
    }
    // Clicks the info button of the page in sight until the sheet shows:
    // under load a click now and then reaches the window before it takes
    // input again. A click that lands while the sheet is already up falls
    // on the dimmed screen above its buttons and chooses nothing.
    DumpedView clickInfoButton() {
        DumpedView shown;
        for (int attempt = 0; attempt < 3 && !hasSheet(shown); ++attempt) {
            waitForStillScreen();
            if (attempt > 0)  // a release the window missed would hold its drag open
                display_->xdotool({"mouseup", "1"});
            // The info button of page 4: (W - 40, 57, 30, 30) on a page at x = 2.
            click(2 + 276 + 15, 57 + 15);
            shown = waitForDump(hasSheet, 5000);
        }
        return shown;
    }
    void openSheet() {
        press({"Right", "Right", "Right"});
        waitForDump([](const DumpedView& r) {
            return r.findByName("pages").contentOffset == std::vector<double>{960, 0};
        });
        ASSERT_TRUE(hasSheet(clickInfoButton())) << "the sheet did not show";
        ASSERT_TRUE(waitForRisenSheet()) << "the sheet did not rise";
        waitForStillScreen();
    }
    // Its buttons stand where they stay only once it has fully risen: a
    // click while it still rises lands on another button or on none.
    bool waitForRisenSheet() {
        const auto risen = [](const DumpedView& r) {
            for (const auto& child : r.subviews)
                if (child.className == "UIActionSheet")
                    return child.risen.value_or(0) >= 1;
            return false;
        };
        const auto started = std::chrono::steady_clock::now();
        const bool up = risen(waitForDump(risen));
        // Seen in the XML report: how long the rise took on this machine.
        RecordProperty("sheetRiseMs",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count()));
        return up;
    }

    testing_support::TestDeviceRoot root_;
    std::unique_ptr<testing_support::VirtualDisplay> display_;
    std::unique_ptr<ChildProcess> host_;
    std::string window_;
};

TEST_F(WindowTest, showsTheFiguresPagesByADragAndRunsTheSheet) {
    // The first refresh comes with the second tick.
    const DumpedView filled = waitForDump([](const DumpedView& r) {
        const DumpedView* month = r.findNamed("monthCard");
        return month && month->subviews.size() == 8 &&
               month->findByName("download").text == "▼ 500.0 MB";
    });
    ASSERT_EQ(filled.findByName("monthCard").findByName("download").text, "▼ 500.0 MB");
    {
        // Window at the screen's top left: white text where the download
        // figure stands, and the bar filled at its left end. The dump is
        // written as the picture is made; the X server shows it once GTK's
        // next frame has drawn it, which a loaded machine may delay.
        const auto whiteInFigure = [](cairo_surface_t* screen) {
            long white = 0;
            for (int y = 60; y < 80; ++y)
                for (int x = 12; x < 87; ++x)
                    white += testing_support::pixelAt(screen, x, y).red > 200;
            return white;
        };
        graphics::SurfacePtr screen = display_->screenshot();
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!(screen && whiteInFigure(screen.get()) > 40 &&
                 testing_support::pixelAt(screen.get(), 30, 41).red > 200 &&
                 testing_support::pixelAt(screen.get(), 160, 300).red < 60) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen = display_->screenshot();
        }
        ASSERT_TRUE(screen);
        RecordProperty(
            "paintedAfterMs",
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - (deadline - kPatience))
                                 .count()));
        EXPECT_GT(whiteInFigure(screen.get()), 40) << "the download figure is drawn";
        EXPECT_GT(testing_support::pixelAt(screen.get(), 30, 41).red, 200) << "the bar's fill";
        EXPECT_LT(testing_support::pixelAt(screen.get(), 160, 300).red, 60) << "dark panel below";
        saveWindowPicture(screen.get(), "window-month.png");
    }

    // Drag left by most of a page: the week comes to rest on a whole page.
    display_->xdotool({"mousemove", "--window", window_, "280", "40", "mousedown", "1"});
    for (int x = 260; x >= 80; x -= 20)
        display_->xdotool({"mousemove", "--window", window_, std::to_string(x), "40"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_->xdotool({"mouseup", "1"});
    const DumpedView paged = waitForDump([](const DumpedView& r) {
        return r.findByName("pages").contentOffset == std::vector<double>{320, 0};
    });
    EXPECT_EQ(paged.findByName("pages").contentOffset, (std::vector<double>{320, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    saveWindowPicture(display_->screenshot().get(), "window-week.png");

    openSheet();
    saveWindowPicture(display_->screenshot().get(), "window-sheet.png");
    // Cancel, last and apart at the bottom of the 480-point screen.
    click(160, 444);
    EXPECT_FALSE(hasSheet(waitForDump([](const DumpedView& r) { return !hasSheet(r); })));
    EXPECT_TRUE(host_->running());

    ASSERT_TRUE(hasSheet(clickInfoButton()));
    press({"Escape"});
    EXPECT_FALSE(hasSheet(waitForDump([](const DumpedView& r) { return !hasSheet(r); })))
        << "Escape cancels";

    ASSERT_TRUE(hasSheet(clickInfoButton()));
    ASSERT_TRUE(waitForRisenSheet()) << "the sheet did not rise";
    waitForStillScreen();
    click(160, 230);  // Reset Stats, first under the title
    EXPECT_EQ(host_->waitForExit(kPatienceMs), 0) << "Reset Stats ends the host with 0";
    EXPECT_FALSE(fs::exists(root_.resolve(kDatabase)));
}

// The whole screen's pixels, to see that something was painted anew.
std::string screenBytes(const testing_support::VirtualDisplay& display) {
    const auto shot = display.screenshot();
    if (!shot)
        return {};
    cairo_surface_flush(shot.get());
    const auto* data = cairo_image_surface_get_data(shot.get());
    return data ? std::string(reinterpret_cast<const char*>(data),
                              static_cast<std::size_t>(cairo_image_surface_get_stride(shot.get())) *
                                  cairo_image_surface_get_height(shot.get()))
                : std::string();
}

TEST_F(WindowTest, aLayoutChangeInTheSettingsShowsAtOnceAsIfThePanelWerePulledDownAgain) {
    const DumpedView tall = waitForDump([](const DumpedView& r) { return !r.subviews.empty(); });
    ASSERT_EQ(tall.frame.size(), 4u);
    ASSERT_EQ(tall.frame[3], 85) << "the full layout first";
    // Let the first ticks' paints settle; then the screen stays as it is
    // (no traffic, the same figures) until the views are built anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string before = screenBytes(*display_);
    ASSERT_FALSE(before.empty());

    platform::PlistPtr settings(plist_new_dict());
    plist_dict_set_item(static_cast<plist_t>(settings.get()), "MonthlyLimit", plist_new_uint(1000));
    plist_dict_set_item(static_cast<plist_t>(settings.get()), "SpaceSavingOption",
                        plist_new_uint(1));
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::writePropertyListFile(
        root_.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist"),
        static_cast<plist_t>(settings.get())));
    // Ticks never change the layout and, without traffic, repaint the same
    // pixels: any change is the panel opened again. (It takes about half a
    // second; the deadline is for a loaded sanitizer run.)
    bool repainted = false;
    while (!repainted && std::chrono::steady_clock::now() - written < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        repainted = screenBytes(*display_) != before;
    }
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - written)
                            .count();
    EXPECT_TRUE(repainted) << "the window did not follow the settings within 10 s";
    RecordProperty("repaintMs", static_cast<int>(tookMs));

    // The next tick's dump shows the compact views (the views built anew).
    const DumpedView compact =
        waitForDump([](const DumpedView& r) { return r.frame.size() == 4 && r.frame[3] == 45; });
    ASSERT_EQ(compact.frame.size(), 4u);
    EXPECT_EQ(compact.frame[3], 45) << "the compact layout after the change";
    EXPECT_TRUE(host_->running());
}

TEST_F(WindowTest, closingTheWindowEndsTheHostCleanly) {
    waitForDump([](const DumpedView& r) { return !r.subviews.empty(); });
    press({"ctrl+w"});
    EXPECT_EQ(host_->waitForExit(kPatienceMs), 0);
}

}  // namespace
