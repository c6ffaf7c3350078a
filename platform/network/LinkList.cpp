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

}  // namespace

NetlinkSocket::NetlinkSocket() {
    // The identity first: a socket opened after the thread moved would be
    // taken for one of the old namespace otherwise.
    namespaceKnown_ = namespaceIdentity(namespaceDevice_, namespaceInode_);
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0)
        return;
    const timeval timeout{kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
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
      namespaceKnown_(other.namespaceKnown_) {}

NetlinkSocket& NetlinkSocket::operator=(NetlinkSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        namespaceDevice_ = other.namespaceDevice_;
        namespaceInode_ = other.namespaceInode_;
        namespaceKnown_ = other.namespaceKnown_;
    }
    return *this;
}

bool NetlinkSocket::servesCallingThread() const {
    dev_t device = 0;
    ino_t inode = 0;
    return namespaceKnown_ && namespaceIdentity(device, inode) && device == namespaceDevice_ &&
           inode == namespaceInode_;
}

std::optional<std::vector<LinkInfo>> LinkList::dump() {
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        if (!socket_ || !socket_->isOpen() || !socket_->servesCallingThread()) {
            socket_.emplace();
            ++socketsOpened_;
            if (!socket_->isOpen())
                return std::nullopt;
        }
        if (auto links = dumpOnce())
            return links;
        // A broken socket is not used again; an interrupted dump (the link
        // list changed under it) is simply asked again.
        socket_.reset();
    }
    return std::nullopt;
}

std::optional<std::vector<LinkInfo>> LinkList::dumpOnce() {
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

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket_->fd(), &request, request.header.nlmsg_len, 0,
                 reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    buffer_.resize(kReceiveBufferBytes);
    std::vector<LinkInfo> links;
    for (;;) {
        sockaddr_nl from{};
        iovec chunk{buffer_.data(), buffer_.size()};
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &chunk;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(socket_->fd(), &header, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (received == 0 || (header.msg_flags & MSG_TRUNC) || from.nl_pid != 0)
            return std::nullopt;
        auto length = static_cast<unsigned>(received);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer_.data());
             NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
            // Replies to an earlier, abandoned request are skipped.
            if (message->nlmsg_seq != sequence_)
                continue;
            if (message->nlmsg_flags & NLM_F_DUMP_INTR)
                return std::nullopt;
            if (message->nlmsg_type == NLMSG_DONE)
                return links;
            if (message->nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            if (message->nlmsg_type == RTM_NEWLINK &&
                message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg)))
                links.push_back(parseLink(message));
        }
    }
}

}  // namespace platform
