#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/SqliteConnection.h"

namespace quibbet {

// One link's counters as the accounting keeps them from one tick to the
// next, in the `links` table: the kernel's unsigned 64-bit totals stored in
// SQLite's signed 64-bit integers (the same bits). A link whose traffic
// does not count is kept by its identity alone (`measured` false, zero
// counters), so that its traffic rewrites no row; all a later rename into
// the cellular names needs is to know that the link was there.
struct LinkReading {
    int ifindex = 0;
    std::string name;
    bool measured = false;  // the counters are the link's, kept to measure from
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    // The link's permanent hardware address, else its present one, as hex
    // text; empty when it has none. It recognises a link that comes back
    // under another index.
    std::string address;
    // 0 while the link is there; else the tick's time (Unix seconds) at
    // which it was found gone. Kept a day, then forgotten.
    std::int64_t departedAtSecs = 0;
    // The rates (bytes per second) of the last interval in which the link
    // carried traffic: a counter that falls near 2^32 after climbing that
    // fast wrapped, one that falls otherwise restarted.
    std::uint64_t rxBytesPerSec = 0;
    std::uint64_t txBytesPerSec = 0;

    bool departed() const { return departedAtSecs != 0; }
    bool operator==(const LinkReading&) const = default;
};

// The readings of one network namespace, and the boot they were taken in
// (empty when unknown).
struct StoredLinks {
    std::string bootId;
    std::vector<LinkReading> links;
    // When a tick last said the namespace was there (Unix seconds; refreshed
    // hourly, not at every tick).
    std::int64_t seenAtSecs = 0;
};

struct LinkTableRead {
    // Row: the namespace's readings were stored (even when no link was
    // there); NoRow: never.
    ReadStatus status = ReadStatus::Failed;
    int resultCode = SQLITE_CANTOPEN;        // why it failed
    StoredLinks stored;

    bool busy() const { return isBusyResultCode(resultCode); }
    std::optional<StoredLinks> found() const {
        return status == ReadStatus::Row ? std::optional<StoredLinks>(stored) : std::nullopt;
    }
};

// The readings that `namespaceId`'s host stored (a file of the ledger's
// version; see LedgerSchema).
LinkTableRead readLinkReadings(const SqliteConnection& db, std::uint64_t namespaceId);

// True when the file holds readings of any namespace: it has been counted
// from, so a start with it is no first start.
StoreRead hasAnyLinkReadings(const SqliteConnection& db);

// How long a namespace whose host no longer ticks is remembered.
inline constexpr std::int64_t kNamespaceKeptSecs = 7 * 86400;
// How often a tick says that its namespace is still there.
inline constexpr std::int64_t kNamespaceSeenEverySecs = 3600;

// Makes the namespace's rows hold `now`, writing only the rows that differ
// from `stored` (what readLinkReadings gave in the same transaction; none:
// the namespace's first readings, which mark it as counted from). The
// namespace's own row is written with its first readings, when the boot
// changed, and when `nowSecs` lies an hour past its `seenAtSecs`; then the
// namespaces that no tick saw for a week are forgotten with their links.
// SQLITE_DONE when every statement completed, else the first failure.
StoreWrite storeLinkReadings(const SqliteConnection& db,
                             std::uint64_t namespaceId,
                             const std::optional<StoredLinks>& stored,
                             const StoredLinks& now,
                             std::int64_t nowSecs);

// When the namespace was last said to be there once storeLinkReadings()
// with these arguments has run: `nowSecs` when it said so then, else as
// `stored` had it.
std::int64_t namespaceSeenAtAfterStore(const std::optional<StoredLinks>& stored,
                                       const StoredLinks& now,
                                       std::int64_t nowSecs);

}  // namespace quibbet
