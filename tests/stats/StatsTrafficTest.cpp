#include <chrono>
#include <thread>

#include "HostFixtures.h"
#include "StatsFixture.h"
#include "graphics/CairoHandles.h"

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

// The ledger's views on what a real host wrote while a link carried
// traffic: the hour and five-minute rows add up to the day rows exactly,
// the split by link names the link, and the charts draw.
TEST_F(StatsBesideTheHost, everyViewReadsWhatAHostWroteAndTheSlotsAddUpToTheDays) {
    if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VethLink veth("pdp_ip0");
    ASSERT_TRUE(veth.ready());
    const testing_support::KernelCounters kernel(veth);
    const auto before = kernel.read();
    const auto hostOut = root_.path() / "host.txt";
    testing_support::ChildProcess widget(
        {"ip", "netns", "exec", veth.nearNamespace(), QUIBBET_WIDGET_HOST, "--root",
         root_.path().string(), "--ticks", "3", "--no-view"},
        {}, true, -1, hostOut.string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(root_.resolve(kDatabase))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the host did not start: " << testing_support::contentsOf(hostOut);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    while (widget.running()) {
        ASSERT_TRUE(testing_support::VethLink::sendFrames(veth.farNamespace(), veth.farInterface(),
                                                          60, 1401));
        ASSERT_TRUE(testing_support::VethLink::sendFrames(veth.nearNamespace(),
                                                          veth.nearInterface(), 9, 613));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(widget.waitForExit(15000), 0) << testing_support::contentsOf(hostOut);
    const auto after = kernel.read();
    const long long grownKb = after[0] - before[0] + after[1] - before[1];
    // What the last tick saw; frames sent after it are the kernel's alone.
    RawDatabase raw(root_.resolve(kDatabase));
    const long long recordedKb = raw.integer("SELECT sum(kbDownload + kbUpload) FROM entries", 0);
    ASSERT_GT(recordedKb, 100);
    EXPECT_LE(recordedKb, grownKb);

    const ProgramRun days = stats({"-d", "3", "--json"});
    ASSERT_EQ(days.status, 0) << days.output;
    EXPECT_TRUE(checked({"json", days.outputFile.string(), "3", std::to_string(recordedKb)}));
    // The run lasted seconds: the last 24 hours and the last hour of
    // five-minute slots hold all of it.
    const ProgramRun hours = stats({"--hours", "24", "--json"});
    ASSERT_EQ(hours.status, 0) << hours.output;
    EXPECT_TRUE(checked({"json", hours.outputFile.string(), "24", std::to_string(recordedKb)}));
    const ProgramRun fiveMinutes = stats({"--five-minutes", "12", "--json"});
    ASSERT_EQ(fiveMinutes.status, 0) << fiveMinutes.output;
    EXPECT_TRUE(
        checked({"json", fiveMinutes.outputFile.string(), "12", std::to_string(recordedKb)}));
    const ProgramRun links = stats({"--links", "-d", "3", "--json"});
    ASSERT_EQ(links.status, 0) << links.output;
    EXPECT_TRUE(checked({"parts-add-up", links.outputFile.string()}));
    EXPECT_TRUE(checked({"only-links", links.outputFile.string(), "pdp_ip0"}));
    const ProgramRun text = stats({"--links"});
    EXPECT_NE(text.output.find("  pdp_ip0"), std::string::npos) << text.output;

    for (const std::vector<std::string>& chart : std::vector<std::vector<std::string>>{
             {"--hours", "24"}, {"--days", "3"}, {}}) {
        const auto png = root_.path() / ("chart-" + std::to_string(chart.size()) + ".png");
        std::vector<std::string> args{"--image", png.string(), "--scale", "2"};
        args.insert(args.end(), chart.begin(), chart.end());
        const ProgramRun drawn = stats(args);
        ASSERT_EQ(drawn.status, 0) << drawn.output;
        graphics::SurfacePtr surface(cairo_image_surface_create_from_png(png.c_str()));
        EXPECT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
    }
}

}  // namespace

}  // namespace stats_test
