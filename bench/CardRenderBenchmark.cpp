// A full draw pass and render of one filled statistic card.

#include <benchmark/benchmark.h>

#include "DataTrackerView.h"
#include "TestDeviceRoot.h"
#include "ui/ViewRenderer.h"

namespace {

void BM_CardDrawAndRender(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    testing_support::TestDeviceRoot root;
    auto card = std::make_shared<quibbet::DataTrackerView>(ui::Rect{0, 0, 316, 85}, root.device());
    for (auto _ : state) {
        card->setNeedsDisplay();
        card->displayIfNeeded();
        card->setSignalStrength("75%");
        card->setTitle("Monthly Stats");
        card->setDownloadText("▼ 520.0 MB");
        card->setUploadText("▲ 100.0 MB");
        card->setAllTransferText("∑ 620.0MB/1000.0 MB");
        card->setProgress(0.62f);
        auto surface = ui::ViewRenderer::render(*card, scale);
        benchmark::DoNotOptimize(surface.get());
    }
}
BENCHMARK(BM_CardDrawAndRender)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
