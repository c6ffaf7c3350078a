/*
 * Turns the list from getifaddrs into InterfaceEntry values, with byte counters only on link-level
 * nodes; a failed call gives nullopt, not an empty list.
 */
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <sys/socket.h>

#include <memory>

#include "store/InterfaceSource.h"

namespace quibbet {

namespace {

struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

std::optional<std::vector<InterfaceEntry>> IfaddrsInterfaceSource::interfaceEntries() const {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return std::nullopt;
    // Owns the list from here on, so it is freed even if growing the vector throws.
    const std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);

    std::vector<InterfaceEntry> entries;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        InterfaceEntry out;
        out.name = entry->ifa_name ? entry->ifa_name : "";
        // An interface has one node per address: with one IPv4 and one IPv6 address it yields
        // three entries, and only the AF_PACKET one carries counters. ifa_addr may be null.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET && entry->ifa_data) {
            const auto* stats = static_cast<const rtnl_link_stats*>(entry->ifa_data);
            out.isLinkLevel = true;
            out.receivedBytes = stats->rx_bytes;
            out.sentBytes = stats->tx_bytes;
        }
        entries.push_back(std::move(out));
    }
    return entries;
}

}  // namespace quibbet
