// One sample of the links' counters: the rtnetlink dump on a kept socket
// that the widget uses, against the getifaddrs walk it replaced (which
// asks the kernel for the links and every address, with 32-bit counters).
// Without link changes, as a tick mostly finds them: a read of counters.

#include <benchmark/benchmark.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "TestDeviceRoot.h"
#include "network/LinkList.h"
#include "store/InterfaceSource.h"
#include "ledger/LedgerSchema.h"
#include "store/LinkAccounting.h"
#include "ledger/SqliteConnection.h"

namespace {

struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The earlier sampler's walk: the link-level entries' received bytes.
std::uint64_t sumThroughGetifaddrs() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return 0;
    const std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
    std::uint64_t received = 0;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET && entry->ifa_data)
            received += static_cast<const rtnl_link_stats*>(entry->ifa_data)->rx_bytes;
    }
    return received;
}

void BM_Getifaddrs(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(sumThroughGetifaddrs());
}
BENCHMARK(BM_Getifaddrs)->Unit(benchmark::kMicrosecond);

void BM_LinkListDump(benchmark::State& state) {
    platform::LinkList links;
    for (auto _ : state)
        benchmark::DoNotOptimize(links.dump());
    state.counters["sockets_opened"] = links.socketsOpened();
}
BENCHMARK(BM_LinkListDump)->Unit(benchmark::kMicrosecond);

// The sample the accounting takes: the same read with the announcements
// taken first; without changes there are none, and the counters alone are
// read.
void BM_LinkListSample(benchmark::State& state) {
    platform::LinkList links;
    for (auto _ : state)
        benchmark::DoNotOptimize(links.sample());
    state.counters["link_dumps"] = links.linkDumps();
}
BENCHMARK(BM_LinkListSample)->Unit(benchmark::kMicrosecond);

// What the sampler's callers get: the dump turned into interface entries.
void BM_NetlinkInterfaceSource(benchmark::State& state) {
    quibbet::NetlinkInterfaceSource source;
    for (auto _ : state)
        benchmark::DoNotOptimize(source.interfaceEntries());
}
BENCHMARK(BM_NetlinkInterfaceSource)->Unit(benchmark::kMicrosecond);

void BM_NetlinkInterfaceSourceSample(benchmark::State& state) {
    quibbet::NetlinkInterfaceSource source;
    for (auto _ : state)
        benchmark::DoNotOptimize(source.sample());
}
BENCHMARK(BM_NetlinkInterfaceSourceSample)->Unit(benchmark::kMicrosecond);

// Five links as a phone with one data connection has them, pdp_ip0
// carrying traffic at every sample.
class FiveLinks final : public quibbet::InterfaceSource {
  public:
    std::optional<std::vector<quibbet::InterfaceEntry>> interfaceEntries() const override {
        received_ += 150000;
        std::vector<quibbet::InterfaceEntry> links;
        const char* names[] = {"lo", "en0", "pdp_ip0", "pdp_ip1", "rmnet_data0"};
        for (int i = 0; i < 5; ++i) {
            quibbet::InterfaceEntry link;
            link.name = names[i];
            link.isLinkLevel = true;
            link.receivedBytes = std::uint64_t(i) << 20;
            link.sentBytes = 4096;
            link.ifindex = i + 1;
            links.push_back(link);
        }
        links[2].receivedBytes = received_;
        return links;
    }
    std::string bootId() const override { return "bench-boot"; }

  private:
    mutable std::uint64_t received_ = 0;
};

// What the per-link accounting adds to a tick's store work: reading the
// links' rows, measuring, and rewriting the one row that changed, inside a
// write transaction that also writes the baseline, as the tick does, and is
// rolled back, so that no disk sync is counted.
void BM_LinkStateInATick(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    const quibbet::SqliteConnection db(
        root.resolve("/System/Library/WeeAppPlugins/quibbet.bundle/quibbet_template.sqlite"));
    FiveLinks links;
    quibbet::LedgerSchema::migrate(db, 0);
    std::int64_t nowSecs = 1000000;
    auto context = [&] {
        return quibbet::LinkTickContext{*links.sample(), links.bootId(), 0, {}, {0, 0}, nowSecs += 5};
    };
    auto stored = [&] {
        int code = 0;
        return *quibbet::readStoredLinkState(db, 0, code);
    };
    {
        const auto first = quibbet::measureLinkTick(stored(), context());
        quibbet::storeLinkTick(db, first, nowSecs);
    }
    for (auto _ : state) {
        db.execute("BEGIN IMMEDIATE");
        db.execute("UPDATE general SET ulValue = 1, dlValue = 2 WHERE id = 1");
        const auto tick = quibbet::measureLinkTick(stored(), context());
        benchmark::DoNotOptimize(quibbet::storeLinkTick(db, tick, nowSecs));
        db.execute("ROLLBACK");
    }
}
BENCHMARK(BM_LinkStateInATick)->Unit(benchmark::kMicrosecond);

// The same transaction with a sample but without the links' work.
void BM_TransactionWithoutLinks(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    const quibbet::SqliteConnection db(
        root.resolve("/System/Library/WeeAppPlugins/quibbet.bundle/quibbet_template.sqlite"));
    FiveLinks links;
    for (auto _ : state) {
        db.execute("BEGIN IMMEDIATE");
        db.execute("UPDATE general SET ulValue = 1, dlValue = 2 WHERE id = 1");
        benchmark::DoNotOptimize(links.interfaceEntries());
        db.execute("ROLLBACK");
    }
}
BENCHMARK(BM_TransactionWithoutLinks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
