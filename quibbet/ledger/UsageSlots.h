#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/LocalTime.h"
#include "ledger/SqliteConnection.h"
#include "ledger/Traffic.h"

namespace quibbet {

// The lengths of the ledger's slots, in seconds, as the `span` column holds
// them. A day slot is the local calendar day (its start is the day's key,
// as in `entries`); an hour is the local clock hour; five minutes are
// counted from the Unix epoch, which for every zone in use today also
// starts each local hour.
enum class SlotSpan : std::int64_t { fiveMinutes = 300, hour = 3600, day = 86400 };

// How long the finer slots are kept; days are kept for ever.
inline constexpr std::int64_t kFiveMinuteSlotsKeptSecs = 48 * 3600;
inline constexpr std::int64_t kHourSlotsKeptSecs = 62 * 86400;

// The starts (Unix seconds) of the three slots an instant falls in. Each
// lies within the one above it, so the five-minute rows of an hour and
// the hour rows of a day add up to it exactly.
struct TickSlots {
    std::int64_t fiveMinuteStart = 0;
    std::int64_t hourStart = 0;
    std::int64_t dayStart = 0;

    std::int64_t startOf(SlotSpan span) const;
    bool operator==(const TickSlots&) const = default;
};
TickSlots slotsAt(platform::Date instant);
// The same through `calendar`, which keeps the day and hour of the last
// answer (a ticking host asks once a tick).
TickSlots slotsAt(platform::LocalDayCache& calendar, platform::Date instant);

// Who carried a growth: the link by name, the SIM (its key; empty when
// unknown) and whether the modem was roaming.
struct UsageKey {
    std::string link;
    std::string sim;
    bool roaming = false;
    bool operator==(const UsageKey&) const = default;
};

struct UsageGrowth {
    UsageKey key;
    Traffic traffic;
};

// One slot's traffic for one key (or, read with a coarser split, for
// every key that the split folds together).
struct UsageRow {
    std::int64_t start = 0;
    UsageKey key;
    Traffic traffic;
};

// Which parts of the key a read keeps apart; the others are summed.
struct UsageSplit {
    bool byLink = false;
    bool bySim = false;
    bool byRoaming = false;
};

namespace UsageSlots {

// Adds each growth to its three slots of `slots` in the slots being counted
// (`usage_now`), in the caller's transaction.
StoreWrite addGrowth(const SqliteConnection& db,
                     const TickSlots& slots,
                     const std::vector<UsageGrowth>& growth);

// Moves every slot that ended before `slots` into the kept history
// (`usage`), and forgets five-minute and hour rows past their keeping
// (measured back from `slots`). Idempotent: a second run finds nothing.
StoreWrite closeFinishedSlots(const SqliteConnection& db, const TickSlots& slots);

// The rows of `span` with `fromStart <= start < untilStart`, oldest first,
// summed per start and per the parts of the key that `split` keeps (the
// others read as empty / not roaming), the slots still being counted
// included. Negative figures (a damaged row) count as 0 and sums saturate.
// SQLITE_DONE when every row was read, else why the read stopped; a file
// without the ledger's tables reads no rows.
int forEachRow(const SqliteConnection& db,
               SlotSpan span,
               std::int64_t fromStart,
               std::int64_t untilStart,
               const UsageSplit& split,
               const std::function<void(const UsageRow&)>& row);

}  // namespace UsageSlots

}  // namespace quibbet
