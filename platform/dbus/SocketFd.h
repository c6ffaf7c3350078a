/*
 * Holds a descriptor that can be moved but not copied, with -1 for none; a move leaves -1 in the
 * source, so its destructor closes nothing.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace platform::dbus {

// Owns one socket descriptor and closes it.
class SocketFd {
  public:
    SocketFd() = default;
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() { reset(); }
    SocketFd(SocketFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SocketFd& operator=(SocketFd&& other) noexcept {
        if (this != &other) {
            // The descriptor held so far would leak without this; the check above keeps a
            // self-move from closing it.
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace platform::dbus
