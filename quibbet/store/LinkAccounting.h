#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "store/InterfaceSource.h"
#include "store/LinkGrowth.h"
#include "store/LinkTable.h"
#include "store/SqliteConnection.h"

namespace quibbet {

// The links' half of an accounting tick, run inside the tick's write
// transaction so that the sample, the stored state it is measured against
// and the state stored for the next tick are one consistent step, whatever
// another host on the same file does.
struct LinkTick {
    LinkGrowth growth;
    std::optional<LinkBaseline> stored;  // the per-link state read, if any
};

// What measureLinkTick found: the tick, or why there is none.
struct LinkTickRead {
    std::optional<LinkTick> tick;
    bool sampleFailed = false;  // the kernel's link list could not be read
    LinkTableRead stored;       // status Failed: the per-link state could not be read
};

// Reads the per-link state in `db`, samples `source` and measures (for a
// file without per-link state, against `summedBaseline`, the `general`
// row). No tick when the sample failed or the state could not be read:
// such a tick records nothing.
LinkTickRead measureLinkTick(const SqliteConnection& db,
                             const InterfaceSource& source,
                             std::array<std::int32_t, 2> summedBaseline);

// Stores the tick's per-link state for the next one (the summed reading for
// `general` is in `tick.growth.summedReading`).
StoreWrite storeLinkTick(const SqliteConnection& db, const LinkTick& tick);

}  // namespace quibbet
