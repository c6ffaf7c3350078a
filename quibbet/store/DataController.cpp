#include "store/DataController.h"

#include <string>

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

std::string key(std::int64_t value) {
    return std::to_string(value);
}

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

StoreRead DataController::readValue(const std::string& sql) const {
    return SqliteConnection(databasePath_).readInteger(sql);
}

bool DataController::updateStatisticForDate(platform::Date date,
                                            std::int32_t download,
                                            std::int32_t upload) {
    const StoreRead storedDown = readDownloadStatisticForDate(date);
    const StoreRead storedUp = readUploadStatisticForDate(date);
    if (storedDown.status == ReadStatus::Failed || storedUp.status == ReadStatus::Failed)
        return false;

    // The download figure alone decides whether the day has a row.
    std::int32_t newDown = download;
    std::int32_t newUp = upload;
    if (storedDown.ok()) {
        // 32-bit wrap-around, as the column holds.
        newDown = static_cast<std::int32_t>(static_cast<std::uint32_t>(storedDown.value) +
                                            static_cast<std::uint32_t>(download));
        newUp = static_cast<std::int32_t>(static_cast<std::uint32_t>(storedUp.valueOrMinusOne()) +
                                          static_cast<std::uint32_t>(upload));
    }

    const SqliteConnection db(databasePath_);
    return db.execute("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" +
                      key(dayKeyOf(date)) + ", " + key(newUp) + ", " + key(newDown) + ")");
}

StoreRead DataController::readDownloadStatisticForDate(platform::Date date) {
    return readValue("SELECT kbDownload FROM entries WHERE day=" + key(dayKeyOf(date)));
}

StoreRead DataController::readUploadStatisticForDate(platform::Date date) {
    return readValue("SELECT kbUpload FROM entries WHERE day=" + key(dayKeyOf(date)));
}

std::int32_t DataController::getDownloadStatisticForData(platform::Date date) {
    return readDownloadStatisticForDate(date).valueOrMinusOne();
}

std::int32_t DataController::getUploadStatisticForData(platform::Date date) {
    return readUploadStatisticForDate(date).valueOrMinusOne();
}

std::int64_t DataController::sevenDayWindowStartKey() const {
    // A week of seconds back from today's start: on a week with a 23-hour
    // day this lands on the evening of the ninth day, whose row then counts.
    const platform::Date today = standartDate(clock_->now());
    return dayKeyOf(today.dateByAddingTimeInterval(-kSevenDaysSecs));
}

std::int32_t DataController::getDownloadStatisticsForLastSevenDays() {
    return readValue("SELECT sum(kbDownload) AS total FROM entries WHERE day>=" +
                     key(sevenDayWindowStartKey()))
        .valueOrMinusOne();
}

std::int32_t DataController::getUploadStatisticsForLastSevenDays() {
    return readValue("SELECT sum(kbUpload) AS total FROM entries WHERE day>=" +
                     key(sevenDayWindowStartKey()))
        .valueOrMinusOne();
}

std::int32_t DataController::getDownloadStatisticsSinceDate(platform::Date date) {
    return readValue("SELECT sum(kbDownload) AS total FROM entries WHERE day>=" +
                     key(dayKeyOf(date)))
        .valueOrMinusOne();
}

std::int32_t DataController::getUploadStatisticsSinceDate(platform::Date date) {
    return readValue("SELECT sum(kbUpload) AS total FROM entries WHERE day>=" + key(dayKeyOf(date)))
        .valueOrMinusOne();
}

CardFigures DataController::readCardFigures(platform::Date now, platform::Date monthStart) {
    const SqliteConnection db(databasePath_);
    const std::string today = key(dayKeyOf(now));
    const std::string week = key(sevenDayWindowStartKey());
    const std::string month = key(dayKeyOf(monthStart));
    auto read = [&](const std::string& sql) { return db.readInteger(sql).valueOrMinusOne(); };
    CardFigures figures;
    figures.todayDown = read("SELECT kbDownload FROM entries WHERE day=" + today);
    figures.todayUp = read("SELECT kbUpload FROM entries WHERE day=" + today);
    figures.weekDown = read("SELECT sum(kbDownload) AS total FROM entries WHERE day>=" + week);
    figures.weekUp = read("SELECT sum(kbUpload) AS total FROM entries WHERE day>=" + week);
    figures.monthDown = read("SELECT sum(kbDownload) AS total FROM entries WHERE day>=" + month);
    figures.monthUp = read("SELECT sum(kbUpload) AS total FROM entries WHERE day>=" + month);
    return figures;
}

bool DataController::storeDownloadCounter(std::int32_t download, std::int32_t upload) {
    const SqliteConnection db(databasePath_);
    return db.execute("UPDATE general SET ulValue = " + key(upload) +
                      ", dlValue = " + key(download) + " WHERE id = 1");
}

StoreRead DataController::readDownloadCounter() {
    return readValue("SELECT dlValue FROM general WHERE id = 1");
}

StoreRead DataController::readUploadCounter() {
    return readValue("SELECT ulValue FROM general WHERE id = 1");
}

std::int32_t DataController::getDownloadCounter() {
    return readDownloadCounter().valueOrMinusOne();
}

std::int32_t DataController::getUploadCounter() {
    return readUploadCounter().valueOrMinusOne();
}

bool DataController::deleteBadEntries() {
    const SqliteConnection db(databasePath_);
    return db.execute("DELETE FROM entries WHERE day > " + key(kLastGoodDayKey) +
                      " AND kbUpload = 0 AND kbDownload = 0");
}

bool DataController::deleteData() {
    const SqliteConnection db(databasePath_);
    return db.execute("DELETE FROM general");
}

}  // namespace quibbet
