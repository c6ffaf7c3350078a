/*
 * These tests run a host against a database file in a temporary root and check what becomes of the
 * file, its log and its counts. The fake counters in interfaces_->entries must be set before
 * start() or repeatThisFunction(), since each of those ticks takes the readings of that moment. A
 * tick adds the growth since the last stored reading to today's row in entries, and the reading
 * last counted stands in general. The checks go through separate raw connections to the path, so
 * they see what is committed in the file now there and not what the controller believes. The
 * second half repeats this on a small file system that can be filled up.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ViewsFixture.h"
#include "ledger/DatabaseFile.h"
#include "ledger/NSDate+String.h"
#include "ledger/SqliteConnection.h"

namespace {

namespace fs = std::filesystem;
using quibbet::AccountingFailure;
using quibbet::CounterReadings;
using testing_support::RawDatabase;
using Pair = std::pair<long long, long long>;

// Readings are in KiB, download first, while an interface entry carries bytes: 5000 becomes
// 5,120,000. The cast comes before the multiplication, so a large reading wraps as an unsigned
// 32-bit value instead of overflowing a signed one.
std::vector<quibbet::InterfaceEntry> pdpIp0At(CounterReadings kb) {
    auto bytes = [](std::int32_t reading) { return static_cast<std::uint32_t>(reading) * 1024u; };
    return {quibbet::InterfaceEntry{"pdp_ip0", true, bytes(kb[0]), bytes(kb[1])}};
}

// A database file whose rows a test can recognise, in WAL mode with a log
// of committed pages beside it (what a host killed mid-run leaves), for as
// long as the connection returned stays open.
std::unique_ptr<RawDatabase> writeMarkedDatabaseWithLog(const fs::path& file,
                                                        const fs::path& templateFile) {
    // The folder must exist and the target must not, as copy_file throws otherwise.
    fs::copy_file(templateFile, file);
    auto raw = std::make_unique<RawDatabase>(file);
    raw->exec("PRAGMA journal_mode=WAL");
    // With automatic checkpoints off, the row inserted next stays in the log and is not moved into
    // the main file. The connection is handed to the caller because closing the last one would
    // checkpoint and delete the log.
    raw->exec("PRAGMA wal_autocheckpoint=0");
    raw->exec("INSERT INTO entries VALUES (1000000000, 77, 77)");
    return raw;
}

// Every helper that reads the database opens a connection of its own by path and closes it on
// return, so it follows a file that was replaced and leaves no lock behind. Pairs hold download
// first and upload second, the same order pdpIp0At takes.
class DatabaseFileTest : public testing_support::ViewsFixture {
  protected:
    fs::path templateFile() const { return root_.resolve(kBundle) / "quibbet_template.sqlite"; }
    Pair baseline() {
        RawDatabase raw(databaseFile());
        return {raw.integer("SELECT dlValue FROM general WHERE id = 1"),
                raw.integer("SELECT ulValue FROM general WHERE id = 1")};
    }
    Pair today() {
        // The day comes from the test's clock, the one the host is given, so the query looks for
        // the very row a tick writes.
        const std::string day = std::to_string(quibbet::dayKeyOf(clock_->now()));
        RawDatabase raw(databaseFile());
        return {raw.integer("SELECT kbDownload FROM entries WHERE day=" + day),
                raw.integer("SELECT kbUpload FROM entries WHERE day=" + day)};
    }
    // The day 1000000000 marks rows that a test put in itself; the count tells whether they
    // survived or wrongly came back.
    long long markedRows() {
        return RawDatabase(databaseFile())
            .integer("SELECT count(*) FROM entries WHERE day = 1000000000");
    }
    // The tests expect this flag to be set only once a baseline is really stored, not merely when
    // a start was tried.
    bool baselineFlag() { return platform::UserDefaults(defaultsFile()).boolForKey("asdasds"); }
};

TEST_F(DatabaseFileTest, aFirstStartMakesTheDatabaseWithThePresentCountersAsBaseline) {
    interfaces_->entries = pdpIp0At({5000, 1200});
    auto& controller = start();
    EXPECT_TRUE(controller.dataController().madeDatabaseWithBaseline());
    // The counters found at the first start are taken as the starting point, so the 5000 and 1200
    // KiB that flowed earlier are not charged to today, which begins at 0 and 0.
    EXPECT_EQ(baseline(), (Pair{5000, 1200}));
    EXPECT_EQ(today(), (Pair{0, 0}));
    EXPECT_TRUE(baselineFlag());
}

TEST_F(DatabaseFileTest, theDatabaseAndItsLogAreTheUsersAloneWhateverTheTemplatesMode) {
    // The template is made readable to group and others, so a database that took over its mode
    // would fail the 0600 check below.
    ASSERT_EQ(::chmod(templateFile().c_str(), 0644), 0);
    interfaces_->entries = pdpIp0At({5000, 1200});
    auto& controller = start();
    // The counters move on before a second tick, so that there is traffic to write and the log is
    // looked at after real use.
    interfaces_->entries = pdpIp0At({5100, 1300});
    controller.repeatThisFunction();
    for (const auto& file : {databaseFile(), quibbet::DatabaseFile::walFile(databaseFile())}) {
        struct stat status {};
        // The mask leaves only the permission bits, as st_mode also holds the file type.
        ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(DatabaseFileTest, aDatabaseRemovedWhileTheHostRunsIsMadeAtTheNextTickAndCountsFromThen) {
    interfaces_->entries = pdpIp0At({5000, 1200});
    auto& controller = start();
    interfaces_->entries = pdpIp0At({5300, 1240});
    controller.repeatThisFunction();
    // 5300 - 5000 and 1240 - 1200. This shows that counting worked before the file goes.
    ASSERT_EQ(today(), (Pair{300, 40}));

    // Removed by hand, the log left behind, while the tick keeps it open.
    ASSERT_TRUE(fs::remove(databaseFile()));
    // An unlinked file stays writable through a descriptor that is still open, so a tick has to
    // notice that the path no longer leads to its database; otherwise its writes would vanish with
    // the last close.
    interfaces_->entries = pdpIp0At({9000, 2000});
    controller.repeatThisFunction();
    // The tick that makes the database reports MadeAfresh because it only stores a baseline. The
    // growth from 5300 to 9000 has no stored reading left to be measured against and is not
    // counted.
    EXPECT_EQ(controller.lastTick().account.failure, AccountingFailure::MadeAfresh);
    ASSERT_TRUE(fs::is_regular_file(databaseFile()));
    EXPECT_EQ(baseline(), (Pair{9000, 2000})) << "counts from the moment it is made";

    interfaces_->entries = pdpIp0At({9100, 2010});
    controller.repeatThisFunction();
    EXPECT_TRUE(controller.lastTick().account.recorded);
    EXPECT_EQ(today(), (Pair{100, 10})) << "only what flowed since, nothing invented";
}

TEST_F(DatabaseFileTest, aFileReplacedUnderTheKeptConnectionIsFollowed) {
    interfaces_->entries = pdpIp0At({1000, 100});
    auto& controller = start();
    controller.repeatThisFunction();
    // Another database renamed into place, as a restore from a backup does.
    const fs::path restored = databaseFile().parent_path() / "restored.sqlite";
    fs::copy_file(templateFile(), restored);
    // The restored file gets the same baseline the running host has, so the next difference is the
    // same whichever file is used, and only the place where it is written can differ.
    RawDatabase(restored).exec("UPDATE general SET dlValue = 1000, ulValue = 100");
    // Both names lie in one folder, so the rename stays within a file system and swaps the file in
    // one step. The host's open connection still refers to the replaced file.
    fs::rename(restored, databaseFile());

    interfaces_->entries = pdpIp0At({1500, 150});
    controller.repeatThisFunction();
    EXPECT_TRUE(controller.lastTick().account.recorded);
    // 1500 - 1000 and 150 - 100. today() opens the path, so a tick still writing through the old
    // connection would leave no such row here.
    EXPECT_EQ(today(), (Pair{500, 50})) << "written to the file now at the path";
}

// What earlier versions left: SQLite's default 4 KiB pages, then 1 KiB.
class DatabaseFilePages : public DatabaseFileTest, public ::testing::WithParamInterface<int> {};

// The file is prepared before the host starts, inside a block of its own so that the raw
// connection is closed by then. The marked row and the baseline are there to show that neither is
// lost in the rewrite.
TEST_P(DatabaseFilePages, aFileOfLargerPagesIsRewrittenIntoSmallOnesWithEveryRowKept) {
    const int pageBytes = GetParam();
    fs::create_directories(databaseFile().parent_path());
    fs::copy_file(templateFile(), databaseFile());
    {
        RawDatabase raw(databaseFile());
        // On a database that already has content, SQLite applies a new page size only when VACUUM
        // rebuilds the file, so both go together.
        const std::string resize = "PRAGMA page_size=" + std::to_string(pageBytes) + "; VACUUM";
        ASSERT_EQ(raw.exec(resize), SQLITE_OK);
        // Confirms that the larger pages took effect; without this the test could pass on a file
        // that never needed rewriting.
        ASSERT_EQ(raw.integer("PRAGMA page_size"), pageBytes);
        raw.exec("INSERT INTO entries VALUES (1000000000, 77, 77)");
        raw.exec("UPDATE general SET dlValue = 1000, ulValue = 100");
    }
    // The first reading equals the stored baseline, so the start adds nothing. The tick after it
    // adds 1200 - 1000 = 200 and 130 - 100 = 30, which shows that the baseline came through the
    // rewrite.
    interfaces_->entries = pdpIp0At({1000, 100});
    auto& controller = start();
    interfaces_->entries = pdpIp0At({1200, 130});
    controller.repeatThisFunction();
    EXPECT_TRUE(controller.lastTick().account.recorded);

    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.integer("PRAGMA page_size"), quibbet::SqliteConnection::kPageBytes);
    EXPECT_EQ(markedRows(), 1);
    EXPECT_EQ(today(), (Pair{200, 30}));
    EXPECT_TRUE(fs::exists(quibbet::DatabaseFile::walFile(databaseFile())))
        << "in WAL mode after the rewrite";
}

INSTANTIATE_TEST_SUITE_P(Earlier, DatabaseFilePages, ::testing::Values(4096, 1024));

TEST_F(DatabaseFileTest, aSymlinkAtThePathIsReplacedAndItsTargetNeverWritten) {
    fs::create_directories(databaseFile().parent_path());
    // The target's folder is made but not the target. Opening the database path with leave to
    // create would therefore succeed and put a file at the far end of the link.
    const fs::path dangling = root_.path() / "elsewhere" / "target.sqlite";
    fs::create_directories(dangling.parent_path());
    fs::create_symlink(dangling, databaseFile());
    interfaces_->entries = pdpIp0At({40, 10});
    start();
    // is_regular_file follows links and would also be true for a link to a file, so the path
    // itself is checked for being a link first.
    EXPECT_FALSE(fs::is_symlink(databaseFile()));
    EXPECT_TRUE(fs::is_regular_file(databaseFile()));
    EXPECT_FALSE(fs::exists(dangling)) << "created through the link";
    EXPECT_EQ(baseline(), (Pair{40, 10}));
}

TEST_F(DatabaseFileTest, aSymlinkToAnotherDatabaseLeavesThatOneUntouched) {
    fs::create_directories(databaseFile().parent_path());
    const fs::path other = root_.path() / "other.sqlite";
    fs::copy_file(templateFile(), other);
    // The temporary connection closes at the end of the statement, so the row is in the file
    // before its size and time are noted.
    RawDatabase(other).exec("INSERT INTO entries VALUES (1000000000, 5, 5)");
    struct stat before {};
    ASSERT_EQ(::stat(other.c_str(), &before), 0);
    fs::create_symlink(other, databaseFile());

    interfaces_->entries = pdpIp0At({40, 10});
    auto& controller = start();
    interfaces_->entries = pdpIp0At({90, 20});
    controller.repeatThisFunction();
    EXPECT_FALSE(fs::is_symlink(databaseFile()));
    // 90 - 40 and 20 - 10, counted into the file that took the link's place.
    EXPECT_EQ(today(), (Pair{50, 10}));
    struct stat after {};
    // The state is taken before the test opens the other file again, so a change could only come
    // from the host.
    ASSERT_EQ(::stat(other.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(RawDatabase(other).integer("SELECT count(*) FROM entries"), 1);
}

TEST_F(DatabaseFileTest, aLogLeftBesideNoDatabaseNeverBringsItsRowsIntoTheNewOne) {
    fs::create_directories(databaseFile().parent_path());
    const fs::path old = databaseFile().parent_path() / "old.sqlite";
    {
        // The writer must stay open while its files are copied, since closing it would remove the
        // log and the index.
        const auto writer = writeMarkedDatabaseWithLog(old, templateFile());
        // The log of a database that is gone, left where the next one goes.
        fs::copy_file(quibbet::DatabaseFile::walFile(old),
                      quibbet::DatabaseFile::walFile(databaseFile()));
        fs::copy_file(quibbet::DatabaseFile::shmFile(old),
                      quibbet::DatabaseFile::shmFile(databaseFile()));
    }
    // An empty log could bring no rows back, and the test would then prove nothing.
    ASSERT_GT(fs::file_size(quibbet::DatabaseFile::walFile(databaseFile())), 0u);
    std::ofstream(quibbet::DatabaseFile::journalFile(databaseFile())) << "stale";

    interfaces_->entries = pdpIp0At({40, 10});
    start();
    EXPECT_FALSE(fs::exists(quibbet::DatabaseFile::journalFile(databaseFile())));
    // SQLite checks a log against the log's own header and checksums, not against the database
    // beside it. A leftover log could therefore be replayed into a new file, so it has to be gone
    // before that file is first opened.
    EXPECT_EQ(markedRows(), 0) << "old rows came back";
    EXPECT_EQ(baseline(), (Pair{40, 10}));
    EXPECT_EQ(RawDatabase(databaseFile()).integer("SELECT count(*) FROM general"), 1);
}

TEST_F(DatabaseFileTest, removingTheDatabaseTakesItsLogAndIndexWithIt) {
    fs::create_directories(databaseFile().parent_path());
    // The writer stays open for the whole test, so SQLite has no last close at which to delete the
    // log and index. Their disappearance is the work of removeDatabase.
    const auto writer = writeMarkedDatabaseWithLog(databaseFile(), templateFile());
    ASSERT_EQ(writer->integer("SELECT count(*) FROM entries"), 1);
    ASSERT_TRUE(fs::exists(quibbet::DatabaseFile::walFile(databaseFile())));

    EXPECT_TRUE(quibbet::DatabaseFile::removeDatabase(databaseFile()));
    EXPECT_FALSE(fs::exists(databaseFile()));
    EXPECT_FALSE(fs::exists(quibbet::DatabaseFile::walFile(databaseFile())));
    EXPECT_FALSE(fs::exists(quibbet::DatabaseFile::shmFile(databaseFile())));
}

TEST_F(DatabaseFileTest, withoutATemplateNoEmptyFileIsMadeAndTheFlagWaitsForABaseline) {
    // The template is moved aside and not deleted, because the second half of the test puts it
    // back.
    const fs::path saved = root_.path() / "template.saved";
    fs::rename(templateFile(), saved);
    interfaces_->entries = pdpIp0At({5000, 1200});
    auto& controller = start();
    EXPECT_FALSE(fs::exists(databaseFile())) << "an empty database was created";
    EXPECT_FALSE(baselineFlag());
    EXPECT_EQ(controller.lastTick().account.failure, AccountingFailure::StoreUnreadable);

    fs::rename(saved, templateFile());
    // This tick is the first that can make the database, so 7000 and 1500 become the baseline. The
    // growth since 5000 and 1200 is left out, and the next tick counts only 7100 - 7000 = 100 and
    // 1510 - 1500 = 10.
    interfaces_->entries = pdpIp0At({7000, 1500});
    controller.repeatThisFunction();
    EXPECT_EQ(controller.lastTick().account.failure, AccountingFailure::MadeAfresh);
    EXPECT_TRUE(baselineFlag()) << "set once the baseline is stored";
    interfaces_->entries = pdpIp0At({7100, 1510});
    controller.repeatThisFunction();
    EXPECT_EQ(today(), (Pair{100, 10}));
}

TEST_F(DatabaseFileTest, theTicksWriteAheadToALogThatTheShellAndReadOnlyReadersRead) {
    interfaces_->entries = pdpIp0At({1000, 100});
    auto& controller = start();
    interfaces_->entries = pdpIp0At({1300, 140});
    controller.repeatThisFunction();
    EXPECT_TRUE(fs::exists(quibbet::DatabaseFile::walFile(databaseFile())));
    // A second connection opened for reading sees the 300 KiB while the host still holds the file
    // open, so committed pages are found in the log too.
    const quibbet::SqliteConnection reader(databaseFile(),
                                           quibbet::SqliteConnection::Mode::ReadOnly);
    const auto day = quibbet::dayKeyOf(clock_->now());
    EXPECT_EQ(quibbet::StoreStatements::readDayDownload(reader, day).value, 300);

    // A reader mid-read never blocks a tick.
    RawDatabase other(databaseFile());
    // BEGIN alone takes no lock and no snapshot in SQLite. The SELECT after it starts the read, so
    // it has to come before the tick.
    ASSERT_EQ(other.exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(other.integer("SELECT count(*) FROM entries"), 1);
    interfaces_->entries = pdpIp0At({1400, 150});
    controller.repeatThisFunction();
    EXPECT_TRUE(controller.lastTick().account.recorded)
        << quibbet::describeAccountingFailure(controller.lastTick().account.failure);
    // Ends the reader's snapshot. The total of 1400 - 1000 = 400 and 150 - 100 = 50 includes the
    // tick that ran while the reader was busy.
    other.exec("COMMIT");
    EXPECT_EQ(today(), (Pair{400, 50}));
}

}  // namespace

namespace {

// The database's folder on a small tmpfs of the test's own, unmounted when
// the test ends.
class FullDiskTest : public DatabaseFileTest {
  protected:
    // GoogleTest calls TearDown even when SetUp skips the test, so mounted_ is set only after the
    // mount succeeded and decides whether there is anything to unmount.
    void SetUp() override {
        DatabaseFileTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        // databaseFile() depends on what the base fixture sets up, so the folder is worked out
        // only after the base SetUp has run. It must exist before it can serve as a mount point.
        folder_ = databaseFile().parent_path();
        fs::create_directories(folder_);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        // MNT_DETACH takes the mount out of the tree even if a connection still has files open on
        // it, where a plain unmount would fail as busy. It runs before the base class tears down,
        // in the reverse order of SetUp.
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
        DatabaseFileTest::TearDown();
    }
    // Fills the folder's file system to the last byte.
    void fill() {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // The loop ends only when a write fails, so it relies on the small size of the mount. The
        // flush pushes each 4096-byte block to the file system; once there is no room the stream
        // goes bad and the next write reports it.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }

    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, aFirstStartOnAFullDiskCountsOnceSpaceIsBackAndInventsNothing) {
    fill();
    interfaces_->entries = pdpIp0At({5000, 1200});
    auto& controller = start();
    EXPECT_FALSE(quibbet::DatabaseFile::isUsable(databaseFile()));
    EXPECT_FALSE(fs::exists(databaseFile())) << "an empty database was left behind";
    EXPECT_FALSE(controller.lastTick().account.recorded);
    EXPECT_FALSE(baselineFlag()) << "no baseline is stored yet";

    interfaces_->entries = pdpIp0At({5600, 1260});
    // A further tick while the disk is still full must fail as the start did, without taking 5600
    // and 1260 for a baseline.
    controller.repeatThisFunction();
    EXPECT_FALSE(controller.lastTick().account.recorded);

    // Only now is there room to make the database. 6000 and 1300 become the baseline, so the 1000
    // KiB that flowed since the start are not counted, and the last tick adds 6100 - 6000 = 100.
    fs::remove(folder_ / "filler");
    interfaces_->entries = pdpIp0At({6000, 1300});
    controller.repeatThisFunction();
    EXPECT_EQ(controller.lastTick().account.failure, AccountingFailure::MadeAfresh)
        << quibbet::describeAccountingFailure(controller.lastTick().account.failure);
    EXPECT_TRUE(baselineFlag());
    EXPECT_EQ(baseline(), (Pair{6000, 1300}));

    interfaces_->entries = pdpIp0At({6100, 1310});
    controller.repeatThisFunction();
    EXPECT_TRUE(controller.lastTick().account.recorded);
    EXPECT_EQ(today(), (Pair{100, 10})) << "only the traffic after space came back";
}

// The log's blocks ahead are never the disk's last free space: on a disk
// short of room the log grows by the commits, and the ticks count on.
TEST_F(FullDiskTest, aDiskShortOfRoomGivesTheLogNoBlocksAheadAndCountsOn) {
    // Room for the blocks, but not to spare.
    ASSERT_EQ(
        ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=2m"), 0)
        << std::strerror(errno);
    // The remount has raised the limit from 512 KiB to 2 MiB, which lets the database be made and
    // ticks be recorded.
    interfaces_->entries = pdpIp0At({5000, 1200});
    auto& controller = start();
    interfaces_->entries = pdpIp0At({5100, 1210});
    controller.repeatThisFunction();
    ASSERT_TRUE(controller.lastTick().account.recorded)
        << quibbet::describeAccountingFailure(controller.lastTick().account.failure);
    const fs::path log = quibbet::DatabaseFile::walFile(databaseFile());
    ASSERT_TRUE(fs::exists(log));
    // A log given its blocks ahead would be at least kReservedLogBytes long. A shorter one has
    // grown by its commits alone.
    EXPECT_LT(fs::file_size(log),
              static_cast<std::uintmax_t>(quibbet::SqliteConnection::kReservedLogBytes));
    EXPECT_EQ(today(), (Pair{100, 10}));
}

}  // namespace
