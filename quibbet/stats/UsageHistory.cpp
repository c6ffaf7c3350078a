/*
 * Works out history rows on demand, one for each period of the plan. A row's total comes from the
 * day records or, with totalsFromSlots, from the finer slots, which also supply the roaming share
 * and the split by link and SIM. Both lists are searched by bisection and must be sorted by time.
 */
#include "stats/UsageHistory.h"

#include <algorithm>

namespace quibbet::stats {

namespace {

constexpr double kKbPerMb = 1024.0;

// What `whole` holds beyond `part`, direction by direction, never below 0.
Traffic beyond(const Traffic& whole, const Traffic& part) {
    // A part larger than the whole gives 0: 100 against 120 leaves nothing, not -20.
    return {std::max<std::int64_t>(whole.downKb - std::min(part.downKb, whole.downKb), 0),
            std::max<std::int64_t>(whole.upKb - std::min(part.upKb, whole.upKb), 0)};
}

// Names that are not split by are blanked, and roaming is always false, so home and roaming slots
// fall into the same part.
UsageKey partKeyOf(const UsageKey& slotKey, const HistorySplit& split) {
    return {split.byLink ? slotKey.link : std::string(), split.bySim ? slotKey.sim : std::string(),
            false};
}

PartUsage& partFor(std::vector<PartUsage>& parts, const UsageKey& key) {
    for (PartUsage& part : parts)
        if (part.key == key)
            return part;
    parts.push_back({key, {}, {}});
    // The reference holds only until the next part is added, so use it at once.
    return parts.back();
}

bool isUnknown(const UsageKey& key) {
    return key.link.empty() && key.sim.empty();
}

}  // namespace

Traffic HistoryRow::home() const {
    return beyond(traffic, roaming);
}

bool partComesBefore(const UsageKey& a, const UsageKey& b) {
    // Empty names (not known) go after the known ones.
    if (a.link.empty() != b.link.empty())
        return b.link.empty();
    if (a.link != b.link)
        return a.link < b.link;
    if (a.sim.empty() != b.sim.empty())
        return b.sim.empty();
    return a.sim < b.sim;
}

HistoryRow UsageHistory::rowOf(const Period& period) const {
    HistoryRow row;
    row.period = period;
    if (!totalsFromSlots) {
        auto day = std::lower_bound(
            days.begin(), days.end(), period.startSecs,
            [](const DayUsage& d, std::int64_t key) { return d.dayKey < key; });
        for (; day != days.end() && day->dayKey < period.endSecs; ++day)
            row.traffic += day->traffic;
    }
    Traffic attributed;
    auto slot =
        std::lower_bound(slots.begin(), slots.end(), period.startSecs,
                         [](const UsageRow& s, std::int64_t start) { return s.start < start; });
    // A slot belongs to the period its start lies in; the end is exclusive, so adjoining periods
    // never count it twice.
    for (; slot != slots.end() && slot->start < period.endSecs; ++slot) {
        attributed += slot->traffic;
        if (slot->key.roaming)
            row.roaming += slot->traffic;
        if (split.any()) {
            PartUsage& part = partFor(row.parts, partKeyOf(slot->key, split));
            part.traffic += slot->traffic;
            if (slot->key.roaming)
                part.roaming += slot->traffic;
        }
    }
    if (totalsFromSlots)
        row.traffic = attributed;
    // Day rows the slots do not cover (the history before the per-link
    // records) are a part of their own, so the parts add up to the row.
    const Traffic unattributed = beyond(row.traffic, attributed);
    // With a day total of 100 and slots worth 70, the nameless part gets 30.
    if (split.any() && !unattributed.isZero())
        partFor(row.parts, UsageKey{}).traffic += unattributed;
    std::erase_if(row.parts, [](const PartUsage& part) { return part.traffic.isZero(); });
    std::sort(row.parts.begin(), row.parts.end(), [](const PartUsage& a, const PartUsage& b) {
        return partComesBefore(a.key, b.key);
    });
    // For example, 51200 KB against a share of 100 MB gives 0.5. Without a share nothing is
    // divided.
    if (shareMb > 0)
        row.limitShare = static_cast<double>(row.traffic.totalKb()) / kKbPerMb / shareMb;
    return row;
}

void UsageHistory::forEachRow(const std::function<bool(const HistoryRow&)>& row) const {
    forEachPeriod(plan, [&](const Period& period) { return row(rowOf(period)); });
}

std::vector<UsageKey> UsageHistory::partKeys() const {
    std::vector<UsageKey> keys;
    if (!split.any())
        return keys;
    for (const UsageRow& slot : slots) {
        const UsageKey key = partKeyOf(slot.key, split);
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    // rowOf() may add the nameless part when totals come from day records, so it is listed here in
    // advance.
    if (!totalsFromSlots && std::none_of(keys.begin(), keys.end(), isUnknown))
        keys.push_back(UsageKey{});
    std::sort(keys.begin(), keys.end(), partComesBefore);
    return keys;
}

}  // namespace quibbet::stats
