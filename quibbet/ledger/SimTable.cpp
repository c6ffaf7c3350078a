/*
 * Upserts and lists SIM rows through statements that the connection keeps prepared. As these
 * outlive the call, both functions reset them before use and again after stepping, which also ends
 * the read a statement held open.
 */
#include "ledger/SimTable.h"

#include "ledger/LedgerSchema.h"
#include "ledger/SqliteText.h"

namespace quibbet::SimTable {

namespace {

constexpr char kRemember[] =
    "INSERT INTO sims (sim, operatorName, lastDigits, seenAt) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT (sim) DO UPDATE SET operatorName = excluded.operatorName,"
    " lastDigits = excluded.lastDigits, seenAt = excluded.seenAt";
constexpr char kReadAll[] = "SELECT sim, operatorName, lastDigits, seenAt FROM sims ORDER BY sim";

}  // namespace

StoreWrite rememberSim(const SqliteConnection& db, const SimRecord& sim) {
    int result = SQLITE_OK;
    SqliteStatement* statement = db.statement(kRemember, result);
    if (!statement)
        return {result, 0};
    sqlite3_stmt* raw = statement->handle();
    sqlite3_reset(raw);
    result = bindText(raw, 1, sim.key);
    // The first bind that fails skips the rest and the step, and its code is what the caller gets.
    if (result == SQLITE_OK)
        result = bindText(raw, 2, sim.operatorName);
    if (result == SQLITE_OK)
        result = bindText(raw, 3, sim.lastDigits);
    if (result == SQLITE_OK)
        result = sqlite3_bind_int64(raw, 4, sim.seenAtSecs);
    if (result == SQLITE_OK)
        result = sqlite3_step(raw);
    sqlite3_reset(raw);
    // SQLite's change count still describes an earlier write when this one fails, hence the
    // explicit 0.
    return {result, result == SQLITE_DONE ? sqlite3_changes(db.handle()) : 0};
}

std::optional<std::vector<SimRecord>> readSims(const SqliteConnection& db) {
    if (!db.isOpen())
        return std::nullopt;
    // Tested before preparing, because a SELECT on a missing table fails and would look like an
    // unreadable file.
    if (!LedgerSchema::hasLedgerTables(db))
        return std::vector<SimRecord>{};
    int result = SQLITE_OK;
    SqliteStatement* statement = db.statement(kReadAll, result);
    if (!statement)
        return std::nullopt;
    sqlite3_stmt* raw = statement->handle();
    sqlite3_reset(raw);
    std::vector<SimRecord> sims;
    while ((result = sqlite3_step(raw)) == SQLITE_ROW)
        sims.push_back(SimRecord{columnText(raw, 0), columnText(raw, 1), columnText(raw, 2),
                                 sqlite3_column_int64(raw, 3)});
    sqlite3_reset(raw);
    // An error midway discards the rows already gathered, so a partial list is not taken for a
    // full one.
    if (result != SQLITE_DONE)
        return std::nullopt;
    return sims;
}

}  // namespace quibbet::SimTable
