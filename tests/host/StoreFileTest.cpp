/*
 * Runs the real widget-host as a child process on test device roots and judges it by what it
 * leaves on disk: the database, its log and shared-memory files, and the rows inside. A reset must
 * remove those files, so that the next start counts from the kernel's present readings. A clean
 * stop must leave a database file that is complete by itself. For a kill around a reset, the
 * file's inode and a marker row together tell a surviving database from a replaced one.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <thread>

#include "ChildProcess.h"
#include "HostFixtures.h"
#include "NetworkNamespace.h"
#include "StoreFixture.h"
#include "TestDeviceRoot.h"
#include "ledger/DatabaseFile.h"
#include "ledger/NSDate+String.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::RawDatabase;

constexpr const char* kDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";
// A row no tick ever writes: it lives only in the database before a reset.
constexpr const char* kMarkerDay = "1000000000";

// The inode identifies the file itself, not its path: a database deleted and made again under the
// same name normally shows another number. A missing file gives an empty result, which compares
// unequal to a real inode.
std::optional<ino_t> inodeOf(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

TEST(StoreFiles, afterResetStatsTheNextStartCountsOnlyWhatFlowsFromThen) {
    if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VethLink veth("pdp_ip0");
    ASSERT_TRUE(veth.ready());
    testing_support::TestDeviceRoot root;
    // Keeps a reference to the link, so the link has to be declared first and outlive it.
    const testing_support::KernelCounters kernel(veth);
    // Traffic since the link came up, all of it before the reset.
    ASSERT_TRUE(testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(),
                                                      3000, 1000));

    // Starts the host inside the link's near namespace, so that it reads the same interface
    // counters as the sampler above.
    auto inNamespace = [&](std::vector<std::string> options) {
        std::vector<std::string> argv{"ip",
                                      "netns",
                                      "exec",
                                      veth.nearNamespace(),
                                      QUIBBET_WIDGET_HOST,
                                      "--root",
                                      root.path().string()};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    };
    ChildProcess resetting(inNamespace({"--headless", "--ticks", "5", "--action", "0"}));
    ASSERT_EQ(resetting.waitForExit(20000), 0) << "Reset Stats ends the host with 0";
    const fs::path database = root.resolve(kDatabase);
    EXPECT_FALSE(fs::exists(database));
    // SQLite finds a log by the database's name, so one left behind would lie next to the new
    // database as if it were its own.
    EXPECT_FALSE(fs::exists(quibbet::DatabaseFile::walFile(database))) << "the log stayed";
    EXPECT_FALSE(fs::exists(quibbet::DatabaseFile::shmFile(database)));

    // Read after the reset and before the next start, with no frames sent in between, so the host
    // should meet the same counter value.
    const auto atStart = kernel.read();
    ChildProcess again(inNamespace({"--no-view", "--ticks", "1"}));
    ASSERT_EQ(again.waitForExit(15000), 0);
    RawDatabase raw(database);
    EXPECT_EQ(raw.integer("SELECT dlValue FROM general WHERE id = 1"), atStart[0])
        << "the present counters are the new database's baseline";
    const std::string day = std::to_string(quibbet::dayKeyOf(platform::SystemClock().now()));
    EXPECT_EQ(raw.integer("SELECT kbDownload FROM entries WHERE day=" + day), 0)
        << "the traffic before the reset was counted again";
}

TEST(StoreFiles, aCleanStopFoldsTheLogIntoTheDatabaseAndKeepsTheLogsFile) {
    testing_support::TestDeviceRoot root;
    const fs::path database = root.resolve(kDatabase);
    const auto result = testing_support::runProgramWithOutput(
        {QUIBBET_WIDGET_HOST, "--root", root.path().string(), "--ticks", "4", "--no-view"},
        {{"QUIBBET_TICK_SECS", "0.05"}});
    ASSERT_EQ(result.status, 0) << result.output;
    const fs::path log = quibbet::DatabaseFile::walFile(database);
    // SQLite by default deletes the log when the last connection closes, so its presence, with a
    // size above zero, shows that the host keeps it on purpose.
    ASSERT_TRUE(fs::exists(log)) << "the log was removed at the stop";
    EXPECT_GT(fs::file_size(log), 0u) << "the log was cut at the stop";
    EXPECT_TRUE(fs::exists(quibbet::DatabaseFile::shmFile(database)));

    // The database file alone, without its log, holds the last commit.
    const fs::path alone = root.path() / "alone.sqlite";
    // Copied before anything here opens the original, because a connection opened and closed by
    // the test could fold the log in itself. Under the new name SQLite finds no log to read from.
    fs::copy_file(database, alone);
    const std::string lastTick = "SELECT lastTick FROM general WHERE id = 1";
    const long long folded = RawDatabase(alone).integer(lastTick, -1);
    EXPECT_GT(folded, 0);
    EXPECT_EQ(folded, RawDatabase(database).integer(lastTick, -1));
}

// One device root through a host killed at a random moment around its
// "Reset Stats", then a normal start: whatever moment the kill hit, the
// rows of before the reset are either all there in the very same file (the
// reset had not removed it yet) or gone for good.
void killAroundAReset(int seed, std::string& problems) {
    // Problems go into the caller's string instead of assertions, as this runs on several threads
    // at once.
    testing_support::TestDeviceRoot root;
    const fs::path database = root.resolve(kDatabase);
    if (!testing_support::runHostOnce(root)) {
        problems += "seed " + std::to_string(seed) + ": no first start\n";
        return;
    }
    RawDatabase(database).exec(std::string("INSERT INTO entries VALUES (") + kMarkerDay +
                               ", 77, 77)");
    const auto before = inodeOf(database);

    std::mt19937 random(static_cast<unsigned>(seed));
    {
        // The reset comes after the first refresh, with the second tick,
        // about 5 s after the start.
        ChildProcess host({QUIBBET_WIDGET_HOST, "--root", root.path().string(), "--headless",
                           "--ticks", "5", "--action", "0"});
        // Waits 4700 to 5599 ms, a span that lies on both sides of the expected reset. The seed
        // fixes the delay, though not the host's own timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(4700 + random() % 900));
        // SIGKILL can't be caught, so the host gets no chance to close its database or finish a
        // reset.
        host.stop(SIGKILL);
    }
    // Has to be compared before the next start, which may create a new file at this path. If the
    // reset had already removed the file, the empty result makes this false.
    const bool sameFile = inodeOf(database) == before;
    if (!testing_support::runHostOnce(root)) {
        problems += "seed " + std::to_string(seed) + ": no start after the kill\n";
        return;
    }
    RawDatabase raw(database);
    const long long marked =
        raw.integer(std::string("SELECT count(*) FROM entries WHERE day=") + kMarkerDay, -1);
    // The marker is the only trace of the old rows: a new file must hold none of it, the old file
    // exactly one.
    if (!sameFile && marked != 0)
        problems += "seed " + std::to_string(seed) + ": old rows came back\n";
    if (sameFile && marked != 1)
        problems += "seed " + std::to_string(seed) + ": rows lost without a reset\n";
    if (raw.integer("SELECT count(*) FROM general WHERE id = 1") != 1)
        problems += "seed " + std::to_string(seed) + ": no baseline row\n";
    sqlite3* db = nullptr;
    sqlite3_stmt* check = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    // integrity_check answers with a single "ok" row or with rows of problems, so the first row
    // decides. If opening or preparing failed, there is no row to step to and the database counts
    // as damaged.
    const bool whole =
        sqlite3_step(check) == SQLITE_ROW &&
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
    sqlite3_finalize(check);
    sqlite3_close(db);
    if (!whole)
        problems += "seed " + std::to_string(seed) + ": damaged database\n";
}

TEST(StoreFiles, aHostKilledAroundAResetNeverBringsOldRowsBack) {
    // Side by side, so that many moments fit in a few seconds.
    constexpr int kRoots = 8;
    // Sized before the threads start and never resized, so each thread can write to its own
    // element without a lock. The strings are read only after the joins.
    std::vector<std::string> problems(kRoots);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRoots; ++i)
        runs.emplace_back([&, i] { killAroundAReset(1218 + i, problems[i]); });
    for (auto& run : runs)
        run.join();
    for (const std::string& problem : problems)
        EXPECT_TRUE(problem.empty()) << problem;
}

}  // namespace
