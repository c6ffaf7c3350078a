#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/LinkTable.h"
#include "ledger/Traffic.h"
#include "store/CellularLinks.h"
#include "store/InterfaceSource.h"

namespace quibbet {

// For each entry of `links`: whether its traffic counts. A link counts when
// it is a cellular link-level entry that does not sit on another cellular
// link: a VLAN, macvlan or rmnet data link over a counted link (IFLA_LINK)
// and a link enslaved to a counted master carry traffic that the link below
// or above already counts. Two links that each name the other (a veth pair
// in one namespace) are peers, not a stack, and both count.
std::vector<bool> countedLinks(const std::vector<InterfaceEntry>& links,
                               const CellularLinks& cellular = {});

// The most a link is taken to carry (10 Gbit/s, beyond any cellular link):
// a counter that a new link or a restarted one holds beyond this rate over
// the time it could have been counting is no traffic of ours.
inline constexpr double kMostBytesPerSec = 1.25e9;
// The time any link is taken to have had at least, to carry what it holds
// since its counters began: one tick's interval (two hosts on one file
// tick moments apart, and a clock set back gives no time at all).
inline constexpr double kShortestCountingSecs = 5.0;
// Below this, a fall of a 32-bit counter from near its top to near zero
// is a wrap whatever rate the link showed.
inline constexpr std::uint64_t kWrapWindowBytes = std::uint64_t{1} << 28;
// How long the reading of a departed link is kept for its return.
inline constexpr std::int64_t kDepartedLinksKeptSecs = 86400;

// The growth of one counter from `before` to `now` in whole kilobytes, the
// difference of the two totals' kilobyte floors, so that consecutive
// growths add up to the counter's own growth to the kilobyte. A counter
// that fell wrapped when that is what the link's pace says: a 32-bit
// counter (a driver that keeps 32 bits behind IFLA_STATS64) whose way
// round through 2^32 is no longer than twice what the link carried in
// `elapsedSecs` at `bytesPerSec` (and at least kWrapWindowBytes), or a
// 64-bit one near 2^64. Any other fall is a restart of the counter: empty.
std::optional<std::uint64_t> counterGrowthKb(std::uint64_t before,
                                             std::uint64_t now,
                                             std::uint64_t bytesPerSec = 0,
                                             double elapsedSecs = 0);

// The sampler's summed readings of a byte total: floor(bytes / 1024) modulo
// 2^32 as a signed 32-bit number, so that readings differ by the growth
// modulo 2^32 across every wrap. The legacy form is the one the earlier
// 32-bit sampler stored: the total modulo 2^32 as a signed number, divided
// by 1024 toward zero.
std::int32_t readingKb(std::uint64_t bytes);
std::int32_t legacyReadingKb(std::uint64_t bytes);

// What one tick measures against.
struct LinkTickInput {
    // The readings the last tick of this namespace stored (links present
    // and departed), if any.
    std::optional<StoredLinks> kept;
    // Whether the file holds readings of any namespace: one that does not
    // is measured against its summed `general` baseline, if that is one.
    bool fileHasAnyReadings = false;
    std::array<std::int32_t, 2> legacyBaseline{0, 0};
    // When the last tick committed, and now (Unix seconds).
    std::optional<std::int64_t> lastTickSecs;
    std::int64_t nowSecs = 0;
    std::string bootId;
    // Seconds since the boot (0 unknown).
    double uptimeSecs = 0;
    InterfaceSample sample;
    CellularLinks cellular;
};

// How a tick was measured.
enum class GrowthBasis {
    PerLink,  // each link against its own kept reading
    Legacy,   // the summed reading against a `general` baseline of an older file
    Fresh,    // nothing to measure against: counts from now
};

// One tick's measurement over the links.
struct LinkGrowth {
    GrowthBasis basis = GrowthBasis::Fresh;
    Traffic total;
    // The growth by the name each link had while it carried it, in the
    // order first met; a legacy file's growth under the empty name.
    std::vector<std::pair<std::string, Traffic>> byLink;
    // The machine restarted since the kept readings: every link began again.
    bool rebooted = false;
    // Links whose counters began again since their readings (a reboot, a
    // reset, a link made anew): what they hold now is what flowed since,
    // and counts.
    std::vector<std::string> restartedLinks;
    // What to keep for the next tick: the present links and those that
    // departed within the last day.
    StoredLinks kept;
    // The summed readings of the counted links, for the `general` row.
    std::array<std::int32_t, 2> summedReading{0, 0};

    bool restarted() const { return rebooted || !restartedLinks.empty(); }
};

// Measures the counted links' growth since the kept readings.
//
// One restart rule: the kernel starts a link's counters at zero when it
// makes the link, and after a boot every link is new; so whenever a link's
// counters restart (another boot, a fall that is no wrap, a link made
// anew), what it holds now flowed since the restart, and counts, unless it
// is more than the link could have carried in the time it could have been
// counting. A link's changes between two ticks (renames, deletions, moves
// between namespaces), announced with the counters of their moment, split
// its growth into the stretches it spent under each name: only those under
// a cellular name count, and a link that arrives from elsewhere counts from
// what it held on arrival. Without announcements (the first tick of a
// host, lost ones) a present link is matched against the kept readings by
// index and name, then against a departed link by hardware address or by
// name and counters; one never seen is new.
//
// A file without per-link readings counts from now, unless it is an
// older file with a real summed baseline (never the template's zeros),
// which is measured as that file's writer stored it, within what the
// links could have carried since.
LinkGrowth measureLinkGrowth(const LinkTickInput& input);

}  // namespace quibbet
