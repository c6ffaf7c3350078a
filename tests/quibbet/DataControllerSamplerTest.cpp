#include <gtest/gtest.h>

#include "NetworkNamespace.h"
#include "StoreFixture.h"

namespace {

using quibbet::CounterReadings;
using quibbet::InterfaceEntry;
using testing_support::StoreFixture;

InterfaceEntry link(const char* name, std::uint32_t received, std::uint32_t sent) {
    return InterfaceEntry{name, true, received, sent};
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
        SampleCase{"pastTwoToThe31", {link("pdp_ip0", 2147483648u, 0)}, {-2097152, 0}},
        SampleCase{"justBelowTheWrapTruncatesToZero",
                   {link("pdp_ip0", 4294967295u, 4294966273u)},
                   {0, 0}},
        SampleCase{"justBelowTheWrapBeyondAKilobyte", {link("pdp_ip0", 4294966272u, 0)}, {-1, 0}},
        SampleCase{"sumsWrapModulo2To32",
                   {link("pdp_ip0", 4000000000u, 0), link("pdp_ip1", 300000000u, 0)},
                   {(4300000000 - 4294967296) / 1024, 0}}),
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
                                          std::make_shared<quibbet::IfaddrsInterfaceSource>(),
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
                                          std::make_shared<quibbet::IfaddrsInterfaceSource>(),
                                          std::make_shared<platform::SystemClock>());
    std::optional<CounterReadings> reading;
    ASSERT_TRUE(
        testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 10, 1024));
    ASSERT_TRUE(testing_support::VethLink::runInNamespace(
        veth.nearNamespace(), [&] { reading = sampler.sampleDataCounters(); }));
    EXPECT_EQ(reading, (CounterReadings{0, 0})) << "a non-cellular interface is not counted";
}

}  // namespace
