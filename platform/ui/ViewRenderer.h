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
    // The subviews of `view` in the rectangle `region` of its content
    // (whatever its content offset), over `background`: all pages of a
    // scroll view side by side, or one of them.
    static graphics::SurfacePtr renderContent(View& view,
                                              const Rect& region,
                                              double scale,
                                              const Color& background);
    // `root` at the top of a screen of `size` points filled with `background`.
    static graphics::SurfacePtr renderScreen(View& root,
                                             Size size,
                                             double scale,
                                             const Color& background);

    static bool writePng(cairo_surface_t* surface, const std::filesystem::path& path);
    // Writes the PNG beside `path` and renames it into place, so that a
    // reader never sees half a picture.
    static bool writePngAtomically(cairo_surface_t* surface, const std::filesystem::path& path);

  private:
    static void renderView(View& view, cairo_t* cr, double scale);
};

}  // namespace ui
