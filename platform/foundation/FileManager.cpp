#include "FileManager.h"

#include <unistd.h>

#include <system_error>

#include "TemporaryFile.h"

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

bool copyItemAtPath(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::is_regular_file(from, error) || fileExistsAtPath(to))
        return false;

    // Copy beside the destination, then link it into place: link() never
    // replaces an existing file, and the file it publishes is complete.
    TemporaryFile staging(to);
    if (!staging.valid())
        return false;
    fs::copy_file(from, staging.path(), fs::copy_options::overwrite_existing, error);
    if (error || !staging.syncToDisk())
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
