// One accounting tick on a real database file and the machine's real
// interface list, with the SQLite opens and interface walks it costs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "TestDeviceRoot.h"
#include "foundation/RunLoop.h"
#include "quibbetController.h"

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
    quibbet::IfaddrsInterfaceSource real_;
};

void BM_AccountingTick(benchmark::State& state) {
    installCountingVfs();
    testing_support::TestDeviceRoot root;
    GMainContext* context = g_main_context_new();
    auto runLoop = std::make_shared<platform::RunLoop>(context);
    auto defaults = std::make_shared<platform::UserDefaults>(root.resolve("/defaults.plist"));
    auto interfaces = std::make_shared<CountingInterfaces>();
    auto controller = quibbet::quibbetController::init({{root.device(), defaults, runLoop},
                                                        interfaces,
                                                        std::make_shared<platform::SystemClock>(),
                                                        false});

    const long opensBefore = databaseOpens;
    const long walksBefore = interfaces->walks;
    for (auto _ : state)
        controller->repeatThisFunction();
    const double ticks = static_cast<double>(state.iterations());
    state.counters["sqlite_opens_per_tick"] =
        static_cast<double>(databaseOpens - opensBefore) / ticks;
    state.counters["interface_walks_per_tick"] =
        static_cast<double>(interfaces->walks - walksBefore) / ticks;

    controller->timer()->invalidate();
    controller.reset();
    runLoop.reset();
    g_main_context_unref(context);
}
BENCHMARK(BM_AccountingTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
