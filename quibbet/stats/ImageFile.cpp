/*
 * Delivers a finished picture to standard output, a file or an existing device or pipe. It first
 * looks at what the target is, then either swaps in a complete new file or writes into the thing
 * that is already there. Every failure passes through one helper that fills in the message and
 * returns false, so callers need only test the result.
 */
#include "stats/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "foundation/TemporaryFile.h"
#include "foundation/UniqueFd.h"

namespace quibbet::stats::ImageFile {

namespace {

bool failed(std::string& error, const std::string& target, const std::string& why) {
    error = "cannot write " + target + ": " + why;
    return false;
}

bool writeAll(int fd, std::span<const char> bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // A pipe or terminal may take only part of the bytes, so the loop goes on from where the
        // last write stopped. A write interrupted by a signal before it moved any data is simply
        // tried again.
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

mode_t userFileMode() {
    // umask can only be read by setting it; set back at once.
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    // With a umask of 022 this gives 0644. The umask belongs to the whole process, and the strict
    // 0077 above means that a file another thread creates between the two calls comes out too
    // private rather than too open.
    return 0666 & ~mask;
}

bool replaceAtomically(const std::string& target, std::span<const char> bytes, std::string& error) {
    const std::filesystem::path path = target;
    platform::TemporaryFile file(path);
    if (!file.valid())
        return failed(error, target, std::strerror(errno));
    // The order matters: the content and the mode are in place before the replacement, so an
    // earlier failure leaves the old target as it was.
    if (!file.write(bytes) || !file.setPermissions(userFileMode()) || !file.replace(path))
        return failed(error, target, std::strerror(errno));
    return true;
}

// A device, a FIFO, or what a symbolic link leads to: opened as it is (no
// file made, no link replaced) and looked at again once open, in case the
// path changed in between. A regular file reached so is written from its
// start, as a shell's redirection would.
bool writeThrough(const std::string& target, std::span<const char> bytes, std::string& error) {
    // Without O_CREAT a path that has vanished is an error, and O_NOCTTY keeps a terminal from
    // becoming the controlling one. Opening a FIFO waits here until a reader has it open.
    const platform::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return failed(error, target, std::strerror(errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return failed(error, target, std::strerror(errno));
    if (!S_ISCHR(opened.st_mode) && !S_ISFIFO(opened.st_mode) && !S_ISREG(opened.st_mode))
        return failed(error, target, "it changed while it was opened");
    // Truncation waits until the opened descriptor is known to be a regular file, which is why
    // O_TRUNC is not among the open flags.
    if (S_ISREG(opened.st_mode) && ::ftruncate(fd.get(), 0) != 0)
        return failed(error, target, std::strerror(errno));
    if (!writeAll(fd.get(), bytes))
        return failed(error, target, std::strerror(errno));
    return true;
}

const char* refusalFor(mode_t mode) {
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISBLK(mode))
        return "it is a block device, and a picture is never written onto a disk";
    if (S_ISSOCK(mode))
        return "it is a socket";
    return "it is neither a file, a character device nor a FIFO";
}

}  // namespace

bool write(const std::string& target, std::span<const char> bytes, std::string& error) {
    if (target == "-")
        return writeAll(STDOUT_FILENO, bytes) || failed(error, "standard output", std::strerror(errno));
    struct stat here {};
    // lstat looks at the link itself. Plain stat would follow it, and a linked file could not be
    // told from a direct one.
    if (::lstat(target.c_str(), &here) != 0) {
        if (errno == ENOENT)
            return replaceAtomically(target, bytes, error);
        return failed(error, target, std::strerror(errno));
    }
    const bool link = S_ISLNK(here.st_mode);
    // This overwrites `here` with the link's destination, so the checks below judge what the link
    // leads to, while `link` remembers how it was reached.
    if (link && ::stat(target.c_str(), &here) != 0)
        return failed(error, target,
                      errno == ENOENT ? "it is a symbolic link to nothing" : std::strerror(errno));
    if (S_ISREG(here.st_mode) && !link)
        return replaceAtomically(target, bytes, error);
    if (S_ISREG(here.st_mode) || S_ISCHR(here.st_mode) || S_ISFIFO(here.st_mode))
        return writeThrough(target, bytes, error);
    return failed(error, target, refusalFor(here.st_mode));
}

}  // namespace quibbet::stats::ImageFile
