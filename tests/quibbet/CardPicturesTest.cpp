// Renders filled cards (and a strip of bars) at scale 2 into the build
// tree's pictures/ folder, as the README shows them, and checks that the
// pictures hold what a card shows.

#include <gtest/gtest.h>

#include "views/DataTrackerView.h"
#include "Pixels.h"
#include "TestDeviceRoot.h"
#include "WidgetSettings.h"
#include "foundation/PropertyList.h"
#include "ui/ViewRenderer.h"

namespace {

// The build passes the folder in as a macro. It may not exist yet, so each test creates it before
// writing.
const std::filesystem::path kPictures = QUIBBET_PICTURES_DIR;

// The fraction agrees with the total text, 620 / 1000 = 0.62, and the pixel check below relies on
// the same 0.62.
void fill(quibbet::DataTrackerView& card) {
    card.setSignalStrength("75%");
    card.setTitle("Monthly Stats");
    card.setDownloadText("▼ 520.0 MB");
    card.setUploadText("▲ 100.0 MB");
    card.setAllTransferText("∑ 620.0MB/1000.0 MB");
    card.setProgress(0.62f);
}

TEST(CardPictures, aFilledCardInBothLayouts) {
    testing_support::TestDeviceRoot root;
    std::filesystem::create_directories(kPictures);
    // The normal layout has to come first: both passes share one device root, and the setting
    // written for the compact pass is not taken back.
    for (const bool compact : {false, true}) {
        // Written before the card is built, because the card is handed the device root in its
        // constructor.
        if (compact)
            testing_support::writeWidgetSettings(root.device(),
                                                 {{"SpaceSavingOption", 1, /*boolean=*/true}});
        // The panel is 8 points taller than the card, which sits at y 4, so 4 points stay free
        // above and below.
        const double height = compact ? 45 : 85;
        // The panel of the host behind the card, dark as the phone's.
        auto panel = std::make_shared<ui::View>(ui::Rect{0, 0, 320, height + 8});
        panel->setBackgroundColor({0.12, 0.13, 0.15, 1});
        auto card =
            std::make_shared<quibbet::DataTrackerView>(ui::Rect{2, 4, 316, height}, root.device());
        panel->addSubview(card);
        panel->displayIfNeeded();
        fill(*card);
        auto surface = ui::ViewRenderer::render(*panel, 2);
        const auto file = kPictures / (compact ? "card-compact.png" : "card-normal.png");
        ASSERT_TRUE(ui::ViewRenderer::writePng(surface.get(), file));

        // The bar's fill ends at 62 % of its track.
        const double barY = compact ? 4 + 25 + 7.5 : 4 + 30 + 11;
        const double trackWidth = compact ? 148 - 8 : 296 - 8;
        // The leading 2 is the card's x in the panel. In the normal layout the fill ends at 16 +
        // 288 * 0.62 = 194.56 points, in the compact one at 16 + 140 * 0.62 = 102.8.
        const double fillEnd = 2 + 10 + 4 + trackWidth * 0.62;
        // Points are doubled because the picture is rendered at scale 2. The samples lie 3 points
        // before and 4 points after the end of the fill, clear of its smoothed edge.
        const auto inFill = testing_support::pixelAt(
            surface.get(), static_cast<int>((fillEnd - 3) * 2), static_cast<int>(barY * 2));
        const auto pastFill = testing_support::pixelAt(
            surface.get(), static_cast<int>((fillEnd + 4) * 2), static_cast<int>(barY * 2));
        EXPECT_GT(inFill.red, 230);
        EXPECT_LT(pastFill.red, 120);
    }
}

TEST(CardPictures, aStripOfBars) {
    std::filesystem::create_directories(kPictures);
    // Five bars of 22 points with 4 points between them, above the first and below the last: 4 + 5
    // * 26 = 134.
    auto strip = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 5 * 26 + 4});
    strip->setBackgroundColor({0.12, 0.13, 0.15, 1});
    // Both ends of the range are included, so the picture shows an empty and a full bar. The test
    // itself checks just that the PNG could be written.
    const float fractions[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        auto bar = std::make_shared<quibbet::PillGaugeView>(ui::Rect{10, 4.0 + i * 26, 300, 22});
        bar->setOuterColor(ui::Color::whiteColor());
        bar->setInnerColor(ui::Color::whiteColor());
        bar->setProgress(fractions[i]);
        strip->addSubview(bar);
    }
    auto surface = ui::ViewRenderer::render(*strip, 2);
    ASSERT_TRUE(ui::ViewRenderer::writePng(surface.get(), kPictures / "bars.png"));
}

}  // namespace
