// The real programs under faults: killed mid-tick, fed damaged settings,
// damaged or locked databases, a stripped bundle, and a reset while
// traffic flows. The host must keep going and lose nothing it had counted.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "ChildProcess.h"
#include "HostFixtures.h"
#include "NetworkNamespace.h"
#include "StoreFixture.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "store/DataController.h"
#include "ledger/NSDate+String.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::RawDatabase;

constexpr const char* kDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";
constexpr const char* kSettings = "/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist";
// The user the host runs as where file permissions must count, since root passes over them.
constexpr int kNobody = 65534;

using testing_support::contentsOf;

// Each test has a device root of its own, and the programs it starts share nothing with it but the
// files there. The helpers therefore watch from outside: today() reads the database the host
// writes, and waitForText() reads what it prints.
class Faults : public ::testing::Test {
  protected:
    // The day key is worked out anew at each call. The column name is pasted into the SQL, so pass
    // only literal names; -1 is the fallback given for a day without a row.
    long long today(const char* column) {
        const auto key = quibbet::dayKeyOf(platform::SystemClock().now());
        // The host may be mid-tick: wait out its write as another reader would.
        return RawDatabase(root_.resolve(kDatabase))
            .waitingWhenBusy(5000)
            .integer(
                std::string("SELECT ") + column + " FROM entries WHERE day=" + std::to_string(key),
                -1);
    }
    // Rereads the whole file every 50 ms, up to 300 times by default, and looks only from the byte
    // afterOffset on. Callers take the file's size before they cause a change and pass it here, so
    // older lines cannot answer for it. The limit counts the sleeps alone; the reading comes on
    // top.
    bool waitForText(const fs::path& file,
                     const std::string& text,
                     int afterOffset,
                     int timeoutMs = 15000) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            const std::string all = contentsOf(file);
            if (all.size() > static_cast<std::size_t>(afterOffset) &&
                all.find(text, afterOffset) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void writeSettingsXml(const std::string& body) {
        fs::create_directories(root_.resolve(kSettings).parent_path());
        // Clears a file or a whole folder from the path. A tick that falls between this and the
        // write finds no settings at all.
        fs::remove_all(root_.resolve(kSettings));
        std::ofstream(root_.resolve(kSettings)) << body;
    }
    testing_support::TestDeviceRoot root_;
};

// One-second ticks, for the tests that wait out many of them: a loaded
// two-core machine runs them in a fifth of the time the 5-second interval
// needs.
const std::vector<std::pair<std::string, std::string>> kShortTicks{{"QUIBBET_TICK_SECS", "1"}};

// A host running headless with --print into a file of the test's.
struct PrintingHost {
    PrintingHost(const testing_support::TestDeviceRoot& root,
                 const fs::path& out,
                 int asUser = -1,
                 const std::vector<std::pair<std::string, std::string>>& environment = {})
        : process({QUIBBET_WIDGET_HOST, "--root", root.path().string(), "--headless", "--print"},
                  environment,
                  true,
                  asUser,
                  out.string()) {}
    ChildProcess process;
};

// A thread keeps frames flowing while one host after another is killed. After each kill the day's
// figures must not have dropped, and at the end they must not exceed what the kernel's counters
// grew by in the same time.
TEST_F(Faults, killedAtRandomMomentsFiftyTimesTheDatabaseStaysWholeAndNeverOvercounts) {
    if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VethLink veth("pdp_ip0");
    ASSERT_TRUE(veth.ready());
    const testing_support::KernelCounters kernel(veth);
    // Read before the first frame is sent, so that the growth up to the last reading covers all a
    // host can have counted.
    const auto start = kernel.read();

    // Atomic because the traffic thread reads it while this one clears it.
    std::atomic<bool> flowing{true};
    std::thread traffic([&] {
        while (flowing)
            testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 40,
                                                  1024);
    });
    // The fixed seed repeats the same delays in each run; where in a tick a kill lands still
    // depends on the machine.
    std::mt19937 random(1218);
    long long lastDown = 0, lastUp = 0;
    for (int round = 0; round < 50; ++round) {
        // The host must run inside the namespace that holds the interface. The ip command replaces
        // itself with the host, so the kill hits the host and not a wrapper.
        ChildProcess host({"ip", "netns", "exec", veth.nearNamespace(), QUIBBET_WIDGET_HOST,
                           "--root", root_.path().string(), "--headless", "--no-view"});
        if (round == 0) {
            // The first host lives until its tick has counted: a slow or
            // loaded machine (a sanitizer build) may need longer than any
            // random moment to start, and the rounds after it must have
            // counted figures that a kill could damage.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The file must exist before today() is asked. If the 30 seconds pass without a count,
            // the rounds go on and the check for a figure above 0 at the end tells.
            while (!(fs::exists(root_.resolve(kDatabase)) && today("kbDownload") > 0) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Seen in the XML report: how long a host took to count here.
            RecordProperty("firstCountMs",
                           static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - deadline +
                                                std::chrono::seconds(30))
                                                .count()));
        } else {
            // From 0 to 249 ms, so some hosts die while still starting and others later.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
        }
        host.stop(SIGKILL);
        // Killed before any database was made: there is nothing to compare.
        if (!fs::exists(root_.resolve(kDatabase)))
            continue;
        // A day without a row gives -1 and counts as 0.
        const long long down = std::max(0LL, today("kbDownload"));
        const long long up = std::max(0LL, today("kbUpload"));
        // With 120 seen before, 80 after a kill would mean that counted traffic was lost.
        EXPECT_GE(down, lastDown) << "round " << round;
        EXPECT_GE(up, lastUp) << "round " << round;
        // Keeps the highest figure so far, so a drop in one round does not lower the mark for the
        // rounds after it.
        lastDown = std::max(lastDown, down);
        lastUp = std::max(lastUp, up);
    }
    // Must come before the join, which would otherwise wait forever. Use no ASSERT between the
    // thread's start and here: it would leave the function with the thread still joinable, and
    // that ends the whole program.
    flowing = false;
    traffic.join();
    const auto end = kernel.read();

    RawDatabase raw(root_.resolve(kDatabase));
    sqlite3_stmt* check = nullptr;
    sqlite3* db = nullptr;
    sqlite3_open(root_.resolve(kDatabase).c_str(), &db);
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    // A whole database answers with the single row "ok"; any damage is described in the rows
    // instead.
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
    // Without this the two upper bounds would also pass for hosts that never counted anything.
    EXPECT_GT(lastDown, 0) << "some ticks got through";
    EXPECT_LE(lastDown, end[0] - start[0]) << "never more than the kernel counted";
    EXPECT_LE(lastUp, end[1] - start[1]);
}

// One host lives through all the faults, so each also shows that it got over the one before.
TEST_F(Faults, damagedSettingsNeverStopTheTicks) {
    const auto out = root_.path() / "printed.txt";
    writeSettingsXml(R"(<?xml version="1.0"?><plist version="1.0"><dict>
        <key>MonthlyLimit</key><integer>1000</integer></dict></plist>)");
    PrintingHost host(root_, out, -1, kShortTicks);
    // The limit of 1000 shows as 33.3, a thirtieth of it. Seeing it first proves that the settings
    // were read, so the later 0.0 is a real change.
    ASSERT_TRUE(waitForText(out, "∑ 0.0MB/33.3 MB", 0)) << contentsOf(out);

    std::mt19937 random(77);
    std::string noise(900, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    // The last list is well formed but has wrong kinds and sizes of values, such as an array for
    // the limit. The binary sample must hold no zero byte, as it is built from a C string and
    // would end there.
    const std::vector<std::pair<std::string, std::string>> faults{
        {"random bytes", noise},
        {"an empty file", ""},
        {"truncated XML",
         R"(<?xml version="1.0"?><plist version="1.0"><dict><key>MonthlyLimit</key><integ)"},
        {"truncated binary", "bplist00\xd1\x01\x02\x5cMonthlyLimit\x11\x03"},
        {"odd values", R"(<?xml version="1.0"?><plist version="1.0"><dict>
            <key>MonthlyLimit</key><array><integer>5</integer></array>
            <key>MonthStart</key><date>2013-10-15T12:00:00Z</date>
            <key>MoreData</key><integer>99999999999999</integer>
            <key>InverseBar</key><integer>-1</integer></dict></plist>)"},
    };
    for (const auto& [what, bytes] : faults) {
        // Taken before the file changes, so a line printed right after the change cannot fall
        // before the mark.
        const auto offset = static_cast<int>(contentsOf(out).size());
        writeSettingsXml(bytes);
        // The limit reads 0 in every case: the share shows as 0.0 MB.
        EXPECT_TRUE(waitForText(out, "/0.0 MB", offset)) << what << "\n"
                                                         << contentsOf(out).substr(offset);
        EXPECT_TRUE(host.process.running()) << what;
    }
    const auto offset = static_cast<int>(contentsOf(out).size());
    fs::remove(root_.resolve(kSettings));
    fs::create_directories(root_.resolve(kSettings));
    EXPECT_TRUE(waitForText(out, "tick", offset)) << "a folder in the file's place";
    EXPECT_TRUE(host.process.running());
    // Exit status 0 shows that the host handled the request to end and did not die of the signal.
    EXPECT_EQ(host.process.stop(SIGTERM), 0);
}

TEST_F(Faults, aStrippedBundleStillGivesAWorkingHost) {
    const auto bundle = root_.resolve("/System/Library/WeeAppPlugins/quibbet.bundle");
    for (const char* file : {"quibbet_template.sqlite", "WeeAppBackground.png",
                             "WeeAppBackground@2x.png", "signal.png", "signal@2x.png"})
        fs::remove(bundle / file);
    fs::remove_all(bundle / "en.lproj");
    fs::remove_all(bundle / "de.lproj");
    fs::remove(root_.resolve("/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony"));
    const auto dump = root_.path() / "views.json";
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--headless", "--ticks", "2",
         "--print", "--dump-views", dump.string()});
    // Stops here on failure, as the checks below need the output and the dump of a completed run.
    ASSERT_EQ(result.status, 0) << result.output;
    // No template: the store cannot read (0.0 MB); no tables: English keys;
    // no telephony: 0 %; no pictures: empty image views.
    EXPECT_NE(result.output.find("Monthly Stats\t▼ 0.0 MB\t▲ 0.0 MB\t∑ 0.0MB/0.0 MB\t0%"),
              std::string::npos)
        << result.output;
    const std::string views = contentsOf(dump);
    // The null shows that the image view is still built and only its picture is absent.
    EXPECT_NE(views.find("\"image\" : null"), std::string::npos);
    EXPECT_EQ(views.find("WeeAppBackground.png"), std::string::npos);
}

TEST_F(Faults, withoutItsViewsModuleTheWidgetCountsOnAndSaysWhyItShowsNothing) {
    fs::remove(root_.resolve("/System/Library/WeeAppPlugins/quibbet.bundle/quibbetViews"));
    const auto snapshot = root_.path() / "cards.png";
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", root_.path().string(), "--headless", "--ticks", "2",
         "--print", "--snapshot", snapshot.string()});
    // The missing picture decides only the exit status: tick 2 is still reached and the day still
    // gets its row.
    EXPECT_EQ(result.status, 1) << "the picture asked for was not written\n" << result.output;
    EXPECT_NE(result.output.find("quibbet: no views ("), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("tick 2\n"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(snapshot));
    EXPECT_EQ(RawDatabase(root_.resolve(kDatabase))
                  .integer("SELECT count(*) FROM entries WHERE day=" +
                           std::to_string(quibbet::dayKeyOf(platform::SystemClock().now()))),
              1)
        << "the day is counted all the same";
}

TEST_F(Faults, aBadOrLockedDatabaseIsWaitedOutWithoutLosingTheDay) {
    // A first run with some traffic of the day on record.
    ASSERT_TRUE(testing_support::runHostOnce(root_));
    // 4000 / 1024 is 3.906, printed as 3.9 MB below.
    testing_support::setTodaysFigures(root_, 4000, 300);

    const auto out = root_.path() / "printed.txt";
    PrintingHost host(root_, out, -1, kShortTicks);
    ASSERT_TRUE(waitForText(out, "Todays Usage\t▼ 3.9 MB", 0)) << contentsOf(out);

    // Another process holds the database for 6 seconds, six ticks.
    auto locker = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-c",
                                 "import sqlite3, sys, time\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "db.execute('BEGIN EXCLUSIVE')\n"
                                 "time.sleep(6)\n",
                                 root_.resolve(kDatabase).string()});
    // Shorter than the 6 seconds of the lock, so the host is looked at while it is still shut out.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_TRUE(host.process.running()) << "the lock does not stop the host";
    // Python ends with another status if BEGIN EXCLUSIVE fails, so 0 means that the lock was
    // really taken. About a second of it is left by now.
    EXPECT_EQ(locker->waitForExit(5000), 0) << "the lock was held all along";
    // The journal hears of it once, as a warning, and again when it passed.
    EXPECT_TRUE(waitForText(out, "<6>widget-host: counting into", 0)) << contentsOf(out);
    // Counts over the whole output from the start, not from an offset, so a repeated message
    // cannot hide in an earlier part.
    const auto told = [&](const std::string& text) {
        const std::string all = contentsOf(out);
        int count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    };
    // Several ticks fail during the lock, yet they give one warning between them.
    EXPECT_EQ(told("<4>widget-host: cannot count into"), 1) << contentsOf(out);
    EXPECT_EQ(told("stayed locked by another connection (database is locked)"), 1);
    const auto offset = static_cast<int>(contentsOf(out).size());
    EXPECT_TRUE(waitForText(out, "Todays Usage\t▼ 3.9 MB", offset))
        << "the day's figures are still there";
    // Read from the database itself: the figure kept its full value, not just its rounded text.
    EXPECT_EQ(today("kbDownload"), 4000);
    EXPECT_EQ(host.process.stop(SIGTERM), 0);

    // Tables gone, then the file replaced by noise: the host keeps running.
    RawDatabase(root_.resolve(kDatabase)).exec("DROP TABLE entries");
    // The first host has ended before the table is dropped, so this one meets the loss from its
    // start.
    PrintingHost again(root_, out, -1, kShortTicks);
    const auto before = static_cast<int>(contentsOf(out).size());
    // Waiting for the second tick gives a repeated message the chance to appear before it is
    // counted.
    EXPECT_TRUE(waitForText(out, "tick 2", before));
    EXPECT_TRUE(waitForText(out, "<3>widget-host: cannot count into", before));
    EXPECT_EQ(told("no such table: entries"), 1) << "told once, not at every tick";
    std::mt19937 random(3);
    std::string noise(4096, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const auto beforeNoise = static_cast<int>(contentsOf(out).size());
    // Overwrites the same file instead of putting a new one in its place, so a connection still
    // open on it would meet the noise too.
    std::ofstream(root_.resolve(kDatabase), std::ios::binary | std::ios::trunc) << noise;
    EXPECT_TRUE(waitForText(out, "tick", beforeNoise)) << "a tick after the noise";
    // A new cause is told although counting had already failed for another one.
    EXPECT_TRUE(waitForText(out, "(file is not a database)", beforeNoise)) << contentsOf(out);
    EXPECT_TRUE(again.process.running());
    EXPECT_EQ(again.process.stop(SIGTERM), 0);
}

TEST_F(Faults, aReadOnlyDatabaseAndAnUnwritableFolderLoseNothingOnceWritableAgain) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the host as another user, for whom permissions hold";
    {
        // The build's programs must be reachable for that user: a build in a
        // folder closed to others (a private temporary folder) is not.
        ChildProcess probe({QUIBBET_WIDGET_HOST, "--help"}, {}, true, kNobody);
        if (probe.waitForExit(10000) != 0)
            GTEST_SKIP() << "the user nobody cannot run " << QUIBBET_WIDGET_HOST
                         << " (a folder above the build is closed to other users)";
    }
    ASSERT_TRUE(testing_support::runHostOnce(root_));
    const auto key = std::to_string(quibbet::dayKeyOf(platform::SystemClock().now()));
    // Written while the file still allows it; this is the figure that must survive.
    RawDatabase(root_.resolve(kDatabase))
        .exec("UPDATE entries SET kbDownload = 4000 WHERE day=" + key);
    for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
        ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    // The recursive walk gives what lies inside the root but not the root folder itself.
    ASSERT_EQ(::chown(root_.path().c_str(), kNobody, kNobody), 0);
    const auto folder = root_.resolve("/var/mobile/Library/Quibbet");
    fs::permissions(root_.resolve(kDatabase),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Both locks matter: SQLite puts its journal beside the database, so it needs the folder as
    // well as the file. The execute permission stays so that the file can still be reached and
    // read.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

    const auto out = root_.path() / "printed.txt";
    PrintingHost host(root_, out, kNobody);
    // Runs at the normal interval of 5 seconds, so the second tick still fits into the 15 seconds
    // allowed.
    EXPECT_TRUE(waitForText(out, "tick 2", 0)) << contentsOf(out);
    EXPECT_TRUE(host.process.running());
    fs::permissions(folder, fs::perms::owner_all);
    fs::permissions(root_.resolve(kDatabase), fs::perms::owner_read | fs::perms::owner_write);
    // Taken after the permissions are back, so the tick waited for is printed when writing is
    // possible again.
    const auto offset = static_cast<int>(contentsOf(out).size());
    EXPECT_TRUE(waitForText(out, "tick", offset));
    EXPECT_EQ(host.process.stop(SIGTERM), 0);
    EXPECT_EQ(RawDatabase(root_.resolve(kDatabase))
                  .integer("SELECT kbDownload FROM entries WHERE day=" + key),
              4000);
}

// Three runs with the signals 60, 70 and 10, the reset in the second. The final 70 tells the
// outcomes apart: 60 would mean that the reset run's own reading was lost, and 10 that the maximum
// began anew.
TEST_F(Faults, aResetMakesAFreshDatabaseAndKeepsTheSignalMaximum) {
    const auto telephony =
        root_.resolve("/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony");
    // The old library must go first, as copy_file fails when its target exists.
    fs::remove(telephony);
    fs::copy_file(QUIBBET_TEST_TELEPHONY, telephony);
    ASSERT_TRUE(testing_support::runHostOnce(root_, {{"QUIBBET_TEST_SIGNAL", "60"}}));
    // A marker row: found again in the new database, it would show that old data had come back.
    RawDatabase(root_.resolve(kDatabase))
        .exec("INSERT OR REPLACE INTO entries VALUES (1381000000, 10, 20)");
    const auto reset =
        testing_support::runProgramWithOutput({QUIBBET_WIDGET_HOST, "--root", root_.path().string(),
                                               "--headless", "--ticks", "4", "--action", "0"},
                                              {{"QUIBBET_TEST_SIGNAL", "70"}});
    EXPECT_EQ(reset.status, 0) << reset.output;
    // The reset run leaves no database behind; the next start makes the new one.
    EXPECT_FALSE(fs::exists(root_.resolve(kDatabase)));

    ASSERT_TRUE(testing_support::runHostOnce(root_, {{"QUIBBET_TEST_SIGNAL", "10"}}));
    RawDatabase fresh(root_.resolve(kDatabase));
    EXPECT_EQ(fresh.integer("SELECT count(*) FROM entries WHERE day=1381000000"), 0)
        << "no old data back";
    EXPECT_EQ(fresh.integer("SELECT count(*) FROM general"), 1);
    // The maximum is kept in the host's defaults file and not in the database, which is why it can
    // outlast the database. By now all the hosts have ended, so the file is final.
    const platform::UserDefaults defaults(
        platform::UserDefaults::fileForDomain(root_.device(), "org.quibbet.widget-host"));
    EXPECT_EQ(platform::UserDefaults(defaults.file()).integerForKey("signalMax"), 70)
        << "the maximum seen before the reset is kept";
}

}  // namespace
