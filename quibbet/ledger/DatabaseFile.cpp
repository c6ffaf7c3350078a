#include "ledger/DatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "foundation/FileManager.h"
#include "foundation/TemporaryFile.h"
#include "ledger/LedgerSchema.h"
#include "ledger/SqliteConnection.h"
#include "ledger/SqliteTransaction.h"

namespace quibbet::DatabaseFile {

namespace fs = std::filesystem;

namespace {

bool removeIfThere(const fs::path& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool syncFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Brings the staged copy to the ledger's version and stores what it counts
// from, in one transaction. True when all of it is in the copy.
bool storeFreshReadings(const fs::path& copyPath, const FreshReadings& readings) {
    const SqliteConnection copy(copyPath, SqliteConnection::Mode::ReadWrite);
    SqliteTransaction transaction(copy);
    if (!transaction.begun().ok())
        return false;
    const auto migration = LedgerSchema::migrate(copy, readings.namespaceId);
    if (migration.result != LedgerSchema::MigrateResult::Migrated &&
        migration.result != LedgerSchema::MigrateResult::Current)
        return false;
    const StoreWrite stored =
        StoreStatements::writeBaselineAtTick(copy, readings.baseline, readings.takenAtSecs);
    if (!stored.ok() || stored.changes != 1)
        return false;
    if (!storeLinkReadings(copy, readings.namespaceId, std::nullopt, readings.links,
                           readings.takenAtSecs)
             .ok())
        return false;
    return transaction.commit().ok();
}

bool isRegularSource(const fs::path& source) {
    struct stat info {};
    return ::stat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<Identity> usableIdentityOf(const fs::path& database) {
    struct stat info {};
    if (::lstat(database.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) < kSmallestUsableBytes)
        return std::nullopt;
    constexpr std::int64_t kNanos = 1000000000;
    return Identity{info.st_dev, info.st_ino, static_cast<std::int64_t>(info.st_size),
                    info.st_mtim.tv_sec * kNanos + info.st_mtim.tv_nsec,
                    info.st_ctim.tv_sec * kNanos + info.st_ctim.tv_nsec};
}

bool hasDatabaseHeader(const fs::path& database) {
    static constexpr char kHeader[16] = "SQLite format 3";  // with its terminating zero
    const int fd = ::open(database.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char start[sizeof kHeader] = {};
    const bool read = ::pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start);
    ::close(fd);
    return read && std::equal(std::begin(start), std::end(start), std::begin(kHeader));
}

bool isUsable(const fs::path& database) {
    return usableIdentityOf(database).has_value();
}

fs::path walFile(const fs::path& database) {
    return database.string() + "-wal";
}

fs::path shmFile(const fs::path& database) {
    return database.string() + "-shm";
}

fs::path journalFile(const fs::path& database) {
    return database.string() + "-journal";
}

bool removeDatabase(const fs::path& database) {
    // The log first: a database without its log is an older but whole
    // state; a log without its database would be replayed into the next.
    bool removed = removeIfThere(walFile(database));
    removed = removeIfThere(shmFile(database)) && removed;
    removed = removeIfThere(database) && removed;
    removed = removeIfThere(journalFile(database)) && removed;
    if (removed)
        syncFolder(database.parent_path());
    return removed;
}

bool removeOrphanedCompanions(const fs::path& database) {
    if (isUsable(database))
        return true;
    bool removed = removeIfThere(walFile(database));
    removed = removeIfThere(shmFile(database)) && removed;
    return removeIfThere(journalFile(database)) && removed;
}

MakeResult makeFromTemplate(const fs::path& source,
                            const fs::path& database,
                            const FreshReadings& readings) {
    if (isUsable(database))
        return MakeResult::AlreadyThere;
    if (!isRegularSource(source))
        return MakeResult::Failed;

    platform::TemporaryFile staging(database);
    if (!staging.valid())
        return MakeResult::Failed;
    if (!platform::FileManager::copyContentsIntoFile(source, staging) ||
        !staging.setPermissions(kDatabaseMode))
        return MakeResult::Failed;
    // The readings go into the copy before anyone can open it, so the
    // database counts from this moment from its very first tick.
    if (!storeFreshReadings(staging.path(), readings))
        return MakeResult::Failed;
    removeIfThere(journalFile(staging.path()));
    if (!staging.syncToDisk() && !syncFile(staging.path()))
        return MakeResult::Failed;

    // What lies at the path is no usable database: a link (removed itself,
    // never its target), a small leftover, or nothing; and any log beside it
    // is a dead database's.
    if (!isUsable(database)) {
        removeIfThere(database);
        removeIfThere(walFile(database));
        removeIfThere(shmFile(database));
        removeIfThere(journalFile(database));
    }
    if (::link(staging.path().c_str(), database.c_str()) != 0)
        return errno == EEXIST && isUsable(database) ? MakeResult::AlreadyThere
                                                     : MakeResult::Failed;
    syncFolder(database.parent_path());
    return MakeResult::Made;
}

}  // namespace quibbet::DatabaseFile
