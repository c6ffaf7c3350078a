// One sample of the links' counters: the rtnetlink dump on a kept socket
// that the widget uses, against the getifaddrs walk it replaced (which
// asks the kernel for the links and every address, with 32-bit counters).

#include <benchmark/benchmark.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "network/LinkList.h"
#include "store/InterfaceSource.h"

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

// What the sampler's callers get: the dump turned into interface entries.
void BM_NetlinkInterfaceSource(benchmark::State& state) {
    quibbet::NetlinkInterfaceSource source;
    for (auto _ : state)
        benchmark::DoNotOptimize(source.interfaceEntries());
}
BENCHMARK(BM_NetlinkInterfaceSource)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
