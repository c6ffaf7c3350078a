#include "store/LinkTable.h"

#include <memory>
#include <string>

namespace quibbet {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS links (ifindex INTEGER NOT NULL, name TEXT NOT NULL, "
    "rxBytes INTEGER NOT NULL, txBytes INTEGER NOT NULL, bootId TEXT NOT NULL, "
    "PRIMARY KEY (ifindex, name))";
constexpr const char* kSelectLinks = "SELECT ifindex, name, rxBytes, txBytes, bootId FROM links";
constexpr const char* kHasTable =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'links'";
constexpr const char* kReplaceLink =
    "INSERT OR REPLACE INTO links (ifindex, name, rxBytes, txBytes, bootId) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kDeleteLink = "DELETE FROM links WHERE ifindex = ?1 AND name = ?2";

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

Statement prepare(const SqliteConnection& db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (!db.isOpen() ||
        sqlite3_prepare_v2(db.handle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

sqlite3_int64 asStored(std::uint64_t bytes) {
    return static_cast<sqlite3_int64>(bytes);
}

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

const LinkReading* storedReading(const std::optional<LinkBaseline>& stored,
                                 const LinkReading& link) {
    if (!stored)
        return nullptr;
    for (const LinkReading& old : stored->links) {
        if (old.ifindex == link.ifindex && old.name == link.name)
            return &old;
    }
    return nullptr;
}

}  // namespace

LinkTableRead readLinkBaseline(const SqliteConnection& db) {
    LinkTableRead read;
    const Statement select = prepare(db, kSelectLinks);
    if (!select) {
        // No such table is an older file, not a failure.
        const StoreRead hasTable = db.readInteger(kHasTable);
        if (hasTable.ok() && hasTable.value == 0)
            read.status = ReadStatus::NoRow;
        return read;
    }
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
        LinkReading link;
        link.ifindex = sqlite3_column_int(select.get(), 0);
        link.name = columnText(select.get(), 1);
        link.rxBytes = static_cast<std::uint64_t>(sqlite3_column_int64(select.get(), 2));
        link.txBytes = static_cast<std::uint64_t>(sqlite3_column_int64(select.get(), 3));
        read.baseline.bootId = columnText(select.get(), 4);
        read.baseline.links.push_back(std::move(link));
    }
    if (result != SQLITE_DONE)
        return LinkTableRead{};
    read.status = read.baseline.links.empty() ? ReadStatus::NoRow : ReadStatus::Row;
    return read;
}

bool storeLinkBaseline(const SqliteConnection& db,
                       const std::optional<LinkBaseline>& stored,
                       const LinkBaseline& now) {
    if (!stored && !db.execute(kCreateTable))
        return false;
    const bool sameBoot = stored && stored->bootId == now.bootId;

    const Statement replace = prepare(db, kReplaceLink);
    if (!replace)
        return false;
    for (const LinkReading& link : now.links) {
        if (sameBoot) {
            const LinkReading* old = storedReading(stored, link);
            if (old && *old == link)
                continue;  // unchanged since the last tick: nothing to write
        }
        sqlite3_reset(replace.get());
        if (sqlite3_bind_int(replace.get(), 1, link.ifindex) != SQLITE_OK ||
            !bindText(replace.get(), 2, link.name) ||
            sqlite3_bind_int64(replace.get(), 3, asStored(link.rxBytes)) != SQLITE_OK ||
            sqlite3_bind_int64(replace.get(), 4, asStored(link.txBytes)) != SQLITE_OK ||
            !bindText(replace.get(), 5, now.bootId) || sqlite3_step(replace.get()) != SQLITE_DONE)
            return false;
    }
    if (!stored)
        return true;

    const Statement remove = prepare(db, kDeleteLink);
    if (!remove)
        return false;
    for (const LinkReading& old : stored->links) {
        bool present = false;
        for (const LinkReading& link : now.links)
            present = present || (link.ifindex == old.ifindex && link.name == old.name);
        if (present)
            continue;
        sqlite3_reset(remove.get());
        if (sqlite3_bind_int(remove.get(), 1, old.ifindex) != SQLITE_OK ||
            !bindText(remove.get(), 2, old.name) || sqlite3_step(remove.get()) != SQLITE_DONE)
            return false;
    }
    return true;
}

}  // namespace quibbet
