#pragma once

#include <cstdint>
#include <optional>

#include "ledger/SqliteConnection.h"

namespace quibbet {

// The shape of the statistics database, with its version in SQLite's
// `user_version`, and the one place that changes it.
//
// Version 0 is every file shipped before the ledger: the template as it is
// (`entries` and `general`), and the same file with a `links` table of
// per-link readings keyed by (ifindex, name). Version 1 adds:
//   - `links` keyed by the network namespace as well, with each link's
//     hardware address, the time it departed (kept a day, so that a link
//     that comes back is measured against it) and the rates it showed
//     (which tell a 32-bit counter's wrap from a restart);
//   - `namespaces`: each network namespace whose links have been counted,
//     with its boot and when its host was last there;
//   - `usage`: the growth of each link per five-minute, hour and day slot,
//     by SIM and roaming, kept 48 hours, 62 days and for ever;
//   - `sims`: the SIMs the usage rows name, by a key that is no ICCID,
//     with their operator and the ICCID's last digits;
//   - `usage_now`: the slots the ticks are still adding to, one small table
//     that a tick rewrites instead of three places of a large one;
//   - `general.lastTick`: when a tick last committed.
// The original tables `entries` and `general` keep their rows and
// columns; readers that know only them go on working.
namespace LedgerSchema {

inline constexpr int kVersion = 1;

enum class MigrateResult {
    Current,     // already at kVersion
    Migrated,    // brought to kVersion now
    TooNew,      // written by a later version: left alone, not written
    Failed,      // a statement failed (resultCode says which)
};

struct Migration {
    MigrateResult result = MigrateResult::Failed;
    int fromVersion = 0;
    int resultCode = SQLITE_OK;
};

// The file's `user_version`; -1 when it cannot be read.
int versionOf(const SqliteConnection& db);

// Brings the file to kVersion inside the caller's write transaction, so
// that a failure leaves it as it was. Readings of a version-0 `links`
// table are taken over as the readings of `namespaceId`, the namespace of
// the host that migrates: the host that wrote them, as far as anyone can
// tell, so an upgrade neither loses nor repeats a tick.
Migration migrate(const SqliteConnection& db, std::uint64_t namespaceId);

// True when the file has the ledger's tables (version 1 or later): a
// reader of an older file finds only the day rows.
bool hasLedgerTables(const SqliteConnection& db);

// Whether the file holds the day rows (`entries`) every version has: false
// for an empty file or another program's database; empty when its schema
// cannot be read (locked past the busy timeout, not a database), with
// SQLite's code in `resultCode`.
std::optional<bool> hasDayTable(const SqliteConnection& db, int& resultCode);

}  // namespace LedgerSchema

}  // namespace quibbet
