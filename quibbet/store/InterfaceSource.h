#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class LinkList;
}

namespace quibbet {

// One entry of the operating system's interface list. Entries that are not
// link-level (an address list's) carry no counters and are not counted.
struct InterfaceEntry {
    std::string name;
    bool isLinkLevel = false;
    std::uint64_t receivedBytes = 0;  // the kernel's 64-bit total
    std::uint64_t sentBytes = 0;
    int ifindex = 0;
    // What the link sits on in this namespace (0: nothing known), see
    // platform::LinkInfo.
    int lowerIfindex = 0;
    bool lowerIsElsewhere = false;
    int masterIfindex = 0;
    // The permanent hardware address when the kernel gives one, else the
    // present one, as hex text; empty for none.
    std::string address{};
    // The kernel's device type of the link (DEVTYPE in its uevent: "wwan"
    // for a modem's link); empty when it has none.
    std::string deviceType{};
};

// A change of a link as the kernel announced it, with the link as it was
// at that moment: added, renamed, moved in or changed (`removed` false),
// or deleted or moved out (`removed` true).
struct InterfaceChange {
    bool removed = false;
    InterfaceEntry link;
};

// One look at the links: those of this moment, and the changes announced
// since the last look, oldest first.
struct InterfaceSample {
    std::vector<InterfaceEntry> links;
    std::vector<InterfaceChange> changes;
    // Some announcements were lost (the kernel's queue overflowed):
    // `changes` is incomplete.
    bool changesLost = false;
    // The network namespace the links are of (its inode; 0 unknown).
    std::uint64_t namespaceId = 0;
    // Seconds since the machine booted (0 unknown).
    double uptimeSecs = 0;
};

// Where the sampler gets the interface list from. Empty when the list could
// not be obtained at all, which is not the same as a list without cellular
// interfaces.
class InterfaceSource {
  public:
    virtual ~InterfaceSource() = default;
    virtual std::optional<std::vector<InterfaceEntry>> interfaceEntries() const = 0;
    // The links with the changes since the last sample. A source that
    // tells no changes gives the entries alone.
    virtual std::optional<InterfaceSample> sample() const {
        auto entries = interfaceEntries();
        if (!entries)
            return std::nullopt;
        InterfaceSample sample;
        sample.links = std::move(*entries);
        return sample;
    }
    // The identity of the present boot; empty when unknown.
    virtual std::string bootId() const { return {}; }
};

// The kernel's links through rtnetlink: one RTM_GETLINK dump a sample on a
// socket kept for the source's life, with each link's 64-bit counters. The
// boot identity is read once, when the source is made.
class NetlinkInterfaceSource final : public InterfaceSource {
  public:
    NetlinkInterfaceSource();
    ~NetlinkInterfaceSource() override;

    std::optional<std::vector<InterfaceEntry>> interfaceEntries() const override;
    std::string bootId() const override { return bootId_; }

    // Sockets opened so far (one, unless the calling thread changed
    // namespace or a socket failed).
    int socketsOpened() const;

  private:
    std::string bootId_;
    // The kept socket is state of the source, not of a reading; the lock
    // keeps two threads from sharing it mid-dump.
    mutable std::mutex lock_;
    std::unique_ptr<platform::LinkList> links_;
};

}  // namespace quibbet
