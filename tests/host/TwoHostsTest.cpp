#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "HostFixtures.h"

namespace {

using testing_support::ChildProcess;
using testing_support::RawDatabase;
using testing_support::VethLink;

// Two accounting hosts on one device root (a background service and a
// window, say) tick side by side while traffic flows: each byte the kernel
// counted is recorded once, by one of them.
TEST(TwoHostsOnOneRoot, togetherRecordTheKernelsGrowthExactly) {
    if (const auto reason = VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    VethLink veth("pdp_ip0");
    ASSERT_TRUE(veth.ready());
    testing_support::TestDeviceRoot root;
    const std::vector<std::string> host{"ip",
                                        "netns",
                                        "exec",
                                        veth.nearNamespace(),
                                        QUIBBET_WIDGET_HOST,
                                        "--root",
                                        root.path().string(),
                                        "--no-view"};
    auto once = host;
    once.insert(once.end(), {"--ticks", "1"});
    ASSERT_EQ(testing_support::runProgramWithOutput(once).status, 0) << "the first start";

    const auto total = [&] {
        RawDatabase raw(root.resolve(testing_support::kHostDatabase));
        return std::pair<long long, long long>{raw.integer("SELECT sum(kbDownload) FROM entries"),
                                               raw.integer("SELECT sum(kbUpload) FROM entries")};
    };
    const auto kernelKb = [&] {
        const auto rx = VethLink::kernelCounter(veth.nearNamespace(), "pdp_ip0", "rx_bytes");
        const auto tx = VethLink::kernelCounter(veth.nearNamespace(), "pdp_ip0", "tx_bytes");
        EXPECT_TRUE(rx && tx);
        return std::pair<long long, long long>{static_cast<long long>(rx.value_or(0) / 1024),
                                               static_cast<long long>(tx.value_or(0) / 1024)};
    };
    const auto recordedBefore = total();
    const auto kernelBefore = kernelKb();

    std::atomic<bool> flowing{true};
    std::thread traffic([&] {
        while (flowing) {
            VethLink::sendFrames(veth.farNamespace(), veth.farInterface(), 60, 1437);
            VethLink::sendFrames(veth.nearNamespace(), "pdp_ip0", 15, 911);
        }
    });
    {
        // Three ticks each, 5 s apart, the second host 1.7 s behind the
        // first: their ticks interleave, and some land close together.
        auto three = host;
        three.insert(three.end(), {"--ticks", "3"});
        ChildProcess first(three);
        std::this_thread::sleep_for(std::chrono::milliseconds(1700));
        ChildProcess second(three);
        EXPECT_EQ(first.waitForExit(25000), 0);
        EXPECT_EQ(second.waitForExit(25000), 0);
    }
    flowing = false;
    traffic.join();
    // One more tick records what flowed after the hosts' last ticks.
    ASSERT_EQ(testing_support::runProgramWithOutput(once).status, 0);

    const auto recorded = total();
    const auto kernelAfter = kernelKb();
    EXPECT_GT(kernelAfter.first - kernelBefore.first, 1000) << "traffic flowed";
    EXPECT_EQ(recorded.first - recordedBefore.first, kernelAfter.first - kernelBefore.first);
    EXPECT_EQ(recorded.second - recordedBefore.second, kernelAfter.second - kernelBefore.second);
}

}  // namespace
