#pragma once

#include <cstdint>
#include <optional>

#include "ledger/SqliteConnection.h"

namespace quibbet {

// A day's two kilobyte figures, as the `entries` row holds them.
struct DayTotals {
    std::int32_t downKb = 0;
    std::int32_t upKb = 0;
};

// The baseline: the sampler's download and upload readings at the last
// sample, as the `general` row holds them.
struct BaselineReadings {
    std::int32_t downKb = 0;
    std::int32_t upKb = 0;
};

// The six figures of the three cards in kilobytes, each -1 when it cannot
// be read (a sum over no rows is 0), as the single reads give them.
struct CardFigures {
    std::int32_t todayDown = -1, todayUp = -1;
    std::int32_t weekDown = -1, weekUp = -1;
    std::int32_t monthDown = -1, monthUp = -1;
};

// Every statement the store runs, one function each, over a connection that
// whoever calls owns: the single-shot operations open one per call,
// the accounting tick runs them inside its transaction, the card refresh
// on one connection for its six reads, a reading program on a read-only
// one. Day keys are the `day` column's values (the start of a local day in
// Unix seconds); figures are 32-bit kilobytes, bound as parameters.
namespace StoreStatements {

// A day's received / sent kilobytes: Row, NoRow (no row for the day), or
// Failed with SQLite's code.
StoreRead readDayDownload(const SqliteConnection& db, std::int64_t dayKey);
StoreRead readDayUpload(const SqliteConnection& db, std::int64_t dayKey);

// Both with one statement, as the tick reads them ({download, upload}).
std::array<StoreRead, 2> readDay(const SqliteConnection& db, std::int64_t dayKey);
// Writes the day's row whole, replacing the one there.
StoreWrite writeDay(const SqliteConnection& db, std::int64_t dayKey, DayTotals totals);

// The sums over the day `fromDayKey` and every later row (rows dated after
// today included); a sum over no rows reads 0.
StoreRead sumDownloadSince(const SqliteConnection& db, std::int64_t fromDayKey);
StoreRead sumUploadSince(const SqliteConnection& db, std::int64_t fromDayKey);

// The baseline's two columns of the `general` row with id 1.
StoreRead readBaselineDownload(const SqliteConnection& db);
StoreRead readBaselineUpload(const SqliteConnection& db);
// Both with one statement, as the tick reads them ({download, upload}).
std::array<StoreRead, 2> readBaseline(const SqliteConnection& db);
// Rewrites the row's baseline; `changes` is 0 when the row is missing.
StoreWrite writeBaseline(const SqliteConnection& db, BaselineReadings readings);
// The tick's form: the baseline and the time of the tick (Unix seconds)
// with one statement, in a file of the ledger's version.
StoreWrite writeBaselineAtTick(const SqliteConnection& db,
                               BaselineReadings readings,
                               std::int64_t tickSecs);
// When a tick last committed (Unix seconds): Row, NoRow (no tick yet, or a
// file from before the ledger) or Failed.
struct LastTickRead {
    ReadStatus status = ReadStatus::Failed;
    std::int64_t tickSecs = 0;
    int resultCode = SQLITE_CANTOPEN;
};
LastTickRead readLastTick(const SqliteConnection& db);

// SQLite's data version of the file as this connection sees it: unchanged
// between two reads when no other connection committed in between (this
// connection's own commits leave it). Failed with SQLite's code.
struct DataVersionRead {
    bool ok = false;
    std::int64_t version = 0;
    int resultCode = SQLITE_CANTOPEN;
};
DataVersionRead readDataVersion(const SqliteConnection& db);

// Removes the rows after `lastGoodDayKey` whose two figures are both 0.
StoreWrite deleteEmptyDaysAfter(const SqliteConnection& db, std::int64_t lastGoodDayKey);
// Empties `general`.
StoreWrite deleteGeneral(const SqliteConnection& db);

// --- built from the statements above ---

// The day's totals after adding `growth` to what the two reads found: the
// growth alone when the day has no row (the download read alone decides),
// else the 32-bit wrapping sums. Empty when either read failed, so that a
// day's totals are never replaced by one sample's growth.
std::optional<DayTotals> totalsAfterAdding(const StoreRead& storedDown,
                                           const StoreRead& storedUp,
                                           DayTotals growth);

// The card refresh's six reads in their order: today's two figures, the
// two sums from `weekFromDayKey`, the two sums from `monthFromDayKey`.
CardFigures readCardFigures(const SqliteConnection& db,
                            std::int64_t todayKey,
                            std::int64_t weekFromDayKey,
                            std::int64_t monthFromDayKey);

}  // namespace StoreStatements

}  // namespace quibbet
