#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>

#include "foundation/UniqueFd.h"

namespace platform {

// A netlink route socket, closed with its owner. It serves the network
// namespace it was opened in, which it remembers, so a caller can tell
// whether the calling thread has moved to another one since.
class NetlinkSocket {
  public:
    // Opens a socket in the calling thread's namespace; check isOpen().
    // `groups` subscribes it to notifications (RTMGRP_LINK …), read without
    // waiting; such a socket asks for a larger queue, so that a burst of
    // changes between two reads is less often lost.
    explicit NetlinkSocket(std::uint32_t groups = 0);

    bool isOpen() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    // True while the calling thread is in the namespace the socket was
    // opened in. False when that cannot be told (no /proc), so that the
    // caller opens a socket of its own moment rather than trust an old one.
    // A thread moves only by its own setns or unshare, which nothing here
    // calls: the thread that last passed the look is taken at its word, and
    // any other thread is looked at (a walk through /proc, the dearest
    // system call of a tick).
    bool servesCallingThread() const;
    // The inode of the network namespace the socket serves
    // (/proc/thread-self/ns/net when it was opened): the same number for
    // every socket of one namespace, another for any other namespace alive
    // at the same time. 0 when it could not be told.
    std::uint64_t namespaceInode() const {
        return namespaceKnown_ ? static_cast<std::uint64_t>(namespaceInode_) : 0;
    }

  private:
    UniqueFd fd_;
    dev_t namespaceDevice_ = 0;
    ino_t namespaceInode_ = 0;
    bool namespaceKnown_ = false;
    mutable pid_t checkedThreadId_ = 0;
    mutable pthread_t checkedThread_{};
};

}  // namespace platform
