/*
 * Paints a view tree with cairo, either into a context of the caller's or into a new image
 * surface. The entry points first run the owed draw passes, because renderView replays what those
 * recorded, and then set up a coordinate space in points. renderView walks the tree recursively,
 * each view painting its background, its contents and then its subviews inside its own cairo_save
 * and cairo_restore. The PNG writers take any finished surface.
 */
#include "ViewRenderer.h"

#include <cmath>
#include <span>
#include <string>

#include "foundation/TemporaryFile.h"

namespace ui {

graphics::SurfacePtr ViewRenderer::render(View& root, double scale) {
    const Rect frame = root.frame();
    // Rounds up so that a part of a pixel at the edge is kept: 85 points at scale 1.5 give 128
    // pixels. An empty frame still gets one pixel.
    const int width = std::max(1, static_cast<int>(std::ceil(frame.width * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil(frame.height * scale)));
    graphics::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    graphics::CairoPtr cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    renderInto(root, cr.get(), scale);
    cairo_surface_flush(surface.get());
    return surface;
}

void ViewRenderer::renderInto(View& root, cairo_t* cr, double scale) {
    root.displayIfNeeded();
    cairo_save(cr);
    // The root stands at the origin of the surface, whatever its frame says.
    cairo_translate(cr, -root.frame().x, -root.frame().y);
    renderView(root, cr, scale);
    cairo_restore(cr);
    // Comes last, as the marks stand for work that is done only once the tree is painted.
    root.clearRenderFlags();
}

void ViewRenderer::renderView(View& view, cairo_t* cr, double scale) {
    if (view.isHidden())
        return;
    const Rect frame = view.frame();
    const Rect bounds = view.bounds();
    cairo_save(cr);
    // About the frame's centre, so that a turned view covers its frame.
    cairo_translate(cr, frame.midX(), frame.midY());
    if (view.rotationRadians() != 0)
        cairo_rotate(cr, view.rotationRadians());
    // From here on, user space is the view's own bounds, origin included, which is what drawRect
    // recordings and the subviews' frames are measured in.
    cairo_translate(cr, -bounds.width / 2 - bounds.x, -bounds.height / 2 - bounds.y);
    if (view.clipsToBounds()) {
        cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
        cairo_clip(cr);
    }
    // Paint only what the clip leaves visible: a partial repaint touches
    // the few views under its rectangles, not the whole tree.
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    // Asked after the view's own clip is set, and given in the view's coordinates, so it can be
    // compared with the bounds directly.
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const bool visible =
        bounds.x < cx1 && cx0 < bounds.maxX() && bounds.y < cy1 && cy0 < bounds.maxY();
    // Subviews cannot show outside a view that clips, so the whole subtree is skipped.
    if (!visible && view.clipsToBounds()) {
        cairo_restore(cr);
        return;
    }
    // Without clipping, subviews may reach beyond these bounds into the visible part, so they are
    // still visited.
    if (!visible) {
        for (const auto& child : view.subviews())
            renderView(*child, cr, scale);
        cairo_restore(cr);
        return;
    }
    const Color& background = view.backgroundColor();
    if (background.alpha > 0) {
        cairo_set_source_rgba(cr, background.red, background.green, background.blue,
                              background.alpha);
        cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
        cairo_fill(cr);
    }
    cairo_new_path(cr);  // a path left over by the view before must not join this one
    view.renderContents(cr, scale);
    // The path is not part of what cairo_save keeps, so anything renderContents leaves would
    // otherwise reach the subviews.
    cairo_new_path(cr);
    for (const auto& child : view.subviews())
        renderView(*child, cr, scale);
    cairo_restore(cr);
}

namespace {

// Hands the new context back through `cr`, already scaled to points and with the background
// painted over the transparent surface; a translucent background therefore leaves the picture
// translucent.
graphics::SurfacePtr newSurface(Size size,
                                double scale,
                                const Color& background,
                                graphics::CairoPtr& cr) {
    const int width = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
    graphics::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cr.reset(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    cairo_set_source_rgba(cr.get(), background.red, background.green, background.blue,
                          background.alpha);
    cairo_paint(cr.get());
    return surface;
}

// Called by cairo for each piece of the PNG; `closure` is the string that collects them.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Starts at the subviews, so the view's own background, contents, clip and bounds origin play no
// part. With a region at x 320, a subview whose frame begins at 320 lands at the left edge. The
// render marks stay as they are, unlike in renderInto.
graphics::SurfacePtr ViewRenderer::renderContent(View& view,
                                                 const Rect& region,
                                                 double scale,
                                                 const Color& background) {
    view.displayIfNeeded();
    graphics::CairoPtr cr;
    auto surface = newSurface(region.size(), scale, background, cr);
    cairo_translate(cr.get(), -region.x, -region.y);
    for (const auto& child : view.subviews())
        renderView(*child, cr.get(), scale);
    cairo_surface_flush(surface.get());
    return surface;
}

graphics::SurfacePtr ViewRenderer::renderScreen(View& root,
                                                Size size,
                                                double scale,
                                                const Color& background) {
    graphics::CairoPtr cr;
    auto surface = newSurface(size, scale, background, cr);
    renderInto(root, cr.get(), scale);
    cairo_surface_flush(surface.get());
    return surface;
}

// Encodes the whole picture in memory first, so a failure to encode leaves the file at `path`
// untouched.
bool ViewRenderer::writePngAtomically(cairo_surface_t* surface, const std::filesystem::path& path) {
    std::string bytes;
    if (cairo_surface_write_to_png_stream(surface, appendToString, &bytes) != CAIRO_STATUS_SUCCESS)
        return false;
    return platform::writeFileAtomically(path, std::span<const char>(bytes.data(), bytes.size()));
}

bool ViewRenderer::writePng(cairo_surface_t* surface, const std::filesystem::path& path) {
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ui
