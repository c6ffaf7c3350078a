#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/Clock.h"
#include "foundation/Date.h"
#include "foundation/LocalTime.h"
#include "foundation/DeviceRoot.h"
#include "foundation/PropertyListFileCache.h"
#include "foundation/UserDefaults.h"
#include "ledger/DatabaseFile.h"
#include "ledger/SimTable.h"
#include "ledger/SqliteConnection.h"
#include "ledger/StoreStatements.h"
#include "ledger/UsageSlots.h"
#include "store/CellularLinks.h"
#include "store/InterfaceSource.h"
#include "store/LinkAccounting.h"
#include "store/LinkGrowth.h"
#include "store/QuibbetSettings.h"

namespace quibbet {

// Download (element 0) and upload (element 1) counter readings in kilobytes.
using CounterReadings = std::array<std::int32_t, 2>;

// Why an accounting step recorded nothing. Silent to the user; there for
// tests and for a log.
enum class AccountingFailure {
    None,             // the day's row and the baseline moved
    SampleFailed,     // the interface list could not be read
    Busy,             // another connection held the database past the busy timeout
    NoBaseline,       // the database has no baseline row to measure from
    StoreUnreadable,  // the database cannot be opened or read (missing, damaged, no tables)
    WriteFailed,      // the day's row, the baseline or the commit could not be written
    MadeAfresh,       // the database was gone and is made anew, counting from now
    TooNew,           // a later version wrote the database: it is left as it is
};

const char* describeAccountingFailure(AccountingFailure failure);

// What one accounting step did.
struct TrafficAccount {
    bool recorded = false;  // the day's row and the baseline moved
    // What was added to the day's 32-bit row (the growth, at most what the
    // row can take in one step).
    std::int32_t downKb = 0;
    std::int32_t upKb = 0;
    AccountingFailure failure = AccountingFailure::None;
    // SQLite's result code of the step that failed (SQLITE_OK otherwise),
    // and its message when it had one.
    int resultCode = SQLITE_OK;
    std::string why;
    // How the links were measured, and what they carried, by link.
    GrowthBasis basis = GrowthBasis::Fresh;
    std::vector<UsageGrowth> growth;
    bool rebooted = false;
    std::vector<std::string> restartedLinks;  // counters began again, counted since
    // The file at the database's path was another than the one open
    // before (replaced, restored from a copy, made by another host).
    bool fileReplaced = false;

    bool restarted() const { return rebooted || !restartedLinks.empty(); }
};

// Who carries a link's traffic at this moment: the SIM and whether the
// modem is roaming. Unknown links (no modem known for them) give an empty
// SIM and no roaming. The default knows no modem at all.
class LinkOwners {
  public:
    virtual ~LinkOwners() = default;
    // Called once a tick, after the links were read: `linksChanged` when
    // the kernel announced a change of the links since the last tick.
    virtual void refresh(bool linksChanged) { (void)linksChanged; }
    virtual UsageKey keyFor(const std::string& link) const { return UsageKey{link, {}, false}; }
    // The links a modem names as its own (counted whatever their names).
    virtual std::vector<std::string> modemLinks() const { return {}; }
    // What the SIMs that keyFor() names are known by.
    virtual std::vector<SimRecord> sims() const { return {}; }
};

// The widget's usage accounting: the statistics store (one SQLite file with
// a row of kilobytes per local day and the sampler's last baseline) and the
// traffic counter sampler. The single-shot operations open the
// database, run their statements and close it again; the accounting tick
// and the card refresh share one connection kept for the controller's life
// (its statements prepared once), in write-ahead-log mode so that a tick
// syncs the disk once and readers never block it.
class DataController {
  public:
    // Prepares the database file from the widget bundle and runs the
    // one-time clean-up (once per host, remembered in `standardDefaults`).
    // The settings are read through `settings` when given (shared with
    // the controller), else through a cache of its own.
    DataController(platform::DeviceRoot root,
                   std::shared_ptr<platform::UserDefaults> standardDefaults,
                   std::shared_ptr<const InterfaceSource> interfaces,
                   std::shared_ptr<const platform::Clock> clock,
                   std::shared_ptr<LinkOwners> owners = nullptr,
                   std::shared_ptr<platform::PropertyListFileCache> settings = nullptr);

    // --- statistics store ---

    // Adds the kilobytes to the running totals of the date's day, starting
    // the row when the day has none. When the day's figures cannot be read
    // (busy, locked or damaged database) nothing is written, so a day's
    // totals are never replaced by one sample's growth. True when the row
    // was written.
    bool updateStatisticForDate(platform::Date date, std::int32_t download, std::int32_t upload);

    // Kilobytes of the date's day; -1 for no row or a failed read.
    std::int32_t getDownloadStatisticForData(platform::Date date);
    std::int32_t getUploadStatisticForData(platform::Date date);
    StoreRead readDownloadStatisticForDate(platform::Date date);
    StoreRead readUploadStatisticForDate(platform::Date date);

    // Sums from the day eight calendar days back (a week before today's
    // start) through every later row; 0 for no rows, -1 for a failed read.
    std::int32_t getDownloadStatisticsForLastSevenDays();
    std::int32_t getUploadStatisticsForLastSevenDays();

    // Sums over the date's day and every later row; 0 / -1 as above.
    std::int32_t getDownloadStatisticsSinceDate(platform::Date date);
    std::int32_t getUploadStatisticsSinceDate(platform::Date date);

    // The card refresh's six reads (today's figures, the seven-day sums and
    // the sums since `monthStart`) on the connection the ticks keep: the
    // same statements and results as the single reads, without an open.
    CardFigures readCardFigures(platform::Date now, platform::Date monthStart);

    // The baseline: the sampler's readings at the last sample. True when it
    // was stored (it changes nothing without the `general` row).
    bool storeDownloadCounter(std::int32_t download, std::int32_t upload);
    std::int32_t getDownloadCounter();
    std::int32_t getUploadCounter();
    StoreRead readDownloadCounter();
    StoreRead readUploadCounter();

    // The accounting tick's whole store work on the kept connection in one
    // transaction: take the write lock, sample the links inside it, bring
    // the file to the ledger's version, read the baseline and the links'
    // readings, measure each counted link's growth against its own reading,
    // add the sum to the date's day and the growth of each link to its
    // slots, and store the readings it was measured to (the summed baseline
    // in `general`, each link's in `links`) with the tick's time. Nothing
    // is recorded when the lock, the sample or the baseline cannot be had
    // or a write fails; `failure` says which. A database found missing is
    // made afresh with the present counters as its baseline instead
    // (MadeAfresh): it counts from that moment.
    TrafficAccount accountTraffic(platform::Date date);

    // True when the database holds per-link readings: it has been counted
    // from, so a start with it is no first start. Empty when it cannot be
    // read.
    std::optional<bool> hasLinkReadings();
    // Stores the present counters as the baseline, summed and per link,
    // as the very first start does. True when they were stored.
    bool storePresentCountersAsBaseline();

    // Which links count now: the built-in names and kinds, the modems'
    // links and the user's "CountedInterfaces".
    CellularLinks cellularLinks() const;

    // The local days and hours of the ticks, worked out once a day and
    // hour; told of a change of the zone by the controller.
    platform::LocalDayCache& calendar() { return calendar_; }
    // The operators of the SIMs whose traffic in `growth` was roaming.
    std::vector<std::string> operatorsOfRoamingSims(const std::vector<UsageGrowth>& growth) const;

    // True when this controller made the database from the template, with
    // the present counters as its baseline (the first start, after a reset,
    // after the file went missing).
    bool madeDatabaseWithBaseline() const { return madeWithBaseline_; }

    // Closes the connection kept for the ticks (its statements finalised),
    // so that the file can be removed or replaced ("Reset Stats"); the next
    // tick opens it again.
    void closeStoreConnection();

    // Removes the empty rows that early versions wrote for days after
    // 30 September 2013. True when the statement completed.
    bool deleteBadEntries();
    // Empties `general`. Nothing in the widget calls it.
    bool deleteData();

    // --- traffic counter sampler ---

    // Sums the kernel's 64-bit received and sent byte counters of the
    // counted cellular links (none stacked on another) and turns them into
    // kilobyte readings modulo 2^32, as signed numbers. Empty when the link
    // list could not be read.
    std::optional<CounterReadings> sampleDataCounters() const;
    // The system's form: a failed list reads (0, 0), like no cellular interface.
    CounterReadings getDataCounters() const;
    std::int32_t currentDownloadCounter() const;
    std::int32_t currentUploadCounter() const;

    // --- settings readers (the settings file, read afresh every call) ---

    // "MonthlyLimit" in megabytes; 0.0 when missing.
    float getMonthLimit() const;
    // "MonthStart", the first day of the billing month; 0 when missing.
    std::int32_t getMonthStart() const;
    // "MoreData", extra megabytes for this month; 0 when missing.
    std::int32_t getMoreData() const;
    void saveMonthLimit(float limitMb);
    void setMonthStart(std::int32_t day);

    const std::filesystem::path& databasePath() const { return databasePath_; }

    // The first day of the seven-day window for the instant `now`: a week
    // of seconds back from the start of its day.
    static platform::Date sevenDayWindowStart(platform::Date now);

  private:
    void prepareDatabaseFile();
    TrafficAccount measureTraffic(platform::Date date);
    // The kept connection to a usable database at the path, made afresh
    // when none is there; nullptr with `failed` saying why the tick ends.
    const SqliteConnection* openForTick(TrafficAccount& failed);
    // What a tick measures the links against.
    struct TickBasis {
        BaselineReadings baseline;
        StoredLinkState state;
        bool unchanged = false;  // as this connection's last commit left it
    };
    // Fills `basis` inside the tick's transaction: from the last commit
    // while the file's data version is the same, else read (the file
    // brought to the ledger's shape first). The failed account otherwise.
    std::optional<TrafficAccount> readTickBasis(const SqliteConnection& db,
                                                std::int64_t dataVersion,
                                                std::uint64_t namespaceId,
                                                TickBasis& basis);
    // What a tick wrote, kept for the next once it commits.
    struct TickRecord {
        TickSlots slots;
        std::int64_t nowSecs = 0;
        BaselineReadings baseline;
        DayTotals day;
        std::vector<SimRecord> sims;
    };
    // The day's row, the readings, the links, the slots and the SIMs of a
    // measured tick; the failed account when a write failed.
    std::optional<TrafficAccount> writeTick(const SqliteConnection& db,
                                            const TickBasis& basis,
                                            const LinkTick& links,
                                            const TrafficAccount& account,
                                            TickRecord& record);
    // Writes the SIMs that carried `growth` and are not in `recorded` as
    // they are known now, adding them there.
    StoreWrite recordSims(const SqliteConnection& db,
                          const std::vector<UsageGrowth>& growth,
                          std::vector<SimRecord>& recorded,
                          std::int64_t nowSecs);
    // Makes the database from the template counting from `sample`, the
    // kept connection closed first.
    DatabaseFile::MakeResult makeDatabase(const InterfaceSample& sample);
    // What a database made or reset now counts from.
    DatabaseFile::FreshReadings freshReadingsOf(const InterfaceSample& sample) const;
    // The connection kept for the ticks and the card refresh to `file`, the
    // usable database the caller found at the path: opened again when that
    // is another file than the one it has open; nullptr when the database
    // cannot be opened (`resultCode` says why).
    const SqliteConnection* storeConnection(const DatabaseFile::Identity& file, int& resultCode);
    void runOneTimeCleanUp();
    // Runs `statement` on a connection of its own, opened for this call.
    template <typename Statement>
    auto onOwnConnection(Statement&& statement) const {
        const SqliteConnection db(databasePath_);
        return statement(db);
    }
    std::int64_t sevenDayWindowStartKey() const;

    platform::DeviceRoot root_;
    std::shared_ptr<platform::UserDefaults> standardDefaults_;
    std::shared_ptr<const InterfaceSource> interfaces_;
    std::shared_ptr<const platform::Clock> clock_;
    std::shared_ptr<LinkOwners> owners_;
    std::filesystem::path databasePath_;
    // The settings file, parsed again only when it changed (every read
    // still opens it and sees the version of its moment, unless the owner
    // of the cache, the controller, holds a turn for its tick).
    std::shared_ptr<platform::PropertyListFileCache> settings_;

    bool madeWithBaseline_ = false;

    std::unique_ptr<SqliteConnection> kept_;
    DatabaseFile::Identity keptIdentity_;
    bool keptLogsAhead_ = false;  // WAL mode is on for the kept connection
    // Another file came to lie at the path than the one the kept
    // connection had open; told with the next tick's account.
    bool fileReplaced_ = false;
    // The tick's slots of the last tick on the kept connection: finished
    // slots are moved into the history when they change.
    std::optional<TickSlots> lastSlots_;
    // The SIMs written to the file by the kept connection, as written.
    std::vector<SimRecord> simsRecorded_;
    // What the kept connection's last tick left in the file: the next tick
    // measures against it without reading it again, as long as no other
    // connection committed since (SQLite's data version tells).
    struct CommittedTick {
        std::int64_t dataVersion = 0;
        BaselineReadings baseline;
        // Taken by the next tick rather than copied: empty from then until
        // that tick commits, so that a tick that fails leaves the next one
        // to read the readings from the file.
        std::optional<StoredLinkState> links;
        std::int64_t dayKey = 0;
        DayTotals day;
    };
    std::optional<CommittedTick> committed_;
    platform::LocalDayCache calendar_;
    // The card refresh's keys of the day that began at `dayKey`.
    struct CardKeys {
        std::int64_t dayKey = 0;
        std::int64_t weekFromKey = 0;
        double monthStartSecs = 0;
        std::int64_t monthFromKey = 0;
    };
    std::optional<CardKeys> cardKeys_;
};

}  // namespace quibbet
