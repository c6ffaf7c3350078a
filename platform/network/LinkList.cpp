#include "network/LinkList.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// The namespace a thread is in names itself through this file's identity.
constexpr const char* kThreadNetworkNamespace = "/proc/thread-self/ns/net";

// A dump answers at once; this only bounds a kernel that would not.
constexpr int kReplyTimeoutMs = 1000;
// The kernel fills a dump reply up to 32 KiB when the reader offers that much.
constexpr std::size_t kReceiveBufferBytes = 64 * 1024;
// A dump that the link list's changes keep interrupting is tried this often.
constexpr int kDumpAttempts = 3;

bool namespaceIdentity(dev_t& device, ino_t& inode) {
    struct stat info {};
    if (::stat(kThreadNetworkNamespace, &info) != 0)
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

// Copies an attribute's payload into `out`; a shorter payload (an older
// kernel's struct) leaves the rest as it was.
template <typename T>
void copyPayload(const rtattr* attribute, T& out) {
    const std::size_t length = RTA_PAYLOAD(attribute);
    std::memcpy(&out, RTA_DATA(attribute), length < sizeof out ? length : sizeof out);
}

LinkInfo parseLink(const nlmsghdr* message) {
    LinkInfo link;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    link.ifindex = info->ifi_index;
    link.operState = IF_OPER_UNKNOWN;
    bool have64 = false;
    rtnl_link_stats stats32{};
    bool have32 = false;
    int length = static_cast<int>(IFLA_PAYLOAD(message));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        switch (attribute->rta_type) {
            case IFLA_IFNAME:
                link.name.assign(static_cast<const char*>(RTA_DATA(attribute)),
                                 ::strnlen(static_cast<const char*>(RTA_DATA(attribute)),
                                           RTA_PAYLOAD(attribute)));
                break;
            case IFLA_STATS64: {
                rtnl_link_stats64 stats{};
                copyPayload(attribute, stats);
                link.rxBytes = stats.rx_bytes;
                link.txBytes = stats.tx_bytes;
                have64 = true;
                break;
            }
            case IFLA_STATS:
                copyPayload(attribute, stats32);
                have32 = true;
                break;
            case IFLA_LINK: {
                std::uint32_t lower = 0;
                copyPayload(attribute, lower);
                link.lowerIfindex = static_cast<int>(lower);
                break;
            }
            case IFLA_LINK_NETNSID:
                link.lowerIsElsewhere = true;
                break;
            case IFLA_MASTER: {
                std::uint32_t master = 0;
                copyPayload(attribute, master);
                link.masterIfindex = static_cast<int>(master);
                break;
            }
            case IFLA_OPERSTATE:
                copyPayload(attribute, link.operState);
                break;
            default:
                break;
        }
    }
    // Kernels before 2.6.35 give only the 32-bit counters.
    if (!have64 && have32) {
        link.rxBytes = stats32.rx_bytes;
        link.txBytes = stats32.tx_bytes;
    }
    return link;
}

// How a dump ended.
enum class DumpEnd {
    Complete,  // every reply came and each was taken
    Refused,   // complete, but a reply did not fit what was asked
    Failed,    // the socket failed, the dump was interrupted or ran out
    Rejected,  // the kernel answered with an error (a request it lacks)
};

}  // namespace

NetlinkSocket::NetlinkSocket(std::uint32_t groups) {
    // The identity first: a socket opened after the thread moved would be
    // taken for one of the old namespace otherwise.
    namespaceKnown_ = namespaceIdentity(namespaceDevice_, namespaceInode_);
    if (namespaceKnown_) {
        checkedThreadId_ = ::gettid();
        checkedThread_ = ::pthread_self();
    }
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0)
        return;
    const timeval timeout{kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

NetlinkSocket::~NetlinkSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

NetlinkSocket::NetlinkSocket(NetlinkSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      namespaceDevice_(other.namespaceDevice_),
      namespaceInode_(other.namespaceInode_),
      namespaceKnown_(other.namespaceKnown_),
      checkedThreadId_(other.checkedThreadId_),
      checkedThread_(other.checkedThread_) {}

NetlinkSocket& NetlinkSocket::operator=(NetlinkSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        namespaceDevice_ = other.namespaceDevice_;
        namespaceInode_ = other.namespaceInode_;
        namespaceKnown_ = other.namespaceKnown_;
        checkedThreadId_ = other.checkedThreadId_;
        checkedThread_ = other.checkedThread_;
    }
    return *this;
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

std::optional<std::vector<LinkInfo>> LinkList::dump() {
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        if ((!socket_ || !socket_->isOpen() || !socket_->servesCallingThread()) && !openSockets())
            return std::nullopt;
        // Counters read before a change was announced may belong to links
        // that are no longer what the known list says.
        if (known_ && !countersRefused_ && notifications_ && notifications_->isOpen() &&
            readCounters() && !linksChanged())
            return known_;
        // What was announced up to here, this dump shows.
        linksChanged();
        if (auto links = dumpLinks()) {
            ++linkDumps_;
            known_ = std::move(links);
            return known_;
        }
        // A broken socket is not used again; an interrupted dump (the link
        // list changed under it) is simply asked again.
        socket_.reset();
        known_.reset();
    }
    return std::nullopt;
}

bool LinkList::openSockets() {
    known_.reset();
    socket_.emplace();
    ++socketsOpened_;
    if (!socket_->isOpen())
        return false;
    // Subscribed before the first dump, so that no change after it goes
    // unannounced. Without it every read is a whole dump.
    notifications_.emplace(RTMGRP_LINK);
    buffer_.resize(kReceiveBufferBytes);
    return true;
}

bool LinkList::linksChanged() {
    if (!notifications_ || !notifications_->isOpen())
        return true;
    bool changed = false;
    for (;;) {
        const ssize_t received =
            ::recv(notifications_->fd(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (received > 0) {
            changed = true;
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return changed;
        // ENOBUFS: notifications were lost while the queue was full; they
        // may have told of any change. Reading on empties the queue.
        if (received < 0 && errno == ENOBUFS) {
            changed = true;
            continue;
        }
        // A broken socket tells nothing any more: a whole dump each time,
        // until the sockets are opened again.
        notifications_.reset();
        return true;
    }
}

namespace {

// Sends a dump request and hands each reply of type `replyType` (at least
// `minimumBytes` of payload) to `take`, which returns false when the reply
// does not fit what was asked. The dump is read to its end either way, so
// that the socket is free for the next one.
template <typename Take>
DumpEnd runDump(int fd,
                std::vector<unsigned char>& buffer,
                const nlmsghdr& request,
                std::uint16_t replyType,
                std::size_t minimumBytes,
                Take&& take) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return DumpEnd::Failed;
    bool refused = false;
    for (;;) {
        sockaddr_nl from{};
        iovec chunk{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &chunk;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(fd, &header, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return DumpEnd::Failed;
        }
        if (received == 0 || (header.msg_flags & MSG_TRUNC) || from.nl_pid != 0)
            return DumpEnd::Failed;
        auto length = static_cast<unsigned>(received);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
            // Replies to an earlier, abandoned request are skipped.
            if (message->nlmsg_seq != request.nlmsg_seq)
                continue;
            if (message->nlmsg_flags & NLM_F_DUMP_INTR)
                return DumpEnd::Failed;
            if (message->nlmsg_type == NLMSG_DONE)
                return refused ? DumpEnd::Refused : DumpEnd::Complete;
            if (message->nlmsg_type == NLMSG_ERROR)
                return DumpEnd::Rejected;
            if (message->nlmsg_type == replyType && message->nlmsg_len >= NLMSG_LENGTH(minimumBytes) &&
                !take(message))
                refused = true;
        }
    }
}

}  // namespace

std::optional<std::vector<LinkInfo>> LinkList::dumpLinks() {
    struct {
        nlmsghdr header;
        ifinfomsg info;
        rtattr maskHeader;
        std::uint32_t mask;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.maskHeader.rta_type = IFLA_EXT_MASK;
    request.maskHeader.rta_len = RTA_LENGTH(sizeof request.mask);
    // Leaves out what no sampler here reads (each link's IPv6 statistics,
    // summed over every CPU); IFLA_STATS64 still comes.
    request.mask = RTEXT_FILTER_SKIP_STATS;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++sequence_;
    request.info.ifi_family = AF_UNSPEC;

    std::vector<LinkInfo> links;
    const DumpEnd end = runDump(socket_->fd(), buffer_, request.header, RTM_NEWLINK,
                                sizeof(ifinfomsg), [&](const nlmsghdr* message) {
                                    links.push_back(parseLink(message));
                                    return true;
                                });
    if (end != DumpEnd::Complete)
        return std::nullopt;
    return links;
}

bool LinkList::readCounters() {
    struct {
        nlmsghdr header;
        if_stats_msg stats;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.stats);
    request.header.nlmsg_type = RTM_GETSTATS;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++sequence_;
    request.stats.family = AF_UNSPEC;
    request.stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);

    std::vector<LinkInfo>& links = *known_;
    std::vector<bool> counted(links.size(), false);
    const DumpEnd end = runDump(
        socket_->fd(), buffer_, request.header, RTM_NEWSTATS, sizeof(if_stats_msg),
        [&](const nlmsghdr* message) {
            const auto* header = static_cast<const if_stats_msg*>(NLMSG_DATA(message));
            const auto known =
                std::find_if(links.begin(), links.end(), [&](const LinkInfo& link) {
                    return link.ifindex == static_cast<int>(header->ifindex);
                });
            // A link the known list lacks: it changed without a word yet.
            if (known == links.end())
                return false;
            int length = static_cast<int>(message->nlmsg_len -
                                          NLMSG_LENGTH(NLMSG_ALIGN(sizeof(if_stats_msg))));
            for (const auto* attribute = reinterpret_cast<const rtattr*>(
                     static_cast<const char*>(NLMSG_DATA(message)) +
                     NLMSG_ALIGN(sizeof(if_stats_msg)));
                 RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
                if (attribute->rta_type != IFLA_STATS_LINK_64)
                    continue;
                rtnl_link_stats64 stats{};
                copyPayload(attribute, stats);
                known->rxBytes = stats.rx_bytes;
                known->txBytes = stats.tx_bytes;
                counted[static_cast<std::size_t>(known - links.begin())] = true;
            }
            return true;
        });
    if (end == DumpEnd::Rejected)
        countersRefused_ = true;
    return end == DumpEnd::Complete &&
           std::find(counted.begin(), counted.end(), false) == counted.end();
}

}  // namespace platform
