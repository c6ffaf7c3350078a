#pragma once

#include <optional>

#include "store/LinkGrowth.h"
#include "store/SqliteConnection.h"

namespace quibbet {

// The per-link readings that the accounting keeps beside the summed
// baseline of `general`, in a table of their own:
//   links(ifindex, name, rxBytes, txBytes, bootId), one row per link of the
//   last sample. The byte totals are the kernel's unsigned 64-bit counters
//   stored as SQLite's signed 64-bit integers (the same bits).
// A file written before this table existed lacks it; it gets the table with
// its next write.
struct LinkTableRead {
    ReadStatus status = ReadStatus::Failed;  // NoRow: no table, or no rows
    int resultCode = SQLITE_CANTOPEN;        // why it failed
    LinkBaseline baseline;

    bool busy() const { return isBusyResultCode(resultCode); }

    std::optional<LinkBaseline> found() const {
        return status == ReadStatus::Row ? std::optional<LinkBaseline>(baseline) : std::nullopt;
    }
};

LinkTableRead readLinkBaseline(const SqliteConnection& db);

// Makes the table hold `now`, writing only the rows that differ from
// `stored` (what readLinkBaseline gave in the same transaction), and
// creating the table when the file has none. SQLITE_DONE when every
// statement completed, else the first failure.
StoreWrite storeLinkBaseline(const SqliteConnection& db,
                             const std::optional<LinkBaseline>& stored,
                             const LinkBaseline& now);

}  // namespace quibbet
