#include <gtest/gtest.h>

#include "store/LinkGrowth.h"

namespace {

using quibbet::InterfaceEntry;
using quibbet::LinkBaseline;
using quibbet::LinkReading;

constexpr std::uint64_t kKb = 1024;
constexpr std::uint64_t k2To32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kMax64 = ~std::uint64_t{0};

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

// --- one counter across wraps and restarts ---

struct CounterCase {
    const char* name;
    std::uint64_t before;
    std::uint64_t now;
    std::optional<std::uint64_t> expectedKb;
};

class CounterGrowth : public ::testing::TestWithParam<CounterCase> {};

TEST_P(CounterGrowth, isTheDifferenceOfTheKilobyteFloorsOrARestart) {
    EXPECT_EQ(quibbet::counterGrowthKb(GetParam().before, GetParam().now), GetParam().expectedKb);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    CounterGrowth,
    ::testing::Values(
        CounterCase{"noGrowth", 5000, 5000, 0},
        CounterCase{"belowAKilobyteThenAcrossIt", 1023, 1024, 1},
        CounterCase{"floorsTelescope", 1500, 2600, 2 - 1},
        CounterCase{"pastTwoToThe31IsPlainGrowth", 2147482624, 2147483648, 1},
        CounterCase{"moreThanTwoToThe31InOneStep", 100 * kKb, 100 * kKb + 3000000000ull,
                    (100 * kKb + 3000000000ull) / kKb - 100},
        CounterCase{"pastTwoToThe32IsPlainGrowthFor64BitCounters", k2To32 - 10 * kKb,
                    k2To32 + 10 * kKb, 20},
        CounterCase{"a32BitCounterWrapsNearItsTop", k2To32 - 10 * kKb, 5 * kKb, 15},
        CounterCase{"a64BitCounterWrapsNearItsTop", kMax64 - (10 * kKb - 1), 5 * kKb, 15},
        CounterCase{"aResetToZeroFromMidRangeIsARestart", 900000 * kKb, 0, std::nullopt},
        CounterCase{"aDropThatEndsFarFromZeroIsARestart", k2To32 - kKb, quibbet::kWrapWindowBytes,
                    std::nullopt},
        CounterCase{"aDropFromBelowTheTopWindowIsARestart", k2To32 - quibbet::kWrapWindowBytes - 1,
                    0, std::nullopt},
        CounterCase{"aDropAbove2To32ThatIsNoWrapIsARestart", 3 * k2To32, 10, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SummedReadings, areTheKilobytesModulo2To32AndTheLegacyFormKeepsTheOldSign) {
    EXPECT_EQ(quibbet::readingKb(2147483648ull), 2097152);
    EXPECT_EQ(quibbet::legacyReadingKb(2147483648ull), -2097152);
    EXPECT_EQ(quibbet::readingKb(k2To32 - 1), 4194303);
    EXPECT_EQ(quibbet::legacyReadingKb(k2To32 - 1), 0);
    // 2^42 bytes are 2^32 kilobytes: the reading wraps to 0, and the
    // difference to the reading before is still the growth.
    EXPECT_EQ(quibbet::readingKb(std::uint64_t{1} << 42), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(quibbet::readingKb((std::uint64_t{1} << 42) + 7 * kKb) -
                                         quibbet::readingKb((std::uint64_t{1} << 42) - 5 * kKb)),
              12u);
}

// --- which links count ---

struct StackCase {
    const char* name;
    std::vector<InterfaceEntry> links;
    std::vector<bool> expected;
};

class CountedLinks : public ::testing::TestWithParam<StackCase> {};

TEST_P(CountedLinks, countEachCellularByteOnce) {
    EXPECT_EQ(quibbet::countedLinks(GetParam().links), GetParam().expected);
}

InterfaceEntry elsewhere(InterfaceEntry entry) {
    entry.lowerIsElsewhere = true;
    return entry;
}

InterfaceEntry addressEntry(const char* name) {
    InterfaceEntry entry;
    entry.name = name;
    return entry;
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    CountedLinks,
    ::testing::Values(StackCase{"onlyCellularNames",
                                {link(1, "lo", 0, 0), link(2, "pdp_ip0", 0, 0),
                                 link(3, "wwan0", 0, 0), link(4, "rmnet_ipa0", 0, 0),
                                 link(5, "eth0", 0, 0), link(6, "PDP_IP1", 0, 0)},
                                {false, true, true, true, false, false}},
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

// --- a tick over the links ---

struct TickCase {
    const char* name;
    std::optional<LinkBaseline> previous;
    std::string bootId;
    std::vector<InterfaceEntry> present;
    std::int32_t downKb;
    std::int32_t upKb;
    bool restarted;
};

class LinkTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(LinkTick, addsEachCountedLinksOwnGrowth) {
    const TickCase& c = GetParam();
    const auto growth = quibbet::measureLinkGrowth(c.previous, {0, 0}, c.bootId, c.present);
    EXPECT_EQ(growth.downKb, c.downKb);
    EXPECT_EQ(growth.upKb, c.upKb);
    EXPECT_EQ(growth.restarted, c.restarted);
}

const LinkBaseline kBefore{"boot-a",
                           {{1, "lo", 50 * kKb, 50 * kKb},
                            {2, "pdp_ip0", 1000 * kKb, 100 * kKb},
                            {3, "pdp_ip1", 300000 * kKb, 20000 * kKb},
                            {7, "eth7", 300000 * kKb, 1000 * kKb}}};

INSTANTIATE_TEST_SUITE_P(
    Cases,
    LinkTick,
    ::testing::Values(
        TickCase{"steadyGrowthOfTwoLinks",
                 kBefore,
                 "boot-a",
                 {link(1, "lo", 90 * kKb, 90 * kKb), link(2, "pdp_ip0", 1300 * kKb, 140 * kKb),
                  link(3, "pdp_ip1", 300010 * kKb, 20001 * kKb),
                  link(7, "eth7", 400000 * kKb, 1000 * kKb)},
                 310,
                 41,
                 false},
        TickCase{"aNonCellularLinkRenamedToWwan0CountsFromNow",
                 kBefore,
                 "boot-a",
                 {link(2, "pdp_ip0", 1000 * kKb, 100 * kKb),
                  link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb),
                  link(7, "wwan0", 300500 * kKb, 1000 * kKb)},
                 0,
                 0,
                 false},
        TickCase{"aCellularRenameKeepsItsOwnBaseline",
                 kBefore,
                 "boot-a",
                 {link(2, "wwan0", 1200 * kKb, 150 * kKb),
                  link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb)},
                 200,
                 50,
                 false},
        TickCase{"aRecreatedPdpIp0CountsFromZero",
                 kBefore,
                 "boot-a",
                 {link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb),
                  link(12, "pdp_ip0", 400000 * kKb, 3000 * kKb)},
                 400000,
                 3000,
                 false},
        TickCase{"aDepartingLinkSubtractsNothing",
                 kBefore,
                 "boot-a",
                 {link(2, "pdp_ip0", 501000 * kKb, 100 * kKb)},
                 500000,
                 0,
                 false},
        TickCase{"aNewStackedLinkAddsOnlyTheLowerLinksGrowth",
                 kBefore,
                 "boot-a",
                 {link(2, "pdp_ip0", 2000 * kKb, 600 * kKb),
                  link(3, "pdp_ip1", 300000 * kKb, 20000 * kKb),
                  link(13, "rmnet_data0", 990 * kKb, 490 * kKb, 2)},
                 1000,
                 500,
                 false},
        TickCase{"aDifferentBootIsARestart",
                 kBefore,
                 "boot-b",
                 {link(2, "pdp_ip0", 40 * kKb, 10 * kKb)},
                 0,
                 0,
                 true},
        TickCase{"aRebootLikeResetToZeroInTheSameBootIsARestartOfThatLink",
                 kBefore,
                 "boot-a",
                 {link(2, "pdp_ip0", 0, 0), link(3, "pdp_ip1", 300050 * kKb, 20000 * kKb)},
                 50,
                 0,
                 true},
        TickCase{"aWrapOfA32BitCounterBesideIt",
                 LinkBaseline{"boot-a",
                              {{2, "pdp_ip0", k2To32 - 100 * kKb, 5 * kKb},
                               {3, "pdp_ip1", 900000 * kKb, 0}}},
                 "boot-a",
                 {link(2, "pdp_ip0", 400 * kKb, 5 * kKb), link(3, "pdp_ip1", 0, 0)},
                 500,
                 0,
                 true},
        TickCase{"unknownBootsAreTakenAsTheSame",
                 LinkBaseline{"", {{2, "pdp_ip0", 1000 * kKb, 0}}},
                 "",
                 {link(2, "pdp_ip0", 1007 * kKb, 0)},
                 7,
                 0,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkTick, withoutPerLinkStateTheLegacySummedBaselineIsReadAsItWasWritten) {
    // 3 GiB received: the earlier sampler stored that total as a negative
    // reading, which the growth must be measured from in its own form.
    const std::uint64_t before = 3ull << 30;
    const std::int32_t legacyBaseline = quibbet::legacyReadingKb(before);
    ASSERT_LT(legacyBaseline, 0);
    const auto growth =
        quibbet::measureLinkGrowth(std::nullopt, {legacyBaseline, 10}, "boot-a",
                                   {link(2, "pdp_ip0", before + 50 * kKb, 17 * kKb)});
    EXPECT_EQ(growth.downKb, 50);
    EXPECT_EQ(growth.upKb, 7);
    EXPECT_FALSE(growth.restarted);
    EXPECT_EQ(growth.summedReading[0], quibbet::readingKb(before + 50 * kKb));

    const auto restart = quibbet::measureLinkGrowth(std::nullopt, {900000, 80000}, "boot-a",
                                                    {link(2, "pdp_ip0", 40 * kKb, 10 * kKb)});
    EXPECT_TRUE(restart.restarted);
    EXPECT_EQ(restart.downKb, 0);
    EXPECT_EQ(restart.upKb, 0);
}

TEST(LinkTick, withoutPerLinkStateABaselineInThePresentFormOrPast2To31IsMeasuredExactly) {
    // The first start of this version stores the summed reading in the
    // present form, here of 3 GiB.
    const std::uint64_t stored = 3ull << 30;
    auto growth = quibbet::measureLinkGrowth(std::nullopt, {quibbet::readingKb(stored), 0}, "b",
                                             {link(2, "pdp_ip0", stored + 70 * kKb, 0)});
    EXPECT_FALSE(growth.restarted);
    EXPECT_EQ(growth.downKb, 70);
    // An earlier version's baseline just below 2^31 bytes, a sum just past.
    growth = quibbet::measureLinkGrowth(std::nullopt,
                                        {quibbet::legacyReadingKb(2147483648ull - 5 * kKb), 0}, "b",
                                        {link(2, "pdp_ip0", 2147483648ull + 9 * kKb, 0)});
    EXPECT_FALSE(growth.restarted);
    EXPECT_EQ(growth.downKb, 14);
}

TEST(LinkTick, afterARestartOnlyTheRestartedLinkMeasuresFromTheFreshSample) {
    const auto first = quibbet::measureLinkGrowth(
        kBefore, {0, 0}, "boot-a",
        {link(2, "pdp_ip0", 10 * kKb, 0), link(3, "pdp_ip1", 300020 * kKb, 20000 * kKb)});
    ASSERT_TRUE(first.restarted);
    EXPECT_FALSE(first.everyLinkRestarted);
    const auto resample = quibbet::readingsOf(
        "boot-a", {link(2, "pdp_ip0", 12 * kKb, 0), link(3, "pdp_ip1", 300021 * kKb, 20000 * kKb)});
    const auto from = quibbet::baselineAfterRestart(kBefore, first, resample);
    const auto again = quibbet::measureLinkGrowth(
        from, {0, 0}, "boot-a",
        {link(2, "pdp_ip0", 15 * kKb, 1 * kKb), link(3, "pdp_ip1", 300022 * kKb, 20000 * kKb)});
    EXPECT_FALSE(again.restarted);
    EXPECT_EQ(again.downKb, 3 + 22) << "pdp_ip0 since the resample, pdp_ip1 since its own reading";
    EXPECT_EQ(again.upKb, 1);

    const auto reboot =
        quibbet::measureLinkGrowth(kBefore, {0, 0}, "boot-b", {link(2, "pdp_ip0", 10 * kKb, 0)});
    ASSERT_TRUE(reboot.everyLinkRestarted);
    const auto fresh = quibbet::readingsOf("boot-b", {link(2, "pdp_ip0", 11 * kKb, 0)});
    EXPECT_EQ(quibbet::baselineAfterRestart(kBefore, reboot, fresh).links, fresh.links);
}

TEST(LinkTick,
     theNextBaselineHoldsEveryLinkCellularCountersOnlyAndTheSummedReadingOnlyTheCountedOnes) {
    const auto growth = quibbet::measureLinkGrowth(
        kBefore, {0, 0}, "boot-a",
        {link(1, "lo", 10, 10), InterfaceEntry{"pdp_ip0", false, 0, 0},
         link(2, "pdp_ip0", 2048 * kKb, 4 * kKb), link(13, "rmnet_data0", 999 * kKb, 999 * kKb, 2),
         link(14, "wwan0", 3ull << 31, 1 * kKb)});
    const LinkBaseline expected{"boot-a",
                                {{1, "lo", 0, 0},
                                 {2, "pdp_ip0", 2048 * kKb, 4 * kKb},
                                 {13, "rmnet_data0", 999 * kKb, 999 * kKb},
                                 {14, "wwan0", 3ull << 31, 1 * kKb}}};
    EXPECT_EQ(growth.baseline.bootId, expected.bootId);
    EXPECT_EQ(growth.baseline.links, expected.links);
    EXPECT_EQ(growth.summedReading[0], quibbet::readingKb(2048 * kKb + (3ull << 31)));
    EXPECT_EQ(growth.summedReading[1], 5);
}

TEST(LinkTick, consecutiveTicksAddUpToTheKernelsGrowthToTheKilobyte) {
    // Odd byte counts that never fall on a kilobyte, some steps past 2^31.
    std::optional<LinkBaseline> state = LinkBaseline{"b", {{2, "pdp_ip0", 777, 333}}};
    std::uint64_t rx = 777;
    std::uint64_t tx = 333;
    std::int64_t recordedDown = 0;
    std::int64_t recordedUp = 0;
    const std::uint64_t steps[] = {1, 1023, 2500000001ull, 7, 3000000333ull, 4097, 2147483649ull};
    for (std::uint64_t step : steps) {
        rx += step;
        tx += step / 3;
        const auto growth =
            quibbet::measureLinkGrowth(state, {0, 0}, "b", {link(2, "pdp_ip0", rx, tx)});
        ASSERT_FALSE(growth.restarted);
        recordedDown += growth.downKb;
        recordedUp += growth.upKb;
        state = growth.baseline;
    }
    EXPECT_EQ(recordedDown, static_cast<std::int64_t>(rx / kKb - 777 / kKb));
    EXPECT_EQ(recordedUp, static_cast<std::int64_t>(tx / kKb - 333 / kKb));
}

}  // namespace
