#include "ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO planted at the path must not wait for a
    // writer; it is refused below like any file that is not a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    identity_ = FileIdentity{status.st_dev,          status.st_ino,          status.st_size,
                             status.st_mtim.tv_sec,  status.st_mtim.tv_nsec, status.st_ctim.tv_sec,
                             status.st_ctim.tv_nsec};
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        identity_ = other.identity_;
    }
    return *this;
}

std::optional<std::vector<char>> ReadOnlyFile::readAll(std::size_t maxBytes) const {
    if (fd_ < 0 || identity_.sizeBytes < 0 ||
        static_cast<std::uint64_t>(identity_.sizeBytes) > maxBytes)
        return std::nullopt;
    // Read to the end rather than to the size taken at open: a file that
    // grew since (written in place) is read whole or refused, never cut.
    std::vector<char> bytes(static_cast<std::size_t>(identity_.sizeBytes) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                return std::nullopt;
            bytes.resize(bytes.size() + 64 * 1024);
        }
        const ssize_t got =
            ::pread(fd_, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes)
        return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

}  // namespace platform
