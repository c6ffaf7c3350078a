// A full draw pass and render of one filled statistic card.

#include <benchmark/benchmark.h>

#include <cmath>

#include "views/DataTrackerView.h"
#include "views/InfoView.h"
#include "TestDeviceRoot.h"
#include "ui/DirtyRegion.h"
#include "ui/ScrollView.h"
#include "ui/ViewRenderer.h"

namespace {

// Times one card through a forced draw pass, the setters and a render. The argument is the render
// scale, so the two registered runs draw the same card at 1 and at 2. The card is built once,
// outside the timed loop.
void BM_CardDrawAndRender(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    testing_support::TestDeviceRoot root;
    auto card = std::make_shared<quibbet::DataTrackerView>(ui::Rect{0, 0, 316, 85}, root.device());
    for (auto _ : state) {
        // Marks the card again on each iteration, so that the draw pass below has work to do every
        // time and not just on the first.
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

// The whole widget, four pages side by side, filled: one render at scale 1.
std::shared_ptr<ui::ScrollView> filledPages(const platform::DeviceRoot& root) {
    auto pages = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, 320, 85});
    pages->setContentSize({1280, 85});
    // Pages are 320 wide and each 316 wide card sits 2 in from its page's left edge: x is 2, 322
    // and 642, and the info view follows at 3 * 320 + 2 = 962.
    for (int i = 0; i < 3; ++i)
        pages->addSubview(
            std::make_shared<quibbet::DataTrackerView>(ui::Rect{i * 320.0 + 2, 0, 316, 85}, root));
    pages->addSubview(std::make_shared<quibbet::InfoView>(
        ui::Rect{962, 0, 316, 85}, root,
        std::make_shared<ui::Application>([](const auto&) { return true; })));
    pages->displayIfNeeded();
    for (int i = 0; i < 3; ++i) {
        // The cast is unchecked: it holds because the three cards were added before the info view,
        // so indexes 0 to 2 are cards and index 3 must stay out of this loop.
        auto* card = static_cast<quibbet::DataTrackerView*>(pages->subviews()[i].get());
        card->setTitle("Monthly Stats");
        card->setDownloadText("▼ 520.0 MB");
        card->setUploadText("▲ 100.0 MB");
        card->setAllTransferText("∑ 620.0MB/1000.0 MB");
        card->setSignalStrength("75%");
        card->setProgress(0.62f);
    }
    return pages;
}

void BM_RenderWholeWidget(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    auto pages = filledPages(root.device());
    for (auto _ : state) {
        // The rectangle spans the content's full 1280, not the 320 that the scroll view's own
        // frame covers, so all four pages are painted.
        auto surface =
            ui::ViewRenderer::renderContent(*pages, {0, 0, 1280, 85}, 1, ui::Color{0, 0, 0, 1});
        benchmark::DoNotOptimize(surface.get());
    }
}
BENCHMARK(BM_RenderWholeWidget)->Unit(benchmark::kMicrosecond);

// What a tick repaints in the window: the labels whose texts changed and
// the bar, clipped to their rectangles, into the window's kept picture.
void BM_RenderChangedLabels(benchmark::State& state) {
    testing_support::TestDeviceRoot root;
    auto window = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    auto pages = filledPages(root.device());
    window->addSubview(pages);
    graphics::SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480));
    {
        // Paints the whole window once before timing, so that the loop only has to repaint changed
        // parts over a complete picture.
        graphics::CairoPtr cr(cairo_create(picture.get()));
        ui::ViewRenderer::renderInto(*window, cr.get(), 1);
    }
    auto* card = static_cast<quibbet::DataTrackerView*>(pages->subviews()[0].get());
    double pixels = 0;
    int n = 0;
    for (auto _ : state) {
        ++n;
        // The number differs from the previous iteration's even where it wraps: 599 at n = 99 is
        // followed by 500 at n = 100. A repeated text might leave nothing to repaint.
        card->setDownloadText("▼ " + std::to_string(500 + n % 100) + ".0 MB");
        card->setAllTransferText("∑ " + std::to_string(600 + n % 100) + ".0MB/1000.0 MB");
        card->setProgress(0.5f + static_cast<float>(n % 10) / 100.0f);
        window->displayIfNeeded();
        const auto dirty = ui::collectDirtyRects(*window);
        // Sums the rectangles as collected, without the rounding added to the clip below.
        pixels += ui::areaOf(dirty);
        graphics::CairoPtr cr(cairo_create(picture.get()));
        // Rounds outwards to whole pixels. The extra 1 covers a fractional origin: x 10.6 with
        // width 20.5 ends at 31.1, while 10 + 21 stops at 31 and 10 + 22 reaches 32.
        for (const auto& r : dirty)
            cairo_rectangle(cr.get(), std::floor(r.x), std::floor(r.y), std::ceil(r.width) + 1,
                            std::ceil(r.height) + 1);
        // With no dirty rectangles the path is empty, and cairo then clips everything away, so the
        // render paints nothing.
        cairo_clip(cr.get());
        ui::ViewRenderer::renderInto(*window, cr.get(), 1);
    }
    state.counters["pixels_per_tick"] = pixels / static_cast<double>(n);
}
BENCHMARK(BM_RenderChangedLabels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
