#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quibbet {

// What a single-value read found. The store's own callers fold this into
// the system's -1; the accounting needs to tell "no row" from "could not
// read" (a busy, locked or damaged file).
enum class ReadStatus { Row, NoRow, Failed };

struct StoreRead {
    ReadStatus status = ReadStatus::Failed;
    std::int32_t value = -1;

    bool ok() const { return status == ReadStatus::Row; }
    // The system's convention: the value, or -1 for no row or a failed read.
    std::int32_t valueOrMinusOne() const { return status == ReadStatus::Row ? value : -1; }
};

// One open SQLite connection, closed when the owner goes away (also when the
// open itself failed, as SQLite asks). Nothing keeps it between operations.
class SqliteConnection {
  public:
    // How long a statement waits for another process's lock before it gives
    // up: long enough to wait out a reader such as the sqlite3 shell, short
    // enough never to stall the 5-second tick.
    static constexpr int kBusyTimeoutMs = 250;

    // Opens (and, like SQLite's open, creates when missing) the file.
    explicit SqliteConnection(const std::filesystem::path& file);

    bool isOpen() const { return isOpen_; }
    sqlite3* handle() const { return db_.get(); }

    // Prepares `sql`, steps it once and reads the first column of the row it
    // yields as a 32-bit integer (a NULL reads as 0).
    StoreRead readInteger(const std::string& sql) const;

    // Prepares `sql` and steps it to its end. True when it completed.
    bool execute(const std::string& sql) const;

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
    bool isOpen_ = false;
};

// A prepared statement, finalised when the owner goes away.
class SqliteStatement {
  public:
    SqliteStatement(const SqliteConnection& connection, const std::string& sql);

    bool isPrepared() const { return statement_ != nullptr; }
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
};

}  // namespace quibbet
