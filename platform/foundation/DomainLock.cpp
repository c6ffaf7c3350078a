#include "DomainLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace platform {

std::filesystem::path DomainLock::lockFileFor(const std::filesystem::path& domainFile) {
    return domainFile.parent_path() / ("." + domainFile.filename().string() + ".lock");
}

DomainLock::DomainLock(const std::filesystem::path& domainFile,
                       std::chrono::milliseconds patience) {
    // O_NOFOLLOW: a symlink planted at the lock's name must not make this
    // create a file wherever it points.
    const int fd = ::open(lockFileFor(domainFile).c_str(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
}

DomainLock::~DomainLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace platform
