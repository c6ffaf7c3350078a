#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include "StoreFixture.h"
#include "ledger/NSDate+String.h"

namespace {

namespace fs = std::filesystem;
using platform::Date;
using testing_support::localSecs;
using testing_support::RawDatabase;
using testing_support::ScopedTimeZone;
using testing_support::StoreFixture;

void writeBytes(const fs::path& path, std::size_t count, char fill = 'x') {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(count, fill);
}

class StoreTest : public StoreFixture {
  protected:
    ScopedTimeZone zone_{"Europe/Berlin"};
};

// --- preparing the database file ---

struct SizeCase {
    std::size_t bytes;
    bool replacedByTemplate;
};

class StoreStartWithSmallFile : public StoreFixture,
                                public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StoreStartWithSmallFile, replacesFilesBelowFiveHundredBytesByTheTemplate) {
    writeBytes(databaseFile(), GetParam().bytes);
    auto& store = makeController();
    if (GetParam().replacedByTemplate) {
        EXPECT_GE(fs::file_size(databaseFile()), 500u);
        EXPECT_EQ(store.getDownloadCounter(), 0) << "the template's general row";
    } else {
        EXPECT_EQ(fs::file_size(databaseFile()), GetParam().bytes) << "left untouched";
        EXPECT_EQ(store.getDownloadCounter(), -1) << "not a database";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes,
                         StoreStartWithSmallFile,
                         ::testing::Values(SizeCase{0, true},
                                           SizeCase{499, true},
                                           SizeCase{500, false},
                                           SizeCase{4096, false}));

TEST_F(StoreTest, firstStartCopiesTheTemplateWithItsTablesAndGeneralRow) {
    auto& store = makeController();
    ASSERT_TRUE(fs::exists(databaseFile()));
    EXPECT_EQ(store.getDownloadCounter(), 0);
    EXPECT_EQ(store.getUploadCounter(), 0);
    EXPECT_EQ(store.getDownloadStatisticsSinceDate(Date(0)), 0);
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM general WHERE id = 1"), 1);
}

TEST_F(StoreTest, aDatabaseInTheBundleIsCopiedInPlaceOfTheTemplate) {
    fs::copy_file(root_.resolve(kBundle) / "quibbet_template.sqlite",
                  root_.resolve(kBundle) / "quibbet.sqlite");
    RawDatabase(root_.resolve(kBundle) / "quibbet.sqlite")
        .exec("UPDATE general SET dlValue = 77 WHERE id = 1");
    EXPECT_EQ(makeController().getDownloadCounter(), 77);
}

TEST_F(StoreTest, anExistingDatabaseIsNeverReplacedByTheBundleOrTheTemplate) {
    makeController().storeDownloadCounter(5, 7);
    fs::copy_file(root_.resolve(kBundle) / "quibbet_template.sqlite",
                  root_.resolve(kBundle) / "quibbet.sqlite");
    auto& again = makeController();
    EXPECT_EQ(again.getDownloadCounter(), 5);
}

TEST_F(StoreTest, withoutATemplateTheStoreReadsMinusOneAndTriesAgainAtTheNextStart) {
    const auto templateFile = root_.resolve(kBundle) / "quibbet_template.sqlite";
    const auto saved = root_.path() / "template.saved";
    fs::rename(templateFile, saved);
    auto& store = makeController();
    EXPECT_EQ(store.getDownloadCounter(), -1);
    EXPECT_FALSE(store.updateStatisticForDate(clock_->now(), 1, 1));

    fs::rename(saved, templateFile);
    EXPECT_EQ(makeController().getDownloadCounter(), 0) << "the empty file was replaced";
}

// --- days and their rows ---

TEST_F(StoreTest, updatesOfOneLocalDayAddUpInOneRow) {
    auto& store = makeController();
    const Date morning(localSecs(2013, 10, 10, 8, 15));
    const Date evening(localSecs(2013, 10, 10, 22, 40));

    EXPECT_EQ(store.getDownloadStatisticForData(morning), -1);
    ASSERT_TRUE(store.updateStatisticForDate(morning, 300, 40));
    EXPECT_EQ(store.getDownloadStatisticForData(morning), 300);
    EXPECT_EQ(store.getUploadStatisticForData(morning), 40);

    ASSERT_TRUE(store.updateStatisticForDate(evening, 25, 5));
    EXPECT_EQ(store.getDownloadStatisticForData(morning), 325);
    EXPECT_EQ(store.getUploadStatisticForData(evening), 45);
    EXPECT_EQ(RawDatabase(databaseFile()).integer("SELECT count(*) FROM entries"), 1);
    EXPECT_EQ(store.getDownloadStatisticForData(Date(localSecs(2013, 10, 11, 0, 0))), -1);
}

TEST_F(StoreTest, negativeGrowthLowersTheTotalsUnclamped) {
    auto& store = makeController();
    const Date day(localSecs(2013, 10, 10, 12));
    store.updateStatisticForDate(day, 10, 10);
    store.updateStatisticForDate(day, -30, -5);
    EXPECT_EQ(store.getDownloadStatisticForData(day), -20);
    EXPECT_EQ(store.getUploadStatisticForData(day), 5);
}

TEST_F(StoreTest, aZeroRowReadsZeroAndAMissingRowMinusOne) {
    auto& store = makeController();
    const Date day(localSecs(2013, 10, 10, 12));
    store.updateStatisticForDate(day, 0, 0);
    EXPECT_EQ(store.getDownloadStatisticForData(day), 0);
    EXPECT_EQ(store.getUploadStatisticForData(day), 0);
    EXPECT_EQ(store.getUploadStatisticForData(Date(localSecs(2013, 10, 9, 12))), -1);
}

TEST_F(StoreTest, dayKeysOfOneDayAreEqualAndDaysAreADayApart) {
    const int64_t key = quibbet::dayKeyOf(Date(localSecs(2013, 10, 10, 0, 0, 0)));
    EXPECT_EQ(quibbet::dayKeyOf(Date(localSecs(2013, 10, 10, 12, 34))), key);
    EXPECT_EQ(quibbet::dayKeyOf(Date(localSecs(2013, 10, 10, 23, 59, 59))), key);
    EXPECT_EQ(quibbet::dayKeyOf(Date(localSecs(2013, 10, 11))), key + 86400);
    // Summer time starts on 31 March 2013 and ends on 27 October 2013 in Berlin.
    EXPECT_EQ(quibbet::dayKeyOf(Date(localSecs(2013, 4, 1))) -
                  quibbet::dayKeyOf(Date(localSecs(2013, 3, 31, 12))),
              82800);
    EXPECT_EQ(quibbet::dayKeyOf(Date(localSecs(2013, 10, 28))) -
                  quibbet::dayKeyOf(Date(localSecs(2013, 10, 27, 12))),
              90000);
    // 30 September 2013 in a zone two hours ahead of UTC.
    EXPECT_EQ(quibbet::dayKeyOf(Date(localSecs(2013, 9, 30, 17))), 1380492000);
}

TEST_F(StoreTest, dayKeysBeyond2038AreDistinctAndADayApart) {
    // 19 January 2038, 03:14:07 UTC is the last second 32 bits hold.
    int64_t previous = quibbet::dayKeyOf(Date(localSecs(2038, 1, 17, 12)));
    for (const int day : {18, 19, 20, 21}) {
        const int64_t key = quibbet::dayKeyOf(Date(localSecs(2038, 1, day, 12)));
        EXPECT_EQ(key, previous + 86400) << day;
        previous = key;
    }
    EXPECT_GT(quibbet::dayKeyOf(Date(localSecs(2038, 1, 20))), int64_t{INT32_MAX});
    EXPECT_EQ(quibbet::dayKeyOf(Date(localSecs(2106, 2, 8))) -
                  quibbet::dayKeyOf(Date(localSecs(2106, 2, 7, 12))),
              86400);
}

TEST_F(StoreTest, daysBeyond2038KeepRowsOfTheirOwn) {
    auto& store = makeController();
    const Date first(localSecs(2038, 1, 20, 12));
    const Date second(localSecs(2038, 1, 21, 8));
    const Date later(localSecs(2100, 6, 1, 23));
    store.updateStatisticForDate(first, 100, 10);
    store.updateStatisticForDate(second, 200, 20);
    store.updateStatisticForDate(second, 1, 1);
    store.updateStatisticForDate(later, 7, 3);
    EXPECT_EQ(store.getDownloadStatisticForData(first), 100);
    EXPECT_EQ(store.getUploadStatisticForData(first), 10);
    EXPECT_EQ(store.getDownloadStatisticForData(second), 201);
    EXPECT_EQ(store.getUploadStatisticForData(second), 21);
    EXPECT_EQ(store.getDownloadStatisticForData(later), 7);
    EXPECT_EQ(store.getDownloadStatisticsSinceDate(second), 208);
    EXPECT_EQ(store.getUploadStatisticsSinceDate(later), 3);
}

// --- sums ---

void fillDays(quibbet::DataController& store, int year, int month, int firstDay, int lastDay) {
    for (int day = firstDay; day <= lastDay; ++day)
        store.updateStatisticForDate(Date(localSecs(year, month, day, 12)), day, 100 + day);
}

struct WindowCase {
    const char* name;
    int month;
    int today;
    int rowsFrom, rowsTo;  // rows written, days of `month`
    int countedFrom;       // first day the window counts
};

class SevenDayWindow : public StoreTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SevenDayWindow, countsTodayAndTheDaysAWeekBack) {
    const WindowCase& c = GetParam();
    auto& store = makeController();
    fillDays(store, 2013, c.month, c.rowsFrom, c.rowsTo);
    int down = 0, up = 0;
    for (int day = c.countedFrom; day <= c.rowsTo; ++day) {
        down += day;
        up += 100 + day;
    }
    for (const int hour : {0, 13, 23}) {
        clock_->set(localSecs(2013, c.month, c.today, hour, hour == 23 ? 59 : 0));
        EXPECT_EQ(store.getDownloadStatisticsForLastSevenDays(), down) << c.name << " " << hour;
        EXPECT_EQ(store.getUploadStatisticsForLastSevenDays(), up) << c.name << " " << hour;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows,
                         SevenDayWindow,
                         ::testing::Values(
                             // 10 October: rows of 3 to 10 October count, 2 October does not.
                             WindowCase{"eightRows", 10, 10, 1, 10, 3},
                             // Rows after today count too.
                             WindowCase{"laterRows", 10, 5, 1, 20, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, theSevenDayWindowAfterTheSummerTimeChangeHoldsNineRows) {
    auto& store = makeController();
    fillDays(store, 2013, 3, 20, 31);
    fillDays(store, 2013, 4, 1, 3);
    clock_->set(localSecs(2013, 4, 1, 9));
    // A week back from 1 April 00:00 is 24 March 23:00, since 31 March had
    // 23 hours: 24 March to 1 April are nine rows (and the later ones count).
    int expected = 1;
    for (int day = 24; day <= 31; ++day)
        expected += day;
    expected += 2 + 3;
    EXPECT_EQ(store.getDownloadStatisticsForLastSevenDays(), expected);
}

TEST_F(StoreTest, sinceDateSumsCountThatDayAndEveryLaterOne) {
    auto& store = makeController();
    fillDays(store, 2013, 10, 1, 31);
    EXPECT_EQ(store.getDownloadStatisticsSinceDate(Date(localSecs(2013, 10, 29, 23, 30))),
              29 + 30 + 31);
    EXPECT_EQ(store.getUploadStatisticsSinceDate(Date(localSecs(2013, 10, 31, 1, 59, 59))), 131);
    EXPECT_EQ(store.getDownloadStatisticsSinceDate(Date(localSecs(2013, 11, 1))), 0)
        << "an empty window sums to 0";
}

TEST_F(StoreTest, aDatabaseWithoutTablesReadsMinusOneEverywhere) {
    fs::create_directories(databaseFile().parent_path());
    {
        RawDatabase raw(databaseFile());
        raw.exec("CREATE TABLE unrelated (x); INSERT INTO unrelated VALUES (zeroblob(2000));");
    }
    auto& store = makeController();
    const Date day(localSecs(2013, 10, 10, 12));
    EXPECT_EQ(store.getDownloadStatisticForData(day), -1);
    EXPECT_EQ(store.getUploadStatisticForData(day), -1);
    EXPECT_EQ(store.getDownloadStatisticsForLastSevenDays(), -1);
    EXPECT_EQ(store.getUploadStatisticsForLastSevenDays(), -1);
    EXPECT_EQ(store.getDownloadStatisticsSinceDate(day), -1);
    EXPECT_EQ(store.getUploadStatisticsSinceDate(day), -1);
    EXPECT_EQ(store.getDownloadCounter(), -1);
    EXPECT_EQ(store.getUploadCounter(), -1);
    EXPECT_FALSE(store.updateStatisticForDate(day, 1, 1));
    EXPECT_FALSE(store.storeDownloadCounter(1, 1));
}

// --- baseline counters ---

TEST_F(StoreTest, countersAreStoredUploadFirstIntoTheirOwnColumns) {
    auto& store = makeController();
    ASSERT_TRUE(store.storeDownloadCounter(5, 7));
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.integer("SELECT dlValue FROM general WHERE id = 1"), 5);
    EXPECT_EQ(raw.integer("SELECT ulValue FROM general WHERE id = 1"), 7);
    EXPECT_EQ(store.getDownloadCounter(), 5);
    EXPECT_EQ(store.getUploadCounter(), 7);
}

TEST_F(StoreTest, withoutTheGeneralRowCountersReadMinusOneAndStoringChangesNothing) {
    auto& store = makeController();
    ASSERT_TRUE(store.deleteData());
    EXPECT_EQ(store.getDownloadCounter(), -1);
    EXPECT_EQ(store.getUploadCounter(), -1);
    store.storeDownloadCounter(5, 7);
    EXPECT_EQ(store.getDownloadCounter(), -1);
}

// --- one-time clean-up ---

TEST_F(StoreTest, cleanUpRemovesOnlyLaterEmptyRowsAndRunsOncePerHost) {
    {
        const auto saved = defaultsFile();
        makeController();   // makes the database and runs the clean-up on nothing
        fs::remove(saved);  // forget that it ran
    }
    RawDatabase raw(databaseFile());
    raw.exec(
        "INSERT INTO entries VALUES (1380492000, 0, 0), (1380492001, 0, 0),"
        " (1380578400, 0, 3), (1380664800, 4, 0), (1380751200, 0, 0)");
    makeController();
    EXPECT_EQ(raw.integer("SELECT count(*) FROM entries"), 3);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM entries WHERE day IN (1380492000, 1380578400, "
                          "1380664800)"),
              3);
    EXPECT_TRUE(platform::UserDefaults(defaultsFile()).boolForKey("3423423141"));

    raw.exec("INSERT INTO entries VALUES (1380837600, 0, 0)");
    makeController();
    EXPECT_EQ(raw.integer("SELECT count(*) FROM entries"), 4)
        << "the flag keeps it from running again";
}

// --- the store never loses a day's totals to a failed read ---

TEST_F(StoreTest, aLockedDatabaseNeitherReplacesNorLowersTodaysTotals) {
    auto& store = makeController();
    const Date today(localSecs(2013, 10, 10, 12));
    ASSERT_TRUE(store.updateStatisticForDate(today, 5000, 1200));

    RawDatabase other(databaseFile());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_FALSE(store.updateStatisticForDate(today, 30, 4));
    EXPECT_EQ(store.readDownloadStatisticForDate(today).status, quibbet::ReadStatus::Failed);
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);

    EXPECT_EQ(store.getDownloadStatisticForData(today), 5000);
    EXPECT_EQ(store.getUploadStatisticForData(today), 1200);
    ASSERT_TRUE(store.updateStatisticForDate(today, 30, 4));
    EXPECT_EQ(store.getDownloadStatisticForData(today), 5030);
}

TEST_F(StoreTest, aBriefLockIsWaitedOut) {
    auto& store = makeController();
    const Date today(localSecs(2013, 10, 10, 12));
    RawDatabase other(databaseFile());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        other.exec("COMMIT");
    });
    const bool written = store.updateStatisticForDate(today, 30, 4);
    release.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(store.getDownloadStatisticForData(today), 30);
}

}  // namespace

namespace {

TEST_F(StoreTest, theCardFiguresReadInOneGoEqualTheSingleReads) {
    auto& store = makeController();
    for (int day = 1; day <= 20; ++day)
        store.updateStatisticForDate(Date(localSecs(2013, 10, day, 12)), day * 10, day);
    clock_->set(localSecs(2013, 10, 15, 9));
    const Date now = clock_->now();
    const Date monthStart(localSecs(2013, 10, 5, 2, 0, 1));
    const quibbet::CardFigures figures = store.readCardFigures(now, monthStart);
    EXPECT_EQ(figures.todayDown, store.getDownloadStatisticForData(now));
    EXPECT_EQ(figures.todayUp, store.getUploadStatisticForData(now));
    EXPECT_EQ(figures.weekDown, store.getDownloadStatisticsForLastSevenDays());
    EXPECT_EQ(figures.weekUp, store.getUploadStatisticsForLastSevenDays());
    EXPECT_EQ(figures.monthDown, store.getDownloadStatisticsSinceDate(monthStart));
    EXPECT_EQ(figures.monthUp, store.getUploadStatisticsSinceDate(monthStart));

    RawDatabase(databaseFile()).exec("DROP TABLE entries");
    const quibbet::CardFigures none = store.readCardFigures(now, monthStart);
    EXPECT_EQ(none.todayDown, -1);
    EXPECT_EQ(none.weekUp, -1);
    EXPECT_EQ(none.monthDown, -1);
}

}  // namespace
