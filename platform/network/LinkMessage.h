#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "network/LinkInfo.h"

namespace platform {

// Copies an attribute's payload into `out`; a shorter payload (an older
// kernel's struct) leaves the rest as it was.
template <typename T>
void copyAttributePayload(const rtattr* attribute, T& out) {
    const std::size_t length = RTA_PAYLOAD(attribute);
    std::memcpy(&out, RTA_DATA(attribute), length < sizeof out ? length : sizeof out);
}

// The message at `offset` of a receive buffer of `bytes` bytes, moving
// `offset` past it; nullptr when no whole message is left there (the end,
// or a message that claims more than the buffer holds).
const nlmsghdr* nextMessage(const unsigned char* buffer, std::size_t bytes, std::size_t& offset);

// A link as an RTM_NEWLINK or RTM_DELLINK message describes it.
struct LinkMessage {
    LinkInfo link;  // without `deviceType`, which no message carries
    // An RTM_DELLINK that names the namespace the link went to
    // (IFLA_NEW_NETNSID): the link moved away with its counters, it was
    // not deleted.
    bool movedAway = false;
};

// The link of a generic (AF_UNSPEC) link message of `message.nlmsg_len`
// bytes; nullopt when the message is too short for its header or of
// another family (a bridge's port notice, AF_BRIDGE, which names a port,
// not a link that came or went).
std::optional<LinkMessage> parseLinkMessage(const nlmsghdr& message);

// The counters of one link, as an RTM_NEWSTATS reply gives them.
struct LinkCounters {
    int ifindex = 0;
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
};

// The 64-bit counters of an RTM_NEWSTATS message of `message.nlmsg_len`
// bytes; nullopt when it is too short or carries no IFLA_STATS_LINK_64.
std::optional<LinkCounters> parseStatsMessage(const nlmsghdr& message);

}  // namespace platform
