#include "FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "TemporaryFile.h"
#include "UniqueFd.h"

namespace platform::FileManager {

namespace fs = std::filesystem;

bool createDirectoryAtPath(const fs::path& path, bool withIntermediateDirectories) {
    std::error_code error;
    if (withIntermediateDirectories) {
        fs::create_directories(path, error);
        return !error && fs::is_directory(path, error);
    }
    return fs::create_directory(path, error) && !error;
}

bool fileExistsAtPath(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool copyContentsIntoFile(const fs::path& from, TemporaryFile& into) {
    // Without O_NONBLOCK a FIFO at `from` would block the open. Read and
    // written here rather than with std::filesystem::copy_file, whose
    // stream fallback brings the C++ runtime's whole locale code (about
    // 0.4 MB) into every module that calls it.
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (source.get() < 0 || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !into.valid() || !into.setPermissions(status.st_mode & 07777))
        return false;
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(source.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        if (!into.write({buffer, static_cast<std::size_t>(count)}))
            return false;
    }
}

bool copyItemAtPath(const fs::path& from, const fs::path& to) {
    if (fileExistsAtPath(to))
        return false;
    // Copy beside the destination, then link it into place: link() never
    // replaces an existing file, and the file it publishes is complete.
    TemporaryFile staging(to);
    if (!copyContentsIntoFile(from, staging) || !staging.syncToDisk())
        return false;
    return ::link(staging.path().c_str(), to.c_str()) == 0;
}

std::optional<std::uintmax_t> fileSizeAtPath(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    return size;
}

bool removeItemAtPath(const fs::path& path) {
    std::error_code error;
    return fs::remove_all(path, error) > 0 && !error;
}

}  // namespace platform::FileManager
