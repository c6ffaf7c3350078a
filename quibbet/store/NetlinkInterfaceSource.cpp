#include "network/BootId.h"
#include "network/LinkList.h"
#include "store/InterfaceSource.h"

namespace quibbet {

NetlinkInterfaceSource::NetlinkInterfaceSource()
    : bootId_(platform::kernelBootId()), links_(std::make_unique<platform::LinkList>()) {}

NetlinkInterfaceSource::~NetlinkInterfaceSource() = default;

std::optional<std::vector<InterfaceEntry>> NetlinkInterfaceSource::interfaceEntries() const {
    const std::lock_guard<std::mutex> hold(lock_);
    auto links = links_->dump();
    if (!links)
        return std::nullopt;
    std::vector<InterfaceEntry> entries;
    entries.reserve(links->size());
    for (platform::LinkInfo& link : *links) {
        InterfaceEntry entry;
        entry.name = std::move(link.name);
        entry.isLinkLevel = true;
        entry.receivedBytes = link.rxBytes;
        entry.sentBytes = link.txBytes;
        entry.ifindex = link.ifindex;
        entry.lowerIfindex = link.lowerIfindex;
        entry.lowerIsElsewhere = link.lowerIsElsewhere;
        entry.masterIfindex = link.masterIfindex;
        entries.push_back(std::move(entry));
    }
    return entries;
}

int NetlinkInterfaceSource::socketsOpened() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return links_->socketsOpened();
}

}  // namespace quibbet
