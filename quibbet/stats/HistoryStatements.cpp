/*
 * Runs the read-only queries on the usage table and hands back plain structs. Each query is
 * prepared through one helper that ties the statement to an owner, so it is finalized on every
 * return path. A failure at any stage gives an empty optional, which callers can tell apart from a
 * successful read that found nothing.
 */
#include "stats/HistoryStatements.h"

#include <memory>

namespace quibbet::stats::HistoryStatements {

namespace {

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

Statement prepare(const StatsDatabase& db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (!db.isOpen() || sqlite3_prepare_v2(db.handle(), sql, -1, &raw, nullptr) != SQLITE_OK) {
        // After a failed prepare the pointer is null, and SQLite defines finalizing null as doing
        // nothing.
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

}  // namespace

std::optional<std::vector<DayUsage>> readDays(const StatsDatabase& db,
                                              std::int64_t firstKey,
                                              std::int64_t lastKey) {
    Statement statement = prepare(db,
                                  "SELECT day, kbDownload, kbUpload FROM entries "
                                  "WHERE day >= ?1 AND day <= ?2 ORDER BY day");
    if (!statement)
        return std::nullopt;
    // SQLite numbers parameters from 1 but result columns from 0.
    sqlite3_bind_int64(statement.get(), 1, firstKey);
    sqlite3_bind_int64(statement.get(), 2, lastKey);
    std::vector<DayUsage> days;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement.get())) == SQLITE_ROW)
        days.push_back({sqlite3_column_int64(statement.get(), 0),
                        sqlite3_column_int64(statement.get(), 1),
                        sqlite3_column_int64(statement.get(), 2)});
    // The loop also ends on an error such as a busy or corrupt database. Only SQLITE_DONE means
    // that all rows were read; otherwise the rows so far are dropped, so a partial history is not
    // shown as complete.
    if (status != SQLITE_DONE)
        return std::nullopt;
    return days;
}

std::optional<UsageSum> readAllTime(const StatsDatabase& db) {
    // Unlike sum(), total() gives 0.0 rather than NULL for an empty table, so a new database reads
    // as zero usage.
    Statement statement = prepare(db, "SELECT total(kbDownload), total(kbUpload) FROM entries");
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return std::nullopt;
    // total() is a float sum that never overflows; whole kilobytes stay
    // exact far beyond any real history.
    return UsageSum{static_cast<std::int64_t>(sqlite3_column_double(statement.get(), 0)),
                    static_cast<std::int64_t>(sqlite3_column_double(statement.get(), 1))};
}

}  // namespace quibbet::stats::HistoryStatements
