#include <gtest/gtest.h>

#include "NetworkNamespace.h"
#include "StoreFixture.h"

namespace {

using quibbet::CounterReadings;
using quibbet::InterfaceEntry;
using testing_support::StoreFixture;

InterfaceEntry link(const char* name, std::uint64_t received, std::uint64_t sent) {
    return InterfaceEntry{name, true, received, sent};
}
InterfaceEntry stacked(InterfaceEntry entry, int ifindex, int lowerIfindex) {
    entry.ifindex = ifindex;
    entry.lowerIfindex = lowerIfindex;
    return entry;
}
InterfaceEntry address(const char* name) {
    // Address entries carry no counters; give them some to prove they are ignored.
    return InterfaceEntry{name, false, 999999, 999999};
}

struct SampleCase {
    const char* name;
    std::vector<InterfaceEntry> entries;
    CounterReadings expected;
};

class SamplerArithmetic : public StoreFixture, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SamplerArithmetic, turnsTheCellularCountersIntoKilobyteReadings) {
    interfaces_->entries = GetParam().entries;
    auto& sampler = makeController();
    EXPECT_EQ(sampler.getDataCounters(), GetParam().expected);
    EXPECT_EQ(sampler.currentDownloadCounter(), GetParam().expected[0]);
    EXPECT_EQ(sampler.currentUploadCounter(), GetParam().expected[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    SamplerArithmetic,
    ::testing::Values(
        SampleCase{"twoCellularInterfaces",
                   {link("pdp_ip0", 10485760, 1048576), link("pdp_ip1", 2048, 1024)},
                   {10242, 1025}},
        SampleCase{"wifiOnly",
                   {link("en0", 5000000, 400000), link("lo", 1 << 20, 1 << 20)},
                   {0, 0}},
        SampleCase{"prefixIsCaseSensitive", {link("PDP_IP0", 1 << 20, 1 << 20)}, {0, 0}},
        SampleCase{"addressEntriesAddNothing",
                   {address("pdp_ip0"), link("pdp_ip0", 2048, 4096), address("pdp_ip0")},
                   {2, 4}},
        SampleCase{
            "linuxModemNames",
            {link("wwan0", 1024, 0), link("rmnet_data0", 2048, 1024), link("wlan0", 1 << 20, 0)},
            {3, 1}},
        SampleCase{"belowOneKilobyte", {link("pdp_ip0", 1023, 1024)}, {0, 1}},
        SampleCase{"largestPositive", {link("pdp_ip0", 2147483647u, 0)}, {2097151, 0}},
        // The kernel's counters are 64-bit: a total past 2^31 or 2^32 bytes
        // is a larger reading, not a negative or wrapped one.
        SampleCase{"pastTwoToThe31", {link("pdp_ip0", 2147483648u, 0)}, {2097152, 0}},
        SampleCase{"justBelow2To32",
                   {link("pdp_ip0", 4294967295u, 4294966273u)},
                   {4194303, 4194303}},
        SampleCase{"justBelow2To32BeyondAKilobyte",
                   {link("pdp_ip0", 4294966272u, 0)},
                   {4194303, 0}},
        SampleCase{"sumsPast2To32StayWhole",
                   {link("pdp_ip0", 4000000000u, 0), link("pdp_ip1", 300000000u, 0)},
                   {4300000000 / 1024, 0}},
        SampleCase{"kilobytesWrapModulo2To32",
                   {link("pdp_ip0", (std::uint64_t{1} << 42) + 5 * 1024, 1023)},
                   {5, 0}},
        SampleCase{"aLinkStackedOnACountedOneAddsNothing",
                   {stacked(link("rmnet_ipa0", 8192, 4096), 4, 0),
                    stacked(link("rmnet_data0", 8000, 4000), 9, 4)},
                   {8, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFixture, aListThatCannotBeReadIsToldApartFromNoCellularInterface) {
    auto& sampler = makeController();
    interfaces_->entries = std::vector<InterfaceEntry>{link("en0", 1 << 20, 1 << 20)};
    EXPECT_EQ(sampler.sampleDataCounters(), (CounterReadings{0, 0}));

    interfaces_->entries.reset();
    EXPECT_EQ(sampler.sampleDataCounters(), std::nullopt);
    EXPECT_EQ(sampler.getDataCounters(), (CounterReadings{0, 0}));
}

TEST_F(StoreFixture, eachCounterCallWalksTheListAfresh) {
    auto& sampler = makeController();
    interfaces_->walks = 0;
    sampler.currentDownloadCounter();
    sampler.currentUploadCounter();
    EXPECT_EQ(interfaces_->walks, 2);
}

// The kernel's own counters: a veth pdp_ip0 in a namespace of the test's,
// fed with raw Ethernet frames from its peer in a second namespace.
TEST(SamplerOnKernelCounters, readingGrowsByTheKilobytesSentAcrossAVethPdpIp0) {
    if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VethLink veth("pdp_ip0");
    ASSERT_TRUE(veth.ready()) << "could not set up the namespaces";

    testing_support::TestDeviceRoot root;
    auto defaults = std::make_shared<platform::UserDefaults>(root.resolve("/defaults.plist"));
    const quibbet::DataController sampler(root.device(), defaults,
                                          std::make_shared<quibbet::NetlinkInterfaceSource>(),
                                          std::make_shared<platform::SystemClock>());
    auto sampleInside = [&] {
        std::optional<CounterReadings> reading;
        EXPECT_TRUE(testing_support::VethLink::runInNamespace(
            veth.nearNamespace(), [&] { reading = sampler.sampleDataCounters(); }));
        return reading.value_or(CounterReadings{-1, -1});
    };

    const CounterReadings before = sampleInside();
    // Each frame is 1024 bytes on the wire including its Ethernet header,
    // which veth counts; nothing else crosses the link (no IP on it).
    constexpr int kFrameBytes = 1024;
    ASSERT_TRUE(testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 300,
                                                      kFrameBytes));
    ASSERT_TRUE(testing_support::VethLink::sendFrames(veth.nearNamespace(), veth.nearInterface(),
                                                      40, kFrameBytes));
    const CounterReadings after = sampleInside();

    EXPECT_EQ(after[0] - before[0], 300) << "received kilobytes";
    EXPECT_EQ(after[1] - before[1], 40) << "sent kilobytes";
}

TEST(SamplerOnKernelCounters, aNonCellularVethIsNotCounted) {
    if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VethLink veth("wlan7");
    ASSERT_TRUE(veth.ready());
    testing_support::TestDeviceRoot root;
    auto defaults = std::make_shared<platform::UserDefaults>(root.resolve("/defaults.plist"));
    const quibbet::DataController sampler(root.device(), defaults,
                                          std::make_shared<quibbet::NetlinkInterfaceSource>(),
                                          std::make_shared<platform::SystemClock>());
    std::optional<CounterReadings> reading;
    ASSERT_TRUE(
        testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 10, 1024));
    ASSERT_TRUE(testing_support::VethLink::runInNamespace(
        veth.nearNamespace(), [&] { reading = sampler.sampleDataCounters(); }));
    EXPECT_EQ(reading, (CounterReadings{0, 0})) << "a non-cellular interface is not counted";
}

}  // namespace
