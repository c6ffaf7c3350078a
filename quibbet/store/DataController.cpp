#include "store/DataController.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/FileManager.h"
#include "ledger/LedgerPaths.h"
#include "ledger/LinkTable.h"
#include "ledger/NSDate+String.h"

namespace quibbet {

namespace fm = platform::FileManager;

namespace {

// Set once the one-time clean-up of rows from before the bug has run. The
// name means nothing: it is the key that installed hosts already hold in
// their defaults, and a new name would run the clean-up again on each of
// them.
constexpr const char* kCleanUpDoneKey = "3423423141";
// Key of 30 September 2013: rows up to it were written before the bug.
constexpr std::int32_t kLastGoodDayKey = 1380492000;
constexpr double kSevenDaysSecs = 604800.0;

}  // namespace

DataController::DataController(platform::DeviceRoot root,
                               std::shared_ptr<platform::UserDefaults> standardDefaults,
                               std::shared_ptr<const InterfaceSource> interfaces,
                               std::shared_ptr<const platform::Clock> clock,
                               std::shared_ptr<LinkOwners> owners,
                               std::shared_ptr<platform::PropertyListFileCache> settings)
    : root_(std::move(root)),
      standardDefaults_(std::move(standardDefaults)),
      interfaces_(std::move(interfaces)),
      clock_(std::move(clock)),
      owners_(owners ? std::move(owners) : std::make_shared<LinkOwners>()),
      databasePath_(LedgerPaths::databaseFile(root_)),
      settings_(settings ? std::move(settings)
                         : std::make_shared<platform::PropertyListFileCache>(
                               QuibbetSettings::settingsFile(root_))) {
    prepareDatabaseFile();
    runOneTimeCleanUp();
}

void DataController::prepareDatabaseFile() {
    // Every step may fail (folder exists, file in place, no template); the
    // next start or the next tick tries again, so failures are ignored here.
    fm::createDirectoryAtPath(LedgerPaths::dataFolder(root_), true);
    // A log or journal of a database that is gone must not be read into the
    // one about to be put at the path.
    DatabaseFile::removeOrphanedCompanions(databasePath_);

    // A database in the bundle comes with its own baseline: the first-start
    // baseline of the controller replaces it.
    const auto bundleDatabase = LedgerPaths::bundledDatabaseFile(root_);
    if (fm::fileExistsAtPath(bundleDatabase) && fm::copyItemAtPath(bundleDatabase, databasePath_))
        ::chmod(databasePath_.c_str(), DatabaseFile::kDatabaseMode);
    if (DatabaseFile::isUsable(databasePath_) ||
        !fm::fileExistsAtPath(LedgerPaths::templateFile(root_)))
        return;

    // A list that cannot be read gives no baseline: the database is then
    // made at the first tick that reads one.
    if (const auto sample = interfaces_->sample())
        makeDatabase(*sample);
}

DatabaseFile::FreshReadings DataController::freshReadingsOf(const InterfaceSample& sample) const {
    LinkTickInput present;
    present.nowSecs = static_cast<std::int64_t>(clock_->now().timeIntervalSince1970());
    present.bootId = interfaces_->bootId();
    present.sample = sample;
    present.cellular = cellularLinks();
    // Nothing to measure against: the growth is nothing, the readings are
    // those of now.
    const LinkGrowth now = measureLinkGrowth(present);
    DatabaseFile::FreshReadings readings;
    readings.baseline = BaselineReadings{now.summedReading[0], now.summedReading[1]};
    readings.namespaceId = sample.namespaceId;
    readings.links = now.kept;
    readings.takenAtSecs = present.nowSecs;
    return readings;
}

DatabaseFile::MakeResult DataController::makeDatabase(const InterfaceSample& sample) {
    closeStoreConnection();
    const auto made = DatabaseFile::makeFromTemplate(LedgerPaths::templateFile(root_),
                                                     databasePath_, freshReadingsOf(sample));
    if (made == DatabaseFile::MakeResult::Made)
        madeWithBaseline_ = true;
    return made;
}

std::vector<std::string> DataController::operatorsOfRoamingSims(
    const std::vector<UsageGrowth>& growth) const {
    std::vector<std::string> operators;
    for (const SimRecord& sim : owners_->sims()) {
        for (const UsageGrowth& each : growth) {
            if (each.key.roaming && each.key.sim == sim.key && !sim.operatorName.empty() &&
                std::find(operators.begin(), operators.end(), sim.operatorName) == operators.end())
                operators.push_back(sim.operatorName);
        }
    }
    return operators;
}

CellularLinks DataController::cellularLinks() const {
    return CellularLinks(
        CellularLinks::parsePatterns(
            QuibbetSettings::textForKey(*settings_, QuibbetSettings::kCountedInterfacesKey)),
        owners_->modemLinks());
}

void DataController::closeStoreConnection() {
    kept_.reset();
    keptLogsAhead_ = false;
    lastSlots_.reset();
    simsRecorded_.clear();
    committed_.reset();
}

const SqliteConnection* DataController::storeConnection(const DatabaseFile::Identity& file,
                                                        int& resultCode) {
    // Another file at the path (replaced, or made afresh by another host),
    // or a connection that could only open it read-only: open it again.
    if (kept_ &&
        (!file.sameFile(keptIdentity_) || sqlite3_db_readonly(kept_->handle(), "main") == 1)) {
        fileReplaced_ = fileReplaced_ || !file.sameFile(keptIdentity_);
        closeStoreConnection();
    }
    // The same file, written since the kept connection last looked: by a
    // checkpoint (ours or another host's), or by someone who wrote over it.
    // A file that no longer starts as a database is not written into:
    // the connection goes without folding its log into it.
    if (kept_ && file != keptIdentity_) {
        if (!DatabaseFile::hasDatabaseHeader(databasePath_)) {
            sqlite3_db_config(kept_->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            closeStoreConnection();
            resultCode = SQLITE_NOTADB;
            return nullptr;
        }
        keptIdentity_ = file;
    }
    if (!kept_) {
        kept_ = std::make_unique<SqliteConnection>(databasePath_);
        keptIdentity_ = file;
    }
    if (!kept_->isOpen()) {
        resultCode = kept_->openResultCode();
        closeStoreConnection();
        return nullptr;
    }
    // Tried again at every use until it holds: the switch needs a moment
    // when no other connection has the file locked. A file of an earlier
    // version's larger pages is rewritten into small ones before, once.
    if (!keptLogsAhead_) {
        kept_->compactPages();
        keptLogsAhead_ = kept_->useWriteAheadLog();
    }
    return kept_.get();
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
    int resultCode = SQLITE_OK;
    const auto file = DatabaseFile::usableIdentityOf(databasePath_);
    const SqliteConnection* db = file ? storeConnection(*file, resultCode) : nullptr;
    if (!db)
        return CardFigures{};
    // The day's keys change once a day; a refresh every tick asks for the
    // same three.
    const std::int64_t today = keyOfDayStart(calendar_.startOfDay(now));
    if (!cardKeys_ || cardKeys_->dayKey != today ||
        cardKeys_->monthStartSecs != monthStart.timeIntervalSince1970())
        cardKeys_ = CardKeys{today, dayKeyOf(sevenDayWindowStart(now)),
                             monthStart.timeIntervalSince1970(), dayKeyOf(monthStart)};
    return StoreStatements::readCardFigures(*db, today, cardKeys_->weekFromKey,
                                            cardKeys_->monthFromKey);
}

bool DataController::storeDownloadCounter(std::int32_t download, std::int32_t upload) {
    return onOwnConnection([&](const SqliteConnection& db) {
        const StoreWrite stored = StoreStatements::writeBaseline(db, {download, upload});
        return stored.ok() && stored.changes == 1;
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
