#pragma once

#include <pthread.h>
#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One network link of the calling thread's namespace, as rtnetlink gives it.
struct LinkInfo {
    int ifindex = 0;
    std::string name;
    // The kernel's 64-bit totals since the link was made (IFLA_STATS64).
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    // The link this one sits on (IFLA_LINK), 0 for none. When the lower
    // link lives in another namespace (a veth peer, a tunnel's underlay),
    // `lowerIsElsewhere` is set and the index means nothing here.
    int lowerIfindex = 0;
    bool lowerIsElsewhere = false;
    // The bond, bridge or VRF it is enslaved to (IFLA_MASTER), 0 for none.
    int masterIfindex = 0;
    // RFC 2863 operational state (IF_OPER_UP …), IF_OPER_UNKNOWN when absent.
    std::uint8_t operState = 0;
};

// A netlink route socket, closed with its owner. It serves the network
// namespace it was opened in, which it remembers, so a caller can tell
// whether the calling thread has moved to another one since.
class NetlinkSocket {
  public:
    // Opens a socket in the calling thread's namespace; check isOpen().
    // `groups` subscribes it to notifications (RTMGRP_LINK …), read without
    // waiting.
    explicit NetlinkSocket(std::uint32_t groups = 0);
    ~NetlinkSocket();
    NetlinkSocket(NetlinkSocket&& other) noexcept;
    NetlinkSocket& operator=(NetlinkSocket&& other) noexcept;
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // True while the calling thread is in the namespace the socket was
    // opened in. False when that cannot be told (no /proc), so that the
    // caller opens a socket of its own moment rather than trust an old one.
    // A thread moves only by its own setns or unshare, which nothing here
    // calls: the thread that last passed the look is taken at its word, and
    // any other thread is looked at (a walk through /proc, the dearest
    // system call of a tick).
    bool servesCallingThread() const;

  private:
    int fd_ = -1;
    dev_t namespaceDevice_ = 0;
    ino_t namespaceInode_ = 0;
    bool namespaceKnown_ = false;
    mutable pid_t checkedThreadId_ = 0;
    mutable pthread_t checkedThread_{};
};

// The links of the calling thread's network namespace, on sockets kept
// between reads (opened again when the thread has changed namespace or a
// socket broke). The first read is a whole RTM_GETLINK dump; after it, as
// long as the kernel announces no change of any link (added, removed,
// renamed, moved, stacked, up or down), a read asks only for the counters
// (RTM_GETSTATS), which costs the kernel a fraction of filling every
// link's attributes. Not for use from two threads at once.
class LinkList {
  public:
    // Every link with its counters; empty when the kernel could not be asked
    // (no socket, a failed or repeatedly interrupted dump).
    std::optional<std::vector<LinkInfo>> dump();

    // How many sockets this list has opened for dumps: one for its whole
    // life unless the namespace changed or the socket failed.
    int socketsOpened() const { return socketsOpened_; }
    // How many reads were whole link dumps; the others read counters only.
    int linkDumps() const { return linkDumps_; }

  private:
    bool openSockets();
    std::optional<std::vector<LinkInfo>> dumpLinks();
    // Gives the known links the counters of this moment. False when the
    // links the kernel counts are not exactly the known ones (the known
    // list is then half updated: a whole dump replaces it).
    bool readCounters();
    // True when a notification of a link change (or lost notifications)
    // came since the last look; empties the notification socket.
    bool linksChanged();
    std::optional<NetlinkSocket> socket_;
    std::optional<NetlinkSocket> notifications_;
    std::optional<std::vector<LinkInfo>> known_;
    bool countersRefused_ = false;  // a kernel without RTM_GETSTATS (before 4.7)
    std::uint32_t sequence_ = 0;
    int socketsOpened_ = 0;
    int linkDumps_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace platform
