/*
 * Takes a namespace's links through one tick: the stored readings become the baseline, the sample
 * is measured against it, and the new readings are written for the next tick. A tick holds the old
 * readings beside the new ones because the write needs both. stateAfter() empties the tick of its
 * new readings, so it has to follow storeLinkTick().
 */
#include "store/LinkAccounting.h"

#include "ledger/StoreStatements.h"

namespace quibbet {

std::optional<StoredLinkState> readStoredLinkState(const SqliteConnection& db,
                                                   std::uint64_t namespaceId,
                                                   int& resultCode) {
    const LinkTableRead stored = readLinkReadings(db, namespaceId);
    const StoreRead anyReadings = hasAnyLinkReadings(db);
    const StoreStatements::LastTickRead lastTick = StoreStatements::readLastTick(db);
    for (const auto& [status, code] : {std::pair{stored.status, stored.resultCode},
                                       std::pair{anyReadings.status, anyReadings.resultCode},
                                       std::pair{lastTick.status, lastTick.resultCode}}) {
        // A missing row is no failure and passes; of several failures the first in this order
        // gives the code, and on success `resultCode` stays untouched.
        if (status == ReadStatus::Failed) {
            resultCode = code;
            return std::nullopt;
        }
    }
    StoredLinkState state;
    state.namespaceId = namespaceId;
    state.links = stored.found();
    state.fileHasAnyReadings = anyReadings.ok() && anyReadings.value > 0;
    // Without a row the time stays empty and LinkWalk takes the elapsed time as 0; with 1000
    // stored and now at 1060 it is 60 seconds.
    if (lastTick.status == ReadStatus::Row)
        state.lastTickSecs = lastTick.tickSecs;
    return state;
}

LinkTick measureLinkTick(StoredLinkState state, LinkTickContext context) {
    LinkTickInput input;
    input.kept = std::move(state.links);
    input.fileHasAnyReadings = state.fileHasAnyReadings;
    input.legacyBaseline = context.summedBaseline;
    input.lastTickSecs = state.lastTickSecs;
    input.nowSecs = context.nowSecs;
    input.bootId = std::move(context.bootId);
    input.uptimeSecs = context.uptimeSecs;
    input.sample = std::move(context.sample);
    input.cellular = std::move(context.cellular);

    LinkTick tick;
    tick.namespaceId = state.namespaceId;
    tick.growth = measureLinkGrowth(input);
    // Moved only after the measuring, which reads `input.kept` as its baseline.
    tick.stored = std::move(input.kept);
    return tick;
}

StoreWrite storeLinkTick(const SqliteConnection& db, const LinkTick& tick, std::int64_t nowSecs) {
    return storeLinkReadings(db, tick.namespaceId, tick.stored, tick.growth.kept, nowSecs);
}

StoredLinkState stateAfter(LinkTick&& tick, std::int64_t nowSecs) {
    StoredLinkState state;
    state.namespaceId = tick.namespaceId;
    // Worked out before the move below, which takes the readings it compares.
    const std::int64_t seenAtSecs = namespaceSeenAtAfterStore(tick.stored, tick.growth.kept, nowSecs);
    state.links = std::move(tick.growth.kept);
    state.links->seenAtSecs = seenAtSecs;
    state.fileHasAnyReadings = true;
    state.lastTickSecs = nowSecs;
    return state;
}

}  // namespace quibbet
