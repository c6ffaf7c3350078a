// One accounting tick on a real database file and the machine's real
// interface list, with the SQLite opens and interface walks it costs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "StartedController.h"
#include "TestDeviceRoot.h"
#include "core/quibbetController.h"
#include "foundation/RunLoop.h"
#include "ledger/NSDate+String.h"
#include "ui/ViewRenderer.h"

namespace {

// Counts the main-database opens that pass through SQLite's default VFS.
std::atomic<long> databaseOpens{0};
sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs countingVfs;

int countingOpen(sqlite3_vfs*,
                 sqlite3_filename name,
                 sqlite3_file* file,
                 int flags,
                 int* outFlags) {
    if (flags & SQLITE_OPEN_MAIN_DB)
        ++databaseOpens;
    return realVfs->xOpen(realVfs, name, file, flags, outFlags);
}

void installCountingVfs() {
    if (realVfs)
        return;
    realVfs = sqlite3_vfs_find(nullptr);
    std::memcpy(&countingVfs, realVfs, sizeof countingVfs);
    countingVfs.zName = "counting";
    countingVfs.xOpen = countingOpen;
    sqlite3_vfs_register(&countingVfs, 1);
}

class CountingInterfaces final : public quibbet::InterfaceSource {
  public:
    std::optional<std::vector<quibbet::InterfaceEntry>> interfaceEntries() const override {
        ++walks;
        return real_.interfaceEntries();
    }
    mutable long walks = 0;

  private:
    quibbet::NetlinkInterfaceSource real_;
};

void BM_AccountingTick(benchmark::State& state) {
    installCountingVfs();
    testing_support::TestDeviceRoot root;
    auto interfaces = std::make_shared<CountingInterfaces>();
    benchmarks::StartedController controller(root, interfaces);

    const long opensBefore = databaseOpens;
    const long walksBefore = interfaces->walks;
    for (auto _ : state)
        controller->repeatThisFunction();
    const double ticks = static_cast<double>(state.iterations());
    state.counters["sqlite_opens_per_tick"] =
        static_cast<double>(databaseOpens - opensBefore) / ticks;
    state.counters["interface_walks_per_tick"] =
        static_cast<double>(interfaces->walks - walksBefore) / ticks;
}
BENCHMARK(BM_AccountingTick)->Unit(benchmark::kMicrosecond);

// pdp_ip0 with traffic: its counters grow at every walk, so that every
// tick has something to write (a tick with no growth commits nothing).
class GrowingCellularLink final : public quibbet::InterfaceSource {
  public:
    std::optional<std::vector<quibbet::InterfaceEntry>> interfaceEntries() const override {
        quibbet::InterfaceEntry link;
        link.name = "pdp_ip0";
        link.isLinkLevel = true;
        link.ifindex = 2;
        link.receivedBytes = rxBytes_ += 500 * 1024;
        link.sentBytes = txBytes_ += 100 * 1024;
        return std::vector<quibbet::InterfaceEntry>{link};
    }

  private:
    mutable std::uint64_t rxBytes_ = 0;
    mutable std::uint64_t txBytes_ = 0;
};

// A fixed number of accounting ticks (the argument) in one run, each with
// traffic, for counting what they cost outside the process:
// bench/tick-syncs.sh runs it under strace with 1 and with many ticks and
// divides the difference.
void BM_AccountingTickRun(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    benchmarks::StartedController controller(root, std::make_shared<GrowingCellularLink>());
    for (auto _ : state) {
        for (long tick = 0; tick < state.range(0); ++tick)
            controller->repeatThisFunction();
    }
}
BENCHMARK(BM_AccountingTickRun)->Arg(1)->Arg(3001)->Iterations(1)->Unit(benchmark::kMillisecond);

// A whole tick as the host runs it with the views loaded: accounting and
// card refresh, the draw passes they cause, and a render of the widget at
// scale 2. The counters break the wall time down by phase.
void BM_TickWithViews(benchmark::State& state) {
    installCountingVfs();
    testing_support::TestDeviceRoot root;
    benchmarks::StartedController controller(root);
    controller.loadViews();

    using Clock = std::chrono::steady_clock;
    double tickUs = 0, drawUs = 0, renderUs = 0;
    const long opensBefore = databaseOpens;
    for (auto _ : state) {
        const auto start = Clock::now();
        controller->repeatThisFunction();
        const auto ticked = Clock::now();
        controller->view()->displayIfNeeded();
        const auto drawn = Clock::now();
        auto surface = ui::ViewRenderer::render(*controller->view(), 2);
        benchmark::DoNotOptimize(surface.get());
        const auto rendered = Clock::now();
        tickUs += std::chrono::duration<double, std::micro>(ticked - start).count();
        drawUs += std::chrono::duration<double, std::micro>(drawn - ticked).count();
        renderUs += std::chrono::duration<double, std::micro>(rendered - drawn).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tick_and_refresh_us"] = tickUs / n;
    state.counters["draw_passes_us"] = drawUs / n;
    state.counters["render_us"] = renderUs / n;
    state.counters["sqlite_opens_per_tick"] = static_cast<double>(databaseOpens - opensBefore) / n;
}
BENCHMARK(BM_TickWithViews)->Unit(benchmark::kMicrosecond);

}  // namespace

// The floor of a tick: what no accounting can go below. One interface walk
// and one durable write transaction (the day's row and the baseline) on a
// connection kept open, on the same disk as the ticks above.
void BM_Floor(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    const auto file = root.path() / "floor.sqlite";
    std::filesystem::copy_file(
        root.resolve("/System/Library/WeeAppPlugins/quibbet.bundle/quibbet_template.sqlite"), file);
    quibbet::SqliteConnection db(file);
    quibbet::NetlinkInterfaceSource interfaces;
    int kb = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(interfaces.interfaceEntries());
        ++kb;
        db.execute("BEGIN IMMEDIATE");
        db.executeOnce(
            "INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (1381788000, " +
            std::to_string(kb) + ", " + std::to_string(kb) + ")");
        db.executeOnce("UPDATE general SET ulValue = " + std::to_string(kb) +
                       ", dlValue = " + std::to_string(kb) + " WHERE id = 1");
        db.execute("COMMIT");
    }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

// The full tick with the views loaded, without rendering: accounting, the
// card refresh and its setters.
void BM_TickWithViewsNoRender(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    benchmarks::StartedController controller(root);
    controller.loadViews();
    for (auto _ : state)
        controller->repeatThisFunction();
}
BENCHMARK(BM_TickWithViewsNoRender)->Unit(benchmark::kMicrosecond);

// Ten years of day rows (or none) before the ticks.
void addDayRows(benchmarks::StartedController& controller, long days) {
    quibbet::SqliteConnection db(controller->dataController().databasePath());
    db.execute("BEGIN");
    const long today = quibbet::dayKeyOf(platform::SystemClock().now());
    for (long day = 1; day <= days; ++day)
        db.executeOnce("INSERT OR REPLACE INTO entries VALUES (" +
                       std::to_string(today - day * 86400) + ", 100, 900)");
    db.execute("COMMIT");
}

// The accounting tick on an empty table and on ten years of day rows.
void BM_AccountingTickByHistory(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    benchmarks::StartedController controller(root);
    addDayRows(controller, state.range(0));
    controller.loadViews();
    for (auto _ : state)
        controller->repeatThisFunction();
}
BENCHMARK(BM_AccountingTickByHistory)->Arg(0)->Arg(3650)->Unit(benchmark::kMicrosecond);

// The same without the views: the background service's tick.
void BM_ServiceTickByHistory(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    benchmarks::StartedController controller(root);
    addDayRows(controller, state.range(0));
    for (auto _ : state)
        controller->repeatThisFunction();
}
BENCHMARK(BM_ServiceTickByHistory)->Arg(0)->Arg(3650)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
