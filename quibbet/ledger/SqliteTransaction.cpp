#include "ledger/SqliteTransaction.h"

namespace quibbet {

SqliteTransaction::SqliteTransaction(const SqliteConnection& connection)
    : connection_(connection), begun_(connection.execute("BEGIN IMMEDIATE")), open_(begun_.ok()) {}

SqliteTransaction::~SqliteTransaction() {
    if (open_)
        connection_.execute("ROLLBACK");
}

StoreWrite SqliteTransaction::commit() {
    if (!open_)
        return begun_;
    const StoreWrite committed = connection_.execute("COMMIT");
    // A COMMIT that failed busy leaves the transaction open; any other
    // failure has ended it already, and a ROLLBACK then only reports so.
    open_ = !committed.ok() && sqlite3_get_autocommit(connection_.handle()) == 0;
    return committed;
}

}  // namespace quibbet
