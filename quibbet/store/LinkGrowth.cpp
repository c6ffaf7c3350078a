#include "store/LinkGrowth.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace quibbet {

namespace {

constexpr std::array<std::string_view, 3> kCellularPrefixes = {"pdp_ip", "wwan", "rmnet"};
constexpr std::uint64_t kBytesPerKb = 1024;
constexpr std::uint64_t kTop32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Indices into `links` of the links that `from` sits on, directly or
// further down: its lower link in this namespace and its master.
std::vector<std::size_t> linksBelow(std::size_t from,
                                    const std::vector<InterfaceEntry>& links,
                                    const std::unordered_map<int, std::size_t>& byIndex) {
    std::vector<std::size_t> reached;
    std::vector<std::size_t> pending{from};
    std::vector<bool> seen(links.size(), false);
    seen[from] = true;
    while (!pending.empty()) {
        const InterfaceEntry& link = links[pending.back()];
        pending.pop_back();
        const int next[2] = {link.lowerIsElsewhere ? 0 : link.lowerIfindex, link.masterIfindex};
        for (int index : next) {
            if (index == 0 || index == link.ifindex)
                continue;
            const auto found = byIndex.find(index);
            if (found == byIndex.end() || seen[found->second])
                continue;
            seen[found->second] = true;
            reached.push_back(found->second);
            pending.push_back(found->second);
        }
    }
    return reached;
}

const LinkReading* findReading(const std::vector<LinkReading>& links,
                               int ifindex,
                               const std::string& name) {
    for (const LinkReading& link : links) {
        if (link.ifindex == ifindex && link.name == name)
            return &link;
    }
    return nullptr;
}

const LinkReading* findByIndex(const std::vector<LinkReading>& links, int ifindex) {
    for (const LinkReading& link : links) {
        if (link.ifindex == ifindex)
            return &link;
    }
    return nullptr;
}

std::int32_t toTickKb(std::uint64_t kb) {
    // One tick never carries 2 TiB; should a damaged counter claim it, the
    // day's 32-bit row takes the most it can hold rather than a wrapped value.
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(kb, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The growth of a summed total since a `general` baseline stored without
// per-link readings: by an earlier version, in the legacy form, or by the
// first start of this one, in the present form. Read as the earlier form
// when that gives no drop; else as the present form when that gives a
// growth one tick can carry (2 GiB: never more than the legacy form spans),
// as when the earlier form's reading passed 2^31 bytes; else a restart.
std::optional<std::int32_t> summedGrowthKb(std::uint64_t bytes, std::int32_t baseline) {
    constexpr std::int32_t kMostOfOneTickKb = std::int32_t{1} << 21;
    if (const std::int32_t legacy = sub32(legacyReadingKb(bytes), baseline); legacy >= 0)
        return legacy;
    if (const std::int32_t present = sub32(readingKb(bytes), baseline);
        present >= 0 && present < kMostOfOneTickKb)
        return present;
    return std::nullopt;
}

}  // namespace

bool isCellularLinkName(std::string_view name) {
    return std::any_of(kCellularPrefixes.begin(), kCellularPrefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::vector<bool> countedLinks(const std::vector<InterfaceEntry>& links) {
    std::unordered_map<int, std::size_t> byIndex;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (links[i].isLinkLevel && links[i].ifindex != 0)
            byIndex.emplace(links[i].ifindex, i);
    }
    std::vector<bool> counted(links.size(), false);
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!links[i].isLinkLevel || !isCellularLinkName(links[i].name))
            continue;
        bool stacked = false;
        for (std::size_t below : linksBelow(i, links, byIndex)) {
            if (!isCellularLinkName(links[below].name))
                continue;
            const auto back = linksBelow(below, links, byIndex);
            if (std::find(back.begin(), back.end(), i) == back.end()) {
                stacked = true;
                break;
            }
        }
        counted[i] = !stacked;
    }
    return counted;
}

std::optional<std::uint64_t> counterGrowthKb(std::uint64_t before, std::uint64_t now) {
    const std::uint64_t beforeKb = before / kBytesPerKb;
    const std::uint64_t nowKb = now / kBytesPerKb;
    if (now >= before)
        return nowKb - beforeKb;
    if (now < kWrapWindowBytes) {
        // 2^32 and 2^64 are whole kilobytes, so the floors add up exactly.
        if (before < kTop32 && before >= kTop32 - kWrapWindowBytes)
            return nowKb + kTop32 / kBytesPerKb - beforeKb;
        if (before >= kMax64 - (kWrapWindowBytes - 1))
            return nowKb + (kMax64 / kBytesPerKb - beforeKb) + 1;
    }
    return std::nullopt;
}

std::int32_t readingKb(std::uint64_t bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes / kBytesPerKb));
}

std::int32_t legacyReadingKb(std::uint64_t bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes)) /
           static_cast<std::int32_t>(kBytesPerKb);
}

LinkBaseline readingsOf(const std::string& bootId, const std::vector<InterfaceEntry>& links) {
    LinkBaseline readings{bootId, {}};
    for (const InterfaceEntry& link : links) {
        if (!link.isLinkLevel)
            continue;
        // A non-cellular link is kept by ifindex and name alone, all that a
        // later rename needs, so that its traffic rewrites no row.
        const bool cellular = isCellularLinkName(link.name);
        readings.links.push_back(LinkReading{link.ifindex, link.name,
                                             cellular ? link.receivedBytes : 0,
                                             cellular ? link.sentBytes : 0});
    }
    return readings;
}

LinkBaseline baselineAfterRestart(const std::optional<LinkBaseline>& previous,
                                  const LinkGrowth& restarted,
                                  const LinkBaseline& resample) {
    if (!previous || restarted.everyLinkRestarted)
        return resample;
    LinkBaseline baseline{resample.bootId, previous->links};
    for (const LinkReading& link : restarted.restartedLinks) {
        // The link's old reading goes, under whichever name it had.
        std::erase_if(baseline.links,
                      [&](const LinkReading& old) { return old.ifindex == link.ifindex; });
        for (const LinkReading& fresh : resample.links) {
            if (fresh.ifindex == link.ifindex && fresh.name == link.name)
                baseline.links.push_back(fresh);
        }
    }
    return baseline;
}

LinkGrowth measureLinkGrowth(const std::optional<LinkBaseline>& previous,
                             std::array<std::int32_t, 2> legacyBaseline,
                             const std::string& bootId,
                             const std::vector<InterfaceEntry>& present) {
    LinkGrowth growth;
    growth.baseline.bootId = bootId;
    const std::vector<bool> counted = countedLinks(present);

    growth.baseline = readingsOf(bootId, present);
    std::uint64_t summedRx = 0;
    std::uint64_t summedTx = 0;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (counted[i]) {
            summedRx += present[i].receivedBytes;
            summedTx += present[i].sentBytes;
        }
    }
    growth.summedReading = {readingKb(summedRx), readingKb(summedTx)};

    if (!previous) {
        const auto down = summedGrowthKb(summedRx, legacyBaseline[0]);
        const auto up = summedGrowthKb(summedTx, legacyBaseline[1]);
        if (!down || !up) {
            growth.restarted = true;
            growth.everyLinkRestarted = true;
            return growth;
        }
        growth.downKb = *down;
        growth.upKb = *up;
        return growth;
    }
    if (!previous->bootId.empty() && !bootId.empty() && previous->bootId != bootId) {
        // Every counter started again at the boot; what flowed before it
        // and since the last tick is not guessed.
        growth.restarted = true;
        growth.everyLinkRestarted = true;
        return growth;
    }

    std::uint64_t downKb = 0;
    std::uint64_t upKb = 0;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!counted[i])
            continue;
        const InterfaceEntry& link = present[i];
        const LinkReading* before = findReading(previous->links, link.ifindex, link.name);
        if (!before) {
            before = findByIndex(previous->links, link.ifindex);
            if (before && !isCellularLinkName(before->name))
                continue;  // renamed into the cellular names: counts from now
        }
        const LinkReading zero{link.ifindex, link.name, 0, 0};
        if (!before)
            before = &zero;  // a new link: its counters began at zero
        const auto rx = counterGrowthKb(before->rxBytes, link.receivedBytes);
        const auto tx = counterGrowthKb(before->txBytes, link.sentBytes);
        if (!rx || !tx) {
            growth.restarted = true;
            growth.restartedLinks.push_back(
                LinkReading{link.ifindex, link.name, link.receivedBytes, link.sentBytes});
            continue;
        }
        downKb += *rx;
        upKb += *tx;
    }
    growth.downKb = toTickKb(downKb);
    growth.upKb = toTickKb(upKb);
    return growth;
}

}  // namespace quibbet
