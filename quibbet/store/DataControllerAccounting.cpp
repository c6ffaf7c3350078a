#include "store/DataController.h"
#include "store/LinkAccounting.h"
#include "store/NSDate+String.h"
#include "store/SqliteTransaction.h"

namespace quibbet {

namespace {

// A lock that outlasted the busy timeout passes by itself; anything else
// the read met (no such table, not a database) does not.
AccountingFailure failureOfRead(const StoreRead& read) {
    return read.busy() ? AccountingFailure::Busy : AccountingFailure::StoreUnreadable;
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
    }
    return "?";
}

TrafficAccount DataController::accountTraffic(platform::Date date) {
    // 0. A database that went missing (removed, left empty, a link in its
    //    place) is made afresh from the template with the present counters
    //    as its baseline: it counts from now, and nothing is invented.
    std::optional<DatabaseFile::Identity> file = DatabaseFile::usableIdentityOf(databasePath_);
    if (!file) {
        const auto present = sampleDataCounters();
        if (!present)
            return notRecorded(AccountingFailure::SampleFailed, SQLITE_OK);
        switch (makeDatabase(BaselineReadings{(*present)[0], (*present)[1]})) {
            case DatabaseFile::MakeResult::Failed:
                return notRecorded(AccountingFailure::StoreUnreadable, SQLITE_CANTOPEN);
            case DatabaseFile::MakeResult::Made:
                return notRecorded(AccountingFailure::MadeAfresh, SQLITE_OK);
            case DatabaseFile::MakeResult::AlreadyThere:
                break;  // another host made it just now: account as usual
        }
        file = DatabaseFile::usableIdentityOf(databasePath_);
        if (!file)
            return notRecorded(AccountingFailure::StoreUnreadable, SQLITE_CANTOPEN);
    }
    int openCode = SQLITE_OK;
    const SqliteConnection* kept = storeConnection(*file, openCode);
    if (!kept)
        return notRecorded(AccountingFailure::StoreUnreadable, openCode);
    const SqliteConnection& db = *kept;

    // 1. The write lock first: every read below and both writes see one
    //    state of the file, and a second host on this root waits here.
    SqliteTransaction transaction(db);
    if (const StoreWrite& begun = transaction.begun(); !begun.ok())
        return notRecorded(
            begun.busy() ? AccountingFailure::Busy : AccountingFailure::StoreUnreadable,
            begun.resultCode);

    // 2. The baseline. One that cannot be read is no baseline of -1.
    const auto [baseDown, baseUp] = StoreStatements::readBaseline(db);
    for (const StoreRead* read : {&baseDown, &baseUp}) {
        if (read->status == ReadStatus::Failed)
            return notRecorded(failureOfRead(*read), read->resultCode);
        if (read->status == ReadStatus::NoRow)
            return notRecorded(AccountingFailure::NoBaseline, read->resultCode);
    }

    // 3. The sample inside the lock, so that it is never older than the
    //    links' readings that another host stored just before, and the
    //    growth of each counted link against its own last reading (or, in a
    //    file from before per-link readings, of the sum against the
    //    baseline). A sample that failed is no reading of zero: taken for
    //    one, it would count all traffic since the links came up a second
    //    time. Such a tick records nothing, and the next good one measures
    //    the larger growth.
    const LinkTickRead links = measureLinkTick(db, *interfaces_, {baseDown.value, baseUp.value});
    if (links.stored.status == ReadStatus::Failed)
        return notRecorded(
            links.stored.busy() ? AccountingFailure::Busy : AccountingFailure::StoreUnreadable,
            links.stored.resultCode);
    if (!links.tick)
        return notRecorded(AccountingFailure::SampleFailed, SQLITE_OK);
    const LinkGrowth& growth = links.tick->growth;

    // 4. Nothing is guessed across a restart (a new boot, a link's counter
    //    below its reading without a wrap): that link counts from now.
    TrafficAccount account;
    account.downKb = growth.downKb;
    account.upKb = growth.upKb;
    account.restarted = growth.restarted;

    // 5. The record and the new baseline: the very readings the growth was
    //    measured to, so that consecutive ticks add up to the counters'
    //    growth exactly.
    const std::int64_t dayKey = dayKeyOf(date);
    const auto [storedDown, storedUp] = StoreStatements::readDay(db, dayKey);
    const auto totals = StoreStatements::totalsAfterAdding(storedDown, storedUp,
                                                           DayTotals{account.downKb, account.upKb});
    if (!totals) {
        const StoreRead& failed = storedDown.status == ReadStatus::Failed ? storedDown : storedUp;
        return notRecorded(failureOfRead(failed), failed.resultCode);
    }
    if (const StoreWrite day = StoreStatements::writeDay(db, dayKey, *totals); !day.ok())
        return notRecorded(failureOfWrite(day), day.resultCode);
    const StoreWrite baseline = StoreStatements::writeBaseline(
        db, BaselineReadings{growth.summedReading[0], growth.summedReading[1]});
    if (!baseline.ok())
        return notRecorded(failureOfWrite(baseline), baseline.resultCode);
    if (baseline.changes != 1)  // the record alone would be counted again next tick
        return notRecorded(AccountingFailure::NoBaseline, baseline.resultCode);
    if (const StoreWrite stored = storeLinkTick(db, *links.tick); !stored.ok())
        return notRecorded(failureOfWrite(stored), stored.resultCode);

    if (const StoreWrite committed = transaction.commit(); !committed.ok())
        return notRecorded(failureOfWrite(committed), committed.resultCode);
    account.recorded = true;
    return account;
}

}  // namespace quibbet
