#pragma once

#include "ledger/SqliteConnection.h"

namespace quibbet {

// A write transaction on a connection, rolled back when its owner goes away
// without a commit, so that every early return leaves the file as it was.
class SqliteTransaction {
  public:
    // BEGIN IMMEDIATE: takes the write lock at once (waiting up to the
    // connection's busy timeout), so that what is read inside is what the
    // writes build on and no other writer comes between.
    explicit SqliteTransaction(const SqliteConnection& connection);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    // What BEGIN gave; nothing else runs inside when it failed.
    const StoreWrite& begun() const { return begun_; }
    // COMMIT; on failure the destructor rolls back.
    StoreWrite commit();

  private:
    const SqliteConnection& connection_;
    StoreWrite begun_;
    bool open_ = false;
};

}  // namespace quibbet
