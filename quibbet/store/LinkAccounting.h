#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "store/InterfaceSource.h"
#include "store/LinkGrowth.h"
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

// Samples `source` and measures against the per-link state in `db` (or,
// for a file without it, against `summedBaseline`, the `general` row).
// Empty when the sample failed or the state could not be read: such a tick
// records nothing.
std::optional<LinkTick> measureLinkTick(const SqliteConnection& db,
                                        const InterfaceSource& source,
                                        std::array<std::int32_t, 2> summedBaseline);

// Stores the tick's per-link state for the next one (the summed reading for
// `general` is in `tick.growth.summedReading`). True when it was written.
bool storeLinkTick(const SqliteConnection& db, const LinkTick& tick);

}  // namespace quibbet
