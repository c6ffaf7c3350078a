/*
 * Keeps each link's byte totals in rows keyed by ifindex and name. The reader's result goes back
 * to the writer as `stored`, and the difference from the new readings decides which rows are
 * updated, inserted or deleted. That needs `stored` to mirror the table: updating a row that is
 * not there changes nothing yet ends in SQLITE_DONE, and inserting one that is there fails on the
 * primary key. The writer undoes nothing when it fails midway, so the caller's transaction has to
 * hold its statements together.
 */
#include "store/LinkTable.h"

#include <optional>
#include <string>

namespace quibbet {

namespace {

// The name is part of the key, so a renamed link takes a new row: index 7 going from rmnet0 to
// rmnet1 is one insert and one delete.
constexpr char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS links (ifindex INTEGER NOT NULL, name TEXT NOT NULL, "
    "rxBytes INTEGER NOT NULL, txBytes INTEGER NOT NULL, bootId TEXT NOT NULL, "
    "PRIMARY KEY (ifindex, name)) WITHOUT ROWID";
constexpr char kHasTable[] =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'links'";
// readLinkBaseline takes these columns by position, so their order must change in both places.
constexpr char kSelectLinks[] = "SELECT ifindex, name, rxBytes, txBytes, bootId FROM links";
// A link already in the table is updated in place (one page touched); a
// new one is inserted.
constexpr char kUpdateLink[] =
    "UPDATE links SET rxBytes = ?3, txBytes = ?4, bootId = ?5 WHERE ifindex = ?1 AND name = ?2";
// The parameters are numbered as in kUpdateLink, so that stepRow can bind either statement.
constexpr char kInsertLink[] =
    "INSERT INTO links (ifindex, name, rxBytes, txBytes, bootId) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr char kDeleteLink[] = "DELETE FROM links WHERE ifindex = ?1 AND name = ?2";

std::string columnText(sqlite3_stmt* statement, int column) {
    // The text is fetched before its length, so that sqlite3_column_bytes counts the bytes of this
    // UTF-8 form.
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// The kernel's unsigned totals keep their bits in SQLite's signed integers.
sqlite3_int64 asStored(std::uint64_t bytes) {
    // A total of 2^64 - 1 is stored as -1, and the cast back in readLinkBaseline restores it;
    // arithmetic or ordering in SQL would see the negative number.
    return static_cast<sqlite3_int64>(bytes);
}

int bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, as the kept statement outlives the string.
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
}

// Binds and steps one row's statement; SQLITE_DONE when it completed.
int stepRow(sqlite3_stmt* statement, const LinkReading& link, const std::string& bootId) {
    // The statement is reused, and SQLite refuses to bind to one that was stepped and not reset.
    sqlite3_reset(statement);
    int result = sqlite3_bind_int(statement, 1, link.ifindex);
    if (result == SQLITE_OK)
        result = bindText(statement, 2, link.name);
    if (result == SQLITE_OK)
        result = sqlite3_bind_int64(statement, 3, asStored(link.rxBytes));
    if (result == SQLITE_OK)
        result = sqlite3_bind_int64(statement, 4, asStored(link.txBytes));
    if (result == SQLITE_OK)
        result = bindText(statement, 5, bootId);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    // Ends the run, so that the kept statement holds no lock between rows; `result` still carries
    // the code of the bind or step.
    sqlite3_reset(statement);
    return result;
}

int stepDelete(sqlite3_stmt* statement, const LinkReading& link) {
    sqlite3_reset(statement);
    int result = sqlite3_bind_int(statement, 1, link.ifindex);
    if (result == SQLITE_OK)
        result = bindText(statement, 2, link.name);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    sqlite3_reset(statement);
    return result;
}

const LinkReading* findLink(const std::vector<LinkReading>& links, const LinkReading& link) {
    for (const LinkReading& other : links) {
        if (other.ifindex == link.ifindex && other.name == link.name)
            return &other;
    }
    return nullptr;
}

}  // namespace

LinkTableRead readLinkBaseline(const SqliteConnection& db) {
    LinkTableRead read;
    if (!db.isOpen()) {
        read.resultCode = db.openResultCode();
        return read;
    }
    // Kept prepared with the connection: the read runs every tick.
    bool prepared = false;
    read.resultCode = db.forEachRow(kSelectLinks, prepared, [&](const SqliteStatement& row) {
        LinkReading link;
        link.ifindex = row.columnInt(0);
        link.name = columnText(row.handle(), 1);
        link.rxBytes = static_cast<std::uint64_t>(sqlite3_column_int64(row.handle(), 2));
        link.txBytes = static_cast<std::uint64_t>(sqlite3_column_int64(row.handle(), 3));
        read.baseline.bootId = columnText(row.handle(), 4);
        read.baseline.links.push_back(std::move(link));
    });
    if (!prepared) {
        // No such table is an older file, not a failure.
        const StoreRead hasTable = db.readInteger(kHasTable);
        // When the probe fails too, its code is the one reported. When it finds no table, the
        // status becomes NoRow while resultCode keeps the SELECT's failure, so callers must look
        // at the status first.
        if (!hasTable.ok())
            read.resultCode = hasTable.resultCode;
        if (hasTable.ok() && hasTable.value == 0)
            read.status = ReadStatus::NoRow;
        return read;
    }
    // Rows read before a failure are dropped, as a partial baseline would make the missing links
    // look new.
    if (read.resultCode != SQLITE_DONE) {
        read.baseline = {};
        return read;
    }
    read.status = read.baseline.links.empty() ? ReadStatus::NoRow : ReadStatus::Row;
    return read;
}

StoreWrite storeLinkBaseline(const SqliteConnection& db,
                             const std::optional<LinkBaseline>& stored,
                             const LinkBaseline& now) {
    StoreWrite write;
    if (!stored) {
        write = db.execute(kCreateTable);
        if (!write.ok())
            return write;
    }
    // After a reboot no row may be skipped, even with equal totals: every row has to carry the new
    // boot id, because readLinkBaseline keeps the id of whichever row it reads last.
    const bool sameBoot = stored && stored->bootId == now.bootId;
    const int changesBefore = sqlite3_total_changes(db.handle());
    auto finish = [&](int resultCode) {
        write.resultCode = resultCode;
        write.changes = sqlite3_total_changes(db.handle()) - changesBefore;
        return write;
    };

    // Kept prepared with the connection: most ticks update one link's row.
    for (const LinkReading& link : now.links) {
        const LinkReading* old = stored ? findLink(stored->links, link) : nullptr;
        if (sameBoot && old && *old == link)
            continue;  // unchanged since the last tick: nothing to write
        int prepareCode = SQLITE_OK;
        SqliteStatement* statement =
            old ? db.statement(kUpdateLink, prepareCode) : db.statement(kInsertLink, prepareCode);
        if (!statement)
            return finish(prepareCode);
        if (const int result = stepRow(statement->handle(), link, now.bootId);
            result != SQLITE_DONE)
            return finish(result);
    }
    if (!stored)
        return finish(SQLITE_DONE);

    // What is left in the table without a counterpart in `now` goes, which also removes the old
    // name of a renamed link.
    for (const LinkReading& old : stored->links) {
        if (findLink(now.links, old))
            continue;
        int prepareCode = SQLITE_OK;
        SqliteStatement* remove = db.statement(kDeleteLink, prepareCode);
        if (!remove)
            return finish(prepareCode);
        if (const int result = stepDelete(remove->handle(), old); result != SQLITE_DONE)
            return finish(result);
    }
    return finish(SQLITE_DONE);
}

}  // namespace quibbet
