#include <chrono>
#include <thread>

#include "HostFixtures.h"
#include "StatsFixture.h"

namespace stats_test {

namespace {

using testing_support::RawDatabase;

class StatsBesideTheHost : public StatsFixture {};

// The stats command reads while the real host ticks inside a namespace
// whose pdp_ip0 carries traffic: every tick still records, so the day's row
// ends equal to the kernel's growth.
TEST_F(StatsBesideTheHost, aTickingHostRecordsEveryByteWhileStatsRunsBesideIt) {
    if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VethLink veth("pdp_ip0");
    ASSERT_TRUE(veth.ready());
    const testing_support::KernelCounters kernel(veth);
    const auto before = kernel.read();
    const auto hostOut = root_.path() / "host.txt";
    testing_support::ChildProcess widget(
        {"ip", "netns", "exec", veth.nearNamespace(), QUIBBET_WIDGET_HOST, "--root",
         root_.path().string(), "--ticks", "4", "--no-view"},
        {}, true, -1, hostOut.string());
    const auto today = std::to_string(dayKeyBack(0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Opening a missing file would create it: look before reading.
    auto todayRows = [&] {
        return std::filesystem::exists(root_.resolve(kDatabase))
                   ? RawDatabase(root_.resolve(kDatabase))
                         .integer("SELECT count(*) FROM entries WHERE day=" + today, 0)
                   : 0;
    };
    while (todayRows() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the host did not start: " << testing_support::contentsOf(hostOut);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Three tick intervals of traffic, stats reading all the while.
    int statsRuns = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(14000);
    while (widget.running() && std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(),
                                                          40, 1401));
        ASSERT_TRUE(testing_support::VethLink::sendFrames(veth.nearNamespace(),
                                                          veth.nearInterface(), 7, 613));
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"--oneline"}, {"--waybar"}, {"--prometheus"}, {"--json", "--days", "60"}}) {
            const ProgramRun run = stats(args);
            ASSERT_EQ(run.status, 0) << run.output;
            ++statsRuns;
        }
    }
    EXPECT_EQ(widget.waitForExit(15000), 0) << testing_support::contentsOf(hostOut);
    const auto after = kernel.read();
    EXPECT_GT(statsRuns, 20);
    RawDatabase raw(root_.resolve(kDatabase));
    EXPECT_GT(after[0] - before[0], 1000);
    EXPECT_EQ(raw.integer("SELECT kbDownload FROM entries WHERE day=" + today),
              after[0] - before[0]);
    EXPECT_EQ(raw.integer("SELECT kbUpload FROM entries WHERE day=" + today), after[1] - before[1]);
}

}  // namespace

}  // namespace stats_test
