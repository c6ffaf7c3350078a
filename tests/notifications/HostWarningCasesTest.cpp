// The warnings as a user meets them, on the real programs: the running host
// on a private session bus, quibbet-stats and settings-app on the same
// device root. Each case of the table gives the host and quibbet-stats the
// same month and settings; the other tests follow the bus and the
// notification service through their changes.

#include <gtest/gtest.h>
#include <signal.h>

#include "HostWarningFixture.h"
#include "VirtualDisplay.h"

namespace {

using notifications_testing::HostWarningFixture;
using Answers = notifications_testing::NotificationService::Answers;
using testing_support::contentsOf;

// Sought both in the service's log and in the host's output, so a change to the wording of the
// notices must be made here too.
constexpr const char* kWarning = "90% of the monthly data limit used";
constexpr const char* kLimit = "Monthly data limit reached";

// One month with its settings and what both programs must make of it. Settings that a case leaves
// out keep the programs' defaults.
struct WarningCase {
    const char* name;
    long long rowsMb;
    std::vector<testing_support::WidgetSetting> settings;
    std::vector<std::string> notices;  // in the order the host posts them
    // What the host has stored after its run: 0 for nothing told, 1 for the warning, 2 for the
    // limit.
    long long toldLevel;
    const char* statsLevel;  // --waybar's class and --json's level
    int alertAt90;           // --alert 90's exit status
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WarningCase; without it a failing case would be printed as raw bytes.
void PrintTo(const WarningCase& c, std::ostream* out) {
    *out << c.name;
}

// Reads the limit through the settings program, with an empty DISPLAY since no window is needed.
// The result keeps the program's line end, so callers compare with "8000\n" and not "8000".
std::string storedLimitOf(const testing_support::TestDeviceRoot& root) {
    return testing_support::runProgramWithOutput(
               {QUIBBET_SETTINGS_APP, "--root", root.path().string(), "get",
                "prefs://com.vorlanzi.quibbetpref", "MonthlyLimit"},
               {{"DISPLAY", ""}})
        .output;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HostAndStats : public HostWarningFixture,
                     public ::testing::WithParamInterface<WarningCase> {};

TEST_P(HostAndStats, tellTheSameLevelOfTheSameMonth) {
    const WarningCase& c = GetParam();
    // The order matters: the bus is up before the host looks for it, the database exists before
    // today's row is written into it, and the settings come last so that the host's first run has
    // no limit to warn of.
    ASSERT_TRUE(service_.startBus());
    ASSERT_TRUE(service_.startNotificationDaemon());
    makeDatabase();
    setTodaysUsage(c.rowsMb * 1024);
    writeSettings(c.settings);

    // The host ends by itself after 12 ticks, about 3 s at the fixture's 0.25 s, so the counts
    // below are final and can't change while they are read.
    auto host = startHost({"--ticks", "12"});
    ASSERT_EQ(host->waitForExit(60000), 0) << hostLog();
    EXPECT_EQ(service_.notifications(), static_cast<int>(c.notices.size())) << service_.log();
    // Each search goes on from the last match, so the notices must appear in the log in the order
    // of the table.
    std::size_t from = 0;
    for (const std::string& notice : c.notices) {
        const auto at = service_.log().find(notice, from);
        EXPECT_NE(at, std::string::npos) << notice << "\n" << service_.log();
        from = at == std::string::npos ? from : at;
        EXPECT_EQ(hostLinesSaying("warning sent: " + notice), 1) << hostLog();
    }
    EXPECT_EQ(toldLevel(), c.toldLevel);

    const auto waybar = stats({"--waybar"});
    EXPECT_NE(waybar.output.find("\"class\":\"" + std::string(c.statsLevel) + "\""),
              std::string::npos)
        << waybar.output;
    const auto json = stats({"--json"});
    EXPECT_NE(json.output.find("\"level\":\"" + std::string(c.statsLevel) + "\""),
              std::string::npos)
        << json.output;
    // The exit status follows the percentage asked for here and not the WarnPercent setting: 105
    // MB of 100 with warnings off has the level "normal" but still gives 1.
    EXPECT_EQ(stats({"--alert", "90"}).status, c.alertAt90);
}

// The share is the rows plus MoreData over the limit: 80 + 15 = 95 % warns, while 100 - 20 = 80 %
// doesn't. At 105 % the limit notice replaces the warning, unless WarnAtLimit is 0, when the
// warning is sent instead. The last argument turns the case names into test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Months,
    HostAndStats,
    ::testing::Values(
        WarningCase{"overTheWarningLevel",
                    93,
                    {{"MonthlyLimit", 100}},
                    {kWarning},
                    1,
                    "warning",
                    1},
        WarningCase{"overBothAtOnceTellsTheLimitOnly",
                    105,
                    {{"MonthlyLimit", 100}},
                    {kLimit},
                    2,
                    "critical",
                    1},
        WarningCase{"withWarnAtLimitOffTheLimitIsNoLevel",
                    105,
                    {{"MonthlyLimit", 100}, {"WarnAtLimit", 0}},
                    {kWarning},
                    1,
                    "warning",
                    1},
        WarningCase{"negativeExtraDataWithoutUsageWarnsNothing",
                    0,
                    {{"MonthlyLimit", 100}, {"MoreData", -95}},
                    {},
                    0,
                    "normal",
                    0},
        WarningCase{"negativeExtraDataTakesOffTheRows",
                    100,
                    {{"MonthlyLimit", 100}, {"MoreData", -20}},
                    {},
                    0,
                    "normal",
                    0},
        WarningCase{"extraDataAddsToTheRows",
                    80,
                    {{"MonthlyLimit", 100}, {"MoreData", 15}},
                    {kWarning},
                    1,
                    "warning",
                    1},
        WarningCase{"warningsOffWarnNothing",
                    105,
                    {{"MonthlyLimit", 100}, {"WarnPercent", 0}},
                    {},
                    0,
                    "normal",
                    1},
        WarningCase{"underTheWarningLevel", 50, {{"MonthlyLimit", 100}}, {}, 0, "normal", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// No notification service: the notice failed, said once; one that appears
// later is told at the host's next tick, not after the back-off.
TEST_F(HostWarningFixture, aServiceThatAppearsLaterIsToldAtTheNextTick) {
    ASSERT_TRUE(service_.startBus());
    makeDatabase();
    setTodaysUsage(93 * 1024);
    writeSettings({{"MonthlyLimit", 100}});
    auto host = startHost();
    // By then the host waits 12 ticks between tries.
    ASSERT_TRUE(waitForTicks(24)) << hostLog();
    EXPECT_EQ(hostLinesSaying("warning failed: no notification service on the session bus"), 1)
        << hostLog();
    // A failed notice doesn't count as told, which is what lets the host try again.
    EXPECT_EQ(toldLevel(), 0);

    ASSERT_TRUE(service_.startNotificationDaemon());
    // Taken once the service is up. A host that sat out its back-off could take up to 12 ticks
    // from here, so the bound of 4 tells the two apart.
    const int servingAt = ticks();
    ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(30))) << hostLog();
    EXPECT_LE(ticks() - servingAt, 4) << "told within a tick or two of the service appearing";
    // The service logs the notice before the host has read the answer, so the stored level is
    // checked only after the host's own line.
    ASSERT_TRUE(waitForHostLine("warning sent: " + std::string(kWarning))) << hostLog();
    ASSERT_TRUE(waitForTicks(12));
    EXPECT_EQ(service_.notifications(), 1);
    EXPECT_EQ(toldLevel(), 1);
    EXPECT_EQ(host->stop(SIGTERM), 0);
}

// No session bus at all, then one: "bus gone" once, the notice, "bus back".
TEST_F(HostWarningFixture, aBusThatComesLaterGetsTheNoticeAndTheLogSaysGoneAndBackOnce) {
    // The host gets the bus address in its environment when it starts, so the address has to be
    // known before the bus exists and stay the same once it does.
    makeDatabase();
    setTodaysUsage(93 * 1024);
    writeSettings({{"MonthlyLimit", 100}});
    auto host = startHost();
    ASSERT_TRUE(waitForTicks(16)) << hostLog();
    EXPECT_EQ(hostLinesSaying("bus gone: no session bus could be reached"), 1) << hostLog();

    ASSERT_TRUE(service_.startBus());
    ASSERT_TRUE(service_.startNotificationDaemon());
    // Without a connection nothing can tell the host that a bus has come up, so it finds out at
    // one of its own tries; hence the generous wait.
    ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(30))) << hostLog();
    ASSERT_TRUE(waitForHostLine("warning sent: " + std::string(kWarning))) << hostLog();
    EXPECT_EQ(hostLinesSaying("bus back"), 1) << hostLog();
    // The number in angle brackets is the syslog priority: 4 is a warning, 6 is information.
    EXPECT_EQ(hostLinesSaying("<4>widget-host: bus gone"), 1) << "at the warning's priority";
    EXPECT_EQ(hostLinesSaying("<6>widget-host: warning sent"), 1);
    EXPECT_EQ(host->stop(SIGTERM), 0);
}

// A server that answers only after many ticks: one Notify, told when the
// answer comes, never sent again.
TEST_F(HostWarningFixture, aServerThatAnswersLateIsSentOneNoticeToldWhenTheAnswerCame) {
    ASSERT_TRUE(service_.startBus());
    ASSERT_TRUE(service_.startNotificationServer(Answers::whenReleased));
    makeDatabase();
    setTodaysUsage(93 * 1024);
    writeSettings({{"MonthlyLimit", 100}});
    auto host = startHost();
    ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(30))) << hostLog();
    // Eight ticks, about 2 s, give the host several chances to send the notice a second time.
    ASSERT_TRUE(waitForTicks(8));
    EXPECT_EQ(service_.notifications(), 1) << "not sent again while its answer is awaited";
    EXPECT_EQ(toldLevel(), 0) << "not told before the answer";

    service_.releaseAnswers();
    ASSERT_TRUE(waitForHostLine("warning sent: " + std::string(kWarning))) << hostLog();
    EXPECT_EQ(toldLevel(), 1);
    ASSERT_TRUE(waitForTicks(8));
    EXPECT_EQ(service_.notifications(), 1) << service_.log();
    EXPECT_EQ(host->stop(SIGTERM), 0);
}

// A server that never answers: one Notify, counted as told once D-Bus's 25 s
// have passed, and never sent again.
TEST_F(HostWarningFixture, aServerThatNeverAnswersIsSentOneNoticeCountedAsToldAfterTheTimeout) {
    ASSERT_TRUE(service_.startBus());
    ASSERT_TRUE(service_.startNotificationServer(Answers::never));
    makeDatabase();
    setTodaysUsage(105 * 1024);
    writeSettings({{"MonthlyLimit", 100}});
    // Ticks of 0.5 s make 25 s equal to 50 ticks, the number checked below. The wait for the line
    // is longer than the fixture's usual minute to leave room for the timeout.
    auto host = startHost({}, "0.5");
    ASSERT_TRUE(service_.waitForNotifications(1, std::chrono::seconds(30))) << hostLog();
    ASSERT_TRUE(waitForHostLine("warning sent, unanswered: " + std::string(kLimit), 90000))
        << hostLog();
    EXPECT_GE(ticks(), 50) << "25 s of 0.5 s ticks went by";
    // Counted as told though no answer came: the service did get the notice, and sending it again
    // could show it twice.
    EXPECT_EQ(toldLevel(), 2);
    ASSERT_TRUE(waitForTicks(6));
    EXPECT_EQ(service_.notifications(), 1) << service_.log();
    EXPECT_EQ(host->stop(SIGTERM), 0);
}

// The user retypes the limit in the settings window, key by key, while the
// host counts: nothing is saved before Enter, so no half-typed limit ever
// warns.
class TypingInTheWindow : public HostWarningFixture {
  protected:
    std::string storedLimit() const { return storedLimitOf(root_); }
};

TEST_F(TypingInTheWindow, neverWarnsOfAHalfTypedLimit) {
    if (const auto reason = testing_support::VirtualDisplay::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    ASSERT_TRUE(service_.startBus());
    ASSERT_TRUE(service_.startNotificationDaemon());
    makeDatabase();
    // 6142 MB is about 6 % of the stored 100000, so nothing is due at the start, but it is far
    // over 8, 80 and 800. Any of these, if saved on the way to 8000, would send a notice.
    setTodaysUsage(6142 * 1024);
    writeSettings({{"MonthlyLimit", 100000}});
    auto host = startHost();
    ASSERT_TRUE(waitForTicks(2)) << hostLog();

    const auto appOutput = root_.path() / "settings-app.txt";
    testing_support::ChildProcess app(
        {QUIBBET_SETTINGS_APP, "--root", root_.path().string(), "open", kPane},
        display.gtkEnvironment(), true, -1, appOutput.string());
    const std::string window = display.waitForWindow("Quibbet");
    ASSERT_FALSE(window.empty()) << contentsOf(appOutput);
    // Waits until the window has the focus, as the keys typed below go to whichever window holds
    // it. Ctrl+A then selects the old value, so that the first digit replaces it.
    display.xdotool({"windowfocus", "--sync", window});
    display.xdotool({"key", "ctrl+a"});
    for (const char* key : {"8", "0", "0", "0"}) {
        display.xdotool({"type", key});
        // Three ticks after each key give the host time to read the settings at every half-typed
        // value.
        ASSERT_TRUE(waitForTicks(3)) << "the host looks at the settings at every tick";
    }
    EXPECT_EQ(service_.notifications(), 0) << service_.log();
    EXPECT_EQ(storedLimit(), "100000\n") << "nothing saved while typing";
    display.xdotool({"key", "Return"});
    // The save happens in another process, so it is polled for; the check after the loop reports a
    // value that never came.
    for (int waited = 0; waited < 10000 && storedLimit() != "8000\n"; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(storedLimit(), "8000\n") << "saved on Enter";
    // The count is read again only after the host has had several ticks with the new limit.
    ASSERT_TRUE(waitForTicks(8));
    EXPECT_EQ(service_.notifications(), 0) << "6142 MB are 76.8 % of 8000 MB\n" << service_.log();
    display.xdotool({"key", "Escape"});
    EXPECT_EQ(app.waitForExit(10000), 0) << contentsOf(appOutput);
    EXPECT_EQ(host->stop(SIGTERM), 0);
}

}  // namespace
