/*
 * Runs the report queries over `entries` through one stepping helper: each public function gives
 * it a binder and a row callback, and rows become DayUsage or Traffic values. SQLITE_DONE alone
 * marks a complete read. On any other code the functions that return an optional drop what they
 * gathered, while forEachDay has already handed its earlier rows on.
 */
#include "ledger/HistoryStatements.h"

#include <limits>

namespace quibbet::HistoryStatements {

namespace {

constexpr char kReadDays[] =
    "SELECT day, kbDownload, kbUpload FROM entries WHERE day >= ?1 AND day <= ?2 ORDER BY day";
// Negative figures rank as 0, as they are reported: -50 down and 200 up sorts as 200. SQLite reads
// a negative LIMIT as no limit.
constexpr char kBusiestDays[] =
    "SELECT day, kbDownload, kbUpload FROM entries"
    " ORDER BY max(kbDownload, 0) + max(kbUpload, 0) DESC, day LIMIT ?1";
// total() is a float sum that never overflows; whole kilobytes stay exact
// far beyond any real history.
constexpr char kAllTime[] = "SELECT total(max(kbDownload, 0)), total(max(kbUpload, 0)) FROM entries";

constexpr double kLargestKb = 9.2e18;  // just inside int64's range

std::int64_t kbFromDouble(double kb) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(kb > 0))
        return 0;
    // Casting a double beyond int64's range is undefined, so 1e19 becomes the maximum before any
    // cast; 1.9 is cut to 1.
    return kb >= kLargestKb ? std::numeric_limits<std::int64_t>::max()
                            : static_cast<std::int64_t>(kb);
}

// A day's figure as a report counts it: an integer as it is but never
// below 0, a real clamped to the same range, anything else 0.
std::int64_t kbColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: {
            const std::int64_t kb = sqlite3_column_int64(statement, column);
            return kb < 0 ? 0 : kb;
        }
        case SQLITE_FLOAT:
            return kbFromDouble(sqlite3_column_double(statement, column));
        // NULL, text and blobs count as nothing.
        default:
            return 0;
    }
}

DayUsage dayOf(sqlite3_stmt* statement) {
    return {sqlite3_column_int64(statement, 0),
            {kbColumn(statement, 1), kbColumn(statement, 2)}};
}

// Steps a kept statement through its rows; SQLITE_DONE or what stopped it.
template <typename Bind, typename Row>
int stepAll(const SqliteConnection& db, StatementText sql, Bind&& bind, Row&& row) {
    int resultCode = SQLITE_OK;
    SqliteStatement* statement = db.statement(sql, resultCode);
    if (!statement)
        return resultCode;
    sqlite3_stmt* raw = statement->handle();
    // The statement is kept between calls, and SQLite refuses to bind to one that is still in
    // mid-run.
    sqlite3_reset(raw);
    resultCode = bind(raw);
    // A failed bind skips the loop, and its code is returned. SQLITE_OK only lets the first step
    // in.
    while (resultCode == SQLITE_OK || resultCode == SQLITE_ROW) {
        resultCode = sqlite3_step(raw);
        if (resultCode == SQLITE_ROW)
            row(raw);
    }
    // Ends the read, so the kept statement holds no lock; the step's code is what gets returned.
    sqlite3_reset(raw);
    return resultCode;
}

}  // namespace

int forEachDay(const SqliteConnection& db,
               std::int64_t firstKey,
               std::int64_t lastKey,
               const std::function<void(const DayUsage&)>& day) {
    return stepAll(
        db, kReadDays,
        [&](sqlite3_stmt* raw) {
            const int bound = sqlite3_bind_int64(raw, 1, firstKey);
            return bound == SQLITE_OK ? sqlite3_bind_int64(raw, 2, lastKey) : bound;
        },
        [&](sqlite3_stmt* raw) { day(dayOf(raw)); });
}

std::optional<std::vector<DayUsage>> readBusiestDays(const SqliteConnection& db, int count) {
    std::vector<DayUsage> days;
    const int result = stepAll(
        db, kBusiestDays, [&](sqlite3_stmt* raw) { return sqlite3_bind_int(raw, 1, count); },
        [&](sqlite3_stmt* raw) { days.push_back(dayOf(raw)); });
    if (result != SQLITE_DONE)
        return std::nullopt;
    return days;
}

std::optional<Traffic> readAllTime(const SqliteConnection& db) {
    std::optional<Traffic> all;
    const int result = stepAll(
        db, kAllTime, [](sqlite3_stmt*) { return SQLITE_OK; },
        [&](sqlite3_stmt* raw) {
            all = Traffic{kbFromDouble(sqlite3_column_double(raw, 0)),
                          kbFromDouble(sqlite3_column_double(raw, 1))};
        });
    // An aggregate without GROUP BY yields one row even from an empty table, so no history gives
    // zeros, not an empty result.
    if (result != SQLITE_DONE || !all)
        return std::nullopt;
    return all;
}

}  // namespace quibbet::HistoryStatements
