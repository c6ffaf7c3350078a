#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// What the kernel announced of a link.
enum class LinkEventKind {
    changed,  // RTM_NEWLINK: added, renamed, moved in, up or down, …
    removed,  // RTM_DELLINK: deleted, or moved to another namespace
};

// A change of one link, as the kernel announced it, with the link as it was
// at that moment (its counters included). `Link` is the link's description
// in the layer that carries it (LinkInfo here, the store's InterfaceEntry).
template <typename Link>
struct BasicLinkEvent {
    using Kind = LinkEventKind;
    Kind kind = Kind::changed;
    Link link{};
    // A removal that was a move to another namespace: the link lives on
    // there with its counters, and keeps them if it comes back.
    bool movedAway = false;
};

// One look at a namespace's links.
template <typename Link>
struct BasicLinkSample {
    // Every link present, with its counters, as a whole dump gives them.
    std::vector<Link> links;
    // The changes announced since the previous sample, oldest first.
    std::vector<BasicLinkEvent<Link>> events;
    // Some changes since the previous sample are missing from `events`
    // (the kernel's queue overflowed, more came than a sample keeps, or the
    // sockets had to be opened anew): what happened in between is unknown.
    bool eventsLost = false;
    // The network namespace the links are of: the inode of its
    // /proc/thread-self/ns/net (see NetlinkSocket::namespaceInode), the
    // same for every reader of one namespace and another for any other
    // alive at the time; 0 when it could not be told.
    std::uint64_t namespaceId = 0;
};

}  // namespace platform
