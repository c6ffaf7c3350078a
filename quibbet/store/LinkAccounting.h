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

// The links' half of an accounting tick, run inside the tick's write
// transaction so that the sample, the stored readings it is measured
// against and the readings stored for the next tick are one consistent
// step, whatever another host on the same file does.
struct LinkTick {
    LinkGrowth growth;
    std::uint64_t namespaceId = 0;
    std::optional<StoredLinks> stored;  // the namespace's readings as read
};

// What measureLinkTick found: the tick, or why there is none.
struct LinkTickRead {
    std::optional<LinkTick> tick;
    bool sampleFailed = false;  // the kernel's link list could not be read
    // Failed: a reading the measurement needs could not be read.
    ReadStatus status = ReadStatus::Row;
    int resultCode = SQLITE_OK;

    bool busy() const { return isBusyResultCode(resultCode); }
};

// What the tick knows before it looks at the links.
struct LinkTickContext {
    InterfaceSample sample;
    std::string bootId;
    double uptimeSecs = 0;
    CellularLinks cellular;
    std::array<std::int32_t, 2> summedBaseline{0, 0};  // the `general` row
    std::int64_t nowSecs = 0;
};

// Reads what the namespace's links are measured against in `db` (the
// links' readings, whether the file holds any, the last tick's time) and
// measures the sample. No tick when a read failed.
LinkTickRead measureLinkTick(const SqliteConnection& db, LinkTickContext context);

// Stores the tick's readings for the next one (the summed reading for
// `general` is in `tick.growth.summedReading`).
StoreWrite storeLinkTick(const SqliteConnection& db, const LinkTick& tick, std::int64_t nowSecs);

}  // namespace quibbet
