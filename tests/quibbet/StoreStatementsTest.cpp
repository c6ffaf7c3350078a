/*
 * Checks the SQL layer that reads and writes daily totals and the counter baseline. The fixture's
 * controller sets up the database, then each store test opens a connection of its own and calls
 * the statement functions on it. Results carry a status and an SQLite code, so that a missing row,
 * a busy database and a broken one stay distinct. A second, raw connection arranges the file or
 * looks at it from outside. The last group needs no database: it checks the arithmetic that turns
 * two reads and a growth into a day's new totals.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "StoreFixture.h"
#include "ledger/StoreStatements.h"

namespace {

namespace fs = std::filesystem;
namespace statements = quibbet::StoreStatements;
using quibbet::ReadStatus;
using quibbet::SqliteConnection;
using quibbet::StoreRead;
using testing_support::RawDatabase;
using testing_support::statementsOf;

constexpr std::int64_t kDay = 1381788000;  // 15 October 2013 in Berlin
constexpr std::int64_t kNextDay = kDay + 86400;

class StoreStatementsTest : public testing_support::StoreFixture {
  protected:
    // The controller is made for its side effect: the tests rely on the entries table and the
    // general row being there when they open the file.
    void SetUp() override { makeController(); }
};

TEST_F(StoreStatementsTest, eachStatementIsPreparedOnceAndBoundAfreshForEveryUse) {
    const SqliteConnection db(databaseFile());
    ASSERT_TRUE(statements::writeDay(db, kDay, {300, 40}).ok());
    ASSERT_TRUE(statements::writeDay(db, kNextDay, {7, 8}).ok());
    // Both writes share one SQL text and differ only in the bound values, so one statement serves
    // them.
    EXPECT_EQ(statementsOf(db), 1);
    // The days alternate so that a value left bound from the call before would show up as the
    // other day's figure. kDay + 1 must find nothing, because a day is looked up by its exact
    // second.
    for (int round = 0; round < 50; ++round) {
        EXPECT_EQ(statements::readDayDownload(db, kDay).value, 300);
        EXPECT_EQ(statements::readDayDownload(db, kNextDay).value, 7);
        EXPECT_EQ(statements::readDayUpload(db, kNextDay).value, 8);
        EXPECT_EQ(statements::readDayDownload(db, kDay + 1).status, ReadStatus::NoRow);
    }
    // One write, one download read and one upload read make three texts, however many rounds have
    // run.
    EXPECT_EQ(statementsOf(db), 3) << "one kept statement per text";
    db.forgetStatements();
    EXPECT_EQ(statementsOf(db), 0);
    EXPECT_EQ(statements::readDayUpload(db, kDay).value, 40) << "prepared again on use";
}

TEST_F(StoreStatementsTest, aReadThatFoundARowHoldsNoLockOnceItReturns) {
    const SqliteConnection db(databaseFile());
    ASSERT_TRUE(statements::writeDay(db, kDay, {300, 40}).ok());
    ASSERT_TRUE(statements::readDayDownload(db, kDay).ok());
    ASSERT_TRUE(statements::sumUploadSince(db, 0).ok());
    RawDatabase other(databaseFile());
    // A SELECT that has returned a row and is not reset keeps its shared lock, and this connection
    // would then get SQLITE_BUSY. It has no busy timeout, so it would fail at once.
    EXPECT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK) << "a kept statement left mid-step";
    other.exec("COMMIT");
}

TEST_F(StoreStatementsTest, theSumsCountTheDayAndEveryLaterRowAndReadZeroOverNone) {
    const SqliteConnection db(databaseFile());
    statements::writeDay(db, kDay - 86400, {1, 2});
    statements::writeDay(db, kDay, {10, 20});
    statements::writeDay(db, kDay + 30 * 86400, {100, 200});
    // The day itself counts and the one before it does not: 10 + 100 = 110, without the 1.
    EXPECT_EQ(statements::sumDownloadSince(db, kDay).value, 110);
    EXPECT_EQ(statements::sumUploadSince(db, kDay).value, 220);
    const StoreRead none = statements::sumDownloadSince(db, kDay + 31 * 86400);
    // A sum over no rows still returns one row in SQL, so the status is Row with the value 0,
    // unlike a day read, which gives NoRow.
    EXPECT_EQ(none.status, ReadStatus::Row);
    EXPECT_EQ(none.value, 0);
}

TEST_F(StoreStatementsTest, theBaselineGoesUploadToUlValueAndAMissingRowChangesNothing) {
    const SqliteConnection db(databaseFile());
    const quibbet::StoreWrite stored = statements::writeBaseline(db, {5, 7});
    EXPECT_TRUE(stored.ok());
    EXPECT_EQ(stored.changes, 1);
    RawDatabase raw(databaseFile());
    // Read through the raw connection, since a write and a read that both swapped the two columns
    // would agree with each other.
    EXPECT_EQ(raw.integer("SELECT dlValue FROM general WHERE id = 1"), 5);
    EXPECT_EQ(raw.integer("SELECT ulValue FROM general WHERE id = 1"), 7);
    EXPECT_EQ(statements::readBaselineDownload(db).value, 5);
    EXPECT_EQ(statements::readBaselineUpload(db).value, 7);

    ASSERT_TRUE(statements::deleteGeneral(db).ok());
    // Writing the baseline updates the row and does not create it. Without the row the write still
    // succeeds, and only the 0 in changes tells the caller that nothing was stored.
    const quibbet::StoreWrite nowhere = statements::writeBaseline(db, {9, 9});
    EXPECT_TRUE(nowhere.ok());
    EXPECT_EQ(nowhere.changes, 0);
    EXPECT_EQ(statements::readBaselineDownload(db).status, ReadStatus::NoRow);
}

TEST_F(StoreStatementsTest, aStatementThatCannotBePreparedIsTriedAgainOnceTheTableIsBack) {
    const SqliteConnection db(databaseFile());
    RawDatabase raw(databaseFile());
    ASSERT_EQ(raw.exec("ALTER TABLE entries RENAME TO away"), SQLITE_OK);
    const StoreRead missing = statements::readDayDownload(db, kDay);
    EXPECT_EQ(missing.status, ReadStatus::Failed);
    EXPECT_EQ(missing.resultCode, SQLITE_ERROR);
    EXPECT_FALSE(missing.busy());
    ASSERT_EQ(raw.exec("ALTER TABLE away RENAME TO entries"), SQLITE_OK);
    // NoRow shows that the statement was prepared and ran this time; the failed attempt must not
    // be kept in its place.
    EXPECT_EQ(statements::readDayDownload(db, kDay).status, ReadStatus::NoRow);
}

TEST_F(StoreStatementsTest, keptStatementsFollowATableThatAnotherConnectionMadeAgain) {
    const SqliteConnection db(databaseFile());
    statements::writeDay(db, kDay, {300, 40});
    ASSERT_EQ(statements::readDayDownload(db, kDay).value, 300);
    // The new table holds upload 2 and download 1 for kDay. A stale read would give 300 and a
    // mixed-up column 2, so only 1 is right.
    RawDatabase(databaseFile())
        .exec(
            "DROP TABLE entries; CREATE TABLE entries (day INTEGER PRIMARY KEY, kbUpload "
            "INTEGER, kbDownload INTEGER); INSERT INTO entries VALUES (1381788000, 2, 1);");
    EXPECT_EQ(statements::readDayDownload(db, kDay).value, 1);
}

// The tick reads a row's two figures with one statement; each must read
// as its single read does: a row, no row, a NULL, a table without the row's
// columns.
TEST_F(StoreStatementsTest, pairedReadsGiveWhatTheTwoSingleReadsGive) {
    const SqliteConnection db(databaseFile());
    auto expectPairsMatch = [&](const char* state) {
        // Adds the state's name to any failure message, since the same checks run four times.
        SCOPED_TRACE(state);
        const auto day = statements::readDay(db, kDay);
        // The order matters: index 0 is the download and index 1 the upload, as in the pairs they
        // are compared with.
        const StoreRead singles[] = {statements::readDayDownload(db, kDay),
                                     statements::readDayUpload(db, kDay)};
        const auto base = statements::readBaseline(db);
        const StoreRead baseSingles[] = {statements::readBaselineDownload(db),
                                         statements::readBaselineUpload(db)};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(day[i].status, singles[i].status) << i;
            EXPECT_EQ(day[i].value, singles[i].value) << i;
            EXPECT_EQ(base[i].status, baseSingles[i].status) << i;
            EXPECT_EQ(base[i].value, baseSingles[i].value) << i;
        }
    };
    expectPairsMatch("no row");
    ASSERT_TRUE(statements::writeDay(db, kDay, {300, -40}).ok());
    ASSERT_TRUE(statements::writeBaseline(db, {1000, 100}).ok());
    expectPairsMatch("rows");
    EXPECT_EQ(statements::readDay(db, kDay)[1].value, -40);
    EXPECT_EQ(statements::readBaseline(db)[0].value, 1000) << "download first";
    RawDatabase(databaseFile()).exec("UPDATE entries SET kbUpload = NULL; DELETE FROM general");
    expectPairsMatch("a NULL, no baseline row");
    RawDatabase(databaseFile()).exec("DROP TABLE entries; CREATE TABLE entries (day INTEGER)");
    // Drops the kept statements, so that the paired and the single reads are all prepared against
    // the table that lacks the columns.
    db.forgetStatements();
    expectPairsMatch("no such columns");
    EXPECT_EQ(statements::readDay(db, kDay)[0].status, ReadStatus::Failed);
}

// --- result codes ---

enum class Trouble { LockedByAnother, NoTables, NotADatabase, ReadOnlyFile };

// The codes are primary ones. SQLITE_DONE as readCode means that the read ran and found no row for
// the day.
struct TroubleCase {
    const char* name;
    Trouble trouble;
    int readCode;   // primary code of the day read (SQLITE_DONE: it works)
    int writeCode;  // primary code of the day write
    bool busy;
};

class StoreResultCodes : public StoreStatementsTest,
                         public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(StoreResultCodes, sayWhyAStatementFailedAndTellBusyFromBroken) {
    const TroubleCase& c = GetParam();
    // Lives outside the switch so that the exclusive lock lasts until the end of the test. The
    // other cases use temporaries, which close at once and leave only their change to the file.
    std::optional<RawDatabase> other;
    SqliteConnection::Mode mode = SqliteConnection::Mode::ReadWrite;
    switch (c.trouble) {
        case Trouble::LockedByAnother:
            other.emplace(databaseFile());
            ASSERT_EQ(other->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
            break;
        case Trouble::NoTables:
            RawDatabase(databaseFile()).exec("DROP TABLE entries");
            break;
        case Trouble::NotADatabase:
            std::ofstream(databaseFile(), std::ios::binary | std::ios::trunc)
                << std::string(4096, 'x');
            break;
        case Trouble::ReadOnlyFile:
            mode = SqliteConnection::Mode::ReadOnly;
            break;
    }
    // Opened after the trouble is in place, so the connection meets it from its first use.
    const SqliteConnection db(databaseFile(), mode);
    const StoreRead read = statements::readDayDownload(db, kDay);
    // The low byte of an extended SQLite code is its primary code; 517, a special form of busy,
    // gives 5, which is SQLITE_BUSY.
    EXPECT_EQ(read.resultCode & 0xff, c.readCode);
    EXPECT_EQ(read.busy(), c.busy && c.readCode != SQLITE_DONE);
    const quibbet::StoreWrite write = statements::writeDay(db, kDay, {1, 1});
    EXPECT_EQ(write.resultCode & 0xff, c.writeCode);
    EXPECT_EQ(write.busy(), c.busy);
    EXPECT_FALSE(write.ok());
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    StoreResultCodes,
    ::testing::Values(
        // An exclusive lock keeps readers out too; both wait out the timeout.
        TroubleCase{"lockedByAnother", Trouble::LockedByAnother, SQLITE_BUSY, SQLITE_BUSY, true},
        TroubleCase{"noTables", Trouble::NoTables, SQLITE_ERROR, SQLITE_ERROR, false},
        TroubleCase{"notADatabase", Trouble::NotADatabase, SQLITE_NOTADB, SQLITE_NOTADB, false},
        TroubleCase{"readOnly", Trouble::ReadOnlyFile, SQLITE_DONE, SQLITE_READONLY, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreStatementsTest, aReadOnlyConnectionNeverCreatesAMissingFile) {
    const fs::path missing = databaseFile().parent_path() / "absent.sqlite";
    const SqliteConnection db(missing, SqliteConnection::Mode::ReadOnly);
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.openResultCode() & 0xff, SQLITE_CANTOPEN);
    const StoreRead read = statements::sumDownloadSince(db, 0);
    EXPECT_EQ(read.status, ReadStatus::Failed);
    // The connection did not open, yet the read returns a proper failure with the code of the
    // failed open instead of crashing on a missing handle.
    EXPECT_EQ(read.resultCode & 0xff, SQLITE_CANTOPEN);
    EXPECT_FALSE(fs::exists(missing));
}

// --- adding to a day ---

struct AddCase {
    const char* name;
    StoreRead down, up;
    quibbet::DayTotals growth;
    // nullopt means that there are no totals to write, because a read failed and the day's real
    // figures are unknown.
    std::optional<quibbet::DayTotals> expected;
};

class DayAddition : public ::testing::TestWithParam<AddCase> {};

TEST_P(DayAddition, addsToTheRowOrStartsItAndNeverReplacesAFailedRead) {
    const AddCase& c = GetParam();
    const auto totals = statements::totalsAfterAdding(c.down, c.up, c.growth);
    // Stops the test when only one side has a value, so the checks below do not read an empty
    // optional.
    ASSERT_EQ(totals.has_value(), c.expected.has_value());
    if (totals) {
        EXPECT_EQ(totals->downKb, c.expected->downKb);
        EXPECT_EQ(totals->upKb, c.expected->upKb);
    }
}

// The -1 is no figure. If it were added for a new day, a growth of 300 would give 299.
const StoreRead kNoRow{ReadStatus::NoRow, -1, SQLITE_DONE};
const StoreRead kBusy{ReadStatus::Failed, -1, SQLITE_BUSY};
StoreRead row(std::int32_t value) {
    return {ReadStatus::Row, value, SQLITE_ROW};
}

// With no download row the day starts from the growth alone. With one, both values are added as
// they stand: in onlyTheDownloadReadDecides the upload's -1 plus 1 gives 0. Nothing is clamped, so
// 10 - 30 gives -20, and 2147483647 + 1 wraps to -2147483648. A failed read on either side gives
// no totals, since adding to an unknown value would overwrite the stored one.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    DayAddition,
    ::testing::Values(
        AddCase{"newDay", kNoRow, kNoRow, {300, 40}, quibbet::DayTotals{300, 40}},
        AddCase{"runningTotals", row(5000), row(1200), {30, 4}, quibbet::DayTotals{5030, 1204}},
        AddCase{"negativeGrowthLowersUnclamped",
                row(10),
                row(10),
                {-30, -5},
                quibbet::DayTotals{-20, 5}},
        AddCase{"wrapsAt32Bits",
                row(2147483647),
                row(0),
                {1, 0},
                quibbet::DayTotals{-2147483647 - 1, 0}},
        // The download read alone decides whether the day has a row.
        AddCase{"onlyTheDownloadReadDecides", row(7), kNoRow, {1, 1}, quibbet::DayTotals{8, 0}},
        AddCase{"failedDownloadRead", kBusy, row(1), {1, 1}, std::nullopt},
        AddCase{"failedUploadRead", row(1), kBusy, {1, 1}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
