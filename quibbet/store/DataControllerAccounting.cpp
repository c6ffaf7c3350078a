#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ledger/LedgerSchema.h"
#include "ledger/LinkTable.h"
#include "ledger/NSDate+String.h"
#include "ledger/SqliteTransaction.h"
#include "store/DataController.h"
#include "store/LinkAccounting.h"

namespace quibbet {

namespace {

// A lock that outlasted the busy timeout passes by itself; anything else
// the read met (no such table, not a database) does not.
AccountingFailure failureOfRead(int resultCode) {
    return isBusyResultCode(resultCode) ? AccountingFailure::Busy
                                        : AccountingFailure::StoreUnreadable;
}

AccountingFailure failureOfWrite(const StoreWrite& write) {
    return write.busy() ? AccountingFailure::Busy : AccountingFailure::WriteFailed;
}

TrafficAccount notRecorded(AccountingFailure failure, int resultCode) {
    TrafficAccount account;
    account.failure = failure;
    account.resultCode = resultCode;
    return account;
}

// The day's 32-bit row takes at most what it can hold in one step; one
// tick never carries 2 TiB, but a damaged counter might claim it.
std::int32_t forDayRow(std::int64_t kb) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(kb, 0, std::numeric_limits<std::int32_t>::max()));
}

// SQLite's own words for what failed, taken before the transaction rolls
// back and they are gone.
TrafficAccount failedOn(const SqliteConnection& db, AccountingFailure failure, int resultCode) {
    TrafficAccount account = notRecorded(failure, resultCode);
    if (resultCode != SQLITE_OK && resultCode != SQLITE_DONE)
        account.why = sqlite3_errmsg(db.handle());
    return account;
}

std::int64_t secondsOf(platform::Date date) {
    return static_cast<std::int64_t>(std::floor(date.timeIntervalSince1970()));
}

}  // namespace

const char* describeAccountingFailure(AccountingFailure failure) {
    switch (failure) {
        case AccountingFailure::None:
            return "recorded";
        case AccountingFailure::SampleFailed:
            return "the interface list could not be read";
        case AccountingFailure::Busy:
            return "the database stayed locked by another connection";
        case AccountingFailure::NoBaseline:
            return "the database holds no baseline";
        case AccountingFailure::StoreUnreadable:
            return "the database cannot be opened or read";
        case AccountingFailure::WriteFailed:
            return "the day's row or the baseline could not be written";
        case AccountingFailure::MadeAfresh:
            return "the database was gone and is made anew from now";
        case AccountingFailure::TooNew:
            return "the database was written by a later version of quibbet";
    }
    return "?";
}

TrafficAccount DataController::accountTraffic(platform::Date date) {
    TrafficAccount account = measureTraffic(date);
    account.fileReplaced = std::exchange(fileReplaced_, false);
    return account;
}

const SqliteConnection* DataController::openForTick(TrafficAccount& failed) {
    // A database that went missing (removed, left empty, a link in its
    // place) is made afresh from the template with the present counters as
    // its baseline: it counts from now, and nothing is invented.
    std::optional<DatabaseFile::Identity> file = DatabaseFile::usableIdentityOf(databasePath_);
    if (!file) {
        const auto present = interfaces_->sample();
        if (!present) {
            failed = notRecorded(AccountingFailure::SampleFailed, SQLITE_OK);
            return nullptr;
        }
        switch (makeDatabase(*present)) {
            case DatabaseFile::MakeResult::Failed:
                failed = notRecorded(AccountingFailure::StoreUnreadable, SQLITE_CANTOPEN);
                return nullptr;
            case DatabaseFile::MakeResult::Made:
                failed = notRecorded(AccountingFailure::MadeAfresh, SQLITE_OK);
                return nullptr;
            case DatabaseFile::MakeResult::AlreadyThere:
                break;  // another host made it just now: account as usual
        }
        file = DatabaseFile::usableIdentityOf(databasePath_);
        if (!file) {
            failed = notRecorded(AccountingFailure::StoreUnreadable, SQLITE_CANTOPEN);
            return nullptr;
        }
    }
    int openCode = SQLITE_OK;
    const SqliteConnection* kept = storeConnection(*file, openCode);
    if (!kept)
        failed = notRecorded(AccountingFailure::StoreUnreadable, openCode);
    return kept;
}

std::optional<TrafficAccount> DataController::readTickBasis(const SqliteConnection& db,
                                                           std::int64_t dataVersion,
                                                           std::uint64_t namespaceId,
                                                           TickBasis& basis) {
    basis.unchanged = committed_ && committed_->dataVersion == dataVersion && committed_->links &&
                      committed_->links->namespaceId == namespaceId;
    if (basis.unchanged) {
        basis.baseline = committed_->baseline;
        basis.state = std::move(*committed_->links);
        committed_->links.reset();
        return std::nullopt;
    }
    committed_.reset();
    const auto migration = LedgerSchema::migrate(db, namespaceId);
    if (migration.result == LedgerSchema::MigrateResult::TooNew)
        return failedOn(db, AccountingFailure::TooNew, SQLITE_OK);
    if (migration.result == LedgerSchema::MigrateResult::Failed)
        return failedOn(db, failureOfRead(migration.resultCode), migration.resultCode);
    const auto [baseDown, baseUp] = StoreStatements::readBaseline(db);
    for (const StoreRead* read : {&baseDown, &baseUp}) {
        if (read->status == ReadStatus::Failed)
            return failedOn(db, failureOfRead(read->resultCode), read->resultCode);
        if (read->status == ReadStatus::NoRow)
            return failedOn(db, AccountingFailure::NoBaseline, read->resultCode);
    }
    basis.baseline = BaselineReadings{baseDown.value, baseUp.value};
    int stateCode = SQLITE_OK;
    auto state = readStoredLinkState(db, namespaceId, stateCode);
    if (!state)
        return failedOn(db, failureOfRead(stateCode), stateCode);
    basis.state = std::move(*state);
    return std::nullopt;
}

std::optional<TrafficAccount> DataController::writeTick(const SqliteConnection& db,
                                                       const TickBasis& basis,
                                                       const LinkTick& links,
                                                       const TrafficAccount& account,
                                                       TickRecord& record) {
    const std::array<StoreRead, 2> stored =
        basis.unchanged && committed_->dayKey == record.slots.dayStart
            ? std::array<StoreRead, 2>{StoreRead{ReadStatus::Row, committed_->day.downKb, SQLITE_ROW},
                                       StoreRead{ReadStatus::Row, committed_->day.upKb, SQLITE_ROW}}
            : StoreStatements::readDay(db, record.slots.dayStart);
    const auto totals = StoreStatements::totalsAfterAdding(stored[0], stored[1],
                                                           DayTotals{account.downKb, account.upKb});
    if (!totals) {
        const StoreRead& failed = stored[0].status == ReadStatus::Failed ? stored[0] : stored[1];
        return failedOn(db, failureOfRead(failed.resultCode), failed.resultCode);
    }
    record.day = *totals;
    // A day's row that holds its figures already needs no write for a tick
    // that added nothing.
    const bool dayChanges = !stored[0].ok() || account.downKb != 0 || account.upKb != 0;
    if (dayChanges) {
        if (const StoreWrite day = StoreStatements::writeDay(db, record.slots.dayStart, *totals);
            !day.ok())
            return failedOn(db, failureOfWrite(day), day.resultCode);
    }
    const LinkGrowth& growth = links.growth;
    record.baseline = BaselineReadings{growth.summedReading[0], growth.summedReading[1]};
    const StoreWrite written = StoreStatements::writeBaselineAtTick(db, record.baseline, record.nowSecs);
    if (!written.ok())
        return failedOn(db, failureOfWrite(written), written.resultCode);
    if (written.changes != 1)  // the record alone would be counted again next tick
        return failedOn(db, AccountingFailure::NoBaseline, written.resultCode);
    if (const StoreWrite kept = storeLinkTick(db, links, record.nowSecs); !kept.ok())
        return failedOn(db, failureOfWrite(kept), kept.resultCode);
    if (!lastSlots_ || !(*lastSlots_ == record.slots)) {
        if (const StoreWrite closed = UsageSlots::closeFinishedSlots(db, record.slots); !closed.ok())
            return failedOn(db, failureOfWrite(closed), closed.resultCode);
    }
    if (const StoreWrite added = UsageSlots::addGrowth(db, record.slots, account.growth);
        !added.ok())
        return failedOn(db, failureOfWrite(added), added.resultCode);
    record.sims = simsRecorded_;
    if (const StoreWrite sims = recordSims(db, account.growth, record.sims, record.nowSecs);
        !sims.ok())
        return failedOn(db, failureOfWrite(sims), sims.resultCode);
    return std::nullopt;
}

TrafficAccount DataController::measureTraffic(platform::Date date) {
    TrafficAccount failed;
    const SqliteConnection* kept = openForTick(failed);
    if (!kept)
        return failed;
    const SqliteConnection& db = *kept;

    // The write lock first: every read below and every write see one state
    // of the file, and a second host on this root waits here.
    SqliteTransaction transaction(db);
    if (const StoreWrite& begun = transaction.begun(); !begun.ok())
        return failedOn(db, failureOfRead(begun.resultCode), begun.resultCode);

    // The sample inside the lock, so that it is never older than the
    // readings that another host stored just before. A sample that failed
    // is no reading of zero: taken for one, it would count all traffic
    // since the links came up a second time. Such a tick records nothing,
    // and the next good one measures the larger growth.
    auto sample = interfaces_->sample();
    if (!sample)
        return failedOn(db, AccountingFailure::SampleFailed, SQLITE_OK);
    owners_->refresh(!sample->events.empty() || sample->eventsLost);

    // What the links are measured against: kept from this connection's
    // last commit while no other connection wrote since; else read, with
    // the file brought to the ledger's shape (once per file).
    const StoreStatements::DataVersionRead version = StoreStatements::readDataVersion(db);
    if (!version.ok)
        return failedOn(db, failureOfRead(version.resultCode), version.resultCode);
    TickBasis basis;
    if (auto unread = readTickBasis(db, version.version, sample->namespaceId, basis))
        return *unread;

    // Each counted link's growth against its own reading.
    TickRecord record;
    record.slots = slotsAt(calendar_, date);
    record.nowSecs = secondsOf(date);
    LinkTick links = measureLinkTick(
        std::move(basis.state), LinkTickContext{std::move(*sample), interfaces_->bootId(),
                                     interfaces_->uptimeSecs(), cellularLinks(),
                                     {basis.baseline.downKb, basis.baseline.upKb}, record.nowSecs});
    const LinkGrowth& growth = links.growth;
    TrafficAccount account;
    account.downKb = forDayRow(growth.total.downKb);
    account.upKb = forDayRow(growth.total.upKb);
    account.basis = growth.basis;
    account.rebooted = growth.rebooted;
    account.restartedLinks = growth.restartedLinks;
    for (const auto& [link, traffic] : growth.byLink)
        account.growth.push_back(UsageGrowth{owners_->keyFor(link), traffic});

    // The record and the new readings: the very ones the growth was
    // measured to, so that consecutive ticks add up to the counters'
    // growth exactly.
    if (auto unwritten = writeTick(db, basis, links, account, record))
        return *unwritten;
    if (const StoreWrite committed = transaction.commit(); !committed.ok()) {
        committed_.reset();
        return failedOn(db, failureOfWrite(committed), committed.resultCode);
    }
    lastSlots_ = record.slots;
    simsRecorded_ = std::move(record.sims);
    committed_ = CommittedTick{version.version, record.baseline, stateAfter(std::move(links), record.nowSecs),
                               record.slots.dayStart, record.day};
    account.recorded = true;
    return account;
}

StoreWrite DataController::recordSims(const SqliteConnection& db,
                                      const std::vector<UsageGrowth>& growth,
                                      std::vector<SimRecord>& recorded,
                                      std::int64_t nowSecs) {
    // A SIM that carried traffic is written once a run (again when what it
    // is known by changed), so that every key in the usage rows can be
    // shown by its operator and last digits.
    for (SimRecord sim : owners_->sims()) {
        const bool carried = std::any_of(growth.begin(), growth.end(), [&](const auto& each) {
            return each.key.sim == sim.key && !each.traffic.isZero();
        });
        const bool known = std::any_of(recorded.begin(), recorded.end(), [&](const auto& done) {
            return done.key == sim.key && done.operatorName == sim.operatorName &&
                   done.lastDigits == sim.lastDigits;
        });
        if (!carried || known)
            continue;
        sim.seenAtSecs = nowSecs;
        if (const StoreWrite written = SimTable::rememberSim(db, sim); !written.ok())
            return written;
        std::erase_if(recorded, [&](const SimRecord& done) { return done.key == sim.key; });
        recorded.push_back(sim);
    }
    return {SQLITE_DONE, 0};
}

std::optional<bool> DataController::hasLinkReadings() {
    int resultCode = SQLITE_OK;
    const auto file = DatabaseFile::usableIdentityOf(databasePath_);
    const SqliteConnection* db = file ? storeConnection(*file, resultCode) : nullptr;
    if (!db)
        return std::nullopt;
    if (!LedgerSchema::hasLedgerTables(*db))
        return false;
    const StoreRead any = hasAnyLinkReadings(*db);
    if (!any.ok())
        return std::nullopt;
    return any.value > 0;
}

bool DataController::storePresentCountersAsBaseline() {
    int resultCode = SQLITE_OK;
    const auto file = DatabaseFile::usableIdentityOf(databasePath_);
    const SqliteConnection* db = file ? storeConnection(*file, resultCode) : nullptr;
    if (!db)
        return false;
    SqliteTransaction transaction(*db);
    if (!transaction.begun().ok())
        return false;
    const auto sample = interfaces_->sample();
    if (!sample)
        return false;
    const DatabaseFile::FreshReadings readings = freshReadingsOf(*sample);
    committed_.reset();  // written by this connection, outside a tick
    const auto migration = LedgerSchema::migrate(*db, readings.namespaceId);
    if (migration.result != LedgerSchema::MigrateResult::Migrated &&
        migration.result != LedgerSchema::MigrateResult::Current)
        return false;
    const StoreWrite baseline =
        StoreStatements::writeBaselineAtTick(*db, readings.baseline, readings.takenAtSecs);
    if (!baseline.ok() || baseline.changes != 1)
        return false;
    const LinkTableRead stored = readLinkReadings(*db, readings.namespaceId);
    if (stored.status == ReadStatus::Failed)
        return false;
    if (!storeLinkReadings(*db, readings.namespaceId, stored.found(), readings.links,
                           readings.takenAtSecs)
             .ok())
        return false;
    return transaction.commit().ok();
}

}  // namespace quibbet
