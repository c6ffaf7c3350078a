#include "store/DatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>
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

bool isInWriteAheadMode(const fs::path& database) {
    // The header's "file format" bytes 18 and 19: 2 for WAL, 1 for a
    // rollback journal.
    char header[20] = {};
    const int fd = ::open(database.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    return read && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 &&
           header[19] == 2;
}

bool reserveLogSpace(const fs::path& database, std::uintmax_t bytes) {
    struct stat owner {};
    if (::lstat(database.c_str(), &owner) != 0 || !S_ISREG(owner.st_mode))
        return false;
    // Beside a database in rollback mode a log would turn the next
    // connection to WAL locking while one of the old kind may be writing.
    if (!isInWriteAheadMode(database))
        return false;
    const fs::path log = walFile(database);
    struct stat existing {};
    if (::lstat(log.c_str(), &existing) == 0 || errno != ENOENT)
        return false;
    platform::TemporaryFile staging(log);
    // SQLite gives its log the database's permission bits; so does this.
    if (!staging.valid() || !staging.setPermissions(owner.st_mode & 07777))
        return false;
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    static const std::vector<char> zeros(kChunkBytes, '\0');
    for (std::uintmax_t written = 0; written < bytes; written += kChunkBytes) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uintmax_t>(kChunkBytes, bytes - written));
        if (!staging.write(std::span<const char>(zeros.data(), chunk)))
            return false;
    }
    if (!staging.syncToDisk())
        return false;
    // link, not rename: a log that another connection made meanwhile stays.
    // A link lost to a crash only means a log that grows again.
    return ::link(staging.path().c_str(), log.c_str()) == 0;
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
    if (!platform::FileManager::copyContentsIntoFile(source, staging))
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
