#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "HostFixtures.h"
#include "StatsFixture.h"
#include "graphics/CairoHandles.h"

namespace stats_test {

namespace {

using testing_support::RawDatabase;

// The real host, ticking inside the near namespace of a veth pair whose
// end there is pdp_ip0, and what the kernel counted on it.
class StatsBesideTheHost : public StatsFixture {
  protected:
    void SetUp() override {
        if (const auto reason = testing_support::VethLink::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        veth_.emplace("pdp_ip0");
        ASSERT_TRUE(veth_->ready());
        kernel_.emplace(*veth_);
        before_ = kernel_->read();
    }

    std::unique_ptr<testing_support::ChildProcess> startHost(int ticks) {
        return std::make_unique<testing_support::ChildProcess>(
            std::vector<std::string>{"ip", "netns", "exec", veth_->nearNamespace(),
                                     QUIBBET_WIDGET_HOST, "--root", root_.path().string(),
                                     "--ticks", std::to_string(ticks), "--no-view"},
            std::vector<std::pair<std::string, std::string>>{}, true, -1, hostOut().string());
    }
    std::filesystem::path hostOut() const { return root_.path() / "host.txt"; }
    // Frames across the pair: `down` of 1401 bytes towards pdp_ip0, `up`
    // of 613 bytes from it.
    bool send(int down, int up) const {
        return testing_support::VethLink::sendFrames(veth_->farNamespace(), veth_->farInterface(),
                                                     down, 1401) &&
               testing_support::VethLink::sendFrames(veth_->nearNamespace(),
                                                     veth_->nearInterface(), up, 613);
    }

    std::optional<testing_support::VethLink> veth_;
    std::optional<testing_support::KernelCounters> kernel_;
    quibbet::CounterReadings before_{};
};

// The stats command reads while the real host ticks inside a namespace
// whose pdp_ip0 carries traffic: every tick still records, so the day's row
// ends equal to the kernel's growth.
TEST_F(StatsBesideTheHost, aTickingHostRecordsEveryByteWhileStatsRunsBesideIt) {
    const auto widget = startHost(4);
    const auto hostOut = this->hostOut();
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
    while (widget->running() && std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(send(40, 7));
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"--oneline"}, {"--waybar"}, {"--prometheus"}, {"--json", "--days", "60"}}) {
            const ProgramRun run = stats(args);
            ASSERT_EQ(run.status, 0) << run.output;
            ++statsRuns;
        }
    }
    EXPECT_EQ(widget->waitForExit(15000), 0) << testing_support::contentsOf(hostOut);
    const auto after = kernel_->read();
    const auto& before = before_;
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
    const auto widget = startHost(3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(root_.resolve(kDatabase))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the host did not start: " << testing_support::contentsOf(hostOut());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    while (widget->running()) {
        ASSERT_TRUE(send(60, 9));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(widget->waitForExit(15000), 0) << testing_support::contentsOf(hostOut());
    const auto after = kernel_->read();
    const long long grownKb = after[0] - before_[0] + after[1] - before_[1];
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
