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
};

// Where the sampler gets the interface list from. Empty when the list could
// not be obtained at all, which is not the same as a list without cellular
// interfaces.
class InterfaceSource {
  public:
    virtual ~InterfaceSource() = default;
    virtual std::optional<std::vector<InterfaceEntry>> interfaceEntries() const = 0;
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
