#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/InterfaceSource.h"

namespace quibbet {

// Which links carry cellular traffic, by name: "pdp_ip…" as on the phone,
// and the names Linux modem drivers use ("wwan…", "rmnet…"). Case-sensitive.
bool isCellularLinkName(std::string_view name);

// For each entry of `links`: whether its traffic counts. A link counts when
// it is a cellular link-level entry that does not sit on another cellular
// link: a VLAN, macvlan or rmnet data link over a counted link (IFLA_LINK)
// and a link enslaved to a counted master carry traffic that the link below
// or above already counts. Two links that each name the other (a veth pair
// in one namespace) are peers, not a stack, and both count.
std::vector<bool> countedLinks(const std::vector<InterfaceEntry>& links);

// A link's counters as the accounting keeps them from one tick to the next.
struct LinkReading {
    int ifindex = 0;
    std::string name;
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;

    bool operator==(const LinkReading&) const = default;
};

// What the last tick stored besides the summed baseline: every link it saw
// (cellular or not, so that a later rename is recognised; a non-cellular
// link with its counters as 0, since none of its bytes count) and the boot
// it saw them in (empty when unknown).
struct LinkBaseline {
    std::string bootId;
    std::vector<LinkReading> links;
};

// The growth of one counter from `before` to `now` in whole kilobytes, the
// difference of the two totals' kilobyte floors, so that consecutive
// growths add up to the counter's own growth to the kilobyte. A counter
// below its baseline is a wrap only when the baseline lay in the top
// `kWrapWindowBytes` of the 32-bit range (a driver that keeps 32-bit
// counters behind IFLA_STATS64) or of the 64-bit range and the new total in
// the bottom window; any other drop is a restart of the counter: empty.
std::optional<std::uint64_t> counterGrowthKb(std::uint64_t before, std::uint64_t now);
inline constexpr std::uint64_t kWrapWindowBytes = std::uint64_t{1} << 28;

// The sampler's summed readings of a byte total: floor(bytes / 1024) modulo
// 2^32 as a signed 32-bit number, so that readings differ by the growth
// modulo 2^32 across every wrap. The legacy form is the one the earlier
// 32-bit sampler stored: the total modulo 2^32 as a signed number, divided
// by 1024 toward zero.
std::int32_t readingKb(std::uint64_t bytes);
std::int32_t legacyReadingKb(std::uint64_t bytes);

// One tick's measurement over the links.
struct LinkGrowth {
    std::int32_t downKb = 0;
    std::int32_t upKb = 0;
    // The boot changed, a link's counter restarted, or (without per-link
    // state) the summed reading lay below the summed baseline.
    bool restarted = false;
    // Which links restarted: all of them after a new boot or, without
    // per-link state, when the summed reading fell; else those listed.
    bool everyLinkRestarted = false;
    std::vector<LinkReading> restartedLinks;
    // What to store for the next tick: the present links and boot.
    LinkBaseline baseline;
    // The summed readings of the counted links, for the `general` row.
    std::array<std::int32_t, 2> summedReading{0, 0};
};

// Measures the growth of the counted links of `present` since `previous`:
// each counted link against its own last reading (same ifindex and name, or
// same ifindex under an earlier cellular name); a link first seen is new and
// counts from zero, since the kernel starts a link's counters at zero when it
// makes it, unless its ifindex was there under a non-cellular name (a rename
// into the cellular names counts from now); a link that went away adds and
// subtracts nothing. A different boot is a restart: everything counts from
// now. Without `previous` (a database from before per-link state, or one
// whose first baseline was just stored), the growth is the summed reading
// less `legacyBaseline`, the `general` row, read in the earlier sampler's
// form when that gives no drop, else in the present form when that gives a
// growth below 2 GiB; anything else is a restart.
// The readings of the link-level entries of a sample.
LinkBaseline readingsOf(const std::string& bootId, const std::vector<InterfaceEntry>& links);

// After a restart the tick measures afresh: the links that restarted take
// their baseline from `resample`, a sample taken then, and the others keep
// their own, so that only the restarted links' growth before it is lost.
LinkBaseline baselineAfterRestart(const std::optional<LinkBaseline>& previous,
                                  const LinkGrowth& restarted,
                                  const LinkBaseline& resample);

LinkGrowth measureLinkGrowth(const std::optional<LinkBaseline>& previous,
                             std::array<std::int32_t, 2> legacyBaseline,
                             const std::string& bootId,
                             const std::vector<InterfaceEntry>& present);

}  // namespace quibbet
