/*
 * Renders labels and buttons to cairo surfaces and judges them by where paint lies, not by
 * comparing whole pictures, so the checks leave room for differences between fonts. whiteLabel
 * supplies labels of one fixed size, and paintedColumns reduces a render to its outermost painted
 * columns. The button test sends touches directly and compares renders before and during the
 * press. The last test reads the text dump of a small view tree.
 */
#include <gtest/gtest.h>

#include "Pixels.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ViewDump.h"
#include "ui/ViewRenderer.h"

namespace {

using testing_support::opaqueExtentOfColumn;
using testing_support::opaqueExtentOfRow;

std::shared_ptr<ui::Label> whiteLabel(const char* text, ui::TextAlignment alignment) {
    // The limits in the tests follow from this frame: columns run from 0 to 149, and the vertical
    // centre is at 10.
    auto label = std::make_shared<ui::Label>(ui::Rect{0, 0, 150, 20});
    label->setText(text);
    label->setFont(ui::Font::boldSystemFontOfSize(12));
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(alignment);
    return label;
}

// The columns that any row of the surface paints.
testing_support::Extent paintedColumns(cairo_surface_t* surface) {
    // Stays {-1, -1} when no row is painted.
    testing_support::Extent all{-1, -1};
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        const auto row = opaqueExtentOfRow(surface, y, 100);
        if (row.first < 0)
            continue;
        // The first painted row has to replace the -1, which would otherwise win as the smallest
        // column. The maximum below needs no such case, since any real column beats -1.
        if (all.first < 0 || row.first < all.first)
            all.first = row.first;
        all.last = std::max(all.last, row.last);
    }
    return all;
}

TEST(Label, textStandsWhereItsAlignmentPutsItAndCentredVertically) {
    const auto left = paintedColumns(
        ui::ViewRenderer::render(*whiteLabel("▼ 0.3 MB", ui::TextAlignment::Left), 1).get());
    const auto right = paintedColumns(
        ui::ViewRenderer::render(*whiteLabel("▼ 0.3 MB", ui::TextAlignment::Right), 1).get());
    ASSERT_GE(left.first, 0) << "the text is drawn";
    EXPECT_LE(left.first, 3);
    EXPECT_LT(left.last, 100);
    EXPECT_GE(right.last, 145);
    // Comparing the widths shows that alignment moves the text without squeezing or cutting it.
    EXPECT_NEAR(right.last - right.first, left.last - left.first, 2) << "same text, same width";

    auto surface =
        ui::ViewRenderer::render(*whiteLabel("Monthly Stats", ui::TextAlignment::Left), 1);
    // Both start outside the label's 20 rows, so the first painted column replaces them. If
    // nothing were painted they would average 49.5 and fail the check below.
    int top = 100, bottom = -1;
    for (int x = 0; x < 150; ++x) {
        const auto column = opaqueExtentOfColumn(surface.get(), x, 100);
        if (column.first >= 0) {
            top = std::min(top, column.first);
            bottom = std::max(bottom, column.last);
        }
    }
    // Half of the height of 20 is 10. Ink from row 5 to row 14, for example, averages 9.5 and
    // passes; the tolerance allows for the font's own ascenders and descenders.
    EXPECT_NEAR((top + bottom) / 2.0, 10, 2.5);
}

TEST(Label, anOverlongLineIsCutWithinTheFrameAndAnEmptyOneDrawsNothing) {
    auto label = whiteLabel("This Tweak allows you to track your cellular data usage",
                            ui::TextAlignment::Left);
    const auto painted = paintedColumns(ui::ViewRenderer::render(*label, 1).get());
    EXPECT_LT(painted.last, 150);
    // The same label is reused, so this also shows that the earlier text is no longer drawn.
    label->setText("");
    EXPECT_EQ(testing_support::opaquePixels(ui::ViewRenderer::render(*label, 1).get()), 0);
}

TEST(Label, aShadowIsDrawnAtItsOffset) {
    auto label = whiteLabel("8888", ui::TextAlignment::Left);
    // With clear text, the shadow is the only thing that can paint.
    label->setTextColor(ui::Color::clearColor());
    label->setShadowColor(ui::Color::blackColor());
    label->setShadowOffset({0, 1});
    auto shadowOnly = ui::ViewRenderer::render(*label, 1);
    label->setShadowOffset({0, 5});
    auto lower = ui::ViewRenderer::render(*label, 1);
    auto firstRow = [](cairo_surface_t* s) {
        for (int y = 0; y < 20; ++y)
            if (opaqueExtentOfRow(s, y, 100).first >= 0)
                return y;
        return -1;
    };
    // Moving the offset from 1 to 5 must lower the first painted row by 4. Two blank renders would
    // give -1 - -1 = 0 and fail.
    EXPECT_EQ(firstRow(lower.get()) - firstRow(shadowOnly.get()), 4);
}

TEST(Button, runsItsActionOnTouchUpInsideAndGlowsWhileHeld) {
    auto button = ui::Button::buttonWithType(ui::Button::Type::InfoLight);
    EXPECT_EQ(button->frame().width, ui::Button::kInfoSize);
    int pressed = 0;
    button->addTargetForTouchUpInside([&](ui::Button&) { ++pressed; });
    // The idle count is taken before the touch as the baseline; the glow must add painted pixels
    // to it.
    const long idle = testing_support::opaquePixels(ui::ViewRenderer::render(*button, 2).get(), 20);

    button->touchDown();
    EXPECT_TRUE(button->isHighlighted());
    const long glowing =
        testing_support::opaquePixels(ui::ViewRenderer::render(*button, 2).get(), 20);
    EXPECT_GT(glowing, idle);
    button->touchUp({11, 11});
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(button->isHighlighted());

    button->touchDown();
    button->touchMoved({200, 200});
    // Moving off the button ends the highlight while the finger is still down.
    EXPECT_FALSE(button->isHighlighted());
    button->touchUp({200, 200});
    // The count is still 1 from the first press, so the second release ran nothing.
    EXPECT_EQ(pressed, 1) << "released outside";
}

TEST(ViewDump, writesClassFrameFlagsAndWhatEachClassAdds) {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 85});
    auto label = whiteLabel("∑ 0.3MB/33.3 MB", ui::TextAlignment::Left);
    label->setAutoresizingMask(4);
    root->addSubview(label);
    // Searching for single fragments keeps the test independent of field order and of further
    // fields. The symbol and the slash in the text must appear unescaped.
    const std::string dump = ui::dumpViewTree(*root, false);
    EXPECT_NE(dump.find("\"class\":\"UIView\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"frame\":[0,0,320,85]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"text\":\"∑ 0.3MB/33.3 MB\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"autoresizingMask\":4"), std::string::npos) << dump;
}

}  // namespace
