#include "store/LinkGrowth.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace quibbet {

namespace {

constexpr std::uint64_t kBytesPerKb = 1024;
constexpr std::uint64_t kTop32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// What each link of a sample sits on: its lower link in this namespace and
// its master, directly or further down. Made once a tick; its buffers serve
// every question of that tick.
class LinksBelow {
  public:
    explicit LinksBelow(const std::vector<InterfaceEntry>& links)
        : links_(links), seenAt_(links.size(), 0) {
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (links[i].isLinkLevel && links[i].ifindex != 0)
                byIndex_.emplace_back(links[i].ifindex, i);
        }
        // Of two links of one index, the first is the one found.
        std::stable_sort(byIndex_.begin(), byIndex_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // Into `reached`: the indices into the links of those that `from` sits on.
    void of(std::size_t from, std::vector<std::size_t>& reached) {
        reached.clear();
        ++round_;
        seenAt_[from] = round_;
        pending_.assign(1, from);
        while (!pending_.empty()) {
            const InterfaceEntry& link = links_[pending_.back()];
            pending_.pop_back();
            const int next[2] = {link.lowerIsElsewhere ? 0 : link.lowerIfindex, link.masterIfindex};
            for (int index : next) {
                if (index == 0 || index == link.ifindex)
                    continue;
                const auto found = positionOf(index);
                if (!found || seenAt_[*found] == round_)
                    continue;
                seenAt_[*found] = round_;
                reached.push_back(*found);
                pending_.push_back(*found);
            }
        }
    }

  private:
    std::optional<std::size_t> positionOf(int ifindex) const {
        const auto at = std::lower_bound(byIndex_.begin(), byIndex_.end(), ifindex,
                                         [](const std::pair<int, std::size_t>& entry, int index) {
                                             return entry.first < index;
                                         });
        if (at == byIndex_.end() || at->first != ifindex)
            return std::nullopt;
        return at->second;
    }

    const std::vector<InterfaceEntry>& links_;
    std::vector<std::pair<int, std::size_t>> byIndex_;  // by index
    std::vector<unsigned> seenAt_;                      // the round that reached each link
    unsigned round_ = 0;
    std::vector<std::size_t> pending_;
};

std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The growth of a summed total since a `general` baseline stored without
// per-link readings by an earlier version: read as the earlier form when
// that gives no drop; else as the present form when that gives a growth one
// tick can carry (2 GiB: never more than the legacy form spans), as when
// the earlier form's reading passed 2^31 bytes; else a restart.
std::optional<std::int64_t> summedGrowthKb(std::uint64_t bytes, std::int32_t baseline) {
    constexpr std::int32_t kMostOfOneTickKb = std::int32_t{1} << 21;
    if (const std::int32_t legacy = sub32(legacyReadingKb(bytes), baseline); legacy >= 0)
        return legacy;
    if (const std::int32_t present = sub32(readingKb(bytes), baseline);
        present >= 0 && present < kMostOfOneTickKb)
        return present;
    return std::nullopt;
}

// Readings by interface index, one each, in the order of the index: what a
// map keeps, in one block instead of a node per link.
class ReadingsByIndex {
  public:
    LinkReading* find(int ifindex) {
        const auto at = lowerBound(ifindex);
        return at != readings_.end() && at->ifindex == ifindex ? &*at : nullptr;
    }
    // Puts `reading` in the place of the one of its index, if any.
    void put(LinkReading reading) {
        if (readings_.empty() || readings_.back().ifindex < reading.ifindex) {
            readings_.push_back(std::move(reading));
            return;
        }
        const auto at = lowerBound(reading.ifindex);
        if (at != readings_.end() && at->ifindex == reading.ifindex)
            *at = std::move(reading);
        else
            readings_.insert(at, std::move(reading));
    }
    void erase(const LinkReading* reading) {
        readings_.erase(readings_.begin() + (reading - readings_.data()));
    }
    bool contains(int ifindex) const {
        const auto at = std::lower_bound(readings_.begin(), readings_.end(), ifindex, before);
        return at != readings_.end() && at->ifindex == ifindex;
    }
    std::vector<LinkReading>& all() { return readings_; }
    const std::vector<LinkReading>& all() const { return readings_; }
    void reserve(std::size_t count) { readings_.reserve(count); }

  private:
    static bool before(const LinkReading& reading, int ifindex) {
        return reading.ifindex < ifindex;
    }
    std::vector<LinkReading>::iterator lowerBound(int ifindex) {
        return std::lower_bound(readings_.begin(), readings_.end(), ifindex, before);
    }

    std::vector<LinkReading> readings_;
};

// Follows every link of the namespace from the kept readings through the
// announced changes to the present sample, adding the growth of each
// counted stretch.
class LinkWalk {
  public:
    // `counted`: countedLinks() of the sample's links.
    LinkWalk(const LinkTickInput& input, const std::vector<bool>& counted, LinkGrowth& growth)
        : input_(input), growth_(growth) {
        if (input.lastTickSecs && input.nowSecs > *input.lastTickSecs)
            elapsedSecs_ = static_cast<double>(input.nowSecs - *input.lastTickSecs);
        tracked_.reserve(input.kept->links.size());
        for (const LinkReading& kept : input.kept->links) {
            if (!kept.departed())
                tracked_.put(kept);
            else if (kept.departedAtSecs >= input.nowSecs - kDepartedLinksKeptSecs)
                departed_.push_back(kept);
        }
        const auto& present = input.sample.links;
        for (std::size_t i = 0; i < present.size(); ++i) {
            if (present[i].isLinkLevel)
                countedNow_.emplace_back(present[i].ifindex, counted[i]);
        }
        // By index; of two entries of one index the later holds.
        std::stable_sort(countedNow_.begin(), countedNow_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const auto firsts =
            std::unique(countedNow_.rbegin(), countedNow_.rend(),
                        [](const auto& a, const auto& b) { return a.first == b.first; });
        countedNow_.erase(countedNow_.begin(), firsts.base());
    }

    void applyChanges() {
        if (input_.sample.eventsLost)
            return;
        for (const InterfaceEvent& event : input_.sample.events) {
            if (event.kind == platform::LinkEventKind::removed)
                applyRemoval(event.link);
            else
                applyChange(event.link);
        }
    }

    void applyPresent() {
        ReadingsByIndex present;
        present.reserve(input_.sample.links.size());
        for (const InterfaceEntry& link : input_.sample.links) {
            if (link.isLinkLevel)
                present.put(measurePresent(link));
        }
        for (LinkReading& gone : tracked_.all()) {
            if (!present.contains(gone.ifindex))
                depart(std::move(gone));
        }
        tracked_ = std::move(present);
    }

    // What the walk leaves, taken from it.
    StoredLinks kept() {
        StoredLinks kept{input_.bootId, std::move(tracked_.all())};
        kept.links.insert(kept.links.end(), std::make_move_iterator(departed_.begin()),
                          std::make_move_iterator(departed_.end()));
        return kept;
    }

  private:
    // Whether the link's growth counts while it is as `link` says: a
    // cellular link not stacked on a counted one (as the present links
    // stand; one no longer present is taken as it was alone).
    bool counts(const InterfaceEntry& link) const {
        if (!input_.cellular.isCellular(link))
            return false;
        const auto now = std::lower_bound(
            countedNow_.begin(), countedNow_.end(), link.ifindex,
            [](const std::pair<int, bool>& entry, int ifindex) { return entry.first < ifindex; });
        return now == countedNow_.end() || now->first != link.ifindex || now->second;
    }
    bool counts(const LinkReading& reading) const {
        InterfaceEntry entry;
        entry.isLinkLevel = true;
        entry.ifindex = reading.ifindex;
        entry.name = reading.name;
        const auto present = presentEntry(reading.ifindex);
        if (present && present->name == reading.name)
            entry.deviceType = present->deviceType;
        return counts(entry);
    }
    const InterfaceEntry* presentEntry(int ifindex) const {
        for (const InterfaceEntry& link : input_.sample.links) {
            if (link.isLinkLevel && link.ifindex == ifindex)
                return &link;
        }
        return nullptr;
    }

    void add(const std::string& name, std::uint64_t rxKb, std::uint64_t txKb) {
        if (rxKb == 0 && txKb == 0)
            return;
        constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
        const Traffic traffic{static_cast<std::int64_t>(std::min(rxKb, kMost)),
                              static_cast<std::int64_t>(std::min(txKb, kMost))};
        growth_.total += traffic;
        for (auto& [linkName, sum] : growth_.byLink) {
            if (linkName == name) {
                sum += traffic;
                return;
            }
        }
        growth_.byLink.emplace_back(name, traffic);
    }

    // The growth of one link instance from its reading to `now`'s
    // counters; empty when a counter restarted.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> growthKb(
        const LinkReading& from,
        const InterfaceEntry& now) const {
        const auto down =
            counterGrowthKb(from.rxBytes, now.receivedBytes, from.rxBytesPerSec, elapsedSecs_);
        const auto up =
            counterGrowthKb(from.txBytes, now.sentBytes, from.txBytesPerSec, elapsedSecs_);
        if (!down || !up)
            return std::nullopt;
        return std::make_pair(*down, *up);
    }

    // Whether `link` holds no more than any link carries in the time since
    // the last tick: then it may have been made since.
    bool couldHaveCarried(const InterfaceEntry& link) const {
        const double most = kMostBytesPerSec * std::max(elapsedSecs_, kShortestCountingSecs);
        return static_cast<double>(link.receivedBytes) <= most &&
               static_cast<double>(link.sentBytes) <= most;
    }

    // What a link counts whose counters began again since the last tick
    // (or that was never seen): all it holds, unless no link carries so
    // much in that time, when it is no traffic of ours and counts from now.
    void addSinceRestart(const InterfaceEntry& link) {
        if (!counts(link))
            return;
        growth_.restartedLinks.push_back(link.name);
        if (couldHaveCarried(link))
            add(link.name, link.receivedBytes / kBytesPerKb, link.sentBytes / kBytesPerKb);
    }

    // The reading to keep of `link` as it is now; `before` lends its
    // paces, `grownKb` (when it grew in this interval) sets new ones.
    LinkReading readingOf(const InterfaceEntry& link,
                          const LinkReading* before = nullptr,
                          std::optional<std::pair<std::uint64_t, std::uint64_t>> grownKb = {})
        const {
        LinkReading reading;
        reading.ifindex = link.ifindex;
        reading.name = link.name;
        reading.address = hardwareAddressTextOf(link);
        if (!input_.cellular.isCellular(link))
            return reading;  // kept by identity alone
        reading.measured = true;
        reading.rxBytes = link.receivedBytes;
        reading.txBytes = link.sentBytes;
        if (before && before->measured) {
            reading.rxBytesPerSec = before->rxBytesPerSec;
            reading.txBytesPerSec = before->txBytesPerSec;
        }
        if (grownKb && elapsedSecs_ > 0) {
            // The pace of this interval; an idle one keeps the earlier pace.
            if (grownKb->first > 0)
                reading.rxBytesPerSec = static_cast<std::uint64_t>(
                    static_cast<double>(grownKb->first * kBytesPerKb) / elapsedSecs_);
            if (grownKb->second > 0)
                reading.txBytesPerSec = static_cast<std::uint64_t>(
                    static_cast<double>(grownKb->second * kBytesPerKb) / elapsedSecs_);
        }
        return reading;
    }

    // The stretch of `reading` up to the link's state `now`, announced with
    // its counters of that moment. False when those lie below the reading:
    // an announcement older than it (read again in the sample after the
    // links were read), which says nothing new.
    bool advance(LinkReading& reading, const InterfaceEntry& now) {
        if (!reading.measured) {
            reading = readingOf(now);  // counts from this moment
            return true;
        }
        if (now.receivedBytes < reading.rxBytes || now.sentBytes < reading.txBytes)
            return false;
        const auto grown = growthKb(reading, now);
        if (counts(reading))
            add(reading.name, grown->first, grown->second);
        reading = readingOf(now, &reading);
        return true;
    }

    void applyChange(const InterfaceEntry& link) {
        if (LinkReading* found = tracked_.find(link.ifindex)) {
            advance(*found, link);
            return;
        }
        // Arrived (made, or moved in from elsewhere): it counts from what
        // it held then, which for a link just made is zero.
        std::erase_if(departed_, [&](const LinkReading& gone) {
            return gone.ifindex == link.ifindex && gone.name == link.name;
        });
        tracked_.put(readingOf(link));
    }

    void applyRemoval(const InterfaceEntry& link) {
        if (LinkReading* found = tracked_.find(link.ifindex)) {
            advance(*found, link);
            depart(*found);
            tracked_.erase(found);
            return;
        }
        // Its departure was seen in the links before it was announced: the
        // last stretch since its kept reading still counts.
        for (LinkReading& gone : departed_) {
            if (gone.ifindex == link.ifindex && gone.name == link.name) {
                const std::int64_t departedAt = gone.departedAtSecs;
                advance(gone, link);
                gone.departedAtSecs = departedAt;
            }
        }
    }

    void depart(LinkReading reading) {
        if (!reading.measured)
            return;  // no counters kept: nothing to measure a return against
        reading.departedAtSecs = input_.nowSecs;
        std::erase_if(departed_, [&](const LinkReading& gone) {
            return gone.ifindex == reading.ifindex && gone.name == reading.name;
        });
        departed_.push_back(std::move(reading));
    }

    // A departed link this one is, coming back: the same hardware address,
    // or the same name with counters that did not fall and that are more
    // than a link made since the last tick could hold (a link made anew
    // under the old name counts from zero).
    std::optional<LinkReading> takeReturning(const InterfaceEntry& link) {
        const bool tooFullToBeNew = !couldHaveCarried(link);
        const auto found = std::find_if(departed_.begin(), departed_.end(), [&](const auto& gone) {
            if (!gone.address.empty() && gone.address == hardwareAddressTextOf(link))
                return true;
            return tooFullToBeNew && gone.name == link.name && link.receivedBytes >= gone.rxBytes &&
                   link.sentBytes >= gone.txBytes;
        });
        if (found == departed_.end())
            return std::nullopt;
        LinkReading gone = *found;
        departed_.erase(found);
        gone.departedAtSecs = 0;
        return gone;
    }

    LinkReading measurePresent(const InterfaceEntry& link);
    LinkReading measureAgainst(const LinkReading& reading, const InterfaceEntry& link);

    const LinkTickInput& input_;
    LinkGrowth& growth_;
    double elapsedSecs_ = 0;
    ReadingsByIndex tracked_;
    std::vector<LinkReading> departed_;
    std::vector<std::pair<int, bool>> countedNow_;  // by index
};

LinkReading LinkWalk::measureAgainst(const LinkReading& reading, const InterfaceEntry& link) {
    const auto grown = growthKb(reading, link);
    if (!grown) {
        addSinceRestart(link);
        return readingOf(link);
    }
    if (counts(link))
        add(link.name, grown->first, grown->second);
    return readingOf(link, &reading, grown);
}

LinkReading LinkWalk::measurePresent(const InterfaceEntry& link) {
    if (const LinkReading* found = tracked_.find(link.ifindex)) {
        const LinkReading& reading = *found;
        // Renamed without an announcement: a link measured under its old
        // name keeps its reading when it still counts; one that was not
        // measured counts from now.
        if (reading.measured && (reading.name == link.name || input_.cellular.isCellular(link)))
            return measureAgainst(reading, link);
        return readingOf(link);
    }
    if (const auto gone = takeReturning(link))
        return measureAgainst(*gone, link);
    // Never seen: made while no tick looked, so counting from zero, unless
    // it holds more than it could have carried since the last tick.
    addSinceRestart(link);
    return readingOf(link);
}

StoredLinks readingsNow(const LinkTickInput& input) {
    StoredLinks readings{input.bootId, {}};
    for (const InterfaceEntry& link : input.sample.links) {
        if (!link.isLinkLevel)
            continue;
        LinkReading reading;
        reading.ifindex = link.ifindex;
        reading.name = link.name;
        reading.address = hardwareAddressTextOf(link);
        if (input.cellular.isCellular(link)) {
            reading.measured = true;
            reading.rxBytes = link.receivedBytes;
            reading.txBytes = link.sentBytes;
        }
        readings.links.push_back(std::move(reading));
    }
    return readings;
}

void measureAfterReboot(const LinkTickInput& input,
                        const std::vector<bool>& counted,
                        LinkGrowth& growth) {
    // Every link began at zero with the boot: what each holds flowed since,
    // as far as any link carries that much in the time since the boot.
    growth.rebooted = true;
    const double most = kMostBytesPerSec * std::max(input.uptimeSecs, kShortestCountingSecs);
    const auto& links = input.sample.links;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!counted[i])
            continue;
        growth.restartedLinks.push_back(links[i].name);
        if (input.uptimeSecs > 0 && (static_cast<double>(links[i].receivedBytes) > most ||
                                            static_cast<double>(links[i].sentBytes) > most))
            continue;
        const Traffic traffic{static_cast<std::int64_t>(links[i].receivedBytes / kBytesPerKb),
                              static_cast<std::int64_t>(links[i].sentBytes / kBytesPerKb)};
        growth.total += traffic;
        growth.byLink.emplace_back(links[i].name, traffic);
    }
}

}  // namespace

std::vector<bool> countedLinks(const std::vector<InterfaceEntry>& links,
                               const CellularLinks& cellular) {
    std::vector<bool> counted(links.size(), false);
    std::size_t cellularCount = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        counted[i] = cellular.isCellular(links[i]);
        cellularCount += counted[i] ? 1 : 0;
    }
    if (cellularCount < 2)
        return counted;  // no cellular link to sit on another
    LinksBelow below(links);
    std::vector<std::size_t> under;
    std::vector<std::size_t> back;
    const std::vector<bool> isCellular = counted;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!isCellular[i])
            continue;
        bool stacked = false;
        below.of(i, under);
        for (std::size_t lower : under) {
            if (!isCellular[lower])
                continue;
            below.of(lower, back);
            if (std::find(back.begin(), back.end(), i) == back.end()) {
                stacked = true;
                break;
            }
        }
        counted[i] = !stacked;
    }
    return counted;
}

std::optional<std::uint64_t> counterGrowthKb(std::uint64_t before,
                                             std::uint64_t now,
                                             std::uint64_t bytesPerSec,
                                             double elapsedSecs) {
    const std::uint64_t beforeKb = before / kBytesPerKb;
    const std::uint64_t nowKb = now / kBytesPerKb;
    if (now >= before)
        return nowKb - beforeKb;
    if (before < kTop32) {
        // The way round through 2^32, against what the link's pace carries
        // in the interval (twice, for a pace that varies).
        const std::uint64_t roundTrip = kTop32 - before + now;
        const double paced = 2.0 * static_cast<double>(bytesPerSec) * std::max(elapsedSecs, 0.0);
        if (static_cast<double>(roundTrip) <= std::max(paced, static_cast<double>(kWrapWindowBytes)))
            // 2^32 is whole kilobytes, so the floors add up exactly.
            return nowKb + kTop32 / kBytesPerKb - beforeKb;
        return std::nullopt;
    }
    if (now < kWrapWindowBytes && before >= kMax64 - (kWrapWindowBytes - 1))
        return nowKb + (kMax64 / kBytesPerKb - beforeKb) + 1;
    return std::nullopt;
}

std::int32_t readingKb(std::uint64_t bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes / kBytesPerKb));
}

std::int32_t legacyReadingKb(std::uint64_t bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes)) /
           static_cast<std::int32_t>(kBytesPerKb);
}

LinkGrowth measureLinkGrowth(const LinkTickInput& input) {
    LinkGrowth growth;
    const auto& present = input.sample.links;
    const std::vector<bool> counted = countedLinks(present, input.cellular);
    std::uint64_t summedRx = 0;
    std::uint64_t summedTx = 0;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (counted[i]) {
            summedRx += present[i].receivedBytes;
            summedTx += present[i].sentBytes;
        }
    }
    growth.summedReading = {readingKb(summedRx), readingKb(summedTx)};

    if (!input.kept) {
        growth.kept = readingsNow(input);
        const bool realBaseline = input.legacyBaseline[0] != 0 || input.legacyBaseline[1] != 0;
        if (input.fileHasAnyReadings || !realBaseline)
            return growth;  // a new namespace, the template, a copy: from now
        growth.basis = GrowthBasis::Legacy;
        const auto down = summedGrowthKb(summedRx, input.legacyBaseline[0]);
        const auto up = summedGrowthKb(summedTx, input.legacyBaseline[1]);
        if (down && up) {
            growth.total = Traffic{*down, *up};
            if (!growth.total.isZero())
                growth.byLink.emplace_back(std::string(), growth.total);
        }
        return growth;
    }

    growth.basis = GrowthBasis::PerLink;
    const std::string& keptBoot = input.kept->bootId;
    if (!keptBoot.empty() && !input.bootId.empty() && keptBoot != input.bootId) {
        measureAfterReboot(input, counted, growth);
        growth.kept = readingsNow(input);
        return growth;
    }
    LinkWalk walk(input, counted, growth);
    walk.applyChanges();
    walk.applyPresent();
    growth.kept = walk.kept();
    return growth;
}

}  // namespace quibbet
