#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "network/HardwareAddress.h"
#include "network/LinkSample.h"

namespace platform {
class LinkList;
struct LinkInfo;
struct LinkListOptions;
}  // namespace platform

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
    // What tells a link that comes back under another index or name (see
    // platform::LinkInfo): its present and its permanent link-layer
    // address, the driver's kind ("veth") and the device model's type
    // ("wwan" for a modem's link). Empty when unknown.
    platform::HardwareAddress address{};
    platform::HardwareAddress permanentAddress{};
    std::string kind{};
    std::string deviceType{};
};

// A change of one link that the operating system announced, and one look
// at the list with the changes since the previous one (see
// platform::BasicLinkSample).
using InterfaceEvent = platform::BasicLinkEvent<InterfaceEntry>;
using InterfaceSample = platform::BasicLinkSample<InterfaceEntry>;

// Where the sampler gets the interface list from. Empty when the list could
// not be obtained at all, which is not the same as a list without cellular
// interfaces.
class InterfaceSource {
  public:
    virtual ~InterfaceSource() = default;
    virtual std::optional<std::vector<InterfaceEntry>> interfaceEntries() const = 0;
    // The links with the events since the previous sample. A source that
    // hears of no events gives the interface list with none, none lost.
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
    // Seconds since the machine booted (0 unknown): what a link can have
    // carried since its counters began at the boot.
    virtual double uptimeSecs() const { return 0; }
};

// The text by which a link's hardware is kept with its reading: its
// permanent address when the kernel gives one, else its present one; ""
// for none or an address of zeros only (loopback, a tunnel), which tells
// no link from another.
std::string hardwareAddressTextOf(const InterfaceEntry& link);

// The kernel's links through rtnetlink (platform::LinkList) on sockets kept
// for the source's life, with each link's 64-bit counters and the changes
// the kernel announced. The boot identity is read once, when the source is
// made.
class NetlinkInterfaceSource final : public InterfaceSource {
  public:
    NetlinkInterfaceSource();
    explicit NetlinkInterfaceSource(const platform::LinkListOptions& options);
    ~NetlinkInterfaceSource() override;

    // The links alone; the events stay for the next sample().
    std::optional<std::vector<InterfaceEntry>> interfaceEntries() const override;
    std::optional<InterfaceSample> sample() const override;
    std::string bootId() const override { return bootId_; }
    double uptimeSecs() const override;

    // Sockets opened so far (one, unless the calling thread changed
    // namespace or a socket failed).
    int socketsOpened() const;

  private:
    std::string bootId_;
    // The kept socket is state of the source, not of a reading; the lock
    // keeps two threads from sharing it mid-dump.
    mutable std::mutex lock_;
    std::unique_ptr<platform::LinkList> links_;
    // The last sample, whose storage the next one uses again.
    std::unique_ptr<platform::BasicLinkSample<platform::LinkInfo>> read_;
};

}  // namespace quibbet
