#pragma once

#include <sqlite3.h>

#include <string>

namespace quibbet {

// Text in and out of a statement by its byte length, so that a name or key
// with a NUL in it is kept whole rather than cut at the NUL.
int bindText(sqlite3_stmt* statement, int index, const std::string& text);
// The column's text; empty for NULL.
std::string columnText(sqlite3_stmt* statement, int column);

}  // namespace quibbet
