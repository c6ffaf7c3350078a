/*
 * Checks how interface byte counters become kilobytes of cellular traffic, from one counter up to
 * a whole tick over many links. Small builders make link entries, stored readings and
 * announcements, and tickOn joins them into the input of measureLinkGrowth. That call compares the
 * present sample with the kept readings and returns the growth together with the readings to keep,
 * which the multi-tick tests feed into the next call. Most checks are tables of named cases run by
 * a parameterized test. Expected values are mostly written as sums or differences of whole
 * kilobytes, so a failure shows which stretch was miscounted.
 */
#include <gtest/gtest.h>

#include "store/LinkGrowth.h"

namespace {

using quibbet::InterfaceEvent;
using quibbet::InterfaceEntry;
using quibbet::LinkReading;
using quibbet::StoredLinks;
using quibbet::Traffic;

// Counters are given in bytes and growth is expected in units of 1024 bytes, so a case written in
// multiples of kKb has no remainder and its expected value can be read straight off the numbers.
constexpr std::uint64_t kKb = 1024;

// The modulus of a 32-bit counter. It is a multiple of 1024, so adding it back after a wrap shifts
// the kilobyte floor by a whole number and loses no remainder.
constexpr std::uint64_t k2To32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kMax64 = ~std::uint64_t{0};
constexpr std::uint64_t kMB = 1000 * 1000;
// A fixed clock, so that the five-second tick and the one-day limit on departed links give the
// same result on any machine and day.
constexpr std::int64_t kNow = 1800000000;

// Received bytes come before sent ones, and the lower link before the master. Both pairs share a
// type, so swapped arguments still compile. An index of 0 means no such link, as the kernel
// numbers interfaces from 1.
InterfaceEntry link(int ifindex,
                    const char* name,
                    std::uint64_t rx,
                    std::uint64_t tx,
                    int lower = 0,
                    int master = 0) {
    InterfaceEntry entry;
    entry.name = name;
    entry.isLinkLevel = true;
    entry.receivedBytes = rx;
    entry.sentBytes = tx;
    entry.ifindex = ifindex;
    entry.lowerIfindex = lower;
    entry.masterIfindex = master;
    return entry;
}

// A link whose hardware address is 02:00:00:00:00:<last>.
InterfaceEntry withAddress(InterfaceEntry entry, std::uint8_t last) {
    // These bytes have to agree with the text form in the stored readings: withAddress(..., 1) is
    // meant to match "02:00:00:00:00:01", and 0xaa is expected back as "02:00:00:00:00:aa".
    const std::uint8_t bytes[] = {2, 0, 0, 0, 0, last};
    entry.address = platform::HardwareAddress(bytes);
    return entry;
}

// A stored reading with counters. The two rates stay at their defaults, so a test that expects a
// measured pace must set rxBytesPerSec and txBytesPerSec itself.
LinkReading reading(int ifindex, const char* name, std::uint64_t rx, std::uint64_t tx) {
    LinkReading kept;
    kept.ifindex = ifindex;
    kept.name = name;
    // This flag sets a real reading apart from an entry that only records that the link existed.
    // Without it the byte counts could not be told from counters that were never kept.
    kept.measured = true;
    kept.rxBytes = rx;
    kept.txBytes = tx;
    return kept;
}

// A link known by index and name whose counters were not kept, as happens for links that do not
// count. If such a link later takes a cellular name, there is no baseline and it counts from now.
LinkReading identityOnly(int ifindex, const char* name) {
    LinkReading kept;
    kept.ifindex = ifindex;
    kept.name = name;
    return kept;
}

// Marks a reading as that of a link that has gone. The time is absolute, so callers write kNow -
// 600 for ten minutes ago. The address is what lets a link be recognized when it returns under
// another index.
LinkReading departedAt(LinkReading kept, std::int64_t secs, const char* address = "") {
    kept.departedAtSecs = secs;
    kept.address = address;
    return kept;
}

// An announcement carries the link as it was at that moment, counters included. Those counters
// split a tick into stretches, so the byte values in a case must fit between the kept reading and
// the final sample unless the case is about a stale announcement.
InterfaceEvent changed(InterfaceEntry entry) {
    return InterfaceEvent{platform::LinkEventKind::changed, std::move(entry), false};
}
InterfaceEvent removed(InterfaceEntry entry) {
    return InterfaceEvent{platform::LinkEventKind::removed, std::move(entry), false};
}

// A tick five seconds after the last one, in boot "a".
quibbet::LinkTickInput tickOn(std::optional<StoredLinks> kept,
                              std::vector<InterfaceEntry> present,
                              std::vector<InterfaceEvent> changes = {}) {
    // The defaults describe an ordinary tick: same boot, five seconds elapsed, an hour of uptime.
    // Tests that need something else change the returned input before measuring.
    quibbet::LinkTickInput input;
    input.kept = std::move(kept);
    // Asked of input.kept, since the parameter has been moved from by this point.
    // FileWithoutReadings overrides the flag to separate a file with no readings at all from one
    // that merely lacks them for this namespace.
    input.fileHasAnyReadings = input.kept.has_value();
    input.lastTickSecs = kNow - 5;
    input.nowSecs = kNow;
    input.bootId = "a";
    input.sample.links = std::move(present);
    input.sample.events = std::move(changes);
    input.uptimeSecs = 3600;
    return input;
}

// --- one counter across wraps and restarts ---

struct CounterCase {
    const char* name;
    std::uint64_t before;
    std::uint64_t now;
    // The pace the link had before this step, together with elapsedSecs below. The two tell a fast
    // wrap from a restart; with both at 0 only the fixed window at the top and bottom of the range
    // can do so.
    std::uint64_t bytesPerSec;
    double elapsedSecs;
    // An empty value means the counter restarted, which differs from 0, a counter that went on
    // without crossing a kilobyte.
    std::optional<std::uint64_t> expectedKb;
};

class CounterGrowth : public ::testing::TestWithParam<CounterCase> {};

// Growth is floor(now) minus floor(before), not the floor of the byte difference. From 1023 to
// 1024 one byte yields 1 kilobyte, and from 1500 to 2600 the floors 1 and 2 yield 1. Because the
// floors telescope, successive steps add up to the growth of the whole span with no remainder to
// carry along.
TEST_P(CounterGrowth, isTheDifferenceOfTheKilobyteFloorsOrARestart) {
    const CounterCase& c = GetParam();
    EXPECT_EQ(quibbet::counterGrowthKb(c.before, c.now, c.bytesPerSec, c.elapsedSecs),
              c.expectedKb);
}

// A counter that falls has either wrapped or restarted. Near the top, 2^32 - 10 kB to 5 kB is a
// wrap of 15 kB. The window's edges are tested exactly: ending at kWrapWindowBytes is already too
// far from zero, and starting one byte below the top window is too low. With a pace of 150 MB/s
// over 5 s, 750 MB are expected, so 300 MB to the top plus 450 MB beyond it fits. Falling from
// 1000 MB to 10 MB would need about 3305 MB, more than twice the 750 MB, and is a restart.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CounterGrowth,
    ::testing::Values(
        CounterCase{"noGrowth", 5000, 5000, 0, 0, 0},
        CounterCase{"belowAKilobyteThenAcrossIt", 1023, 1024, 0, 0, 1},
        CounterCase{"floorsTelescope", 1500, 2600, 0, 0, 2 - 1},
        CounterCase{"pastTwoToThe31IsPlainGrowth", 2147482624, 2147483648, 0, 0, 1},
        CounterCase{"moreThanTwoToThe31InOneStep", 100 * kKb, 100 * kKb + 3000000000ull, 0, 0,
                    (100 * kKb + 3000000000ull) / kKb - 100},
        CounterCase{"pastTwoToThe32IsPlainGrowthFor64BitCounters", k2To32 - 10 * kKb,
                    k2To32 + 10 * kKb, 0, 0, 20},
        CounterCase{"a32BitCounterWrapsNearItsTop", k2To32 - 10 * kKb, 5 * kKb, 0, 0, 15},
        CounterCase{"a64BitCounterWrapsNearItsTop", kMax64 - (10 * kKb - 1), 5 * kKb, 0, 0, 15},
        CounterCase{"aResetToZeroFromMidRangeIsARestart", 900000 * kKb, 0, 0, 0, std::nullopt},
        CounterCase{"aDropThatEndsFarFromZeroIsARestart", k2To32 - kKb, quibbet::kWrapWindowBytes,
                    0, 0, std::nullopt},
        CounterCase{"aDropFromBelowTheTopWindowIsARestart", k2To32 - quibbet::kWrapWindowBytes - 1,
                    0, 0, 0, std::nullopt},
        CounterCase{"aDropAbove2To32ThatIsNoWrapIsARestart", 3 * k2To32, 10, 0, 0, std::nullopt},
        // A link at 150 MB/s goes 750 MB round 2^32 in five seconds: far
        // past the fixed window, well within its pace.
        CounterCase{"aWrapAt150MBPerSecondIsToldByThePace", k2To32 - 300 * kMB, 450 * kMB,
                    150 * kMB, 5, (450 * kMB + k2To32) / kKb - (k2To32 - 300 * kMB) / kKb},
        CounterCase{"aWrapAt480MBPerSecondIsToldByThePace", k2To32 - 1000 * kMB, 1400 * kMB,
                    480 * kMB, 5, (1400 * kMB + k2To32) / kKb - (k2To32 - 1000 * kMB) / kKb},
        CounterCase{"theSameFallOnAnIdleLinkIsARestart", k2To32 - 300 * kMB, 450 * kMB, 10 * kKb,
                    5, std::nullopt},
        CounterCase{"aFallLongerThanTwiceThePaceIsARestart", 1000 * kMB, 10 * kMB, 150 * kMB, 5,
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The two forms differ from 2^31 bytes on. The legacy one takes the low 32 bits of the byte count
// as signed before dividing, so 2^31 becomes -2^31 / 1024 = -2097152, and 2^32 - 1 becomes -1 /
// 1024, which truncates to 0.
TEST(SummedReadings, areTheKilobytesModulo2To32AndTheLegacyFormKeepsTheOldSign) {
    EXPECT_EQ(quibbet::readingKb(2147483648ull), 2097152);
    EXPECT_EQ(quibbet::legacyReadingKb(2147483648ull), -2097152);
    EXPECT_EQ(quibbet::readingKb(k2To32 - 1), 4194303);
    EXPECT_EQ(quibbet::legacyReadingKb(k2To32 - 1), 0);
    // 2^42 bytes are 2^32 kilobytes: the reading wraps to 0, and the
    // difference to the reading before is still the growth.
    EXPECT_EQ(quibbet::readingKb(std::uint64_t{1} << 42), 0);
    // The cast to unsigned makes the subtraction hold modulo 2^32. The later reading is 7 and the
    // earlier one lies 5 below the wrap, so the difference is 7 + 5 = 12.
    EXPECT_EQ(static_cast<std::uint32_t>(quibbet::readingKb((std::uint64_t{1} << 42) + 7 * kKb) -
                                         quibbet::readingKb((std::uint64_t{1} << 42) - 5 * kKb)),
              12u);
}

// --- a driver that keeps 32-bit counters, at speed ---

class WrappingCounters : public ::testing::TestWithParam<std::uint64_t> {};

// Feeds each result's kept readings into the next tick, because the pace needed to recognize a
// wrap is learned from the tick before. The first step is 80 % of the pace and stays below 2^32 at
// both speeds, so a pace is known before the first wrap.
TEST_P(WrappingCounters, everyKilobyteIsCountedAcrossWrapsEveryFewTicks) {
    // The kernel's field holds the low 32 bits of what the link carried.
    const std::uint64_t bytesPerTick = GetParam() * 5;
    std::uint64_t carried = 123456789;
    // The starting count is not a multiple of 1024, so a remainder lost at a wrap would show up in
    // the final sum.
    StoredLinks kept{"a", {reading(2, "pdp_ip0", carried % k2To32, 0)}};
    std::int64_t counted = 0;
    std::int64_t now = kNow;
    int wraps = 0;
    for (int tick = 0; tick < 60; ++tick) {
        // Uneven ticks, as traffic is: 80 % to 120 % of the pace.
        const std::uint64_t step = bytesPerTick * (80 + (tick * 37) % 41) / 100;
        const std::uint64_t before = carried % k2To32;
        carried += step;
        // The true total is known here, so a wrap is seen directly as the low 32 bits falling. The
        // code under test gets only those low bits.
        wraps += carried % k2To32 < before;
        auto input = tickOn(kept, {link(2, "pdp_ip0", carried % k2To32, 0)});
        input.lastTickSecs = now;
        // Moves the clock on and stores the new time in one step. lastTickSecs has to be set
        // before this line, or the elapsed time would be 0 and no pace could be worked out.
        input.nowSecs = now += 5;
        const auto growth = quibbet::measureLinkGrowth(input);
        ASSERT_TRUE(growth.restartedLinks.empty()) << "tick " << tick;
        counted += growth.total.downKb;
        kept = growth.kept;
    }
    // Makes sure the run really exercised wraps. At 150 MB/s sixty ticks carry about 45 GB,
    // roughly ten times round 2^32.
    EXPECT_GT(wraps, 5);
    const std::uint64_t firstKb = 123456789 / kKb;
    // Compares against the floors of the unwrapped total, so a single kilobyte lost or counted
    // twice in any of the sixty ticks fails the test.
    EXPECT_EQ(counted, static_cast<std::int64_t>(carried / kKb - firstKb));
}

INSTANTIATE_TEST_SUITE_P(MegabytesPerSecond,
                         WrappingCounters,
                         ::testing::Values(150 * kMB, 480 * kMB),
                         [](const auto& info) {
                             return std::to_string(info.param / kMB) + "MBps";
                         });

// --- which links count ---

struct StackCase {
    const char* name;
    std::vector<InterfaceEntry> links;
    std::vector<bool> expected;
};

class CountedLinks : public ::testing::TestWithParam<StackCase> {};

// The result holds one flag per entry, in the order of the input, so expected must list as many
// values as links.
TEST_P(CountedLinks, countEachCellularByteOnce) {
    EXPECT_EQ(quibbet::countedLinks(GetParam().links), GetParam().expected);
}

// An index has meaning only inside its own namespace. With this flag set, a lower index of 2 must
// not be taken for our link 2, even though one is listed.
InterfaceEntry elsewhere(InterfaceEntry entry) {
    entry.lowerIsElsewhere = true;
    return entry;
}

// An entry built without isLinkLevel, an index or counters. It bears a cellular name on purpose,
// to show that the name alone does not make an entry count.
InterfaceEntry addressEntry(const char* name) {
    InterfaceEntry entry;
    entry.name = name;
    return entry;
}

// Lets a link count by its device type when its name says nothing, as with mhi_hwip0 in the first
// case.
InterfaceEntry wwanDevice(InterfaceEntry entry) {
    entry.deviceType = "wwan";
    return entry;
}

// Bytes on a stacked link also pass through the link below it, so only one of the two may count.
// The lowest cellular link wins: rmnet_data0 over pdp_ip0 is left out, but over ipa0, which does
// not count, it counts itself. Bonds go the other way, with the master counting in place of its
// slaves. Two links that name each other as lower are peers, not a stack, so both count; treating
// them as stacked would drop both.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CountedLinks,
    ::testing::Values(StackCase{"cellularNamesAndKinds",
                                {link(1, "lo", 0, 0), link(2, "pdp_ip0", 0, 0),
                                 link(3, "wwan0", 0, 0), link(4, "rmnet_ipa0", 0, 0),
                                 link(5, "eth0", 0, 0), link(6, "PDP_IP1", 0, 0),
                                 link(7, "wwp0s20f0u3i12", 0, 0), link(8, "wwx0c5b8f279a64", 0, 0),
                                 wwanDevice(link(9, "mhi_hwip0", 0, 0)), link(10, "ppp0", 0, 0),
                                 link(11, "usb0", 0, 0), link(12, "enx0c5b8f279a64", 0, 0)},
                                {false, true, true, true, false, false, true, true, true, false,
                                 false, false}},
                      StackCase{"rmnetDataOverRmnetIpaCountsOnce",
                                {link(4, "rmnet_ipa0", 0, 0), link(9, "rmnet_data0", 0, 0, 4),
                                 link(10, "rmnet_data1", 0, 0, 4)},
                                {true, false, false}},
                      StackCase{"aStackOfStacksCountsTheBottomOnly",
                                {link(2, "pdp_ip0", 0, 0), link(7, "rmnet_data0", 0, 0, 2),
                                 link(8, "wwan_v0", 0, 0, 7)},
                                {true, false, false}},
                      StackCase{"overANonCellularLinkTheUpperCounts",
                                {link(2, "ipa0", 0, 0), link(9, "rmnet_data0", 0, 0, 2)},
                                {false, true}},
                      StackCase{"slavesOfACountedMasterDoNotCount",
                                {link(3, "wwan0", 0, 0, 0, 5), link(4, "wwan1", 0, 0, 0, 5),
                                 link(5, "wwan_bond", 0, 0)},
                                {false, false, true}},
                      StackCase{"aVethPairInOneNamespaceIsTwoPeers",
                                {link(2, "pdp_ip0", 0, 0, 3), link(3, "pdp_ip1", 0, 0, 2)},
                                {true, true}},
                      StackCase{"aVlanOverOneSideOfAPeerPairIsStacked",
                                {link(2, "pdp_ip0", 0, 0, 3), link(3, "pdp_ip1", 0, 0, 2),
                                 link(4, "wwan0.5", 0, 0, 2)},
                                {true, true, false}},
                      StackCase{"aLowerInAnotherNamespaceIsNoneOfOurs",
                                {link(2, "pdp_ip0", 0, 0), elsewhere(link(3, "wwan0", 0, 0, 2))},
                                {true, true}},
                      StackCase{"aLowerThatIsNotListedChangesNothing",
                                {link(9, "rmnet_data0", 0, 0, 44)},
                                {true}},
                      StackCase{"addressEntriesNeverCount", {addressEntry("pdp_ip0")}, {false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CellularLinks, theUsersPatternsAndTheModemsLinksCountBesideTheBuiltInNames) {
    // Blanks around a pattern are trimmed and empty pieces between commas are dropped, leaving two
    // patterns. A trailing star matches any ending, while a pattern without one must match the
    // whole name, so usb1 stays out although usb0 is listed.
    const quibbet::CellularLinks cellular(quibbet::CellularLinks::parsePatterns(" usb0, enx*,,"),
                                          {"ppp0"});
    EXPECT_EQ(cellular.userPatterns(), (std::vector<std::string>{"usb0", "enx*"}));
    EXPECT_EQ(quibbet::countedLinks({link(1, "usb0", 0, 0), link(2, "enx0c5b8f279a64", 0, 0),
                                     link(3, "ppp0", 0, 0), link(4, "eth0", 0, 0),
                                     link(5, "usb1", 0, 0)},
                                    cellular),
              (std::vector<bool>{true, true, true, false, false}));
}

// --- a tick over the links ---

struct TickCase {
    const char* name;
    quibbet::LinkTickInput input;
    // Kilobytes down, then up, summed over the counted links. Steady growth gives {310, 41}: 300 +
    // 10 received and 40 + 1 sent, with the 400000 kB on eth7 left out.
    Traffic expected;
    // Expected to be true when at least one counted link had no usable baseline, even if others
    // grew normally. A wrap alone does not set it; in the case with a wrap, the second link's fall
    // to 0 does.
    bool restarted;
};

class LinkTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(LinkTick, countsWhatTheKernelsCountersSayFlowedOnCellularLinks) {
    const TickCase& c = GetParam();
    const auto growth = quibbet::measureLinkGrowth(c.input);
    EXPECT_EQ(growth.total, c.expected);
    EXPECT_EQ(growth.restarted(), c.restarted);
}

// The common starting point. Two cellular links have counters, while lo and eth7 are known by
// identity only. Cases vary the index, the name or the counters against these values, so changing
// a number here shifts many expected totals.
const StoredLinks kBefore{"a",
                          {identityOnly(1, "lo"), reading(2, "pdp_ip0", 1000 * kKb, 100 * kKb),
                           reading(3, "pdp_ip1", 300000 * kKb, 20000 * kKb),
                           identityOnly(7, "eth7")}};

// Another boot id makes the kept counters useless as baselines, since the kernel starts them again
// at zero. What the links hold then counts in full: 4000 + 7 kB down and 10 + 1 kB up.
quibbet::LinkTickInput inBoot(quibbet::LinkTickInput input, const char* boot) {
    input.bootId = boot;
    return input;
}

// Leaves the events in the sample but marks the record as incomplete, so they must not be used.
// The case expects 1700 - 1000 = 700 kB; following its announcements would give 200 + 200 instead.
quibbet::LinkTickInput withoutAnnouncements(quibbet::LinkTickInput input) {
    input.sample.eventsLost = true;
    return input;
}

// Announcements cut a tick into stretches. In the rename case, 1000 to 3000 kB and 18000 to 19000
// kB count, while the 15000 kB under eth8 do not. A link that appears without an announcement
// counts from zero if a tick could have carried its total, as with 39062 kB in five seconds; 2 TiB
// could not have flowed, so that link counts from now. An announcement at 900 kB lies behind the
// kept 1000 kB and is ignored. A departed link returning within a day is measured against its old
// reading, 5100 - 5000 = 100; after two days it is new and all 5100 kB count.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    LinkTick,
    ::testing::Values(
        TickCase{"steadyGrowthOfTwoLinks",
                 tickOn(kBefore,
                        {link(1, "lo", 90 * kKb, 90 * kKb), link(2, "pdp_ip0", 1300 * kKb, 140 * kKb),
                         link(3, "pdp_ip1", 300010 * kKb, 20001 * kKb),
                         link(7, "eth7", 400000 * kKb, 1000 * kKb)}),
                 {310, 41},
                 false},
        TickCase{"aNonCellularLinkRenamedToWwan0CountsFromNow",
                 tickOn(kBefore, {link(2, "pdp_ip0", 1000 * kKb, 100 * kKb),
                                  link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb),
                                  link(7, "wwan0", 300500 * kKb, 1000 * kKb)}),
                 {0, 0},
                 false},
        TickCase{"aCellularRenameKeepsItsOwnBaseline",
                 tickOn(kBefore, {link(2, "wwan0", 1200 * kKb, 150 * kKb),
                                  link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)}),
                 {200, 50},
                 false},
        TickCase{"aLinkMadeBetweenTicksCountsFromZero",
                 tickOn(kBefore, {link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb),
                                  link(12, "pdp_ip0", 39062 * kKb, 3000 * kKb)}),
                 {39062, 3000},
                 true},
        TickCase{"aNewLinkHoldingMoreThanATickCouldCarryCountsFromNow",
                 tickOn(kBefore, {link(12, "pdp_ip0", std::uint64_t{2} << 40, 0)}),
                 {0, 0},
                 true},
        TickCase{"aDepartingLinkSubtractsNothing",
                 tickOn(kBefore, {link(2, "pdp_ip0", 501000 * kKb, 100 * kKb)}),
                 {500000, 0},
                 false},
        TickCase{"aNewStackedLinkAddsOnlyTheLowerLinksGrowth",
                 tickOn(kBefore, {link(2, "pdp_ip0", 2000 * kKb, 600 * kKb),
                                  link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb),
                                  link(13, "rmnet_data0", 990 * kKb, 490 * kKb, 2)}),
                 {1000, 500},
                 false},
        TickCase{"afterARebootWhatTheLinksHoldFlowedSinceTheBoot",
                 inBoot(tickOn(kBefore, {link(2, "pdp_ip0", 4000 * kKb, 10 * kKb),
                                         link(9, "wwan0", 7 * kKb, 1 * kKb)}),
                        "b"),
                 {4007, 11},
                 true},
        TickCase{"aCounterResetInTheSameBootCountsWhatFlowedSince",
                 tickOn(kBefore, {link(2, "pdp_ip0", 7 * kKb, 1 * kKb),
                                  link(3, "pdp_ip1", 300050 * kKb, 20000 * kKb)}),
                 {57, 1},
                 true},
        TickCase{"aWrapOfA32BitCounterBesideIt",
                 tickOn(StoredLinks{"a",
                                    {reading(2, "pdp_ip0", k2To32 - 100 * kKb, 5 * kKb),
                                     reading(3, "pdp_ip1", 900000 * kKb, 0)}},
                        {link(2, "pdp_ip0", 400 * kKb, 5 * kKb), link(3, "pdp_ip1", 0, 0)}),
                 {500, 0},
                 true},
        TickCase{"unknownBootsAreTakenAsTheSame",
                 inBoot(tickOn(StoredLinks{"", {reading(2, "pdp_ip0", 1000 * kKb, 0)}},
                               {link(2, "pdp_ip0", 1007 * kKb, 0)}),
                        ""),
                 {7, 0},
                 false},
        // A rename to a name that does not count and back, both within one
        // tick: only the stretches under the cellular name count.
        TickCase{"aRenameAwayAndBackBetweenTicksCountsOnlyTheCellularStretches",
                 tickOn(kBefore,
                        {link(2, "pdp_ip0", 19000 * kKb, 100 * kKb),
                         link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)},
                        {changed(link(2, "eth8", 3000 * kKb, 100 * kKb)),
                         changed(link(2, "pdp_ip0", 18000 * kKb, 100 * kKb))}),
                 {2000 + 1000, 0},
                 false},
        // The old link's last stretch up to its deletion, then all of the
        // new one's, under the same index and name.
        TickCase{"aLinkDeletedAndMadeAgainCountsBothToTheKilobyte",
                 tickOn(kBefore,
                        {link(2, "pdp_ip0", 39062 * kKb, 12 * kKb),
                         link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)},
                        {removed(link(2, "pdp_ip0", 1500 * kKb, 110 * kKb)),
                         changed(link(2, "pdp_ip0", 0, 0))}),
                 {500 + 39062, 10 + 12},
                 false},
        TickCase{"aLinkMovedOutAndBackWithoutTrafficCountsNothing",
                 tickOn(kBefore,
                        {link(2, "pdp_ip0", 1000 * kKb, 100 * kKb),
                         link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)},
                        {removed(link(2, "pdp_ip0", 1000 * kKb, 100 * kKb)),
                         changed(link(2, "pdp_ip0", 1000 * kKb, 100 * kKb))}),
                 {0, 0},
                 false},
        TickCase{"aLinkMovedInCountsFromWhatItHeldOnArrival",
                 tickOn(kBefore,
                        {link(2, "pdp_ip0", 1000 * kKb, 100 * kKb),
                         link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb),
                         link(9, "wwan0", 97656 * kKb + 10 * kKb, 3 * kKb)},
                        {changed(link(9, "wwan0", 97656 * kKb, 0))}),
                 {10, 3},
                 false},
        TickCase{"anAnnouncementOlderThanTheReadingSaysNothingNew",
                 tickOn(kBefore,
                        {link(2, "pdp_ip0", 1000 * kKb, 100 * kKb),
                         link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)},
                        {changed(link(2, "eth8", 900 * kKb, 90 * kKb))}),
                 {0, 0},
                 false},
        TickCase{"lostAnnouncementsFallBackToIndexAndName",
                 withoutAnnouncements(tickOn(
                     kBefore,
                     {link(2, "pdp_ip0", 1700 * kKb, 100 * kKb),
                      link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)},
                     {changed(link(2, "eth8", 1200 * kKb, 100 * kKb)),
                      changed(link(2, "pdp_ip0", 1500 * kKb, 100 * kKb))})),
                 {700, 0},
                 false},
        // A host that was not running while the link left and came back
        // under another index knows it by its hardware address.
        TickCase{"aDepartedLinkComingBackUnderAnotherIndexIsMeasuredAgainstItsReading",
                 tickOn(StoredLinks{"a",
                                    {departedAt(reading(5, "pdp_ip0", 5000 * kKb, 50 * kKb),
                                                kNow - 600, "02:00:00:00:00:01")}},
                        {withAddress(link(17, "pdp_ip0", 5100 * kKb, 52 * kKb), 1)}),
                 {100, 2},
                 false},
        TickCase{"aLinkDepartedMoreThanADayAgoIsForgotten",
                 tickOn(StoredLinks{"a",
                                    {departedAt(reading(5, "pdp_ip0", 5000 * kKb, 50 * kKb),
                                                kNow - 2 * 86400, "02:00:00:00:00:01")}},
                        {withAddress(link(17, "pdp_ip0", 5100 * kKb, 52 * kKb), 1)}),
                 {5100, 52},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- files without per-link readings ---

struct FileCase {
    const char* name;
    bool fileHasAnyReadings;
    // Received, then sent kilobytes summed over the links, as an older file held them. {0, 0}
    // stands for no baseline, not for a link that had carried nothing.
    std::array<std::int32_t, 2> summedBaseline;
    std::vector<InterfaceEntry> present;
    Traffic expected;
    quibbet::GrowthBasis basis;
};

class FileWithoutReadings : public ::testing::TestWithParam<FileCase> {};

// Runs without kept readings, so the summed baseline is the only thing to measure from. It may be
// used only when the file has no per-link readings at all; otherwise it belongs to other links
// than the ones present.
TEST_P(FileWithoutReadings, countsFromNowUnlessAnOlderFileHoldsARealBaseline) {
    const FileCase& c = GetParam();
    auto input = tickOn(std::nullopt, c.present);
    input.fileHasAnyReadings = c.fileHasAnyReadings;
    input.legacyBaseline = c.summedBaseline;
    // With the last tick unknown there is no elapsed time, so the result cannot lean on a pace.
    input.lastTickSecs.reset();
    const auto growth = quibbet::measureLinkGrowth(input);
    EXPECT_EQ(growth.total, c.expected);
    EXPECT_EQ(growth.basis, c.basis);
    // Whatever it counted, the next tick measures each link from now.
    ASSERT_EQ(growth.kept.links.size(), c.present.size());
    EXPECT_EQ(growth.kept.links[0].rxBytes, c.present[0].receivedBytes);
}

// 3 GiB received: the earlier sampler stored that total as a negative
// reading, which the growth must be measured from in its own form.
constexpr std::uint64_t k3GiB = 3ull << 30;
// 2 TiB are 2^31 kilobytes, just past what a signed 32-bit reading can hold as a positive number.
constexpr std::uint64_t k2TiBAndABit = (std::uint64_t{2} << 40) + 12345 * kKb;

// Legacy baselines are compared in their own signed form. 3 GiB was stored as -1048576, and 50 kB
// more gives a growth of 50. The baseline 5 kB below 2^31 is positive while the present reading 9
// kB above it is negative, yet the growth across the change of sign is 5 + 9 = 14. A fall from
// 900000 to 40 is a restart and counts nothing, though the basis is still Legacy.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    FileWithoutReadings,
    ::testing::Values(
        FileCase{"theTemplatesZerosAreNoReading",
                 false,
                 {0, 0},
                 {link(2, "pdp_ip0", 19531 * kKb, 5150 * kKb)},
                 {0, 0},
                 quibbet::GrowthBasis::Fresh},
        FileCase{"aBusyLinkPast2TiBInAFreshFileCountsNothing",
                 false,
                 {0, 0},
                 {link(2, "pdp_ip0", k2TiBAndABit, k2TiBAndABit)},
                 {0, 0},
                 quibbet::GrowthBasis::Fresh},
        FileCase{"aNamespaceNewToAFileWithReadingsCountsFromNow",
                 true,
                 {quibbet::readingKb(1000 * kKb), 0},
                 {link(2, "pdp_ip0", 1700 * kKb, 0)},
                 {0, 0},
                 quibbet::GrowthBasis::Fresh},
        FileCase{"anOlderFilesLegacyBaselineIsReadAsItWasWritten",
                 false,
                 {quibbet::legacyReadingKb(k3GiB), 10},
                 {link(2, "pdp_ip0", k3GiB + 50 * kKb, 17 * kKb)},
                 {50, 7},
                 quibbet::GrowthBasis::Legacy},
        FileCase{"anOlderFilesBaselineJustBelow2To31ReadsPastIt",
                 false,
                 {quibbet::legacyReadingKb(2147483648ull - 5 * kKb), 1},
                 {link(2, "pdp_ip0", 2147483648ull + 9 * kKb, 1 * kKb)},
                 {14, 0},
                 quibbet::GrowthBasis::Legacy},
        FileCase{"anOlderFileAfterARestartCountsFromNow",
                 false,
                 {900000, 80000},
                 {link(2, "pdp_ip0", 40 * kKb, 10 * kKb)},
                 {0, 0},
                 quibbet::GrowthBasis::Legacy}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what is kept for the next tick ---

TEST(LinkTick, keepsCountersOfCountedLinksOnlyAndDepartedLinksForADay) {
    // Covers the different fates of a link in one tick: pdp_ip0 is measured again, pdp_ip1
    // vanishes and is marked departed at kNow, wwan3 left two days ago and is dropped, and lo and
    // eth7 are kept without counters. The address entry named pdp_ip0 must leave no trace.
    auto input = tickOn(StoredLinks{"a",
                                    {reading(2, "pdp_ip0", 1000 * kKb, 100 * kKb),
                                     reading(3, "pdp_ip1", 5000 * kKb, 0),
                                     identityOnly(7, "eth7"),
                                     departedAt(reading(8, "wwan3", 1, 1), kNow - 2 * 86400)}},
                        {link(1, "lo", 10, 10), addressEntry("pdp_ip0"),
                         withAddress(link(2, "pdp_ip0", 3048 * kKb, 104 * kKb), 0xaa),
                         link(7, "eth7", 900 * kKb, 900 * kKb)});
    const auto growth = quibbet::measureLinkGrowth(input);
    auto expectedPdp = reading(2, "pdp_ip0", 3048 * kKb, 104 * kKb);
    expectedPdp.address = "02:00:00:00:00:aa";
    // 2 MB down and 4 kB up in five seconds.
    expectedPdp.rxBytesPerSec = 2048 * kKb / 5;
    expectedPdp.txBytesPerSec = 4 * kKb / 5;
    const StoredLinks expected{
        "a",
        {identityOnly(1, "lo"), expectedPdp, identityOnly(7, "eth7"),
         departedAt(reading(3, "pdp_ip1", 5000 * kKb, 0), kNow)}};
    EXPECT_EQ(growth.kept.bootId, expected.bootId);
    EXPECT_EQ(growth.kept.links, expected.links);
    // The summed reading covers the present counted links only. The 5000 kB of the departed
    // pdp_ip1 are not in it.
    EXPECT_EQ(growth.summedReading[0], quibbet::readingKb(3048 * kKb));
    EXPECT_EQ(growth.summedReading[1], 104);
    EXPECT_EQ(growth.byLink,
              (std::vector<std::pair<std::string, Traffic>>{{"pdp_ip0", {2048, 4}}}));
}

// The kept readings and the sample in no order of index (a file's rows, a
// sample merged from announcements): each link is measured against its own
// reading, and what is kept comes out by index, as from a file in order.
TEST(LinkTick, linksInNoOrderAreEachMeasuredAgainstTheirOwnReading) {
    // The growths 9, 5 and 3 are distinct and match the indices, so a reading paired with the
    // wrong link shows in byLink, even if the total happened to come out right.
    auto input =
        tickOn(StoredLinks{"a",
                           {reading(9, "wwan9", 9000 * kKb, 900 * kKb),
                            reading(3, "pdp_ip0", 3000 * kKb, 300 * kKb),
                            reading(5, "wwan5", 5000 * kKb, 500 * kKb)}},
               {link(9, "wwan9", 9009 * kKb, 909 * kKb), link(5, "wwan5", 5005 * kKb, 505 * kKb),
                link(3, "pdp_ip0", 3003 * kKb, 303 * kKb)});
    const auto growth = quibbet::measureLinkGrowth(input);
    EXPECT_EQ(growth.total, (Traffic{17, 17}));
    // Growth is listed in the order of the sample, whereas the kept readings below are sorted by
    // index.
    EXPECT_EQ(growth.byLink, (std::vector<std::pair<std::string, Traffic>>{
                                 {"wwan9", {9, 9}}, {"wwan5", {5, 5}}, {"pdp_ip0", {3, 3}}}));
    std::vector<int> keptIndices;
    for (const LinkReading& kept : growth.kept.links)
        keptIndices.push_back(kept.ifindex);
    EXPECT_EQ(keptIndices, (std::vector<int>{3, 5, 9}));
    EXPECT_EQ(growth.kept.links[2].rxBytes, 9009 * kKb);
}

TEST(LinkTick, consecutiveTicksAddUpToTheKernelsGrowthToTheKilobyte) {
    // Odd byte counts that never fall on a kilobyte, some steps past 2^31.
    std::optional<StoredLinks> state = StoredLinks{"b", {reading(2, "pdp_ip0", 777, 333)}};
    std::uint64_t rx = 777;
    std::uint64_t tx = 333;
    std::int64_t recordedDown = 0;
    std::int64_t recordedUp = 0;
    // The first two steps test the kilobyte edge: 777 + 1 stays in kilobyte 0, and adding 1023
    // reaches 1801, which counts 1. The larger steps take the received counter past 2^32, which
    // must be plain growth and not a wrap.
    const std::uint64_t steps[] = {1, 1023, 2500000001ull, 7, 3000000333ull, 4097, 2147483649ull};
    for (std::uint64_t step : steps) {
        rx += step;
        tx += step / 3;
        auto input = inBoot(tickOn(state, {link(2, "pdp_ip0", rx, tx)}), "b");
        const auto growth = quibbet::measureLinkGrowth(input);
        // A step taken for a restart would count the whole counter again, so the run stops here
        // before the sums become meaningless.
        ASSERT_FALSE(growth.restarted());
        recordedDown += growth.total.downKb;
        recordedUp += growth.total.upKb;
        // Carries the exact byte counters over. Keeping only the recorded kilobytes would lose the
        // remainder at each step.
        state = growth.kept;
    }
    EXPECT_EQ(recordedDown, static_cast<std::int64_t>(rx / kKb - 777 / kKb));
    EXPECT_EQ(recordedUp, static_cast<std::int64_t>(tx / kKb - 333 / kKb));
}

TEST(LinkTick, aRestartOfTheHostWithinOneBootCountsNothingTwice) {
    // The first host stops after a tick; the next one starts with the
    // readings it stored and no announcements.
    const auto first = quibbet::measureLinkGrowth(
        tickOn(kBefore, {link(2, "pdp_ip0", 1500 * kKb, 100 * kKb),
                         link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)}));
    ASSERT_EQ(first.total, (Traffic{500, 0}));
    // Starts from what the first measurement kept, with the same counters and index, so any growth
    // reported now would be the first 500 kB counted again.
    auto next = tickOn(first.kept, {link(2, "pdp_ip0", 1500 * kKb, 100 * kKb),
                                    link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)});
    // The gap is an hour instead of five seconds. An unchanged counter must still give zero growth
    // and no restart, however long the host was away.
    next.lastTickSecs = kNow - 3600;
    const auto second = quibbet::measureLinkGrowth(next);
    EXPECT_EQ(second.total, (Traffic{0, 0}));
    EXPECT_FALSE(second.restarted());
}

}  // namespace
