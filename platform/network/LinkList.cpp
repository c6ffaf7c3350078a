#include "network/LinkList.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "network/LinkMessage.h"

namespace platform {

namespace {

// The kernel fills a dump reply up to 32 KiB when the reader offers that much.
constexpr std::size_t kReceiveBufferBytes = 64 * 1024;
// A dump that the link list's changes keep interrupting is tried this often.
constexpr int kDumpAttempts = 3;

// How a dump ended.
enum class DumpEnd {
    Complete,     // every reply came and each was taken
    Refused,      // complete, but a reply did not fit what was asked
    Interrupted,  // the link list changed under it (NLM_F_DUMP_INTR)
    Failed,       // the socket failed or the dump ran out
    Rejected,     // the kernel answered with an error (a request it lacks)
};

// Sends a dump request and hands each reply of type `replyType` (at least
// `minimumBytes` of payload) to `take`, which returns false when the reply
// does not fit what was asked. The dump is read to its end either way, so
// that the socket is free for the next one.
template <typename Take>
DumpEnd runDump(int fd,
                std::span<unsigned char> buffer,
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
        std::size_t offset = 0;
        while (const nlmsghdr* message =
                   nextMessage(buffer.data(), static_cast<std::size_t>(received), offset)) {
            // Replies to an earlier, abandoned request are skipped.
            if (message->nlmsg_seq != request.nlmsg_seq)
                continue;
            if (message->nlmsg_flags & NLM_F_DUMP_INTR)
                return DumpEnd::Interrupted;
            if (message->nlmsg_type == NLMSG_DONE)
                return refused ? DumpEnd::Refused : DumpEnd::Complete;
            if (message->nlmsg_type == NLMSG_ERROR)
                return DumpEnd::Rejected;
            if (message->nlmsg_type == replyType &&
                message->nlmsg_len >= NLMSG_LENGTH(minimumBytes) && !take(message))
                refused = true;
        }
    }
}

// Where the link with this index is among `links`, looked for at `hint`
// first: the kernel gives the counters in the order of its link dump.
// links.size() when it is not there.
std::size_t positionOf(const std::vector<LinkInfo>& links, int ifindex, std::size_t hint) {
    if (hint < links.size() && links[hint].ifindex == ifindex)
        return hint;
    const auto found = std::find_if(links.begin(), links.end(),
                                    [&](const LinkInfo& link) { return link.ifindex == ifindex; });
    return static_cast<std::size_t>(found - links.begin());
}

}  // namespace

LinkList::LinkList(LinkListOptions options)
    : options_(std::move(options)),
      deviceTypes_(options_.sysfsRoot),
      buffer_(std::make_unique_for_overwrite<unsigned char[]>(kReceiveBufferBytes)) {}

std::span<unsigned char> LinkList::replyBuffer() {
    return {buffer_.get(), kReceiveBufferBytes};
}

std::optional<LinkSample> LinkList::sample() {
    LinkSample sample;
    if (!this->sample(sample))
        return std::nullopt;
    return sample;
}

bool LinkList::sample(LinkSample& into) {
    if (!refresh())
        return false;
    into.links = *known_;
    into.events.clear();
    std::swap(into.events, events_);
    into.eventsLost = std::exchange(eventsLost_, false);
    into.namespaceId = socket_->namespaceInode();
    return true;
}

std::optional<std::vector<LinkInfo>> LinkList::dump() {
    if (!refresh())
        return std::nullopt;
    return known_;
}

bool LinkList::refresh() {
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        if ((!socket_ || !socket_->isOpen() || !socket_->servesCallingThread()) && !openSockets())
            return false;
        // Announcements first, so that each event comes with the sample
        // whose read may show its effect.
        const bool changed = takeAnnouncements();
        if (known_ && !changed && !countersRefused_) {
            if (readCounters())
                return true;
            // A link came or went since the announcements were taken: its
            // event comes with the dump that shows it.
            takeAnnouncements();
        }
        const DumpResult end = dumpLinks();
        if (end == DumpResult::complete)
            return true;
        known_.reset();
        // An interrupted dump (the link list changed under it) is simply
        // asked again; a broken socket is not used again.
        if (end == DumpResult::failed)
            socket_.reset();
    }
    return false;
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
    const std::uint64_t namespaceId = socket_->namespaceInode();
    if (servedNamespace_) {
        // Whatever was announced to the old sockets after their last read
        // is gone with them.
        loseEvents();
        // Kept events of another namespace name links that are not here.
        if (namespaceId != *servedNamespace_ || namespaceId == 0)
            events_.clear();
    }
    servedNamespace_ = namespaceId;
    return true;
}

bool LinkList::takeAnnouncements() {
    if (!notifications_ || !notifications_->isOpen()) {
        // Subscribed afresh; what was announced while there was no
        // subscription is unknown, and a whole dump follows. The device
        // types were forgotten when the subscription was lost, not at each
        // read without one.
        notifications_.emplace(RTMGRP_LINK);
        eventsLost_ = true;
        return true;
    }
    bool changed = false;
    const std::span<unsigned char> buffer = replyBuffer();
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        // With MSG_TRUNC the whole announcement's length comes back, so that
        // one longer than the buffer is told from one that fits. recvfrom:
        // the read that finds the queue empty, at every tick, is the
        // cheapest the kernel has.
        const ssize_t received =
            ::recvfrom(notifications_->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received > 0) {
            changed = true;
            if (static_cast<std::size_t>(received) > buffer.size())
                loseEvents();
            else if (from.nl_pid == 0)  // the kernel's, not a peer's
                takeAnnouncementsIn(static_cast<std::size_t>(received));
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return changed;
        // ENOBUFS: announcements were lost while the queue was full; they
        // may have told of any change. Reading on empties the queue.
        if (received < 0 && errno == ENOBUFS) {
            changed = true;
            loseEvents();
            continue;
        }
        // A broken socket tells nothing any more; the next read subscribes
        // again.
        notifications_.reset();
        loseEvents();
        return true;
    }
}

void LinkList::takeAnnouncementsIn(std::size_t receivedBytes) {
    std::size_t offset = 0;
    while (const nlmsghdr* message = nextMessage(replyBuffer().data(), receivedBytes, offset)) {
        if (message->nlmsg_type != RTM_NEWLINK && message->nlmsg_type != RTM_DELLINK)
            continue;
        auto parsed = parseLinkMessage(*message);
        if (!parsed)
            continue;
        LinkEvent event;
        event.kind = message->nlmsg_type == RTM_DELLINK ? LinkEvent::Kind::removed
                                                        : LinkEvent::Kind::changed;
        event.link = std::move(parsed->link);
        event.movedAway = parsed->movedAway;
        keepEvent(std::move(event));
    }
}

void LinkList::keepEvent(LinkEvent event) {
    LinkInfo& link = event.link;
    if (event.kind == LinkEvent::Kind::removed) {
        // Its sysfs entry is gone; what was read of it is all there is, and
        // its index may be a new link's next.
        link.deviceType = deviceTypes_.knownTypeOf(link.ifindex, link.name);
        deviceTypes_.forget(link.ifindex);
    }
    if (events_.size() >= options_.maxEventsPerSample) {
        eventsLost_ = true;
        return;
    }
    if (event.kind == LinkEvent::Kind::changed)
        link.deviceType = deviceTypes_.typeOf(link.ifindex, link.name);
    events_.push_back(std::move(event));
}

void LinkList::loseEvents() {
    eventsLost_ = true;
    // A removal may be among what was lost: a device type known by index
    // and name may belong to a link that is no more.
    deviceTypes_.forgetAll();
}

LinkList::DumpResult LinkList::dumpLinks() {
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
    const DumpEnd end = runDump(socket_->fd(), replyBuffer(), request.header, RTM_NEWLINK,
                                sizeof(ifinfomsg), [&](const nlmsghdr* message) {
                                    auto parsed = parseLinkMessage(*message);
                                    if (parsed)
                                        links.push_back(std::move(parsed->link));
                                    return parsed.has_value();
                                });
    if (end == DumpEnd::Interrupted)
        return DumpResult::interrupted;
    if (end != DumpEnd::Complete)
        return DumpResult::failed;
    ++linkDumps_;
    deviceTypes_.fill(links);
    known_ = std::move(links);
    return DumpResult::complete;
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
    counted_.assign(links.size(), false);
    std::size_t next = 0;
    const DumpEnd end = runDump(socket_->fd(), replyBuffer(), request.header, RTM_NEWSTATS,
                                sizeof(if_stats_msg), [&](const nlmsghdr* message) {
                                    const auto counters = parseStatsMessage(*message);
                                    if (!counters)
                                        return true;
                                    next = positionOf(links, counters->ifindex, next);
                                    // A link the known list lacks: it changed without a word yet.
                                    if (next == links.size())
                                        return false;
                                    links[next].rxBytes = counters->rxBytes;
                                    links[next].txBytes = counters->txBytes;
                                    counted_[next++] = true;
                                    return true;
                                });
    if (end == DumpEnd::Rejected)
        countersRefused_ = true;
    return end == DumpEnd::Complete &&
           std::find(counted_.begin(), counted_.end(), false) == counted_.end();
}

}  // namespace platform
