#include "ViewRenderer.h"

#include <cmath>

namespace ui {

graphics::SurfacePtr ViewRenderer::render(View& root, double scale) {
    const Rect frame = root.frame();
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
    root.clearRenderFlags();
}

void ViewRenderer::renderView(View& view, cairo_t* cr, double scale) {
    if (view.isHidden())
        return;
    const Rect frame = view.frame();
    const Rect bounds = view.bounds();
    cairo_save(cr);
    cairo_translate(cr, frame.x, frame.y);
    if (view.rotationRadians() != 0) {
        cairo_translate(cr, frame.width / 2, frame.height / 2);
        cairo_rotate(cr, view.rotationRadians());
        cairo_translate(cr, -frame.width / 2, -frame.height / 2);
    }
    cairo_translate(cr, -bounds.x, -bounds.y);
    if (view.clipsToBounds()) {
        cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
        cairo_clip(cr);
    }
    const Color& background = view.backgroundColor();
    if (background.alpha > 0) {
        cairo_set_source_rgba(cr, background.red, background.green, background.blue,
                              background.alpha);
        cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
        cairo_fill(cr);
    }
    view.renderContents(cr, scale);
    for (const auto& child : view.subviews())
        renderView(*child, cr, scale);
    cairo_restore(cr);
}

bool ViewRenderer::writePng(cairo_surface_t* surface, const std::filesystem::path& path) {
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ui
