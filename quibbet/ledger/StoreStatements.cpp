/*
 * Runs the fixed SQL over the `entries` and `general` tables and hands back what SQLite gave.
 * Plain reads and writes go through the connection's helpers, while the tick time and the data
 * version are stepped by hand here as 64-bit values. To add a sample, a caller reads the day, lets
 * totalsAfterAdding work out the new totals and gives them to writeDay. No function here opens a
 * transaction, so those steps belong inside the caller's: a writer coming between the read and the
 * write would have its figures overwritten.
 */
#include "ledger/StoreStatements.h"

namespace quibbet::StoreStatements {

namespace {

// Adding as unsigned keeps the wrap defined, where a signed overflow would not be: 2147483647 + 1
// gives -2147483648.
std::int32_t add32(std::int32_t a, std::int32_t b) {
    // The columns hold 32-bit figures that wrap, as the day's totals always did.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

StoreRead readDayDownload(const SqliteConnection& db, std::int64_t dayKey) {
    return db.readInteger("SELECT kbDownload FROM entries WHERE day=?", {dayKey});
}

StoreRead readDayUpload(const SqliteConnection& db, std::int64_t dayKey) {
    return db.readInteger("SELECT kbUpload FROM entries WHERE day=?", {dayKey});
}

std::array<StoreRead, 2> readDay(const SqliteConnection& db, std::int64_t dayKey) {
    return db.readIntegerPair("SELECT kbDownload, kbUpload FROM entries WHERE day=?", {dayKey});
}

// The parameters follow the column list, upload before download, the reverse of the order in which
// readDay returns them.
StoreWrite writeDay(const SqliteConnection& db, std::int64_t dayKey, DayTotals totals) {
    return db.execute("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (?, ?, ?)",
                      {dayKey, totals.upKb, totals.downKb});
}

StoreRead sumDownloadSince(const SqliteConnection& db, std::int64_t fromDayKey) {
    return db.readInteger("SELECT sum(kbDownload) AS total FROM entries WHERE day>=?",
                          {fromDayKey});
}

StoreRead sumUploadSince(const SqliteConnection& db, std::int64_t fromDayKey) {
    return db.readInteger("SELECT sum(kbUpload) AS total FROM entries WHERE day>=?", {fromDayKey});
}

StoreRead readBaselineDownload(const SqliteConnection& db) {
    return db.readInteger("SELECT dlValue FROM general WHERE id = 1");
}

StoreRead readBaselineUpload(const SqliteConnection& db) {
    return db.readInteger("SELECT ulValue FROM general WHERE id = 1");
}

std::array<StoreRead, 2> readBaseline(const SqliteConnection& db) {
    return db.readIntegerPair("SELECT dlValue, ulValue FROM general WHERE id = 1");
}

StoreWrite writeBaseline(const SqliteConnection& db, BaselineReadings readings) {
    // The upload goes to ulValue and the download to dlValue.
    return db.execute("UPDATE general SET ulValue = ?, dlValue = ? WHERE id = 1",
                      {readings.upKb, readings.downKb});
}

StoreWrite writeBaselineAtTick(const SqliteConnection& db,
                               BaselineReadings readings,
                               std::int64_t tickSecs) {
    return db.execute("UPDATE general SET ulValue = ?, dlValue = ?, lastTick = ? WHERE id = 1",
                      {readings.upKb, readings.downKb, tickSecs});
}

LastTickRead readLastTick(const SqliteConnection& db) {
    int resultCode = SQLITE_OK;
    SqliteStatement* statement =
        db.statement("SELECT lastTick FROM general WHERE id = 1", resultCode);
    // The low byte is SQLite's primary code, so an extended form of SQLITE_ERROR also counts as
    // the older file; another failure, or a closed connection, stays Failed.
    if (!statement) {
        // A file from before the ledger has no such column: no tick known.
        const bool olderFile = db.isOpen() && (resultCode & 0xff) == SQLITE_ERROR;
        return {olderFile ? ReadStatus::NoRow : ReadStatus::Failed, 0, resultCode};
    }
    sqlite3_stmt* raw = statement->handle();
    sqlite3_reset(raw);
    LastTickRead read;
    read.resultCode = sqlite3_step(raw);
    // A row whose lastTick is NULL has no integer to give and reads as NoRow, as a missing row
    // does, so that 0 is not taken for a tick time.
    if (read.resultCode == SQLITE_ROW && sqlite3_column_type(raw, 0) == SQLITE_INTEGER) {
        read.status = ReadStatus::Row;
        read.tickSecs = sqlite3_column_int64(raw, 0);
    } else {
        read.status = read.resultCode == SQLITE_ROW || read.resultCode == SQLITE_DONE
                          ? ReadStatus::NoRow
                          : ReadStatus::Failed;
    }
    // Resetting after the value is copied ends the read; a statement left on its row would hold a
    // read transaction open.
    sqlite3_reset(raw);
    return read;
}

DataVersionRead readDataVersion(const SqliteConnection& db) {
    int resultCode = SQLITE_OK;
    SqliteStatement* statement = db.statement("PRAGMA data_version", resultCode);
    if (!statement)
        return {false, 0, resultCode};
    sqlite3_stmt* raw = statement->handle();
    sqlite3_reset(raw);
    DataVersionRead read;
    read.resultCode = sqlite3_step(raw);
    read.ok = read.resultCode == SQLITE_ROW;
    if (read.ok)
        read.version = sqlite3_column_int64(raw, 0);
    sqlite3_reset(raw);
    return read;
}

// The comparison is strict, so the row of lastGoodDayKey stays even when empty; a later row with 0
// down and 3 up stays too.
StoreWrite deleteEmptyDaysAfter(const SqliteConnection& db, std::int64_t lastGoodDayKey) {
    return db.execute("DELETE FROM entries WHERE day > ? AND kbUpload = 0 AND kbDownload = 0",
                      {lastGoodDayKey});
}

// With the row gone, writeBaseline and writeBaselineAtTick change nothing until one with id 1 is
// inserted, since both only update.
StoreWrite deleteGeneral(const SqliteConnection& db) {
    return db.execute("DELETE FROM general");
}

std::optional<DayTotals> totalsAfterAdding(const StoreRead& storedDown,
                                           const StoreRead& storedUp,
                                           DayTotals growth) {
    if (storedDown.status == ReadStatus::Failed || storedUp.status == ReadStatus::Failed)
        return std::nullopt;
    if (!storedDown.ok())
        return growth;
    // A stored 100 down and 20 up with a growth of 5 and 2 become 105 and 22.
    return DayTotals{add32(storedDown.value, growth.downKb),
                     add32(storedUp.valueOrMinusOne(), growth.upKb)};
}

CardFigures readCardFigures(const SqliteConnection& db,
                            std::int64_t todayKey,
                            std::int64_t weekFromDayKey,
                            std::int64_t monthFromDayKey) {
    // Each figure rests on its own read, so one that fails gives -1 in its place and the others
    // are still asked.
    CardFigures figures;
    figures.todayDown = readDayDownload(db, todayKey).valueOrMinusOne();
    figures.todayUp = readDayUpload(db, todayKey).valueOrMinusOne();
    figures.weekDown = sumDownloadSince(db, weekFromDayKey).valueOrMinusOne();
    figures.weekUp = sumUploadSince(db, weekFromDayKey).valueOrMinusOne();
    figures.monthDown = sumDownloadSince(db, monthFromDayKey).valueOrMinusOne();
    figures.monthUp = sumUploadSince(db, monthFromDayKey).valueOrMinusOne();
    return figures;
}

}  // namespace quibbet::StoreStatements
