#include "network/NetlinkSocket.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

// The namespace a thread is in names itself through this file's identity.
constexpr const char* kThreadNetworkNamespace = "/proc/thread-self/ns/net";

// A dump answers at once; this only bounds a kernel that would not.
constexpr int kReplyTimeoutMs = 1000;
// Asked of a notification socket's queue; the kernel grants at most
// net.core.rmem_max (twice that, for its bookkeeping) to a user without
// CAP_NET_ADMIN. A link's announcement takes a few kilobytes of it.
constexpr int kNotificationQueueBytes = 1024 * 1024;

bool namespaceIdentity(dev_t& device, ino_t& inode) {
    struct stat info {};
    if (::stat(kThreadNetworkNamespace, &info) != 0)
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

}  // namespace

NetlinkSocket::NetlinkSocket(std::uint32_t groups) {
    // The identity first: a socket opened after the thread moved would be
    // taken for one of the old namespace otherwise.
    namespaceKnown_ = namespaceIdentity(namespaceDevice_, namespaceInode_);
    if (namespaceKnown_) {
        checkedThreadId_ = ::gettid();
        checkedThread_ = ::pthread_self();
    }
    fd_.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd_)
        return;
    const timeval timeout{kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (groups != 0) {
        // Best effort: the default queue still works, only fills sooner.
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &kNotificationQueueBytes,
                     sizeof kNotificationQueueBytes);
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        fd_.reset();
}

bool NetlinkSocket::servesCallingThread() const {
    if (!namespaceKnown_)
        return false;
    // Both, since a thread's id and its handle can each be a dead one's.
    const pid_t threadId = ::gettid();
    const pthread_t thread = ::pthread_self();
    if (threadId == checkedThreadId_ && ::pthread_equal(thread, checkedThread_))
        return true;
    dev_t device = 0;
    ino_t inode = 0;
    if (!namespaceIdentity(device, inode) || device != namespaceDevice_ || inode != namespaceInode_)
        return false;
    checkedThreadId_ = threadId;
    checkedThread_ = thread;
    return true;
}

}  // namespace platform
