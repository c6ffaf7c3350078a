#include "network/BootId.h"
#include "network/LinkList.h"
#include "store/InterfaceSource.h"

namespace quibbet {

namespace {

InterfaceEntry entryOf(platform::LinkInfo&& link) {
    InterfaceEntry entry;
    entry.name = std::move(link.name);
    entry.isLinkLevel = true;
    entry.receivedBytes = link.rxBytes;
    entry.sentBytes = link.txBytes;
    entry.ifindex = link.ifindex;
    entry.lowerIfindex = link.lowerIfindex;
    entry.lowerIsElsewhere = link.lowerIsElsewhere;
    entry.masterIfindex = link.masterIfindex;
    entry.address = link.address;
    entry.permanentAddress = link.permanentAddress;
    entry.kind = std::move(link.kind);
    entry.deviceType = std::move(link.deviceType);
    return entry;
}

std::vector<InterfaceEntry> entriesOf(std::vector<platform::LinkInfo>&& links) {
    std::vector<InterfaceEntry> entries;
    entries.reserve(links.size());
    for (platform::LinkInfo& link : links)
        entries.push_back(entryOf(std::move(link)));
    return entries;
}

InterfaceEvent::Kind kindOf(platform::LinkEvent::Kind kind) {
    return kind == platform::LinkEvent::Kind::removed ? InterfaceEvent::Kind::removed
                                                      : InterfaceEvent::Kind::changed;
}

}  // namespace

NetlinkInterfaceSource::NetlinkInterfaceSource()
    : NetlinkInterfaceSource(platform::LinkListOptions{}) {}

NetlinkInterfaceSource::NetlinkInterfaceSource(const platform::LinkListOptions& options)
    : bootId_(platform::kernelBootId()), links_(std::make_unique<platform::LinkList>(options)) {}

NetlinkInterfaceSource::~NetlinkInterfaceSource() = default;

std::optional<std::vector<InterfaceEntry>> NetlinkInterfaceSource::interfaceEntries() const {
    const std::lock_guard<std::mutex> hold(lock_);
    auto links = links_->dump();
    if (!links)
        return std::nullopt;
    return entriesOf(std::move(*links));
}

std::optional<InterfaceSample> NetlinkInterfaceSource::sample() const {
    const std::lock_guard<std::mutex> hold(lock_);
    auto read = links_->sample();
    if (!read)
        return std::nullopt;
    InterfaceSample sample;
    sample.links = entriesOf(std::move(read->links));
    sample.events.reserve(read->events.size());
    for (platform::LinkEvent& event : read->events)
        sample.events.push_back({kindOf(event.kind), entryOf(std::move(event.link)), event.movedAway});
    sample.eventsLost = read->eventsLost;
    sample.namespaceId = read->namespaceId;
    return sample;
}

int NetlinkInterfaceSource::socketsOpened() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return links_->socketsOpened();
}

}  // namespace quibbet
