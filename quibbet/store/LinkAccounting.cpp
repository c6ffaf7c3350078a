#include "store/LinkAccounting.h"

namespace quibbet {

LinkTickRead measureLinkTick(const SqliteConnection& db,
                             const InterfaceSource& source,
                             std::array<std::int32_t, 2> summedBaseline) {
    LinkTickRead read;
    read.stored = readLinkBaseline(db);
    if (read.stored.status == ReadStatus::Failed)
        return read;
    const auto present = source.interfaceEntries();
    if (!present) {
        read.sampleFailed = true;
        return read;
    }
    LinkTick tick;
    tick.stored = read.stored.found();
    const std::string bootId = source.bootId();
    tick.growth = measureLinkGrowth(tick.stored, summedBaseline, bootId, *present);
    if (tick.growth.restarted) {
        // Measure afresh, as after any restart: what the restarted links
        // carried between two samples taken now, beside the others' growth.
        const auto resample = source.interfaceEntries();
        const auto fresh = resample ? source.interfaceEntries() : std::nullopt;
        if (!fresh) {
            read.sampleFailed = true;
            return read;
        }
        const LinkBaseline from =
            baselineAfterRestart(tick.stored, tick.growth, readingsOf(bootId, *resample));
        tick.growth = measureLinkGrowth(from, summedBaseline, bootId, *fresh);
        tick.growth.restarted = true;
    }
    read.tick = std::move(tick);
    return read;
}

StoreWrite storeLinkTick(const SqliteConnection& db, const LinkTick& tick) {
    return storeLinkBaseline(db, tick.stored, tick.growth.baseline);
}

}  // namespace quibbet
