/*
 * Builds a file's new contents under a temporary name and publishes them with a single rename. The
 * constructor creates the file, write() fills it and replace() publishes it; the destructor closes
 * the descriptor and unlinks a file that was not published, so an early failure leaves nothing
 * behind.
 */
#include "TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {

TemporaryFile::TemporaryFile(const std::filesystem::path& destination) {
    // The name extends the destination's own path because rename() cannot cross file systems.
    // mkostemp overwrites the X's in place, hence the writable, terminated copy.
    std::string pattern = destination.string() + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0)
        path_ = name.data();
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!path_.empty() && !published_)
        ::unlink(path_.c_str());
}

bool TemporaryFile::write(std::span<const char> bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    // A write may take only part: if 4 of 10 bytes go out, the next round starts at byte 4 with 6
    // left.
    while (left > 0) {
        const ssize_t written = ::write(fd_, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TemporaryFile::setPermissions(mode_t mode) {
    return fd_ >= 0 && ::fchmod(fd_, mode) == 0;
}

bool TemporaryFile::syncToDisk() {
    return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool TemporaryFile::replace(const std::filesystem::path& destination, Durability durability) {
    const bool durable = durability == Durability::kSurvivesCrash;
    if (fd_ < 0 || (durable && ::fsync(fd_) != 0))
        return false;
    if (::rename(path_.c_str(), destination.c_str()) != 0)
        return false;
    // The temporary name is gone now, so the destructor must not unlink it.
    published_ = true;
    if (!durable)
        return true;
    // A bare file name has an empty parent path, which open() would reject.
    auto folder = destination.parent_path();
    if (folder.empty())
        folder = ".";
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& destination,
                         std::span<const char> bytes,
                         Durability durability) {
    TemporaryFile file(destination);
    return file.valid() && file.write(bytes) && file.replace(destination, durability);
}

}  // namespace platform
