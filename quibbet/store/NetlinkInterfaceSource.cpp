/*
 * Turns the kernel's link list into the store's InterfaceEntry values, either as a plain list of
 * the present links or as a sample that also carries the changes since announced. Both paths go
 * through entryOf, so a new link field has to be added there to reach the accounting. One mutex
 * guards the link list and the reused sample buffer, and the boot id is read once, at
 * construction.
 */
#include "network/BootId.h"
#include "network/LinkList.h"
#include "store/InterfaceSource.h"

#include <time.h>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace quibbet {

namespace {

// `Link` is a LinkInfo to copy from, or one to move from.
template <typename Link>
InterfaceEntry entryOf(Link&& link) {
    InterfaceEntry entry;
    // Forwarding gives up only the member named here, so the other fields of `link` can still be
    // read afterwards. Each member may be forwarded once.
    entry.name = std::forward<Link>(link).name;
    entry.isLinkLevel = true;
    entry.receivedBytes = link.rxBytes;
    entry.sentBytes = link.txBytes;
    entry.ifindex = link.ifindex;
    entry.lowerIfindex = link.lowerIfindex;
    entry.lowerIsElsewhere = link.lowerIsElsewhere;
    entry.masterIfindex = link.masterIfindex;
    entry.address = link.address;
    entry.permanentAddress = link.permanentAddress;
    entry.kind = std::forward<Link>(link).kind;
    entry.deviceType = std::forward<Link>(link).deviceType;
    return entry;
}

template <typename Links>
std::vector<InterfaceEntry> entriesOf(Links&& links) {
    std::vector<InterfaceEntry> entries;
    entries.reserve(links.size());
    for (auto& link : links) {
        // A temporary list is taken apart by moving its strings; a named one, such as the reused
        // buffer in sample(), is copied and stays whole.
        if constexpr (std::is_rvalue_reference_v<Links&&>)
            entries.push_back(entryOf(std::move(link)));
        else
            entries.push_back(entryOf(link));
    }
    return entries;
}

}  // namespace

NetlinkInterfaceSource::NetlinkInterfaceSource()
    : NetlinkInterfaceSource(platform::LinkListOptions{}) {}

NetlinkInterfaceSource::NetlinkInterfaceSource(const platform::LinkListOptions& options)
    : bootId_(platform::kernelBootId()),
      links_(std::make_unique<platform::LinkList>(options)),
      read_(std::make_unique<platform::LinkSample>()) {}

NetlinkInterfaceSource::~NetlinkInterfaceSource() = default;

std::optional<std::vector<InterfaceEntry>> NetlinkInterfaceSource::interfaceEntries() const {
    const std::lock_guard<std::mutex> hold(lock_);
    auto links = links_->dump();
    // A failed dump gives no value, which differs from an empty list of links.
    if (!links)
        return std::nullopt;
    return entriesOf(std::move(*links));
}

std::optional<InterfaceSample> NetlinkInterfaceSource::sample() const {
    const std::lock_guard<std::mutex> hold(lock_);
    platform::LinkSample& read = *read_;
    if (!links_->sample(read))
        return std::nullopt;
    InterfaceSample sample;
    // Copied, so that the next sample reuses the links' storage.
    sample.links = entriesOf(read.links);
    sample.events.reserve(read.events.size());
    // The events, unlike the links, are moved out, so their entries in the buffer are not to be
    // read after this loop.
    for (platform::LinkEvent& event : read.events)
        sample.events.push_back({event.kind, entryOf(std::move(event.link)), event.movedAway});
    sample.eventsLost = read.eventsLost;
    sample.namespaceId = read.namespaceId;
    return sample;
}

int NetlinkInterfaceSource::socketsOpened() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return links_->socketsOpened();
}

}  // namespace quibbet

namespace quibbet {

double NetlinkInterfaceSource::uptimeSecs() const {
    timespec now{};
    // CLOCK_BOOTTIME also runs while the machine is suspended, which CLOCK_MONOTONIC does not. A
    // failure gives 0, the value for an unknown uptime.
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string hardwareAddressTextOf(const InterfaceEntry& link) {
    const platform::HardwareAddress& address =
        link.permanentAddress.empty() ? link.address : link.permanentAddress;
    const auto bytes = address.bytes();
    // An address of zeros identifies no link and gives empty text; all_of also holds for an
    // address without bytes.
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; }))
        return {};
    return address.text();
}

}  // namespace quibbet
