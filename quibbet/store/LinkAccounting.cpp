#include "store/LinkAccounting.h"

#include "ledger/StoreStatements.h"

namespace quibbet {

LinkTickRead measureLinkTick(const SqliteConnection& db, LinkTickContext context) {
    LinkTickRead read;
    const std::uint64_t namespaceId = context.sample.namespaceId;
    const LinkTableRead stored = readLinkReadings(db, namespaceId);
    const StoreRead anyReadings = hasAnyLinkReadings(db);
    const StoreStatements::LastTickRead lastTick = StoreStatements::readLastTick(db);
    for (const auto& [status, code] : {std::pair{stored.status, stored.resultCode},
                                       std::pair{anyReadings.status, anyReadings.resultCode},
                                       std::pair{lastTick.status, lastTick.resultCode}}) {
        if (status == ReadStatus::Failed) {
            read.status = ReadStatus::Failed;
            read.resultCode = code;
            return read;
        }
    }

    LinkTickInput input;
    input.kept = stored.found();
    input.fileHasAnyReadings = anyReadings.ok() && anyReadings.value > 0;
    input.legacyBaseline = context.summedBaseline;
    if (lastTick.status == ReadStatus::Row)
        input.lastTickSecs = lastTick.tickSecs;
    input.nowSecs = context.nowSecs;
    input.bootId = std::move(context.bootId);
    input.uptimeSecs = context.uptimeSecs;
    input.sample = std::move(context.sample);
    input.cellular = std::move(context.cellular);

    LinkTick tick;
    tick.namespaceId = namespaceId;
    tick.stored = input.kept;
    tick.growth = measureLinkGrowth(input);
    read.tick = std::move(tick);
    return read;
}

StoreWrite storeLinkTick(const SqliteConnection& db, const LinkTick& tick, std::int64_t nowSecs) {
    return storeLinkReadings(db, tick.namespaceId, tick.stored, tick.growth.kept, nowSecs);
}

}  // namespace quibbet
