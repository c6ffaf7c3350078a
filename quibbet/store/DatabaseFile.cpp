#include "store/DatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "foundation/FileManager.h"
#include "foundation/TemporaryFile.h"
#include "store/SqliteConnection.h"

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
    return Identity{info.st_dev, info.st_ino};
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
                            BaselineReadings baseline) {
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
    {
        // The baseline goes into the copy before anyone can open it, so the
        // database counts from this moment from its very first tick.
        const SqliteConnection copy(staging.path(), SqliteConnection::Mode::ReadWrite);
        const StoreWrite stored = StoreStatements::writeBaseline(copy, baseline);
        if (!stored.ok() || stored.changes != 1)
            return MakeResult::Failed;
    }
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
