/*
 * Starts the real widget-host program as a child process on a device root that belongs to one
 * test, then checks its exit status, its printed text, its rows in the SQLite database and its
 * defaults file. Runs given --ticks end by themselves and are collected with runProgramWithOutput.
 * Runs that must be looked at or signalled while alive use ChildProcess, and wait for today's row
 * first as the sign that the host is at work. Defaults are read back only after the host has
 * ended, since some values reach the file only then. Two derived fixtures add a signal parameter
 * and a prepared history.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "DumpedView.h"
#include "HostFixtures.h"
#include "NetworkNamespace.h"
#include "StoreFixture.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "graphics/CairoHandles.h"
#include "store/DataController.h"
#include "ledger/NSDate+String.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test is nested because a preprocessor without __has_feature could not parse the call, even
// behind a defined() check in the same #if. GCC announces the sanitizer through
// __SANITIZE_ADDRESS__ instead, which the second block covers.
#define QUIBBET_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QUIBBET_TEST_UNDER_ASAN)
#define QUIBBET_TEST_UNDER_ASAN 1
#endif

namespace {

#ifdef QUIBBET_TEST_UNDER_ASAN
// A constant instead of an #ifdef in the test keeps the skipped code compiled in both builds.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::RawDatabase;

// A path as the device sees it. It has to go through root_.resolve() before use, or it would name
// a place on the machine that runs the tests.
constexpr const char* kDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";

class WidgetHostTest : public ::testing::Test {
  protected:
    fs::path hostDefaults() const {
        return platform::UserDefaults::fileForDomain(root_.device(), "org.quibbet.widget-host");
    }
    // May be called while the host is still starting: a database that is not there yet counts as
    // no rows, so callers can poll without a check of their own.
    long long todayRows() {
        if (!fs::exists(root_.resolve(kDatabase)))
            return 0;
        const auto day = quibbet::dayKeyOf(platform::SystemClock().now());
        return RawDatabase(root_.resolve(kDatabase))
            .integer("SELECT count(*) FROM entries WHERE day=" + std::to_string(day), 0);
    }
    // Polls every 20 ms, at most 500 times by default. Only the sleeps are counted, so the real
    // wait is longer by the time the queries take. The last check asks for exactly one row, so a
    // second row for the same day fails as well as none.
    bool waitForTodaysRow(int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs && todayRows() == 0; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return todayRows() == 1;
    }

    // The test library that reads its signal value from $QUIBBET_TEST_SIGNAL,
    // where the widget loads telephony from.
    void installTestTelephony() {
        const auto telephony =
            root_.resolve("/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony");
        // The old file has to go first: copy_file without options throws when the target exists,
        // while remove accepts a missing file.
        fs::remove(telephony);
        fs::copy_file(QUIBBET_TEST_TELEPHONY, telephony);
    }

    // GoogleTest builds a new fixture object for each test, so no test sees another's files. As a
    // member it also outlives the ChildProcess locals of a test body, which are destroyed before
    // the directory they work in.
    testing_support::TestDeviceRoot root_;
};

TEST_F(WidgetHostTest, oneTickOnAFreshRootPreparesEverythingAndExitsZero) {
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--ticks", "1", "--headless"});
    EXPECT_EQ(result.status, 0) << result.output;

    // Opened after the host has ended, so the counts are its final state.
    RawDatabase raw(root_.resolve(kDatabase));
    EXPECT_EQ(raw.integer("SELECT count(*) FROM general WHERE id = 1"), 1) << "from the template";
    EXPECT_EQ(todayRows(), 1);
    platform::UserDefaults defaults(hostDefaults());
    EXPECT_TRUE(defaults.boolForKey("asdasds"));
    EXPECT_TRUE(defaults.boolForKey("3423423141"));
}

TEST_F(WidgetHostTest, theRootComesFromTheEnvironmentWhenNoOptionNamesOne) {
    const auto result =
        testing_support::runProgramWithOutput({QUIBBET_WIDGET_HOST, "--ticks", "1", "--headless"},
                                              {{"QUIBBET_ROOT", root_.path().string()}});
    EXPECT_EQ(result.status, 0) << result.output;
    // The row in this test's root is the proof that the variable was followed, as the command line
    // names no root.
    EXPECT_EQ(todayRows(), 1);
}

TEST_F(WidgetHostTest, aBadOptionGivesOneLineAHintAndStatusTwo) {
    const auto result = testing_support::runProgramWithOutput({QUIBBET_WIDGET_HOST, "--bogus"});
    EXPECT_EQ(result.status, 2);
    // The whole output is compared, so one additional line of usage text would fail the test.
    EXPECT_EQ(result.output,
              "widget-host: Unknown option --bogus\nTry 'widget-host --help' for more "
              "information.\n")
        << "one line and a hint, not the whole usage";
    EXPECT_FALSE(fs::exists(root_.resolve("/var"))) << "nothing touched";
}

TEST_F(WidgetHostTest, aRootWithoutTheWidgetBundleIsAClearError) {
    // The false leaves out the widget bundle. Status 1 marks a failure to start, as against 2 for
    // a wrong command line, and only the name of the absent file is looked for, so the message may
    // be reworded around it.
    testing_support::TestDeviceRoot empty(false);
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", empty.path().string(), "--ticks", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Info.plist"), std::string::npos) << result.output;
}

TEST_F(WidgetHostTest, sigtermStopsTheHostCleanlyWithItsDefaultsWritten) {
    ChildProcess host({QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--headless"});
    // A signal sent earlier could reach the host before it is ready to handle it, and would then
    // end it by the default action with a status other than 0.
    ASSERT_TRUE(waitForTodaysRow());
    EXPECT_TRUE(host.running()) << "without --ticks it keeps running";
    EXPECT_EQ(host.stop(SIGTERM), 0);
    EXPECT_TRUE(platform::UserDefaults(hostDefaults()).boolForKey("asdasds"));
}

// WithParamInterface adds GetParam() to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class WidgetHostStopSignal : public WidgetHostTest, public ::testing::WithParamInterface<int> {};

TEST_P(WidgetHostStopSignal, endsTheHostCleanlyWithTheSignalMaximumWritten) {
    installTestTelephony();
    ChildProcess host({QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--no-view"},
                      {{"QUIBBET_TEST_SIGNAL", "50"}});
    // This wait gives up after about 10 s of sleeps, which is below the 15 s of the periodic
    // write. A longer timeout here could let that write happen first and hide a missing write at
    // the end.
    ASSERT_TRUE(waitForTodaysRow());
    // The maximum of the first reading is kept in memory until the periodic
    // write, 15 s away: only the clean end can have written it by now.
    EXPECT_EQ(host.stop(GetParam()), 0) << strsignal(GetParam());
    EXPECT_EQ(platform::UserDefaults(hostDefaults()).integerForKey("signalMax"), 50)
        << strsignal(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals,
                         WidgetHostStopSignal,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             // These names replace the default 0, 1, 2 at the end of the test
                             // names. Whatever is neither SIGTERM nor SIGINT is called sighup, so
                             // a further signal needs a branch of its own: GoogleTest refuses
                             // duplicate names.
                             return std::string(info.param == SIGTERM  ? "sigterm"
                                                : info.param == SIGINT ? "sigint"
                                                                       : "sighup");
                         });

// Which of `names` the running process `pid` has mapped.
std::vector<std::string> mappedOf(pid_t pid, const std::vector<std::string>& names) {
    // Linux lists the path of each mapped file here. A plain substring search is enough, so
    // libcairo also matches a file name with a version suffix. The result keeps the order of
    // `names`, which the callers' comparisons rely on.
    const std::string all = testing_support::contentsOf("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (const auto& name : names)
        if (all.find(name) != std::string::npos)
            found.push_back(name);
    return found;
}

TEST_F(WidgetHostTest, withTheViewsOffNoDrawingCodeIsLoaded) {
    const std::vector<std::string> drawing{
        "quibbetViews", "quibbet-host-headless", "libquibbet_ui", "libcairo", "libpango", "libgtk"};
    {
        ChildProcess host(
            {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--headless", "--no-view"});
        ASSERT_TRUE(waitForTodaysRow());
        // Time for a library that is loaded late, after the first row, to show up too.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(mappedOf(host.pid(), drawing), std::vector<std::string>{});
        EXPECT_EQ(host.stop(SIGTERM), 0);
    }
    // The same look finds them once the views are on.
    ChildProcess host({QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--headless"});
    std::vector<std::string> found;
    // Loading takes a while after the start, so the look is repeated until five of the six names
    // are there. The sixth, libgtk, is left out of the expected list: a headless host draws
    // without it, and finding it would fail the comparison.
    for (int waited = 0; waited < 10000 && found.size() < 5; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        found = mappedOf(host.pid(), drawing);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"quibbetViews", "quibbet-host-headless",
                                               "libquibbet_ui", "libcairo", "libpango"}));
    EXPECT_EQ(host.stop(SIGTERM), 0);
}

TEST_F(WidgetHostTest, withTheViewsOffTheHostRunsOnOneThread) {
    ChildProcess host({QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--no-view"},
                      {{"QUIBBET_TICK_SECS", "0.1"}});
    ASSERT_TRUE(waitForTodaysRow());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few ticks
    const std::string status =
        testing_support::contentsOf("/proc/" + std::to_string(host.pid()) + "/status");
    // The newlines on both sides pin the whole line; without the last one, a count of 12 would
    // match as well.
    EXPECT_NE(status.find("\nThreads:\t1\n"), std::string::npos)
        << "no worker thread for signals or timers";
    EXPECT_EQ(host.stop(SIGTERM), 0);
}

class WidgetHostViews : public WidgetHostTest {
  protected:
    // The order matters: the figures and the earlier row need the tables that the first run
    // creates. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        // A first run makes the database; then the test gives it history.
        ASSERT_TRUE(testing_support::runHostOnce(root_));
        const auto now = platform::SystemClock().now();
        testing_support::setTodaysFigures(root_, 300, 40);
        RawDatabase raw(root_.resolve(kDatabase));
        const auto earlier = quibbet::dayKeyOf(now.dateByAddingTimeInterval(-2 * 86400));
        // Without a column list the values follow the table's order, which puts upload before
        // download: 10240 KB become the 10.0 MB up and 51200 KB most of the 50.3 MB down in the
        // printed week.
        raw.exec("INSERT OR REPLACE INTO entries VALUES (" + std::to_string(earlier) +
                 ", 10240, 51200)");
        testing_support::writeSetting(root_, "MonthlyLimit", 1000);
    }
    testing_support::ProgramResult run(std::vector<std::string> extra) {
        std::vector<std::string> argv{QUIBBET_WIDGET_HOST, "--root", root_.path().string(),
                                      "--headless"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testing_support::runProgramWithOutput(argv);
    }
};

TEST_F(WidgetHostViews, printsTheCardsAfterEveryTickAndDumpsTheViews) {
    const auto dumpFile = root_.path() / "views.json";
    const auto result =
        run({"--headless", "--ticks", "3", "--print", "--dump-views", dumpFile.string()});
    ASSERT_EQ(result.status, 0) << result.output;

    std::vector<std::string> lines;
    std::stringstream in(result.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Three ticks with four lines each: a heading and the month, week and today cards. Tick n
    // therefore starts at index 4 * (n - 1). The fourth page has no line of its own.
    ASSERT_EQ(lines.size(), 12u) << result.output;
    EXPECT_EQ(lines[0], "tick 1");
    EXPECT_EQ(lines[1], "\t\t\t\t\t0.0000") << "drawn, not yet filled";
    EXPECT_EQ(lines[4], "tick 2");
    // The month holds both rows (the earlier one two days back, so this
    // holds whenever the month started at least two days ago; else the week
    // line below still does).
    EXPECT_EQ(lines[6], "Last 7 Days\t▼ 50.3 MB\t▲ 10.0 MB\t∑ 60.3MB/142.9 MB\t0%\t0.4223");
    // Today is 300 + 40 = 340 KB, or 0.332 MB, against 1000 / 30 = 33.3 MB, which gives 0.0100.
    // The week adds 61440 KB: 61780 KB are 60.33 MB, against 1000 / 7 = 142.9 MB, which gives
    // 0.4223.
    EXPECT_EQ(lines[7], "Todays Usage\t▼ 0.3 MB\t▲ 0.0 MB\t∑ 0.3MB/33.3 MB\t0%\t0.0100");
    EXPECT_EQ(lines[8], "tick 3");
    EXPECT_EQ(lines[11], lines[7]);

    const auto root = testing_support::parseViewDump(testing_support::contentsOf(dumpFile));
    const auto& pages = root.findByName("pages");
    ASSERT_EQ(pages.subviews.size(), 4u);
    EXPECT_EQ(pages.findByName("todayCard").findByName("download").text, "▼ 0.3 MB");
    // The tolerance allows for the expected value being rounded to four digits; the exact share is
    // about 0.42232.
    EXPECT_NEAR(*pages.findByName("weekCard").findByName("bar").progress, 0.4223, 1e-4);
}

TEST_F(WidgetHostViews, writesSnapshotsOfAllPagesOrOne) {
    const auto all = root_.path() / "all.png";
    const auto one = root_.path() / "one.png";
    ASSERT_EQ(run({"--ticks", "1", "--snapshot", all.string(), "--scale", "2"}).status, 0);
    ASSERT_EQ(run({"--ticks", "1", "--snapshot", one.string(), "--page", "4"}).status, 0);
    // For a missing or unreadable file cairo returns an error surface, not null, and its width
    // reads as 0, so the checks below fail without a crash.
    graphics::SurfacePtr allPages(cairo_image_surface_create_from_png(all.c_str()));
    graphics::SurfacePtr lastPage(cairo_image_surface_create_from_png(one.c_str()));
    // Four pages of 320 by 85 points side by side at scale 2 make 2560 by 170 pixels. The single
    // page has no --scale and keeps its 320.
    EXPECT_EQ(cairo_image_surface_get_width(allPages.get()), 4 * 320 * 2);
    EXPECT_EQ(cairo_image_surface_get_height(allPages.get()), 85 * 2);
    EXPECT_EQ(cairo_image_surface_get_width(lastPage.get()), 320);
}

TEST_F(WidgetHostViews, aScriptedResetEndsTheHostWithZeroAndRemovesTheDatabase) {
    // Action 0 is the reset. It ends the host before the five ticks are used up, and still with
    // status 0.
    const auto result = run({"--ticks", "5", "--action", "0"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(fs::exists(root_.resolve(kDatabase)));
    // The next start makes it anew from the template.
    ASSERT_EQ(run({"--ticks", "1", "--no-view"}).status, 0);
    EXPECT_EQ(RawDatabase(root_.resolve(kDatabase)).integer("SELECT count(*) FROM general"), 1);
}

TEST_F(WidgetHostViews, theSheetCanBeSnappedBeforeAChoice) {
    const auto sheet = root_.path() / "sheet.png";
    ASSERT_EQ(run({"--ticks", "2", "--action", "4", "--sheet-snapshot", sheet.string()}).status, 0);
    graphics::SurfacePtr picture(cairo_image_surface_create_from_png(sheet.c_str()));
    // The sheet covers the whole 480-point screen, not just the 85 points of the widget.
    EXPECT_EQ(cairo_image_surface_get_height(picture.get()), 480);
    EXPECT_TRUE(fs::exists(root_.resolve(kDatabase))) << "cancel keeps everything";
}

// The whole accounting against the kernel: widget-host runs inside a
// namespace whose pdp_ip0 is one end of a veth pair; traffic from the other
// end arrives while it ticks.
TEST_F(WidgetHostTest, recordsExactlyTheKernelsCounterGrowthOfPdpIp0) {
    if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VethLink veth("pdp_ip0");
    ASSERT_TRUE(veth.ready());

    const testing_support::KernelCounters kernel(veth);
    // Read before the host starts and again after it has ended, so the difference spans its whole
    // run. No frames are sent until the row shows that the host has begun to record.
    const auto before = kernel.read();
    ChildProcess host({"ip", "netns", "exec", veth.nearNamespace(), QUIBBET_WIDGET_HOST, "--root",
                       root_.path().string(), "--ticks", "3", "--headless"});
    ASSERT_TRUE(waitForTodaysRow()) << "the host did not start";
    // Odd sizes on purpose: the kilobytes must telescope across ticks.
    ASSERT_TRUE(
        testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 700, 1499));
    ASSERT_TRUE(
        testing_support::VethLink::sendFrames(veth.nearNamespace(), veth.nearInterface(), 90, 777));
    // Sets the last batch apart in time from the first two. It still has to arrive before the
    // third tick, after which the host takes no more readings.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    ASSERT_TRUE(
        testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 333, 1001));
    EXPECT_EQ(host.waitForExit(15000), 0);
    const auto after = kernel.read();

    const auto day = quibbet::dayKeyOf(platform::SystemClock().now());
    RawDatabase raw(root_.resolve(kDatabase));
    const long long down =
        raw.integer("SELECT kbDownload FROM entries WHERE day=" + std::to_string(day));
    const long long up =
        raw.integer("SELECT kbUpload FROM entries WHERE day=" + std::to_string(day));
    // Guards against two zeros comparing equal. The far end sends 700 * 1499 + 333 * 1001 =
    // 1382633 bytes, about 1350 KB, so 1000 is passed only if both batches arrived.
    EXPECT_GT(after[0] - before[0], 1000);
    EXPECT_EQ(down, after[0] - before[0]);
    EXPECT_EQ(up, after[1] - before[1]);
}

// The host run under libfaketime's clock, at noon (Berlin time) of a day.
testing_support::ProgramResult runHostOnDay(const fs::path& root, const char* day) {
    // ASan wants to be first among the loaded libraries; faketime's preload
    // comes first here, which changes nothing that ASan checks.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // Options already set are kept and joined with a colon: detect_leaks=1 becomes
    // detect_leaks=1:verify_asan_link_order=0.
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    return testing_support::runProgramWithOutput(
        {"faketime", std::string(day) + " 12:00:00", QUIBBET_WIDGET_HOST, "--root", root.string(),
         "--ticks", "1", "--no-view"},
        {{"TZ", "Europe/Berlin"}, {"ASAN_OPTIONS", asan}});
}

TEST_F(WidgetHostTest, daysAfter2038GetRowsOfTheirOwn) {
    if (std::system("command -v faketime >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs faketime (tools/install-deps.sh installs it)";
    if (kAddressSanitizer)
        GTEST_SKIP() << "faketime's preloaded clock and the AddressSanitizer runtime can deadlock "
                        "at start; the store's tests cover the keys past 2038 in this build";
    // The keys computed below must use the same zone as the host, which gets it through TZ.
    testing_support::ScopedTimeZone zone("Europe/Berlin");
    // The repeated day checks that a later run finds its row by the large key and does not add
    // another.
    for (const char* day : {"2038-01-25", "2038-01-26", "2038-01-26"}) {
        const auto result = runHostOnDay(root_.path(), day);
        ASSERT_EQ(result.status, 0) << day << ": " << result.output;
    }
    RawDatabase raw(root_.resolve(kDatabase));
    const auto first =
        quibbet::dayKeyOf(platform::Date(testing_support::localSecs(2038, 1, 25, 12)));
    EXPECT_GT(first, 2147483647LL);
    // Keys are seconds, and 2147483647 is the largest that fits in 32 signed bits. Keys cut off at
    // that limit would all fall into one row and give 1. The fallback of -1 keeps a failed query
    // apart from a count of 0.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM entries WHERE day >= 2147483647", -1), 2)
        << "one row per day, the second day's two runs in one";
    EXPECT_EQ(raw.integer("SELECT count(*) FROM entries WHERE day=" + std::to_string(first), -1),
              1);
    // The next local day is exactly 86400 s later, as no clock change falls in January.
    EXPECT_EQ(
        raw.integer("SELECT count(*) FROM entries WHERE day=" + std::to_string(first + 86400), -1),
        1);
}

TEST_F(WidgetHostTest, aDamagedSignalMaximumShowsAtMostAHundredPercent) {
    installTestTelephony();
    {
        platform::UserDefaults defaults(hostDefaults());
        // Cut to 32 bits, 4294967301 becomes 5, and a signal of 50 against a maximum of 5 would
        // show as 1000%. The expected result is that the reading itself becomes the maximum: 50 of
        // 50, or 100%.
        defaults.setInteger((1LL << 32) + 5, "signalMax");
        ASSERT_TRUE(defaults.synchronize());
    }
    // Two ticks are needed because the first prints the cards before they are filled.
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--ticks", "2", "--headless",
         "--print"},
        {{"QUIBBET_TEST_SIGNAL", "50"}, {"QUIBBET_TICK_SECS", "0.2"}});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("100%"), std::string::npos) << result.output;
    // Not covered by the check above: "1000%" does not contain "100%", and a line with each could
    // pass it.
    EXPECT_EQ(result.output.find("1000%"), std::string::npos) << result.output;
    EXPECT_EQ(platform::UserDefaults(hostDefaults()).integerForKey("signalMax"), 50);
}

TEST_F(WidgetHostTest, aShortenedIntervalMustBeSecondsInRange) {
    // One value for each way to be wrong: no number, zero, negative, text after a valid number,
    // and too large. The status is 2, as for a bad option, and the message must name the variable.
    for (const char* bad : {"abc", "0", "-1", "0.2x", "7200"}) {
        const auto result = testing_support::runProgramWithOutput(
            {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--ticks", "1", "--no-view"},
            {{"QUIBBET_TICK_SECS", bad}});
        EXPECT_EQ(result.status, 2) << bad;
        EXPECT_NE(result.output.find("QUIBBET_TICK_SECS"), std::string::npos) << result.output;
    }
}

}  // namespace
