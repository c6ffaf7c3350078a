/*
 * Opens a database and runs single statements on it, each prepared, stepped and finalised within
 * one call. A failed open or prepare comes back as a Failed read or false, never as an exception.
 */
#include "store/SqliteConnection.h"

namespace quibbet {

SqliteConnection::SqliteConnection(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int status =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Taken over before the status is checked, since SQLite usually hands out a handle even when
    // the open fails, and that must be closed too.
    db_.reset(raw);
    isOpen_ = status == SQLITE_OK && raw != nullptr;
    if (isOpen_)
        sqlite3_busy_timeout(raw, kBusyTimeoutMs);
}

StoreRead SqliteConnection::readInteger(const std::string& sql) const {
    if (!isOpen_)
        return {};
    SqliteStatement statement(*this, sql);
    if (!statement.isPrepared())
        return {};
    switch (statement.step()) {
        case SQLITE_ROW:
            return {ReadStatus::Row, statement.columnInt(0)};
        case SQLITE_DONE:
            return {ReadStatus::NoRow, -1};
        default:
            return {};
    }
}

bool SqliteConnection::execute(const std::string& sql) const {
    if (!isOpen_)
        return false;
    SqliteStatement statement(*this, sql);
    if (!statement.isPrepared())
        return false;
    int status = SQLITE_ROW;
    // Rows the statement yields are passed over; only SQLITE_DONE counts as completion, so a busy
    // timeout gives false.
    while (status == SQLITE_ROW)
        status = statement.step();
    return status == SQLITE_DONE;
}

SqliteStatement::SqliteStatement(const SqliteConnection& connection, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (connection.isOpen() &&
        sqlite3_prepare_v2(connection.handle(), sql.c_str(), -1, &raw, nullptr) == SQLITE_OK)
        statement_.reset(raw);
    else
        sqlite3_finalize(raw);
}

}  // namespace quibbet
