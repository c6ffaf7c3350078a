/*
 * Passes strings to and from SQLite by pointer and byte count, copying in both directions.
 */
#include "ledger/SqliteText.h"

namespace quibbet {

int bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* statement, int column) {
    // The text is fetched before its length, so that the count is of the UTF-8 bytes.
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

}  // namespace quibbet
