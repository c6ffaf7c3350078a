/*
 * Checks a pill-shaped progress bar in two ways: through its getters and redraw flag, and through
 * the pixels it leaves on a Cairo surface. The drawing tests make one shape visible, render the
 * view and measure the first and last opaque pixel along a row or column. A render clears the
 * redraw flag, and a later render shows new colours only if a redraw was asked for in between, so
 * the order of setters and renders matters in each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "views/PillGaugeView.h"
#include "Pixels.h"
#include "ui/ViewRenderer.h"

namespace {

using quibbet::PillGaugeView;
using testing_support::opaqueExtentOfColumn;
using testing_support::opaqueExtentOfRow;
using ui::Color;
using ui::Rect;

// A bar whose only visible shape is the fill (or only the outline).
std::shared_ptr<PillGaugeView> bar(double width, double height, bool outlineOnly = false) {
    auto view = std::make_shared<PillGaugeView>(Rect{0, 0, width, height});
    // White is opaque and clear is not, so a measured extent belongs to one shape alone. A test
    // that needs both shapes must set the other colour itself.
    view->setInnerColor(outlineOnly ? Color::clearColor() : Color::whiteColor());
    view->setOuterColor(outlineOnly ? Color::whiteColor() : Color::clearColor());
    return view;
}

// NaN cannot be a case here, because EXPECT_EQ on two NaN values fails; it has a test of its own
// further down.
struct ClampCase {
    float given;
    float stored;
};

class PillGaugeClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(PillGaugeClamp, storesTheFractionWithinZeroAndOneAndAsksForARedraw) {
    PillGaugeView view({0, 0, 100, 22});
    // This render clears the redraw flag first, so that the flag seen at the end can come only
    // from setProgress.
    ui::ViewRenderer::render(view, 1);
    EXPECT_FALSE(view.needsDisplay());
    view.setProgress(GetParam().given);
    EXPECT_EQ(view.progress(), GetParam().stored);
    EXPECT_TRUE(view.needsDisplay());
}

INSTANTIATE_TEST_SUITE_P(Values,
                         PillGaugeClamp,
                         ::testing::Values(ClampCase{1.5f, 1.0f},
                                           ClampCase{-0.2f, 0.0f},
                                           ClampCase{0.5f, 0.5f},
                                           ClampCase{INFINITY, 1.0f},
                                           ClampCase{-INFINITY, 0.0f},
                                           ClampCase{1.0f, 1.0f}));

TEST(PillGauge, anUnchangedFractionStillAsksForARedrawThatShowsANewColour) {
    PillGaugeView view({0, 0, 100, 22});
    view.setProgress(0.5f);
    ui::ViewRenderer::render(view, 1);
    view.setInnerColor(Color::whiteColor());
    EXPECT_FALSE(view.needsDisplay()) << "a colour alone asks for nothing";
    // The same fraction is set again on purpose: a setter that returned early on an equal value
    // would leave the new colour unseen.
    view.setProgress(0.5f);
    EXPECT_TRUE(view.needsDisplay());
}

TEST(PillGauge, startsClearWithLightGreyOutlineAndFill) {
    PillGaugeView view;
    EXPECT_EQ(view.frame(), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(view.progress(), 0.0f);
    EXPECT_EQ(view.innerColor(), Color::lightGrayColor());
    EXPECT_EQ(view.outerColor(), Color::lightGrayColor());
    EXPECT_EQ(view.emptyColor(), Color::clearColor());
    EXPECT_EQ(view.backgroundColor(), Color::clearColor());
}

TEST(PillGauge, boundsAreAlways22HighWhileAFrameKeepsItsHeight) {
    PillGaugeView view({10, 30, 296, 22});
    // The asked height of 40 is replaced by 22, while setFrame below leaves 15 alone. The compact
    // bar depends on that difference.
    view.setBounds({0, 0, 296, 40});
    EXPECT_EQ(view.bounds().height, 22);
    view.setFrame({10, 25, 148, 15});
    EXPECT_EQ(view.frame(), (Rect{10, 25, 148, 15}));
}

struct FillCase {
    float progress;
    int firstColumn, lastColumn;  // of the fill, on the middle row
};

class PillGaugeFill : public ::testing::TestWithParam<FillCase> {};

// Bar 296 wide: track (4, 4, 288, 14); fill max(288 × p, 14) wide.
TEST_P(PillGaugeFill, coversItsShareOfTheTrackFromTheLeft) {
    auto view = bar(296, 22);
    view->setProgress(GetParam().progress);
    auto surface = ui::ViewRenderer::render(*view, 1);
    // Row 11 lies in the middle of the 22 rows, where the round ends reach furthest out, so the
    // extent there is the full width of the fill.
    const auto extent = opaqueExtentOfRow(surface.get(), 11);
    EXPECT_NEAR(extent.first, GetParam().firstColumn, 1);
    EXPECT_NEAR(extent.last, GetParam().lastColumn, 1);
    // Seven columns in is half the track height of 14. For the smallest fill, a circle over
    // columns 4 to 17, this is the middle, where it is at its full height; nearer the edge the
    // column would be shorter.
    const auto column = opaqueExtentOfColumn(surface.get(), extent.first + 7);
    EXPECT_NEAR(column.first, 4, 1) << "the fill is as high as the track";
    EXPECT_NEAR(column.last, 17, 1);
}

// Extents name the last covered column, hence the - 1: half of 288 is 144, so the fill runs from
// column 4 to 147. At 0 the width is max(0, 14) = 14, columns 4 to 17, and 1.5 is clamped to 1 and
// ends at 291 like a full bar.
INSTANTIATE_TEST_SUITE_P(Fractions,
                         PillGaugeFill,
                         ::testing::Values(FillCase{0.0f, 4, 17},  // a circle as high as the track
                                           FillCase{0.5f, 4, 4 + 144 - 1},
                                           FillCase{1.0f, 4, 4 + 288 - 1},
                                           FillCase{1.5f, 4, 4 + 288 - 1}));

TEST(PillGauge, theOutlineIsATwoPointCapsuleInsetByOne) {
    auto view = bar(296, 22, true);
    auto surface = ui::ViewRenderer::render(*view, 1);
    // The stroke of the rectangle (1, 1, 294, 20) covers 0…2 and 20…22 vertically.
    const auto middle = opaqueExtentOfColumn(surface.get(), 148);
    EXPECT_EQ(middle.first, 0);
    EXPECT_EQ(middle.last, 21);
    EXPECT_LT(testing_support::pixelAt(surface.get(), 148, 11).alpha, 10) << "hollow inside";
    const auto row = opaqueExtentOfRow(surface.get(), 11);
    EXPECT_EQ(row.first, 0);
    EXPECT_EQ(row.last, 295);
    // Round ends: the corner pixel stays clear.
    EXPECT_LT(testing_support::pixelAt(surface.get(), 1, 1).alpha, 60);
}

TEST(PillGauge, theCompactBarKeepsItsFifteenPointHeight) {
    auto view = bar(148, 22);
    // bar() builds the view 22 high, so the compact height has to be set through the frame
    // afterwards.
    view->setFrame({10, 25, 148, 15});
    view->setProgress(1.0f);
    auto surface = ui::ViewRenderer::render(*view, 1);
    EXPECT_EQ(cairo_image_surface_get_height(surface.get()), 15);
    const auto column = opaqueExtentOfColumn(surface.get(), 74);
    // The track keeps 4 points free above and below: 15 - 8 = 7, which covers rows 4 to 10.
    EXPECT_NEAR(column.first, 4, 1);
    EXPECT_NEAR(column.last, 10, 1) << "a track 7 high";
}

TEST(PillGauge, aFractionThatIsNoNumberDrawsNoFill) {
    auto view = bar(296, 22);
    // Infinities are clamped, but NaN is stored as it is, so the drawing code has to cope with it.
    // With the outline clear, a count of 0 means that no fill was drawn.
    view->setProgress(NAN);
    EXPECT_TRUE(std::isnan(view->progress()));
    auto surface = ui::ViewRenderer::render(*view, 1);
    EXPECT_EQ(testing_support::opaquePixels(surface.get(), 1), 0);
    view->setOuterColor(Color::whiteColor());
    view->setNeedsDisplay();
    EXPECT_GT(testing_support::opaquePixels(ui::ViewRenderer::render(*view, 1).get()), 500)
        << "the outline still draws";
}

TEST(PillGauge, aNewColourShowsOnlyAfterTheNextRedraw) {
    auto view = bar(100, 22);
    view->setProgress(1.0f);
    ui::ViewRenderer::render(*view, 1);
    view->setInnerColor(Color::clearColor());
    // The old fill is still shown although its colour is now clear. It covers about 92 by 14
    // points less its corners, well over the 500 asked for here.
    EXPECT_GT(testing_support::opaquePixels(ui::ViewRenderer::render(*view, 1).get()), 500);
    view->setNeedsDisplay();
    EXPECT_EQ(testing_support::opaquePixels(ui::ViewRenderer::render(*view, 1).get(), 1), 0);
}

}  // namespace
