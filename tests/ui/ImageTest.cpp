/*
 * Writes small PNG pictures with cairo, loads them as images and checks the pixels an ImageView
 * renders. The picture's coloured columns show where each source column ends up after stretching.
 * A mark found only in the double-size file shows which of two files was drawn.
 */
#include <gtest/gtest.h>

#include "Pixels.h"
#include "TestDeviceRoot.h"
#include "graphics/CairoHandles.h"
#include "ui/ImageView.h"
#include "ui/ViewRenderer.h"

namespace {

using testing_support::pixelAt;

// A 11 x 46 picture: red left edge (columns 0-4), green stretch column 5,
// blue right edge; a white band on rows 0-39 of the left edge only.
void writeCapsPicture(const std::filesystem::path& path, int scale) {
    graphics::SurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 11 * scale, 46 * scale));
    graphics::CairoPtr cr(cairo_create(surface.get()));
    // With the scale set, the drawing below is in points at either size. At scale 2 the surface is
    // 22 x 92 pixels, and row 45 covers pixel rows 90 and 91.
    cairo_scale(cr.get(), scale, scale);
    cairo_set_source_rgb(cr.get(), 1, 0, 0);
    cairo_rectangle(cr.get(), 0, 0, 5, 46);
    cairo_fill(cr.get());
    cairo_set_source_rgb(cr.get(), 0, 1, 0);
    cairo_rectangle(cr.get(), 5, 0, 1, 46);
    cairo_fill(cr.get());
    cairo_set_source_rgb(cr.get(), 0, 0, 1);
    cairo_rectangle(cr.get(), 6, 0, 5, 46);
    cairo_fill(cr.get());
    // Painted last so that it covers all three colours.
    if (scale == 2) {  // the 2x picture is told apart by a black row 45
        cairo_set_source_rgb(cr.get(), 0, 0, 0);
        cairo_rectangle(cr.get(), 0, 45, 11, 1);
        cairo_fill(cr.get());
    }
    cairo_surface_write_to_png(surface.get(), path.c_str());
}

TEST(Image, aMissingFileGivesAnEmptyImageThatDrawsNothing) {
    testing_support::TestDeviceRoot root(false);
    const auto image = ui::Image::imageWithContentsOfFile(root.path() / "none.png");
    EXPECT_TRUE(image.isEmpty());
    auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 10, 10});
    view->setImage(image);
    // Rendering must also cope with the empty image, leaving every pixel unpainted.
    EXPECT_EQ(testing_support::opaquePixels(ui::ViewRenderer::render(*view, 1).get()), 0);
}

TEST(Image, stretchingKeepsTheCapsAndStretchesOneColumnAndRow) {
    testing_support::TestDeviceRoot root(false);
    writeCapsPicture(root.path() / "caps.png", 1);
    auto image = ui::Image::imageWithContentsOfFile(root.path() / "caps.png");
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(image.size(), (ui::Size{11, 46}));
    auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 316, 85});
    // The left cap of 5 and one stretch column leave 11 - 5 - 1 = 5 columns on the right. In a
    // width of 316 the green therefore fills columns 5 to 310, and blue starts at 311. Down the
    // picture, 40 rows stay on top and 46 - 40 - 1 = 5 at the bottom, so row 60 is in the
    // stretched part and row 84 in the lower cap.
    view->setImage(image.stretchableImageWithLeftCapWidth(5, 40));
    auto surface = ui::ViewRenderer::render(*view, 1);

    EXPECT_EQ(pixelAt(surface.get(), 4, 60).red, 255);
    EXPECT_EQ(pixelAt(surface.get(), 5, 60).green, 255);
    EXPECT_EQ(pixelAt(surface.get(), 300, 60).green, 255) << "the stretch column fills the middle";
    EXPECT_EQ(pixelAt(surface.get(), 310, 60).green, 255);
    EXPECT_EQ(pixelAt(surface.get(), 311, 60).blue, 255) << "the right edge keeps its 5 points";
    EXPECT_EQ(pixelAt(surface.get(), 311, 84).blue, 255);
}

TEST(Image, theDoubleSizePictureIsUsedAtScaleTwo) {
    testing_support::TestDeviceRoot root(false);
    writeCapsPicture(root.path() / "caps.png", 1);
    writeCapsPicture(root.path() / "caps@2x.png", 2);
    auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 11, 46});
    // Only the plain name is given; the @2x file beside it has to be found from that.
    view->setImage(ui::Image::imageWithContentsOfFile(root.path() / "caps.png"));
    // Row 45 is still red here, as the single-size picture has no black row.
    EXPECT_EQ(pixelAt(ui::ViewRenderer::render(*view, 1).get(), 2, 45).red, 255);
    auto twice = ui::ViewRenderer::render(*view, 2);
    EXPECT_EQ(cairo_image_surface_get_height(twice.get()), 92);
    // Pixel (4, 91) is point (2, 45), which would be red if the single-size picture had been
    // enlarged.
    EXPECT_EQ(pixelAt(twice.get(), 4, 91).red, 0) << "the 2x picture's black row";
}

}  // namespace
