// Every shape of the statistics database that was ever shipped opens in
// this version: brought to the ledger's version in one step, its described
// rows untouched, and its readings counted on without loss.

#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "ledger/LedgerSchema.h"
#include "ledger/LinkTable.h"
#include "ledger/SqliteTransaction.h"

namespace {

namespace fs = std::filesystem;
using quibbet::LedgerSchema::MigrateResult;
using testing_support::RawDatabase;

constexpr std::uint64_t kNamespace = 4026531840;
constexpr std::uint64_t kKiB = 1024;

// The shapes, made from the template that ships in the bundle as it is.
enum class Shape { Template, WithVersion0Links };

// Each test runs once for each shape. The file is put in place before any controller exists, so
// the host meets it as a database that was already there.
class LedgerSchemaTest : public testing_support::StoreFixture,
                         public ::testing::WithParamInterface<Shape> {
  protected:
    void SetUp() override {
        fs::create_directories(databaseFile().parent_path());
        fs::copy_file(root_.resolve(std::string(kBundle) + "/quibbet_template.sqlite"),
                      databaseFile());
        RawDatabase raw(databaseFile());
        // A described row that must come through the migration unchanged.
        raw.exec("INSERT INTO entries (day, kbUpload, kbDownload) VALUES (1381788000, 12, 345)");
        // The last reading in KiB, upload 140 and download 1300, from which the tick test goes on
        // counting.
        raw.exec("UPDATE general SET ulValue = 140, dlValue = 1300 WHERE id = 1");
        if (GetParam() == Shape::WithVersion0Links) {
            raw.exec(
                "CREATE TABLE links (ifindex INTEGER NOT NULL, name TEXT NOT NULL, rxBytes INTEGER "
                "NOT NULL, txBytes INTEGER NOT NULL, bootId TEXT NOT NULL, PRIMARY KEY (ifindex, "
                "name)) WITHOUT ROWID");
            raw.exec("INSERT INTO links VALUES (1, 'lo', 0, 0, 'boot-1')");
            // The same reading in bytes: 1300 * 1024 = 1,331,200 and 140 * 1024 = 143,360. Both
            // shapes thus lead to the same expected growth.
            raw.exec("INSERT INTO links VALUES (2, 'pdp_ip0', 1331200, 143360, 'boot-1')");
        }
    }
};

TEST_P(LedgerSchemaTest, anEarlierFileIsBroughtToTheLedgersVersionWithItsRowsUntouched) {
    {
        const quibbet::SqliteConnection db(databaseFile());
        ASSERT_EQ(quibbet::LedgerSchema::versionOf(db), 0);
        // migrate works inside the caller's transaction, so nothing is kept until the commit
        // below.
        quibbet::SqliteTransaction transaction(db);
        const auto migration = quibbet::LedgerSchema::migrate(db, kNamespace);
        EXPECT_EQ(migration.result, MigrateResult::Migrated);
        EXPECT_EQ(migration.fromVersion, 0);
        ASSERT_TRUE(transaction.commit());
        // A second call finds the version already reached and has nothing to do, so it can be made
        // on every opening.
        EXPECT_EQ(quibbet::LedgerSchema::migrate(db, kNamespace).result, MigrateResult::Current);
    }
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), quibbet::LedgerSchema::kVersion);
    EXPECT_EQ(raw.integer("SELECT kbDownload FROM entries WHERE day = 1381788000"), 345);
    EXPECT_EQ(raw.integer("SELECT dlValue FROM general WHERE id = 1"), 1300);
    // Each name must occur exactly once, also in the shape that already had a links table of the
    // older form.
    for (const char* table : {"links", "namespaces", "usage", "usage_now", "sims"})
        EXPECT_EQ(raw.integer(std::string("SELECT count(*) FROM sqlite_master WHERE name = '") +
                              table + "'"),
                  1)
            << table;
    // The migration adds lastTick but leaves it null, as no tick has run on this file yet.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM general WHERE lastTick IS NULL"), 1);
}

TEST_P(LedgerSchemaTest, aHostTicksOnAnEarlierFileWithoutLosingOrRepeatingATick) {
    // The previous version's host last read pdp_ip0 at 1300 / 140 kB.
    interfaces_->boot = "boot-1";
    interfaces_->entries = std::vector<quibbet::InterfaceEntry>{};
    quibbet::InterfaceEntry pdp;
    // Index, name and boot id match the stored link row, so in that shape the reading continues
    // the same counter. The template has no links, and there the reading in general is what the
    // growth is measured from.
    pdp.ifindex = 2;
    pdp.name = "pdp_ip0";
    pdp.isLinkLevel = true;
    pdp.receivedBytes = 1500 * kKiB;
    pdp.sentBytes = 150 * kKiB;
    interfaces_->entries->push_back(pdp);
    auto& store = makeController();
    const auto account = store.accountTraffic(clock_->now());
    ASSERT_TRUE(account.recorded) << quibbet::describeAccountingFailure(account.failure);
    // 1500 - 1300 = 200 down and 150 - 140 = 10 up. Starting afresh would give 0, and ignoring the
    // stored reading would give the full 1500.
    EXPECT_EQ(account.downKb, 200) << "measured against the reading the earlier host stored";
    EXPECT_EQ(account.upKb, 10);
    const quibbet::SqliteConnection db(databaseFile());
    const auto links = quibbet::readLinkReadings(db, 0);
    ASSERT_EQ(links.status, quibbet::ReadStatus::Row);
    EXPECT_EQ(links.stored.bootId, "boot-1");
}

INSTANTIATE_TEST_SUITE_P(Shapes,
                         LedgerSchemaTest,
                         ::testing::Values(Shape::Template, Shape::WithVersion0Links),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names.
                             return info.param == Shape::Template ? std::string("templateAsItIs")
                                                                  : std::string("withLinks");
                         });

class LedgerSchemaEdges : public testing_support::StoreFixture {
  protected:
    // Making the controller also makes a database at the current version, which the tests then
    // alter or inspect.
    void SetUp() override { makeController(); }
};

TEST_F(LedgerSchemaEdges, aFileOfALaterVersionIsLeftAsItIsAndNotCountedInto) {
    // Any version above kVersion counts as later. Both the direct call and a host's tick must
    // refuse it, and the number must still be 7 afterwards.
    RawDatabase(databaseFile()).exec("PRAGMA user_version = 7");
    const quibbet::SqliteConnection db(databaseFile());
    EXPECT_EQ(quibbet::LedgerSchema::migrate(db, kNamespace).result, MigrateResult::TooNew);
    const auto account = controller_->accountTraffic(clock_->now());
    EXPECT_FALSE(account.recorded);
    EXPECT_EQ(account.failure, quibbet::AccountingFailure::TooNew);
    EXPECT_EQ(RawDatabase(databaseFile()).integer("PRAGMA user_version"), 7);
}

TEST_F(LedgerSchemaEdges, aFailedMigrationLeavesTheFileAsItWas) {
    const auto earlier = root_.path() / "earlier.sqlite";
    fs::copy_file(root_.resolve(std::string(kBundle) + "/quibbet_template.sqlite"), earlier);
    // A view of the same name stands in the way of one of the new tables.
    RawDatabase(earlier).exec("CREATE VIEW usage_now AS SELECT 1");
    {
        const quibbet::SqliteConnection db(earlier);
        // The transaction is never committed, so it is rolled back at the end of the block, before
        // db, declared earlier, is closed.
        quibbet::SqliteTransaction transaction(db);
        EXPECT_EQ(quibbet::LedgerSchema::migrate(db, kNamespace).result, MigrateResult::Failed);
    }
    RawDatabase raw(earlier);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE name = 'links'"), 0)
        << "rolled back whole";
}

TEST_F(LedgerSchemaEdges, aNewDatabaseIsMadeAtTheLedgersVersionCountingFromItsLinks) {
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), quibbet::LedgerSchema::kVersion);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM namespaces"), 1);
    // The time is stored in whole seconds, so the fraction of the clock's time is cut off before
    // comparing.
    EXPECT_EQ(raw.integer("SELECT lastTick FROM general WHERE id = 1"),
              static_cast<long long>(clock_->now().timeIntervalSince1970()));
}

}  // namespace
