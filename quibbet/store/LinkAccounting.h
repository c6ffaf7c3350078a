#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ledger/LinkTable.h"
#include "ledger/SqliteConnection.h"
#include "store/CellularLinks.h"
#include "store/InterfaceSource.h"
#include "store/LinkGrowth.h"

namespace quibbet {

// What the links of a namespace are measured against, as the file holds it
// at a tick: read inside the tick's write transaction, or kept from the
// connection's own last commit while no other connection wrote since.
struct StoredLinkState {
    std::uint64_t namespaceId = 0;
    std::optional<StoredLinks> links;  // the namespace's readings, if ever stored
    bool fileHasAnyReadings = false;   // of any namespace
    std::optional<std::int64_t> lastTickSecs;
};

// Reads the state of `namespaceId` in `db`; empty with `resultCode` set
// when a read failed.
std::optional<StoredLinkState> readStoredLinkState(const SqliteConnection& db,
                                                   std::uint64_t namespaceId,
                                                   int& resultCode);

// What the tick knows before it looks at the links.
struct LinkTickContext {
    InterfaceSample sample;
    std::string bootId;
    double uptimeSecs = 0;
    CellularLinks cellular;
    std::array<std::int32_t, 2> summedBaseline{0, 0};  // the `general` row
    std::int64_t nowSecs = 0;
};

// The links' half of an accounting tick, run inside the tick's write
// transaction so that the sample, the stored readings it is measured
// against and the readings stored for the next tick are one consistent
// step, whatever another host on the same file does.
struct LinkTick {
    LinkGrowth growth;
    std::uint64_t namespaceId = 0;
    std::optional<StoredLinks> stored;  // the namespace's readings measured against
};

// Measures the sample against `state`.
LinkTick measureLinkTick(StoredLinkState state, LinkTickContext context);

// Stores the tick's readings for the next one (the summed reading for
// `general` is in `tick.growth.summedReading`).
StoreWrite storeLinkTick(const SqliteConnection& db, const LinkTick& tick, std::int64_t nowSecs);

// The state the file holds after storeLinkTick() committed at `nowSecs`
// (the tick's readings moved into it).
StoredLinkState stateAfter(LinkTick&& tick, std::int64_t nowSecs);

}  // namespace quibbet
