#pragma once

#include <filesystem>

#include "View.h"
#include "graphics/CairoHandles.h"

namespace ui {

// Draws a view tree: runs the owed draw passes, then paints every visible
// view (its background, its contents, its subviews in back-to-front order,
// clipped where it asks) into an image surface.
class ViewRenderer {
  public:
    // A surface of the root's size times `scale` with the tree painted in.
    static graphics::SurfacePtr render(View& root, double scale);
    // Paints the tree into `cr`, whose user space is the root's coordinates.
    static void renderInto(View& root, cairo_t* cr, double scale);
    static bool writePng(cairo_surface_t* surface, const std::filesystem::path& path);

  private:
    static void renderView(View& view, cairo_t* cr, double scale);
};

}  // namespace ui
