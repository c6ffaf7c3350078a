/*
 * Reads the stored link readings of one network namespace and brings its rows up to a new set of
 * readings. A tick first calls readLinkReadings, then passes what it found, together with the new
 * readings, to storeLinkReadings, which compares the two lists and writes only the differences.
 * Both work on statements kept by the connection, so each use resets the statement before binding
 * it. No transaction is opened here: the caller must hold one around the read and the store.
 * SQLITE_DONE, not SQLITE_OK, is the code for success throughout.
 */
#include "ledger/LinkTable.h"

#include "ledger/SqliteText.h"

namespace quibbet {

namespace {

// readLinkReadings picks these columns by position, 0 for ifindex up to 9 for measured, so a
// change of order here must be made there too.
constexpr char kSelectLinks[] =
    "SELECT ifindex, name, rxBytes, txBytes, bootId, address, departedAt, rxRate, txRate,"
    " measured FROM links WHERE netns = ?1";
constexpr char kSelectNamespace[] = "SELECT bootId, seenAt FROM namespaces WHERE netns = ?1";
// The inner LIMIT 1 makes the count 0 or 1 without walking the table. It asks `namespaces` and not
// `links`, so a namespace left with no links still counts.
constexpr char kAnyLinks[] = "SELECT count(*) FROM (SELECT 1 FROM namespaces LIMIT 1)";
constexpr char kSeeNamespace[] =
    "INSERT INTO namespaces (netns, bootId, seenAt) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (netns) DO UPDATE SET bootId = excluded.bootId, seenAt = excluded.seenAt";
// Has to run before kForgetGoneNamespaces, and with the same time: it finds the links through the
// very rows that statement deletes. In the other order the links would stay behind with no
// namespace row to lead to them.
constexpr char kForgetGoneLinks[] =
    "DELETE FROM links WHERE netns IN (SELECT netns FROM namespaces WHERE seenAt < ?1)";
constexpr char kForgetGoneNamespaces[] = "DELETE FROM namespaces WHERE seenAt < ?1";
// A link already in the table is updated in place (one page touched); a
// new one is inserted.
constexpr char kUpdateLink[] =
    "UPDATE links SET rxBytes = ?4, txBytes = ?5, bootId = ?6, address = ?7, departedAt = ?8,"
    " rxRate = ?9, txRate = ?10, measured = ?11 WHERE netns = ?1 AND ifindex = ?2 AND name = ?3";
// The parameter numbers match those of kUpdateLink, which lets stepRow bind either statement the
// same way.
constexpr char kInsertLink[] =
    "INSERT INTO links (netns, ifindex, name, rxBytes, txBytes, bootId, address, departedAt,"
    " rxRate, txRate, measured) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr char kDeleteLink[] = "DELETE FROM links WHERE netns = ?1 AND ifindex = ?2 AND name = ?3";

// The kernel's unsigned totals keep their bits in SQLite's signed integers.
sqlite3_int64 asStored(std::uint64_t value) {
    // A total of 2^64 - 1 is stored as -1, and asCounter turns it back. The SQL here only copies
    // these values or tests them for equality; an ordering comparison in SQL would put the large
    // totals below zero.
    return static_cast<sqlite3_int64>(value);
}

std::uint64_t asCounter(sqlite3_stmt* statement, int column) {
    return static_cast<std::uint64_t>(sqlite3_column_int64(statement, column));
}

// The update, the insert and the delete all hold the link's identity in parameters 1 to 3, so they
// share this. The first bind that fails ends the chain and its code is returned.
int bindKey(sqlite3_stmt* statement, std::uint64_t namespaceId, const LinkReading& link) {
    int result = sqlite3_bind_int64(statement, 1, asStored(namespaceId));
    if (result == SQLITE_OK)
        result = sqlite3_bind_int(statement, 2, link.ifindex);
    if (result == SQLITE_OK)
        result = bindText(statement, 3, link.name);
    return result;
}

// Binds and steps one row's insert or update; SQLITE_DONE when it completed.
int stepRow(sqlite3_stmt* statement,
            std::uint64_t namespaceId,
            const LinkReading& link,
            const std::string& bootId) {
    // SQLite refuses to bind to a statement that has been stepped and not reset. A reset keeps the
    // old bindings, so all eleven parameters are bound anew for every row.
    sqlite3_reset(statement);
    int result = bindKey(statement, namespaceId, link);
    const sqlite3_int64 numbers[] = {asStored(link.rxBytes), asStored(link.txBytes)};
    for (int i = 0; i < 2 && result == SQLITE_OK; ++i)
        result = sqlite3_bind_int64(statement, 4 + i, numbers[i]);
    if (result == SQLITE_OK)
        result = bindText(statement, 6, bootId);
    if (result == SQLITE_OK)
        result = bindText(statement, 7, link.address);
    // In parameter order from 8: departedAt, rxRate, txRate and measured.
    const sqlite3_int64 rest[] = {link.departedAtSecs, asStored(link.rxBytesPerSec),
                                  asStored(link.txBytesPerSec), link.measured ? 1 : 0};
    for (int i = 0; i < 4 && result == SQLITE_OK; ++i)
        result = sqlite3_bind_int64(statement, 8 + i, rest[i]);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    // The outcome is already in `result`; the reset ends the statement so that it does not stay
    // active on the connection between ticks.
    sqlite3_reset(statement);
    return result;
}

int stepDelete(sqlite3_stmt* statement, std::uint64_t namespaceId, const LinkReading& link) {
    sqlite3_reset(statement);
    int result = bindKey(statement, namespaceId, link);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    sqlite3_reset(statement);
    return result;
}

// Finds links of one list in another. The two lists of a tick mostly hold
// the same links in the same order, so each search starts after the last
// one found: a tick of many links compares each once, not each with all.
class LinkFinder {
  public:
    explicit LinkFinder(const std::vector<LinkReading>& links) : links_(links) {}

    // Searching {1 a, 2 b, 3 c} for 1 a and then 3 c finds the first at index 0, then compares
    // indexes 1 and 2. The modulo wraps the search round to the front, so a changed order costs
    // time but misses nothing. A link that is absent is compared with the whole list and leaves
    // the starting place as it was. With an empty list the loop body, and so the modulo by zero,
    // is never reached.
    const LinkReading* find(const LinkReading& link) {
        const std::size_t count = links_.size();
        for (std::size_t step = 0; step < count; ++step) {
            const std::size_t at = (next_ + step) % count;
            const LinkReading& other = links_[at];
            if (other.ifindex == link.ifindex && other.name == link.name) {
                next_ = at + 1;
                // Points into the caller's vector, which must outlive the finder and stay
                // unchanged while the result is in use.
                return &other;
            }
        }
        return nullptr;
    }

  private:
    const std::vector<LinkReading>& links_;
    std::size_t next_ = 0;
};

// The namespace's own row is written with its first readings, in a new
// boot, hourly, and when the clock was set back past it.
bool namespaceSeenDue(const std::optional<StoredLinks>& stored,
                      const StoredLinks& now,
                      std::int64_t nowSecs) {
    // With a row seen at 1000 in the same boot, 4599 is not yet due, while 4600 is, and so is 999.
    // The test for a missing `stored` comes first because the others dereference it.
    return !stored || stored->bootId != now.bootId ||
           nowSecs >= stored->seenAtSecs + kNamespaceSeenEverySecs || nowSecs < stored->seenAtSecs;
}

// Binds and steps a kept statement whose only parameter is a time.
int stepWithSecs(const SqliteConnection& db, StatementText sql, std::int64_t secs) {
    int result = SQLITE_OK;
    SqliteStatement* statement = db.statement(sql, result);
    if (!statement)
        return result;
    sqlite3_reset(statement->handle());
    result = sqlite3_bind_int64(statement->handle(), 1, secs);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement->handle());
    sqlite3_reset(statement->handle());
    return result;
}

// Says that the namespace is there in `bootId`, then forgets the
// namespaces no tick saw for a week. SQLITE_DONE or the first failure.
int seeNamespace(const SqliteConnection& db,
                 std::uint64_t namespaceId,
                 const std::string& bootId,
                 std::int64_t nowSecs) {
    int result = SQLITE_OK;
    SqliteStatement* see = db.statement(kSeeNamespace, result);
    if (!see)
        return result;
    sqlite3_stmt* raw = see->handle();
    sqlite3_reset(raw);
    result = sqlite3_bind_int64(raw, 1, asStored(namespaceId));
    if (result == SQLITE_OK)
        result = bindText(raw, 2, bootId);
    if (result == SQLITE_OK)
        result = sqlite3_bind_int64(raw, 3, nowSecs);
    if (result == SQLITE_OK)
        result = sqlite3_step(raw);
    sqlite3_reset(raw);
    if (result != SQLITE_DONE)
        return result;
    // The namespace's own row must carry the new time before anything is forgotten. A host that
    // returns after more than a week would otherwise lose its own links here, and the updates that
    // follow in storeLinkReadings would match no row and change nothing.
    result = stepWithSecs(db, kForgetGoneLinks, nowSecs - kNamespaceKeptSecs);
    if (result != SQLITE_DONE)
        return result;
    return stepWithSecs(db, kForgetGoneNamespaces, nowSecs - kNamespaceKeptSecs);
}

}  // namespace

LinkTableRead readLinkReadings(const SqliteConnection& db, std::uint64_t namespaceId) {
    // The status starts as Failed and is set only at the very end, so each early return reports a
    // failure with just its code filled in.
    LinkTableRead read;
    if (!db.isOpen()) {
        read.resultCode = db.openResultCode();
        return read;
    }
    int prepareCode = SQLITE_OK;
    SqliteStatement* select = db.statement(kSelectLinks, prepareCode);
    if (!select) {
        read.resultCode = prepareCode;
        return read;
    }
    sqlite3_stmt* statement = select->handle();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, asStored(namespaceId));
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        LinkReading link;
        link.ifindex = sqlite3_column_int(statement, 0);
        link.name = columnText(statement, 1);
        link.rxBytes = asCounter(statement, 2);
        link.txBytes = asCounter(statement, 3);
        // Every link row carries the boot, and the last one read stands until the namespace's own
        // row, when there is one, replaces it below.
        read.stored.bootId = columnText(statement, 4);
        link.address = columnText(statement, 5);
        link.departedAtSecs = sqlite3_column_int64(statement, 6);
        link.rxBytesPerSec = asCounter(statement, 7);
        link.txBytesPerSec = asCounter(statement, 8);
        link.measured = sqlite3_column_int(statement, 9) != 0;
        read.stored.links.push_back(std::move(link));
    }
    sqlite3_reset(statement);
    read.resultCode = result;
    // A list cut short by an error is dropped, so that no caller takes part of the links for all
    // of them.
    if (result != SQLITE_DONE) {
        read.stored = {};
        return read;
    }
    // The namespace's own row says whether its readings were ever stored
    // (a namespace whose links were all gone is still counted from).
    SqliteStatement* own = db.statement(kSelectNamespace, prepareCode);
    if (!own) {
        read.resultCode = prepareCode;
        read.stored = {};
        return read;
    }
    sqlite3_reset(own->handle());
    sqlite3_bind_int64(own->handle(), 1, asStored(namespaceId));
    result = sqlite3_step(own->handle());
    if (result == SQLITE_ROW) {
        read.stored.bootId = columnText(own->handle(), 0);
        read.stored.seenAtSecs = sqlite3_column_int64(own->handle(), 1);
    }
    sqlite3_reset(own->handle());
    // Finding the row and finding none are both successes and report SQLITE_DONE; the status tells
    // them apart.
    read.resultCode = result == SQLITE_ROW ? SQLITE_DONE : result;
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        read.stored = {};
        return read;
    }
    read.status = result == SQLITE_ROW ? ReadStatus::Row : ReadStatus::NoRow;
    return read;
}

StoreRead hasAnyLinkReadings(const SqliteConnection& db) {
    return db.readInteger(kAnyLinks);
}

std::int64_t namespaceSeenAtAfterStore(const std::optional<StoredLinks>& stored,
                                       const StoredLinks& now,
                                       std::int64_t nowSecs) {
    // Uses the same test as storeLinkReadings, so the two agree on whether the row was written. A
    // missing `stored` is due, so it is not dereferenced.
    return namespaceSeenDue(stored, now, nowSecs) ? nowSecs : stored->seenAtSecs;
}

// Writes the namespace's row, then new and changed links, then removes those no longer listed.
// `stored` must match the table, because it decides between update and insert: inserting a link
// that has a row breaks the primary key, and updating one without a row changes nothing. A failure
// returns at once with the earlier writes still in place, for the caller's transaction to roll
// back.
StoreWrite storeLinkReadings(const SqliteConnection& db,
                             std::uint64_t namespaceId,
                             const std::optional<StoredLinks>& stored,
                             const StoredLinks& now,
                             std::int64_t nowSecs) {
    StoreWrite write;
    // Each link row holds the boot id, so after a new boot every listed link is written again,
    // even one whose numbers are equal.
    const bool sameBoot = stored && stored->bootId == now.bootId;
    // SQLite's total runs over the life of the connection, so the difference is what this call
    // changed. It includes rows of other namespaces forgotten on the way, and it is reported on
    // failure too.
    const int changesBefore = sqlite3_total_changes(db.handle());
    auto finish = [&](int resultCode) {
        write.resultCode = resultCode;
        write.changes = sqlite3_total_changes(db.handle()) - changesBefore;
        return write;
    };

    if (namespaceSeenDue(stored, now, nowSecs)) {
        if (const int result = seeNamespace(db, namespaceId, now.bootId, nowSecs);
            result != SQLITE_DONE)
            return finish(result);
    }
    // Kept prepared with the connection: most ticks update one link's row.
    std::optional<LinkFinder> inStored;
    if (stored)
        inStored.emplace(stored->links);
    for (const LinkReading& link : now.links) {
        const LinkReading* old = inStored ? inStored->find(link) : nullptr;
        // The comparison takes in every field, so a link just found gone is written for its
        // departure time though its counters stand still.
        if (sameBoot && old && *old == link)
            continue;  // unchanged since the last tick: nothing to write
        int prepareCode = SQLITE_OK;
        SqliteStatement* statement =
            old ? db.statement(kUpdateLink, prepareCode) : db.statement(kInsertLink, prepareCode);
        if (!statement)
            return finish(prepareCode);
        if (const int result = stepRow(statement->handle(), namespaceId, link, now.bootId);
            result != SQLITE_DONE)
            return finish(result);
    }
    if (!stored)
        return finish(SQLITE_DONE);

    // A departed link that `now` still lists keeps its row; only one missing from `now` altogether
    // is deleted.
    LinkFinder inNow(now.links);
    for (const LinkReading& old : stored->links) {
        if (inNow.find(old))
            continue;
        int prepareCode = SQLITE_OK;
        SqliteStatement* remove = db.statement(kDeleteLink, prepareCode);
        if (!remove)
            return finish(prepareCode);
        if (const int result = stepDelete(remove->handle(), namespaceId, old);
            result != SQLITE_DONE)
            return finish(result);
    }
    return finish(SQLITE_DONE);
}

}  // namespace quibbet
