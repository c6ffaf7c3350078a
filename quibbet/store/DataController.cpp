#include "store/DataController.h"

#include "foundation/FileManager.h"
#include "store/NSDate+String.h"

namespace quibbet {

namespace fm = platform::FileManager;

namespace {

constexpr const char* kDataDirectory = "/var/mobile/Library/Quibbet";
constexpr const char* kDatabasePath = "/var/mobile/Library/Quibbet/quibbet.sqlite";
constexpr const char* kTemplatePath =
    "/System/Library/WeeAppPlugins/quibbet.bundle/quibbet_template.sqlite";
constexpr const char* kBundleDatabasePath =
    "/System/Library/WeeAppPlugins/quibbet.bundle/quibbet.sqlite";

// A file below this size cannot hold the two tables: it is an empty or
// broken leftover and is replaced by the template.
constexpr std::uintmax_t kSmallestUsableDatabaseBytes = 500;

constexpr const char* kCleanUpDoneKey = "3423423141";
// Key of 30 September 2013: rows up to it were written before the bug.
constexpr std::int32_t kLastGoodDayKey = 1380492000;
constexpr double kSevenDaysSecs = 604800.0;

}  // namespace

DataController::DataController(platform::DeviceRoot root,
                               std::shared_ptr<platform::UserDefaults> standardDefaults,
                               std::shared_ptr<const InterfaceSource> interfaces,
                               std::shared_ptr<const platform::Clock> clock)
    : root_(std::move(root)),
      standardDefaults_(std::move(standardDefaults)),
      interfaces_(std::move(interfaces)),
      clock_(std::move(clock)),
      databasePath_(root_.resolve(kDatabasePath)) {
    prepareDatabaseFile();
    runOneTimeCleanUp();
}

void DataController::prepareDatabaseFile() {
    // Every step may fail (folder exists, file in place, no template); the
    // next start tries again, so failures are ignored here.
    fm::createDirectoryAtPath(root_.resolve(kDataDirectory), true);

    const auto bundleDatabase = root_.resolve(kBundleDatabasePath);
    const auto templateDatabase = root_.resolve(kTemplatePath);
    if (fm::fileExistsAtPath(bundleDatabase))
        fm::copyItemAtPath(bundleDatabase, databasePath_);
    else
        fm::copyItemAtPath(templateDatabase, databasePath_);

    if (fm::fileExistsAtPath(databasePath_)) {
        const auto size = fm::fileSizeAtPath(databasePath_);
        if (size && *size < kSmallestUsableDatabaseBytes) {
            fm::removeItemAtPath(databasePath_);
            fm::copyItemAtPath(templateDatabase, databasePath_);
        }
    } else {
        fm::copyItemAtPath(templateDatabase, databasePath_);
    }
}

void DataController::runOneTimeCleanUp() {
    if (standardDefaults_->boolForKey(kCleanUpDoneKey))
        return;
    deleteBadEntries();
    standardDefaults_->setBool(true, kCleanUpDoneKey);
    standardDefaults_->synchronize();
}

bool DataController::updateStatisticForDate(platform::Date date,
                                            std::int32_t download,
                                            std::int32_t upload) {
    // Both reads run on connections of their own, then the write on a third.
    const StoreRead storedDown = readDownloadStatisticForDate(date);
    const StoreRead storedUp = readUploadStatisticForDate(date);
    const auto totals =
        StoreStatements::totalsAfterAdding(storedDown, storedUp, DayTotals{download, upload});
    if (!totals)
        return false;
    return onOwnConnection([&](const SqliteConnection& db) {
        return StoreStatements::writeDay(db, dayKeyOf(date), *totals).ok();
    });
}

StoreRead DataController::readDownloadStatisticForDate(platform::Date date) {
    return onOwnConnection([&](const SqliteConnection& db) {
        return StoreStatements::readDayDownload(db, dayKeyOf(date));
    });
}

StoreRead DataController::readUploadStatisticForDate(platform::Date date) {
    return onOwnConnection([&](const SqliteConnection& db) {
        return StoreStatements::readDayUpload(db, dayKeyOf(date));
    });
}

std::int32_t DataController::getDownloadStatisticForData(platform::Date date) {
    return readDownloadStatisticForDate(date).valueOrMinusOne();
}

std::int32_t DataController::getUploadStatisticForData(platform::Date date) {
    return readUploadStatisticForDate(date).valueOrMinusOne();
}

platform::Date DataController::sevenDayWindowStart(platform::Date now) {
    // A week of seconds back from today's start: on a week with a 23-hour
    // day this lands on the evening of the ninth day, whose row then counts.
    return standartDate(now).dateByAddingTimeInterval(-kSevenDaysSecs);
}

std::int64_t DataController::sevenDayWindowStartKey() const {
    return dayKeyOf(sevenDayWindowStart(clock_->now()));
}

std::int32_t DataController::getDownloadStatisticsForLastSevenDays() {
    return onOwnConnection([&](const SqliteConnection& db) {
               return StoreStatements::sumDownloadSince(db, sevenDayWindowStartKey());
           })
        .valueOrMinusOne();
}

std::int32_t DataController::getUploadStatisticsForLastSevenDays() {
    return onOwnConnection([&](const SqliteConnection& db) {
               return StoreStatements::sumUploadSince(db, sevenDayWindowStartKey());
           })
        .valueOrMinusOne();
}

std::int32_t DataController::getDownloadStatisticsSinceDate(platform::Date date) {
    return onOwnConnection([&](const SqliteConnection& db) {
               return StoreStatements::sumDownloadSince(db, dayKeyOf(date));
           })
        .valueOrMinusOne();
}

std::int32_t DataController::getUploadStatisticsSinceDate(platform::Date date) {
    return onOwnConnection([&](const SqliteConnection& db) {
               return StoreStatements::sumUploadSince(db, dayKeyOf(date));
           })
        .valueOrMinusOne();
}

CardFigures DataController::readCardFigures(platform::Date now, platform::Date monthStart) {
    return onOwnConnection([&](const SqliteConnection& db) {
        return StoreStatements::readCardFigures(db, dayKeyOf(now), sevenDayWindowStartKey(),
                                                dayKeyOf(monthStart));
    });
}

bool DataController::storeDownloadCounter(std::int32_t download, std::int32_t upload) {
    return onOwnConnection([&](const SqliteConnection& db) {
        return StoreStatements::writeBaseline(db, {download, upload}).ok();
    });
}

StoreRead DataController::readDownloadCounter() {
    return onOwnConnection(StoreStatements::readBaselineDownload);
}

StoreRead DataController::readUploadCounter() {
    return onOwnConnection(StoreStatements::readBaselineUpload);
}

std::int32_t DataController::getDownloadCounter() {
    return readDownloadCounter().valueOrMinusOne();
}

std::int32_t DataController::getUploadCounter() {
    return readUploadCounter().valueOrMinusOne();
}

bool DataController::deleteBadEntries() {
    return onOwnConnection([&](const SqliteConnection& db) {
        return StoreStatements::deleteEmptyDaysAfter(db, kLastGoodDayKey).ok();
    });
}

bool DataController::deleteData() {
    return onOwnConnection(
        [&](const SqliteConnection& db) { return StoreStatements::deleteGeneral(db).ok(); });
}

}  // namespace quibbet
