// What reading the settings costs a tick: a fresh parse of the file
// against the cache that parses it only when it changed, and what refusing
// a hostile deep list costs.

#include <benchmark/benchmark.h>

#include <fstream>

#include "DeepPropertyList.h"
#include "TestDeviceRoot.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListFileCache.h"
#include "store/QuibbetSettings.h"

namespace {

// The file as settings-app leaves it: the five keys, XML.
class SettingsOnDisk {
  public:
    // Writes the file once, when the fixture is built, so the benchmarks' loops time reads alone.
    SettingsOnDisk() {
        platform::PlistPtr dict(plist_new_dict());
        // A borrowed pointer: dict keeps ownership, and each value node set below passes to the
        // dictionary and is freed with it.
        auto* root = static_cast<plist_t>(dict.get());
        plist_dict_set_item(root, "MonthlyLimit", plist_new_uint(1000));
        plist_dict_set_item(root, "MonthStart", plist_new_uint(15));
        plist_dict_set_item(root, "MoreData", plist_new_uint(20));
        plist_dict_set_item(root, "InverseBar", plist_new_bool(1));
        plist_dict_set_item(root, "SpaceSavingOption", plist_new_bool(0));
        platform::writePropertyListFile(quibbet::QuibbetSettings::settingsFile(root_.device()),
                                        root);
    }
    const platform::DeviceRoot& device() const { return root_.device(); }

  private:
    // Owns the directory tree behind device(), so the fixture must outlive every use of that
    // reference.
    testing_support::TestDeviceRoot root_{false};
};

void freshRead(benchmark::State& state) {
    SettingsOnDisk settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            quibbet::QuibbetSettings::integerForKey(settings.device(), "MonthStart"));
}
BENCHMARK(freshRead);

void cachedRead(benchmark::State& state) {
    SettingsOnDisk settings;
    // One cache serves all iterations. Building it inside the loop would discard what it had
    // parsed and measure the fresh read again.
    platform::PropertyListFileCache cache(
        quibbet::QuibbetSettings::settingsFile(settings.device()));
    for (auto _ : state)
        benchmark::DoNotOptimize(quibbet::QuibbetSettings::integerForKey(cache, "MonthStart"));
    // A total for the whole run, not a figure per iteration.
    state.counters["parses"] = static_cast<double>(cache.parseCount());
}
BENCHMARK(cachedRead);

void deepXmlRefused(benchmark::State& state) {
    // Built before the loop, so generating the nested text is not timed. The span passed to the
    // parser only borrows this string.
    const std::string deep = testing_support::deeplyNestedXml(200000);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::parsePropertyList(std::span<const char>(deep.data(), deep.size())));
}
BENCHMARK(deepXmlRefused);

void deepBinaryRefused(benchmark::State& state) {
    // Nested 30000 deep against 200000 for the XML, so the two refusal times are not a
    // like-for-like comparison. The span carries the length explicitly, since binary data may
    // contain zero bytes.
    const std::string deep = testing_support::deeplyNestedBinary(30000);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::parsePropertyList(std::span<const char>(deep.data(), deep.size())));
}
BENCHMARK(deepBinaryRefused);

}  // namespace

BENCHMARK_MAIN();
