/*
 * Counts traffic into five-minute, hour and day slots and reads it back by time range. slotsAt
 * turns an instant into the three slot starts, addGrowth adds to those slots' rows in `usage_now`,
 * and closeFinishedSlots moves the rows of ended slots to `usage` and drops old fine ones.
 * forEachRow reads both tables as one, so a slot counts the same before and after its move. The
 * writing functions can run several statements and open no transaction, so they need the caller's
 * to take effect whole.
 */
#include "ledger/UsageSlots.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/LocalTime.h"
#include "ledger/LedgerSchema.h"
#include "ledger/NSDate+String.h"
#include "ledger/SqliteText.h"

namespace quibbet {

namespace {

// One statement adds a growth to its five-minute, hour and day slot: the
// three rows lie together in the small table, on one page.
constexpr char kAddGrowth[] =
    "INSERT INTO usage_now (span, start, link, sim, roaming, rxKb, txKb) VALUES"
    " (300, ?1, ?4, ?5, ?6, ?7, ?8), (3600, ?2, ?4, ?5, ?6, ?7, ?8),"
    " (86400, ?3, ?4, ?5, ?6, ?7, ?8)"
    " ON CONFLICT (span, start, link, sim, roaming) DO UPDATE"
    " SET rxKb = rxKb + excluded.rxKb, txKb = txKb + excluded.txKb";
// A start can already be in `usage`, as when the clock is set back and an old slot is counted
// again; the conflict clause then adds the two instead of failing.
constexpr char kMoveFinished[] =
    "INSERT INTO usage (span, start, link, sim, roaming, rxKb, txKb)"
    " SELECT span, start, link, sim, roaming, rxKb, txKb FROM usage_now"
    " WHERE (span = 300 AND start < ?1) OR (span = 3600 AND start < ?2)"
    " OR (span = 86400 AND start < ?3)"
    " ON CONFLICT (span, start, link, sim, roaming) DO UPDATE"
    " SET rxKb = rxKb + excluded.rxKb, txKb = txKb + excluded.txKb";
// The condition must stay the same as in kMoveFinished: a row deleted but not copied is lost, and
// one copied but not deleted is added again at the next move.
constexpr char kForgetMoved[] =
    "DELETE FROM usage_now WHERE (span = 300 AND start < ?1) OR (span = 3600 AND start < ?2)"
    " OR (span = 86400 AND start < ?3)";
constexpr char kForgetOld[] =
    "DELETE FROM usage WHERE (span = 300 AND start < ?1) OR (span = 3600 AND start < ?2)";
// The inner LIMIT stops at the first finished row, so the count is 0 or 1 and a result row comes
// either way.
constexpr char kAnyFinished[] =
    "SELECT count(*) FROM (SELECT 1 FROM usage_now WHERE (span = 300 AND start < ?1)"
    " OR (span = 3600 AND start < ?2) OR (span = 86400 AND start < ?3) LIMIT 1)";
// Kept and counting slots together, folded by the split in the statement
// itself so that a long range streams a row per slot. total() never
// overflows; each row counts at least 0.
constexpr char kReadRows[] =
    "SELECT start, CASE WHEN ?4 THEN link ELSE '' END AS l, CASE WHEN ?5 THEN sim ELSE '' END"
    " AS s, CASE WHEN ?6 THEN roaming ELSE 0 END AS r, total(max(rxKb, 0)), total(max(txKb, 0))"
    " FROM (SELECT start, link, sim, roaming, rxKb, txKb FROM usage"
    " WHERE span = ?1 AND start >= ?2 AND start < ?3"
    " UNION ALL SELECT start, link, sim, roaming, rxKb, txKb FROM usage_now"
    " WHERE span = ?1 AND start >= ?2 AND start < ?3)"
    " GROUP BY start, l, s, r ORDER BY start, l, s, r";

// total() gives a double, and casting one beyond int64's range is undefined, so large sums are
// clamped first: 1536.0 gives 1536 and 1e19 the int64 maximum. The negated test also turns a NaN
// into 0.
std::int64_t clampedKb(double kb) {
    constexpr double kMost = 9.2e18;  // just inside int64's range
    if (!(kb > 0))
        return 0;
    return kb >= kMost ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(kb);
}

// Binds the slots' starts to ?1, ?2 and ?3, as many as the statement has.
int bindSlots(sqlite3_stmt* statement, const TickSlots& slots) {
    const std::int64_t starts[] = {slots.fiveMinuteStart, slots.hourStart, slots.dayStart};
    // kForgetOld has two parameters and kAddGrowth eight; the minimum binds both of the one and
    // the first three of the other.
    const int count = std::min(3, sqlite3_bind_parameter_count(statement));
    int result = SQLITE_OK;
    for (int i = 0; i < count && result == SQLITE_OK; ++i)
        result = sqlite3_bind_int64(statement, i + 1, starts[i]);
    return result;
}

// Steps a kept statement bound with `slots` (and nothing else) to its end.
StoreWrite runWithSlots(const SqliteConnection& db, StatementText sql, const TickSlots& slots) {
    int prepareCode = SQLITE_OK;
    SqliteStatement* statement = db.statement(sql, prepareCode);
    if (!statement)
        return {prepareCode, 0};
    sqlite3_stmt* raw = statement->handle();
    sqlite3_reset(raw);
    int result = bindSlots(raw, slots);
    if (result == SQLITE_OK)
        result = sqlite3_step(raw);
    sqlite3_reset(raw);
    // sqlite3_changes still holds an earlier statement's count when this one failed, so it is read
    // only after SQLITE_DONE.
    return {result, result == SQLITE_DONE ? sqlite3_changes(db.handle()) : 0};
}

}  // namespace

std::int64_t TickSlots::startOf(SlotSpan span) const {
    switch (span) {
        case SlotSpan::fiveMinutes:
            return fiveMinuteStart;
        case SlotSpan::hour:
            return hourStart;
        case SlotSpan::day:
            return dayStart;
    }
    return dayStart;
}

TickSlots slotsAt(platform::Date instant) {
    platform::LocalDayCache once;
    return slotsAt(once, instant);
}

TickSlots slotsAt(platform::LocalDayCache& calendar, platform::Date instant) {
    TickSlots slots;
    slots.dayStart = keyOfDayStart(calendar.startOfDay(instant));
    // floor rather than a bare cast, which rounds toward zero: half a second before the epoch is
    // second -1, not 0.
    const auto seconds = static_cast<std::int64_t>(std::floor(instant.timeIntervalSince1970()));
    const auto hour =
        static_cast<std::int64_t>(calendar.startOfHour(instant).timeIntervalSince1970());
    // A day that begins off the hour (a clock change at midnight in a zone
    // of half-hour offsets) starts its first hour with it.
    slots.hourStart = std::max(hour, slots.dayStart);
    // The remainder takes the sign of the dividend, so times before the epoch need one more step
    // back: 1000 gives 900, while -10 first gives 0 and then -300.
    std::int64_t fiveMinutes = seconds - seconds % 300;
    if (seconds % 300 < 0)
        fiveMinutes -= 300;
    slots.fiveMinuteStart = std::max(fiveMinutes, slots.hourStart);
    return slots;
}

namespace UsageSlots {

StoreWrite addGrowth(const SqliteConnection& db,
                     const TickSlots& slots,
                     const std::vector<UsageGrowth>& growth) {
    StoreWrite write{SQLITE_DONE, 0};
    for (const UsageGrowth& each : growth) {
        // A zero growth would add nothing but up to three empty rows.
        if (each.traffic.isZero())
            continue;
        int prepareCode = SQLITE_OK;
        SqliteStatement* statement = db.statement(kAddGrowth, prepareCode);
        if (!statement)
            return {prepareCode, write.changes};
        sqlite3_stmt* raw = statement->handle();
        sqlite3_reset(raw);
        int result = bindSlots(raw, slots);
        if (result == SQLITE_OK)
            result = bindText(raw, 4, each.key.link);
        if (result == SQLITE_OK)
            result = bindText(raw, 5, each.key.sim);
        if (result == SQLITE_OK)
            result = sqlite3_bind_int(raw, 6, each.key.roaming ? 1 : 0);
        if (result == SQLITE_OK)
            result = sqlite3_bind_int64(raw, 7, each.traffic.downKb);
        if (result == SQLITE_OK)
            result = sqlite3_bind_int64(raw, 8, each.traffic.upKb);
        if (result == SQLITE_OK)
            result = sqlite3_step(raw);
        sqlite3_reset(raw);
        if (result != SQLITE_DONE)
            return {result, write.changes};
        write.changes += sqlite3_changes(db.handle());
    }
    return write;
}

StoreWrite closeFinishedSlots(const SqliteConnection& db, const TickSlots& slots) {
    // Most ticks find nothing finished: one look, no write.
    int prepareCode = SQLITE_OK;
    SqliteStatement* look = db.statement(kAnyFinished, prepareCode);
    if (!look)
        return {prepareCode, 0};
    sqlite3_stmt* raw = look->handle();
    sqlite3_reset(raw);
    int result = bindSlots(raw, slots);
    if (result == SQLITE_OK)
        result = sqlite3_step(raw);
    const bool any = result == SQLITE_ROW && sqlite3_column_int(raw, 0) > 0;
    sqlite3_reset(raw);
    if (result != SQLITE_ROW)
        return {result, 0};
    if (!any)
        return {SQLITE_DONE, 0};

    StoreWrite moved = runWithSlots(db, kMoveFinished, slots);
    if (!moved.ok())
        return moved;
    const StoreWrite forgotten = runWithSlots(db, kForgetMoved, slots);
    if (!forgotten.ok())
        return forgotten;
    // The limits are measured from the slot starts: a five-minute start of 1000200 keeps rows from
    // 827400 on. The day's 0 is never bound, as kForgetOld has no third parameter.
    const TickSlots keptFrom{slots.fiveMinuteStart - kFiveMinuteSlotsKeptSecs,
                             slots.hourStart - kHourSlotsKeptSecs, 0};
    const StoreWrite old = runWithSlots(db, kForgetOld, keptFrom);
    if (!old.ok())
        return old;
    // A moved row counts twice, once for the copy and once for the delete.
    return {SQLITE_DONE, moved.changes + forgotten.changes + old.changes};
}

int forEachRow(const SqliteConnection& db,
               SlotSpan span,
               std::int64_t fromStart,
               std::int64_t untilStart,
               const UsageSplit& split,
               const std::function<void(const UsageRow&)>& row) {
    // Without the tables the read is complete with no rows, but a connection that is not open
    // returns its own code, so that the two can be told apart.
    if (!LedgerSchema::hasLedgerTables(db))
        return db.isOpen() ? SQLITE_DONE : db.openResultCode();
    int prepareCode = SQLITE_OK;
    SqliteStatement* statement = db.statement(kReadRows, prepareCode);
    if (!statement)
        return prepareCode;
    sqlite3_stmt* raw = statement->handle();
    sqlite3_reset(raw);
    int result = sqlite3_bind_int64(raw, 1, static_cast<std::int64_t>(span));
    // In the order of ?2 to ?6; the flags become 1 or 0 for the CASE tests.
    const std::int64_t numbers[] = {fromStart, untilStart, split.byLink, split.bySim,
                                    split.byRoaming};
    for (int i = 0; i < 5 && result == SQLITE_OK; ++i)
        result = sqlite3_bind_int64(raw, 2 + i, numbers[i]);
    // Entered with the SQLITE_OK of the last bind; a failed bind skips the loop and is returned as
    // the result.
    while (result == SQLITE_OK || result == SQLITE_ROW) {
        result = sqlite3_step(raw);
        if (result != SQLITE_ROW)
            break;
        UsageRow each;
        each.start = sqlite3_column_int64(raw, 0);
        each.key.link = columnText(raw, 1);
        each.key.sim = columnText(raw, 2);
        each.key.roaming = sqlite3_column_int(raw, 3) != 0;
        each.traffic = {clampedKb(sqlite3_column_double(raw, 4)),
                        clampedKb(sqlite3_column_double(raw, 5))};
        // The row lives only for this pass, so a callee that needs it later must copy it.
        row(each);
    }
    sqlite3_reset(raw);
    return result;
}

}  // namespace UsageSlots

}  // namespace quibbet
