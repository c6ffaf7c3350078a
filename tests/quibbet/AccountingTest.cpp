#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "StoreFixture.h"
#include "ledger/DatabaseFile.h"
#include "ledger/NSDate+String.h"
#include "ledger/SqliteConnection.h"

namespace {

using quibbet::AccountingFailure;
using quibbet::CounterReadings;
using quibbet::TrafficAccount;
using testing_support::cellularAt;
using testing_support::RawDatabase;
using Pair = std::pair<long long, long long>;

// The tick's store work as DataController::accountTraffic runs it, on a
// database made from the template with the baseline (1000, 100).
class AccountingTest : public testing_support::StoreFixture {
  protected:
    void SetUp() override {
        clock_->set(1381831200);  // 15 October 2013, midday in Europe
        interfaces_->entries = cellularAt({1000, 100});
        store_ = &makeController();
        ASSERT_TRUE(store_->storeDownloadCounter(1000, 100));
    }
    Pair today() {
        const std::string day = std::to_string(quibbet::dayKeyOf(clock_->now()));
        RawDatabase raw(databaseFile());
        return {raw.integer("SELECT kbDownload FROM entries WHERE day=" + day),
                raw.integer("SELECT kbUpload FROM entries WHERE day=" + day)};
    }
    Pair baseline() {
        RawDatabase raw(databaseFile());
        return {raw.integer("SELECT dlValue FROM general WHERE id = 1"),
                raw.integer("SELECT ulValue FROM general WHERE id = 1")};
    }
    TrafficAccount tick() { return store_->accountTraffic(clock_->now()); }
    // The database in WAL mode with a short log holding one committed row
    // (day 1000000000: 77 kB up, 7 kB down), as a host killed mid-run
    // leaves it, for as long as the connection returned stays open; null
    // when that could not be made.
    std::unique_ptr<RawDatabase> leaveAKilledHostsCommitInTheLog() {
        auto raw = std::make_unique<RawDatabase>(databaseFile());
        if (raw->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                      "INSERT INTO entries VALUES (1000000000, 77, 7)") != SQLITE_OK)
            return nullptr;
        return raw;
    }

    quibbet::DataController* store_ = nullptr;
};

constexpr Pair kNoRow{-999, -999};

// --- why a tick recorded nothing ---

enum class Cause {
    SampleFails,
    LockedByAnotherWriter,
    BaselineRowGone,
    TablesGone,
    NotADatabase,
    DayWriteRefused,
    BaselineWriteRefused
};

struct FailureCase {
    const char* name;
    Cause cause;
    AccountingFailure failure;
    int primaryCode;  // SQLite's code kept in the account (SQLITE_OK: none)
    bool recovers;    // the cause can be taken away again
};

class AccountingFailures : public AccountingTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AccountingFailures, recordNothingSayWhyAndLeaveTheGrowthToTheNextTick) {
    const FailureCase& c = GetParam();
    RawDatabase other(databaseFile());
    std::function<void()> takeAway = [] {};
    switch (c.cause) {
        case Cause::SampleFails:
            interfaces_->entries.reset();
            takeAway = [&] { interfaces_->entries = cellularAt({1300, 140}); };
            break;
        case Cause::LockedByAnotherWriter:
            ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
            takeAway = [&] { other.exec("ROLLBACK"); };
            break;
        case Cause::BaselineRowGone:
            other.exec("DELETE FROM general");
            takeAway = [&] {
                other.exec("INSERT INTO general (id, ulValue, dlValue) VALUES (1, 100, 1000)");
            };
            break;
        case Cause::TablesGone:
            other.exec("ALTER TABLE entries RENAME TO away");
            takeAway = [&] { other.exec("ALTER TABLE away RENAME TO entries"); };
            break;
        case Cause::NotADatabase:
            std::ofstream(databaseFile(), std::ios::binary | std::ios::trunc)
                << std::string(4096, 'x');
            break;
        case Cause::DayWriteRefused:
            other.exec(
                "CREATE TRIGGER refuse BEFORE INSERT ON entries "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
            takeAway = [&] { other.exec("DROP TRIGGER refuse"); };
            break;
        case Cause::BaselineWriteRefused:
            other.exec(
                "CREATE TRIGGER refuse BEFORE UPDATE ON general "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
            takeAway = [&] { other.exec("DROP TRIGGER refuse"); };
            break;
    }
    if (c.cause != Cause::SampleFails)
        interfaces_->entries = cellularAt({1300, 140});

    const TrafficAccount account = tick();
    EXPECT_FALSE(account.recorded);
    EXPECT_EQ(account.failure, c.failure) << quibbet::describeAccountingFailure(account.failure);
    EXPECT_EQ(account.resultCode & 0xff, c.primaryCode);
    if (!c.recovers)
        return;
    takeAway();
    EXPECT_EQ(today(), kNoRow) << "nothing of the failed tick stays";
    EXPECT_EQ(baseline(), (Pair{1000, 100}));

    const TrafficAccount next = tick();
    EXPECT_TRUE(next.recorded) << quibbet::describeAccountingFailure(next.failure);
    EXPECT_EQ(next.failure, AccountingFailure::None);
    EXPECT_EQ(today(), (Pair{300, 40})) << "the growth counted once, later";
    EXPECT_EQ(baseline(), (Pair{1300, 140}));
}

INSTANTIATE_TEST_SUITE_P(
    Causes,
    AccountingFailures,
    ::testing::Values(FailureCase{"sampleFails", Cause::SampleFails,
                                  AccountingFailure::SampleFailed, SQLITE_OK, true},
                      FailureCase{"lockedByAnotherWriter", Cause::LockedByAnotherWriter,
                                  AccountingFailure::Busy, SQLITE_BUSY, true},
                      FailureCase{"baselineRowGone", Cause::BaselineRowGone,
                                  AccountingFailure::NoBaseline, SQLITE_DONE, true},
                      FailureCase{"tablesGone", Cause::TablesGone,
                                  AccountingFailure::StoreUnreadable, SQLITE_ERROR, true},
                      FailureCase{"notADatabase", Cause::NotADatabase,
                                  AccountingFailure::StoreUnreadable, SQLITE_NOTADB, false},
                      FailureCase{"dayWriteRefused", Cause::DayWriteRefused,
                                  AccountingFailure::WriteFailed, SQLITE_CONSTRAINT, true},
                      FailureCase{"baselineWriteRefused", Cause::BaselineWriteRefused,
                                  AccountingFailure::WriteFailed, SQLITE_CONSTRAINT, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- locks on the tick's path ---

TEST_F(AccountingTest, aBriefLockOfAnotherWriterIsWaitedOut) {
    RawDatabase other(databaseFile());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        other.exec("COMMIT");
    });
    interfaces_->entries = cellularAt({1300, 140});
    const TrafficAccount account = tick();
    release.join();
    EXPECT_TRUE(account.recorded) << quibbet::describeAccountingFailure(account.failure);
    EXPECT_EQ(today(), (Pair{300, 40}));
}

// An interface list that, at every walk, looks whether another connection
// could take the database's write lock at that moment.
class LockProbingInterfaces final : public quibbet::InterfaceSource {
  public:
    explicit LockProbingInterfaces(std::filesystem::path database)
        : database_(std::move(database)) {}
    std::optional<std::vector<quibbet::InterfaceEntry>> interfaceEntries() const override {
        RawDatabase probe(database_);  // no busy timeout: it fails at once
        const int status = probe.exec("BEGIN IMMEDIATE");
        probe.exec("ROLLBACK");
        ++walks;
        writerCouldLock = writerCouldLock || status == SQLITE_OK;
        return cellularAt(counters);
    }
    CounterReadings counters{1000, 100};
    mutable int walks = 0;
    mutable bool writerCouldLock = false;

  private:
    std::filesystem::path database_;
};

TEST_F(AccountingTest, theSampleIsTakenWhileTheTickHoldsTheWriteLock) {
    auto probing = std::make_shared<LockProbingInterfaces>(databaseFile());
    quibbet::DataController store(root_.device(), defaults_, probing, clock_);
    probing->counters = {1300, 140};
    ASSERT_TRUE(store.accountTraffic(clock_->now()).recorded);
    // A counter restart is measured from that one sample too.
    probing->counters = {10, 5};
    const TrafficAccount restarted = store.accountTraffic(clock_->now());
    EXPECT_TRUE(restarted.restarted());
    EXPECT_EQ(probing->walks, 2);
    EXPECT_FALSE(probing->writerCouldLock) << "a sample taken outside the lock";
}

// Shared "kernel" counters that grow by `stepKb` at every walk, as steady
// traffic does; `duringWalk` runs once, between the reading and its return.
class SteadyTraffic final : public quibbet::InterfaceSource {
  public:
    std::optional<std::vector<quibbet::InterfaceEntry>> interfaceEntries() const override {
        const auto reading = cellularAt(counters);
        counters[0] += stepKb;
        counters[1] += stepKb / 10;
        if (auto run = std::exchange(duringWalk, {}))
            run();
        return reading;
    }
    mutable CounterReadings counters{1000, 100};
    std::int32_t stepKb = 50;
    mutable std::function<void()> duringWalk;
};

TEST_F(AccountingTest, twoHostsOnOneRootRecordEveryKilobyteOnceWhenOneTicksMidSample) {
    auto traffic = std::make_shared<SteadyTraffic>();
    quibbet::DataController first(root_.device(), defaults_, traffic, clock_);
    quibbet::DataController second(root_.device(), defaults_, traffic, clock_);
    int restarts = 0;
    for (int round = 0; round < 3; ++round) {
        // The second host ticks just after the first one sampled: it must
        // wait for the first one's lock instead of storing a newer baseline
        // under it.
        traffic->duringWalk = [&] { restarts += second.accountTraffic(clock_->now()).restarted(); };
        restarts += first.accountTraffic(clock_->now()).restarted();
        restarts += second.accountTraffic(clock_->now()).restarted();
    }
    EXPECT_EQ(restarts, 0) << "a sample older than the baseline was taken for a restart";
    const Pair stored = baseline();
    EXPECT_EQ(today(), (Pair{stored.first - 1000, stored.second - 100}))
        << "every kilobyte between the first and the last baseline, once";
}

// The log of a long run: checkpointed once a checkpoint's worth of pages
// has gathered, then written again from its start in the space it already
// has, never past its limit, and every kilobyte of the run recorded.
TEST_F(AccountingTest, aLongRunRewritesTheLogInItsOwnSpaceWithinItsLimit) {
    using quibbet::SqliteConnection;
    const auto wal = quibbet::DatabaseFile::walFile(databaseFile());
    constexpr int kTicks = 1500;
    std::vector<std::uintmax_t> sizes;
    for (int i = 1; i <= kTicks; ++i) {
        interfaces_->entries = cellularAt({1000 + 3 * i, 100 + i});
        ASSERT_TRUE(tick().recorded) << "tick " << i;
        sizes.push_back(std::filesystem::file_size(wal));
    }
    const auto peak = *std::max_element(sizes.begin(), sizes.end());
    EXPECT_LE(peak, static_cast<std::uintmax_t>(SqliteConnection::kLogLimitBytes));
    EXPECT_GE(peak, static_cast<std::uintmax_t>(SqliteConnection::kCheckpointPages) *
                        static_cast<std::uintmax_t>(SqliteConnection::kPageBytes));
    // The peak came early enough for the log to be written again from its
    // start at least once; it kept its size from there on.
    const auto firstPeak = std::find(sizes.begin(), sizes.end(), peak) - sizes.begin();
    EXPECT_LT(firstPeak, kTicks * 3 / 4) << "no checkpoint within the run";
    EXPECT_TRUE(std::all_of(sizes.begin() + firstPeak, sizes.end(),
                            [&](std::uintmax_t size) { return size == peak; }));
    EXPECT_EQ(today(), Pair(3 * kTicks, kTicks));
}

// A short log gets a checkpoint's worth of blocks before the first tick,
// past the frames it holds (here those of a commit that a host killed
// mid-run left), so that no tick grows it; the zeros past the frames are no
// frames: a copy of the files as a power cut leaves them (no index)
// recovers every commit, and nothing more.
TEST_F(AccountingTest, aShortLogHasItsBlocksBeforeTheFirstTickAndRecoversPastTheZeros) {
    using quibbet::SqliteConnection;
    namespace fs = std::filesystem;
    const auto wal = quibbet::DatabaseFile::walFile(databaseFile());
    const auto reserved = static_cast<std::uintmax_t>(SqliteConnection::kReservedLogBytes);
    const auto killed = leaveAKilledHostsCommitInTheLog();
    ASSERT_TRUE(killed);
    ASSERT_GT(fs::file_size(wal), 0u);
    ASSERT_LT(fs::file_size(wal), reserved);
    for (int i = 1; i <= 20; ++i) {
        interfaces_->entries = cellularAt({1000 + 3 * i, 100 + i});
        ASSERT_TRUE(tick().recorded) << "tick " << i;
        ASSERT_EQ(fs::file_size(wal), reserved) << "the log after tick " << i;
    }
    const fs::path copy = root_.path() / "copy";
    fs::create_directories(copy);
    fs::copy_file(databaseFile(), copy / "quibbet.sqlite");
    fs::copy_file(wal, copy / "quibbet.sqlite-wal");
    RawDatabase recovered(copy / "quibbet.sqlite");
    EXPECT_EQ(recovered.integer("SELECT count(*) FROM pragma_integrity_check WHERE "
                                "integrity_check != 'ok'"),
              0);
    const std::string day = std::to_string(quibbet::dayKeyOf(clock_->now()));
    EXPECT_EQ(recovered.integer("SELECT kbDownload FROM entries WHERE day=" + day), 60);
    EXPECT_EQ(recovered.integer("SELECT kbUpload FROM entries WHERE day=" + day), 20);
    EXPECT_EQ(recovered.integer("SELECT kbDownload FROM entries WHERE day=1000000000"), 7);
    EXPECT_EQ(recovered.integer("SELECT count(*) FROM entries"), 2);
}

// An extension that fails half way (here past the process's file size
// limit) is cut back to where the frames ended, and the log keeps them.
TEST_F(AccountingTest, aLogExtensionThatFailsHalfWayIsCutBack) {
    using quibbet::SqliteConnection;
    namespace fs = std::filesystem;
    const auto wal = quibbet::DatabaseFile::walFile(databaseFile());
    const auto killed = leaveAKilledHostsCommitInTheLog();
    ASSERT_TRUE(killed);
    const auto before = fs::file_size(wal);
    SqliteConnection connection(databaseFile());
    ASSERT_TRUE(connection.isOpen());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = before + 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool extended = connection.reserveLogBlocks();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(extended);
    EXPECT_EQ(fs::file_size(wal), before);
    EXPECT_EQ(
        RawDatabase(databaseFile()).integer("SELECT kbUpload FROM entries WHERE day=1000000000"),
        77);
    EXPECT_TRUE(connection.reserveLogBlocks()) << "not tried again once the limit was gone";
    EXPECT_EQ(fs::file_size(wal), static_cast<std::uintmax_t>(SqliteConnection::kReservedLogBytes));
}

// Only a log shorter than the reservation is extended, and only at its end:
// a log that is long already (a run before this one left it) keeps its size.
TEST_F(AccountingTest, aLogLongEnoughAlreadyIsLeftAsItIs) {
    using quibbet::SqliteConnection;
    namespace fs = std::filesystem;
    const auto wal = quibbet::DatabaseFile::walFile(databaseFile());
    interfaces_->entries = cellularAt({1002, 101});
    ASSERT_TRUE(tick().recorded);
    SqliteConnection again(databaseFile());
    ASSERT_TRUE(again.isOpen());
    EXPECT_FALSE(again.reserveLogBlocks()) << "reserved twice";
    fs::resize_file(wal, SqliteConnection::kReservedLogBytes + 4096);
    EXPECT_FALSE(again.reserveLogBlocks());
    EXPECT_EQ(fs::file_size(wal), SqliteConnection::kReservedLogBytes + 4096u);
    interfaces_->entries = cellularAt({1005, 102});
    ASSERT_TRUE(tick().recorded);
    EXPECT_EQ(today(), (Pair{5, 2}));
}

}  // namespace

namespace {

// A tick measures against what its own last commit left, without reading it
// again, only while no other connection wrote: a change by anyone else is
// read, whatever it was.
TEST_F(AccountingTest, aTickReadsAgainWhatAnotherConnectionWroteSinceItsLastCommit) {
    interfaces_->entries = cellularAt({1300, 140});
    ASSERT_TRUE(tick().recorded);
    ASSERT_EQ(today(), (Pair{300, 40}));
    RawDatabase other(databaseFile());
    const std::string day = std::to_string(quibbet::dayKeyOf(clock_->now()));
    ASSERT_EQ(other.exec("UPDATE entries SET kbDownload = 5000, kbUpload = 600 WHERE day=" + day),
              SQLITE_OK);
    interfaces_->entries = cellularAt({1310, 141});
    ASSERT_TRUE(tick().recorded);
    EXPECT_EQ(today(), (Pair{5010, 601})) << "added to the row as the other connection left it";
    // Its own commits need no reading again, and count on exactly.
    for (int i = 1; i <= 5; ++i) {
        interfaces_->entries = cellularAt({1310 + 7 * i, 141 + i});
        ASSERT_TRUE(tick().recorded);
    }
    EXPECT_EQ(today(), (Pair{5045, 606}));
    EXPECT_EQ(baseline(), (Pair{1345, 146}));
}

}  // namespace
