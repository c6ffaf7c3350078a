#pragma once

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>

namespace quibbet {

// True for SQLite's passing failures: another connection holds a lock that
// a later try will find released. Everything else (no such table, not a
// database, I/O error, full disk) does not pass by waiting.
bool isBusyResultCode(int resultCode);

// What a single-value read found. The store's own callers fold this into
// the system's -1; the accounting needs to tell "no row" from "could not
// read" (a busy, locked or damaged file).
enum class ReadStatus { Row, NoRow, Failed };

struct StoreRead {
    ReadStatus status = ReadStatus::Failed;
    std::int32_t value = -1;
    // SQLite's (extended) result code: SQLITE_ROW, SQLITE_DONE, or why the
    // open, the preparation or the step failed.
    int resultCode = SQLITE_CANTOPEN;

    bool ok() const { return status == ReadStatus::Row; }
    bool busy() const { return isBusyResultCode(resultCode); }
    // The system's convention: the value, or -1 for no row or a failed read.
    std::int32_t valueOrMinusOne() const { return status == ReadStatus::Row ? value : -1; }
};

// What running a statement to its end gave.
struct StoreWrite {
    // SQLITE_DONE when the statement completed, else why it did not.
    int resultCode = SQLITE_CANTOPEN;
    // Rows the statement inserted, changed or deleted.
    int changes = 0;

    bool ok() const { return resultCode == SQLITE_DONE; }
    bool busy() const { return isBusyResultCode(resultCode); }
    explicit operator bool() const { return ok(); }
};

// The text of a statement that lives as long as the program (a literal), so
// that a connection may keep its prepared form under its address. Built
// only from literals and constant arrays: a text made at run time goes
// through the uncached forms.
class StatementText {
  public:
    template <std::size_t N>
    consteval StatementText(const char (&text)[N]) : text_(text) {}
    const char* c_str() const { return text_; }

  private:
    const char* text_;
};

class SqliteStatement;

// One open SQLite connection, closed when the owner goes away (also when the
// open itself failed, as SQLite asks). Statements run through it are
// prepared once and kept with it, bound afresh for every use and reset
// after it, so that no read holds a lock past its own call. Not for use
// from two threads at once: SQLite's own lock around each call is left out.
class SqliteConnection {
  public:
    // How long a statement waits for another process's lock before it gives
    // up: long enough to wait out a reader such as the sqlite3 shell, short
    // enough never to stall the 5-second tick.
    static constexpr int kBusyTimeoutMs = 250;

    // Neither mode creates a missing file (a database is only ever made
    // whole, from the template) or opens one through a symbolic link.
    enum class Mode {
        ReadWrite,
        ReadOnly,
    };

    explicit SqliteConnection(const std::filesystem::path& file, Mode mode = Mode::ReadWrite);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    bool isOpen() const { return isOpen_; }
    // SQLITE_OK, or why the open failed.
    int openResultCode() const { return openResultCode_; }
    sqlite3* handle() const { return db_.get(); }

    // Steps the statement once, its `?` parameters bound in order, and reads
    // the first column of the row it yields as a 32-bit integer (a NULL
    // reads as 0).
    StoreRead readInteger(StatementText sql,
                          std::initializer_list<std::int64_t> parameters = {}) const;
    // The first row's first two columns, each as readInteger gives one.
    std::array<StoreRead, 2> readIntegerPair(
        StatementText sql, std::initializer_list<std::int64_t> parameters = {}) const;
    // Steps the statement, its parameters bound, to its end.
    StoreWrite execute(StatementText sql,
                       std::initializer_list<std::int64_t> parameters = {}) const;

    // Steps the kept statement for `sql` through every row it yields,
    // handing each to `row`, and resets it after: SQLITE_DONE, or the code
    // that stopped it. `prepared` is false when it could not be prepared
    // (the code then says why).
    template <typename Row>
    int forEachRow(StatementText sql, bool& prepared, Row&& row) const;

    // The same for a text made at run time: prepared for this one use.
    StoreWrite executeOnce(const std::string& sql) const;

    // How the connection kept for the ticks writes: a write-ahead log
    // synced once per commit (synchronous=FULL), checkpointed into the
    // database every kCheckpointPages pages of log. Readers then never
    // block a commit, and a commit never waits for a reader.
    static constexpr int kCheckpointPages = 1000;
    // After a checkpoint the log is written again from its start and cut
    // back only past kLogLimitBytes: twice what a checkpoint's worth of
    // pages takes, so that a log of normal use keeps its blocks and a
    // commit's sync writes the frames alone. Cut back on every checkpoint,
    // each commit grew the file again and its sync also wrote the block
    // bitmap, the extent tree and the inode (a fifth of a tick's CPU).
    // A reader that holds the log from a checkpoint still lets it grow,
    // and the limit bounds what it keeps after.
    static constexpr int kPageBytes = 512;
    static constexpr int kLogLimitBytes = 2 * kCheckpointPages * (kPageBytes + 24);
    // What a log shorter than this is given at once, in blocks written
    // (not only reserved: the first write into an unwritten extent, as
    // fallocate leaves one, changes the extent tree at its sync): a
    // checkpoint's worth of frames and a little more, so that even a new
    // database's commits overwrite blocks the log has.
    static constexpr int kReservedLogBytes = 32 + (kCheckpointPages + 64) * (kPageBytes + 24);
    // The free space a disk must have for the log to be given its blocks.
    static constexpr long long kReservedLogRoomBytes = 8LL * kReservedLogBytes;
    // True when the database is in WAL mode afterwards (the switch fails
    // while another connection holds the file locked; it can be tried again).
    // The log then stays beside the database when the connection closes,
    // checkpointed and at its size, and a shorter one than
    // kReservedLogBytes is given its blocks first (reserveLogBlocks).
    bool useWriteAheadLog() const;

    // Extends the log of this connection's database to kReservedLogBytes
    // with zeros, synced, while it holds the write lock (no other writer
    // appends meanwhile). SQLite reads no frame past the last one it wrote
    // with the log's own salt, so the zeros are as good as no frames.
    // False when nothing was written: the log is long enough already, its
    // disk has less than kReservedLogRoomBytes free, or it could not be
    // opened, locked or extended (an extension that failed half way is cut
    // back). A commit then grows the log as it needs.
    bool reserveLogBlocks() const;

    // Rewrites a database of larger pages (one made by an earlier version)
    // into kPageBytes pages, once: every row kept, in one atomic VACUUM. Only
    // while no other connection has the file open (a log in use cannot be
    // left); false when it could not be done now (tried again at the next
    // open) or there was nothing to do.
    bool compactPages() const;

    // The kept statement for `sql`, for a caller that binds values of its
    // own kinds (text) and resets it after its step; null when it cannot be
    // prepared (`resultCode` then says why).
    SqliteStatement* statement(StatementText sql, int& resultCode) const;

    // Finalises every kept statement (the cache fills again on use).
    void forgetStatements() const;

  private:
    // The kept statement for `sql`, prepared on first use; nullptr with
    // `resultCode` set when it cannot be prepared (nothing is kept then, so
    // a later use tries again).
    SqliteStatement* keptStatement(const char* sql, int& resultCode) const;

    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
    bool isOpen_ = false;
    mutable bool keepsLog_ = false;  // the log outlives the connection (useWriteAheadLog)
    int openResultCode_ = SQLITE_CANTOPEN;
    // Declared after the handle: the statements go before the connection.
    mutable std::unordered_map<const char*, std::unique_ptr<SqliteStatement>> statements_;
};

// A prepared statement, finalised when the owner goes away.
class SqliteStatement {
  public:
    SqliteStatement(const SqliteConnection& connection, const char* sql);

    bool isPrepared() const { return statement_ != nullptr; }
    // SQLITE_OK, or why the preparation failed.
    int prepareResultCode() const { return prepareResultCode_; }
    sqlite3_stmt* handle() const { return statement_.get(); }
    // One sqlite3_step: SQLITE_ROW, SQLITE_DONE or an error code.
    int step() const { return sqlite3_step(statement_.get()); }
    std::int32_t columnInt(int column) const {
        return sqlite3_column_int(statement_.get(), column);
    }

  private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    int prepareResultCode_ = SQLITE_MISUSE;
};

template <typename Row>
int SqliteConnection::forEachRow(StatementText sql, bool& prepared, Row&& row) const {
    int resultCode = SQLITE_OK;
    SqliteStatement* statement = keptStatement(sql.c_str(), resultCode);
    prepared = statement != nullptr;
    if (!statement)
        return resultCode;
    while ((resultCode = statement->step()) == SQLITE_ROW)
        row(*statement);
    sqlite3_reset(statement->handle());
    return resultCode;
}

}  // namespace quibbet
