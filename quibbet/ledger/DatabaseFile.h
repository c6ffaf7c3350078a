#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "ledger/LinkTable.h"
#include "ledger/StoreStatements.h"

namespace quibbet {

// The statistics database as a file: what lies at its path, making it from
// the template in one step with its first baseline, and removing it with
// the files SQLite keeps beside it. Nothing here follows a symbolic link at
// the database path: a link there is treated like no database at all, and
// replaced by a file of our own, never written through.
namespace DatabaseFile {

// A file below this size cannot hold the two tables: it is an empty or
// broken leftover and is replaced by the template.
inline constexpr std::uintmax_t kSmallestUsableBytes = 500;

// The history is private to its user, whatever mode the template has.
inline constexpr mode_t kDatabaseMode = 0600;

// Which file a connection has open, to notice when the path names another
// (device and inode), and the state it was last seen in (size, modified
// and changed times), to notice when someone else wrote into it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t modifiedNanos = 0;
    std::int64_t changedNanos = 0;

    bool sameFile(const Identity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const Identity&) const = default;
};

// The identity of the usable database at `database`: a regular file of at
// least kSmallestUsableBytes (lstat: a link is none). Empty for nothing, a
// link, a folder or a small leftover. One look at the path answers both
// whether a tick can use the file and whether it is still the one open.
std::optional<Identity> usableIdentityOf(const std::filesystem::path& database);
bool isUsable(const std::filesystem::path& database);

// True when the file starts as every SQLite database does. A file written
// over by something else (random bytes, a text) no longer does.
bool hasDatabaseHeader(const std::filesystem::path& database);

// The files SQLite keeps beside a database: its write-ahead log, the log's
// shared-memory index, and the rollback journal.
std::filesystem::path walFile(const std::filesystem::path& database);
std::filesystem::path shmFile(const std::filesystem::path& database);
std::filesystem::path journalFile(const std::filesystem::path& database);

// Removes the log and its index first, then the database, so that no log
// of the old rows is ever left for a new database at the path to pick up.
// A link at the path is removed itself, never its target. True when none
// of them remains.
bool removeDatabase(const std::filesystem::path& database);

// Removes a log, index or journal that lies beside no usable database:
// they belong to a database that is gone. True when none remains.
bool removeOrphanedCompanions(const std::filesystem::path& database);

// What a new database counts from: the present counters, summed for the
// `general` row and per link for `links`, taken when the file is made.
struct FreshReadings {
    BaselineReadings baseline;
    std::uint64_t namespaceId = 0;
    StoredLinks links;
    std::int64_t takenAtSecs = 0;
};

enum class MakeResult {
    Made,          // a new database with `baseline` lies at the path
    AlreadyThere,  // another made a usable one meanwhile; it was left alone
    Failed,        // nothing usable could be made (no template, full disk, ...)
};

// Makes the database at `database` from `source` (the template), brought
// to the ledger's version with `readings` stored in the same step: the copy
// is made and written beside the path, synced, and linked into place, so
// that the path holds either nothing usable or a complete database that
// counts from now, per link, and never from the template's zeros. What
// unusable lay at the path (a link, a small leftover) and any log, index or
// journal beside it are removed first.
// The database is the user's alone (mode 0600, whatever the template's
// mode); SQLite gives its log and index the same mode.
MakeResult makeFromTemplate(const std::filesystem::path& source,
                            const std::filesystem::path& database,
                            const FreshReadings& readings);

}  // namespace DatabaseFile

}  // namespace quibbet
