#include "ledger/LedgerSchema.h"

namespace quibbet::LedgerSchema {

namespace {

// Version 1's own tables. `links` rows are few (the links of each
// namespace, a departed one for a day); `usage` grows by a row per link
// and slot; `usage_now` holds only the slots being counted.
constexpr char kCreateLinks[] =
    "CREATE TABLE links (netns INTEGER NOT NULL, ifindex INTEGER NOT NULL, name TEXT NOT NULL,"
    " rxBytes INTEGER NOT NULL, txBytes INTEGER NOT NULL, bootId TEXT NOT NULL,"
    " address TEXT NOT NULL DEFAULT '', departedAt INTEGER NOT NULL DEFAULT 0,"
    " rxRate INTEGER NOT NULL DEFAULT 0, txRate INTEGER NOT NULL DEFAULT 0,"
    " measured INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (netns, ifindex, name)) WITHOUT ROWID";
// A namespace that has been counted from, its boot and when a tick of it
// last said it was there (refreshed hourly): one whose host is gone is
// forgotten with its links after a week.
constexpr char kCreateNamespaces[] =
    "CREATE TABLE namespaces (netns INTEGER PRIMARY KEY, bootId TEXT NOT NULL,"
    " seenAt INTEGER NOT NULL)";
constexpr char kNamespaceOfVersion0Links[] =
    "INSERT OR IGNORE INTO namespaces (netns, bootId, seenAt)"
    " SELECT ?1, bootId, CAST(strftime('%s', 'now') AS INTEGER) FROM links LIMIT 1";
// The SIMs whose traffic the usage rows name by key (a short hash of the
// ICCID, never the number itself), with what a person recognises them by.
constexpr char kCreateSims[] =
    "CREATE TABLE sims (sim TEXT PRIMARY KEY, operatorName TEXT NOT NULL,"
    " lastDigits TEXT NOT NULL, seenAt INTEGER NOT NULL) WITHOUT ROWID";
constexpr char kCreateUsage[] =
    "CREATE TABLE usage (span INTEGER NOT NULL, start INTEGER NOT NULL, link TEXT NOT NULL,"
    " sim TEXT NOT NULL, roaming INTEGER NOT NULL, rxKb INTEGER NOT NULL,"
    " txKb INTEGER NOT NULL, PRIMARY KEY (span, start, link, sim, roaming)) WITHOUT ROWID";
constexpr char kCreateUsageNow[] =
    "CREATE TABLE usage_now (span INTEGER NOT NULL, start INTEGER NOT NULL,"
    " link TEXT NOT NULL, sim TEXT NOT NULL, roaming INTEGER NOT NULL, rxKb INTEGER NOT NULL,"
    " txKb INTEGER NOT NULL, PRIMARY KEY (span, start, link, sim, roaming)) WITHOUT ROWID";
constexpr char kAddLastTick[] = "ALTER TABLE general ADD COLUMN lastTick INTEGER";
constexpr char kSetVersion1[] = "PRAGMA user_version = 1";

// A version-0 `links` table: (ifindex, name, rxBytes, txBytes, bootId),
// whose writer kept the counters of the links named as cellular then.
constexpr char kHasTable[] = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?";
constexpr char kLinksHasNamespace[] =
    "SELECT count(*) FROM pragma_table_info('links') WHERE name = 'netns'";
constexpr char kKeepVersion0Links[] = "ALTER TABLE links RENAME TO links_v0";
constexpr char kCopyVersion0Links[] =
    "INSERT INTO links (netns, ifindex, name, rxBytes, txBytes, bootId, measured)"
    " SELECT ?1, ifindex, name, rxBytes, txBytes, bootId,"
    " name GLOB 'pdp_ip*' OR name GLOB 'wwan*' OR name GLOB 'rmnet*' FROM links_v0";
constexpr char kDropVersion0Links[] = "DROP TABLE links_v0";
constexpr char kGeneralHasLastTick[] =
    "SELECT count(*) FROM pragma_table_info('general') WHERE name = 'lastTick'";

// Runs a statement of the schema (no rows, no parameters but the one
// optional namespace) and says SQLite's code; SQLITE_OK when it ran.
int run(const SqliteConnection& db, const char* sql) {
    return sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr);
}

// Whether the schema names the table; empty with SQLite's code when the
// schema could not be read.
std::optional<bool> lookUpTable(const SqliteConnection& db, const char* name, int& resultCode) {
    sqlite3_stmt* raw = nullptr;
    std::optional<bool> found;
    resultCode = sqlite3_prepare_v2(db.handle(), kHasTable, -1, &raw, nullptr);
    if (resultCode == SQLITE_OK)
        resultCode = sqlite3_bind_text(raw, 1, name, -1, SQLITE_STATIC);
    if (resultCode == SQLITE_OK)
        resultCode = sqlite3_step(raw);
    if (resultCode == SQLITE_ROW)
        found = sqlite3_column_int(raw, 0) > 0;
    else
        resultCode = sqlite3_extended_errcode(db.handle());
    sqlite3_finalize(raw);
    return found;
}

bool hasTable(const SqliteConnection& db, const char* name) {
    int resultCode = SQLITE_OK;
    return lookUpTable(db, name, resultCode).value_or(false);
}

bool countIsPositive(const SqliteConnection& db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    bool positive = false;
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &raw, nullptr) == SQLITE_OK &&
        sqlite3_step(raw) == SQLITE_ROW)
        positive = sqlite3_column_int(raw, 0) > 0;
    sqlite3_finalize(raw);
    return positive;
}

int runWithNamespace(const SqliteConnection& db, const char* sql, std::uint64_t namespaceId) {
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db.handle(), sql, -1, &raw, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_bind_int64(raw, 1, static_cast<sqlite3_int64>(namespaceId));
    if (code == SQLITE_OK)
        code = sqlite3_step(raw) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db.handle());
    sqlite3_finalize(raw);
    return code;
}

int migrateLinks(const SqliteConnection& db, std::uint64_t namespaceId) {
    int code = hasTable(db, "namespaces") ? SQLITE_OK : run(db, kCreateNamespaces);
    if (code != SQLITE_OK)
        return code;
    if (!hasTable(db, "links"))
        return run(db, kCreateLinks);
    if (countIsPositive(db, kLinksHasNamespace))
        return SQLITE_OK;  // a half-done migration cannot be: it is one transaction
    code = run(db, kKeepVersion0Links);
    if (code == SQLITE_OK)
        code = run(db, kCreateLinks);
    if (code == SQLITE_OK)
        code = runWithNamespace(db, kCopyVersion0Links, namespaceId);
    if (code == SQLITE_OK)
        code = runWithNamespace(db, kNamespaceOfVersion0Links, namespaceId);
    if (code == SQLITE_OK)
        code = run(db, kDropVersion0Links);
    return code;
}

}  // namespace

int versionOf(const SqliteConnection& db) {
    if (!db.isOpen())
        return -1;
    sqlite3_stmt* raw = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA user_version", -1, &raw, nullptr) == SQLITE_OK &&
        sqlite3_step(raw) == SQLITE_ROW)
        version = sqlite3_column_int(raw, 0);
    sqlite3_finalize(raw);
    return version;
}

Migration migrate(const SqliteConnection& db, std::uint64_t namespaceId) {
    Migration migration;
    migration.fromVersion = versionOf(db);
    if (migration.fromVersion < 0) {
        migration.resultCode = db.isOpen() ? sqlite3_extended_errcode(db.handle())
                                           : db.openResultCode();
        return migration;
    }
    if (migration.fromVersion == kVersion) {
        migration.result = MigrateResult::Current;
        return migration;
    }
    if (migration.fromVersion > kVersion) {
        migration.result = MigrateResult::TooNew;
        return migration;
    }
    // From version 0: every step or none, in the caller's transaction.
    int code = migrateLinks(db, namespaceId);
    if (code == SQLITE_OK && !hasTable(db, "usage"))
        code = run(db, kCreateUsage);
    if (code == SQLITE_OK && !hasTable(db, "usage_now"))
        code = run(db, kCreateUsageNow);
    if (code == SQLITE_OK && !hasTable(db, "sims"))
        code = run(db, kCreateSims);
    if (code == SQLITE_OK && !countIsPositive(db, kGeneralHasLastTick))
        code = run(db, kAddLastTick);
    if (code == SQLITE_OK)
        code = run(db, kSetVersion1);
    migration.resultCode = code == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db.handle());
    migration.result = code == SQLITE_OK ? MigrateResult::Migrated : MigrateResult::Failed;
    return migration;
}

bool hasLedgerTables(const SqliteConnection& db) {
    return versionOf(db) >= 1;
}

std::optional<bool> hasDayTable(const SqliteConnection& db, int& resultCode) {
    if (!db.isOpen()) {
        resultCode = db.openResultCode();
        return std::nullopt;
    }
    return lookUpTable(db, "entries", resultCode);
}

}  // namespace quibbet::LedgerSchema
