#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "network/LinkDeviceTypes.h"
#include "network/LinkInfo.h"
#include "network/LinkSample.h"
#include "network/NetlinkSocket.h"

namespace platform {

using LinkEvent = BasicLinkEvent<LinkInfo>;
using LinkSample = BasicLinkSample<LinkInfo>;

// What a link list reads besides the kernel's sockets, and how much it keeps.
struct LinkListOptions {
    // Where sysfs is mounted, for the links' device types. It must show the
    // links of the namespace read (as a process's own /sys does); a link
    // whose entry there is another's gets no device type.
    std::filesystem::path sysfsRoot = "/sys";
    // Events a sample keeps at most; beyond them it says they were lost.
    std::size_t maxEventsPerSample = 256;
};

// The links of the calling thread's network namespace, on sockets kept
// between reads (opened again when the thread has changed namespace or a
// socket broke). The first read is a whole RTM_GETLINK dump; after it, as
// long as the kernel announces no change of any link (added, removed,
// renamed, moved, stacked, up or down), a read asks only for the counters
// (RTM_GETSTATS), which costs the kernel a fraction of filling every
// link's attributes. The announcements themselves are kept as events.
// Not for use from two threads at once.
//
// A read first takes the announcements queued so far, then reads the
// links. A change the kernel makes between the two is announced to the
// next read, while this one may already show its effect: a rename in that
// moment shows here as the old name with the counters of after it, and in
// the next sample as an event whose counters are at most those shown here.
// A link that came or went in that moment makes the counters disagree with
// the known links: the announcements are then taken again before the
// whole dump, so that its event comes with it.
class LinkList {
  public:
    explicit LinkList(LinkListOptions options = {});

    // The present links and the events since the previous sample; empty
    // when the kernel could not be asked (no socket, a failed or
    // repeatedly interrupted dump), in which case the events are kept for
    // the next sample.
    std::optional<LinkSample> sample();
    // The same into `into`, whose storage is used again (a caller that
    // samples at every tick allocates nothing for the copy); false, with
    // `into` untouched, where sample() gives nothing.
    bool sample(LinkSample& into);
    // The present links alone; the events stay for the next sample().
    std::optional<std::vector<LinkInfo>> dump();

    // How many sockets this list has opened for dumps: one for its whole
    // life unless the namespace changed or the socket failed.
    int socketsOpened() const { return socketsOpened_; }
    // How many reads were whole link dumps; the others read counters only.
    int linkDumps() const { return linkDumps_; }
    // How many times a link's device type was read from sysfs.
    int deviceTypeReads() const { return deviceTypes_.reads(); }

  private:
    std::span<unsigned char> replyBuffer();
    // Brings the known links up to this moment; false when the kernel
    // could not be asked.
    bool refresh();
    bool openSockets();
    enum class DumpResult { complete, interrupted, failed };
    // One whole dump into the known links (interrupted: the link list
    // changed under it; failed: the socket is of no more use).
    DumpResult dumpLinks();
    // Gives the known links the counters of this moment. False when the
    // links the kernel counts are not exactly the known ones (the known
    // list is then half updated: a whole dump replaces it).
    bool readCounters();
    // Takes every announcement queued so far into the events; true when any
    // told of a change (or some may have been lost), so that the known
    // links are no longer to be trusted.
    bool takeAnnouncements();
    void takeAnnouncementsIn(std::size_t receivedBytes);
    void keepEvent(LinkEvent event);
    void loseEvents();

    LinkListOptions options_;
    LinkDeviceTypes deviceTypes_;
    std::optional<NetlinkSocket> socket_;
    std::optional<NetlinkSocket> notifications_;
    std::optional<std::vector<LinkInfo>> known_;
    std::vector<LinkEvent> events_;
    bool eventsLost_ = false;
    // The namespace of the last sockets opened, once any were.
    std::optional<std::uint64_t> servedNamespace_;
    bool countersRefused_ = false;  // a kernel without RTM_GETSTATS (before 4.7)
    std::uint32_t sequence_ = 0;
    int socketsOpened_ = 0;
    int linkDumps_ = 0;
    // Where the replies land (replyBuffer()). Left unfilled: the kernel
    // writes what it sends, and a zero-filled one would be resident whole.
    std::unique_ptr<unsigned char[]> buffer_;
    std::vector<bool> counted_;  // which known links a counters read reached
};

}  // namespace platform
