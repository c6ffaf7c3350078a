#include "Image.h"

#include <algorithm>
#include <system_error>

namespace ui {

namespace {

graphics::SharedSurface loadPng(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return graphics::shareSurface(surface);
}

// Draws the source rectangle (in source pixels) of `surface` into `dest`.
// The part is cut out as a surface of its own, so that filtering at its
// edges repeats its own border instead of blending in the neighbour parts.
void drawPart(cairo_t* cr,
              cairo_surface_t* surface,
              double sx,
              double sy,
              double sw,
              double sh,
              const graphics::Rect& dest) {
    if (sw <= 0 || sh <= 0 || dest.width <= 0 || dest.height <= 0)
        return;
    const graphics::SurfacePtr part(cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh));
    cairo_save(cr);
    cairo_rectangle(cr, dest.x, dest.y, dest.width, dest.height);
    cairo_clip(cr);
    cairo_translate(cr, dest.x, dest.y);
    cairo_scale(cr, dest.width / sw, dest.height / sh);
    cairo_set_source_surface(cr, part.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

// One axis of a stretchable image: the edge before the cap, the one
// stretched pixel row or column at the cap, and the edge after it. A cap of
// 0 stretches the whole axis evenly; a destination shorter than both edges
// shrinks them.
struct Segments {
    double source[3];
    double sourceLength[3];
    double dest[3];
    double destLength[3];
};

Segments split(int cap, double total, double dest, double pixelsPerPoint) {
    if (cap == 0 || total < 1)
        return {{0, 0, 0}, {0, total * pixelsPerPoint, 0}, {0, 0, dest}, {0, dest, 0}};
    const double before = std::min<double>(cap, total - 1);
    const double after = total - before - 1;
    const double fixed = before + after;
    const double shrink = fixed > dest ? dest / fixed : 1.0;
    const double stretched = std::max(0.0, dest - fixed);
    return {{0, before * pixelsPerPoint, (before + 1) * pixelsPerPoint},
            {before * pixelsPerPoint, pixelsPerPoint, after * pixelsPerPoint},
            {0, before * shrink, before * shrink + stretched},
            {before * shrink, stretched, after * shrink}};
}

}  // namespace

Image Image::imageWithContentsOfFile(const std::filesystem::path& path) {
    Image image;
    image.fileName_ = path.filename().string();
    image.surface_ = loadPng(path);
    if (!image.surface_)
        return image;
    image.size_ = {static_cast<double>(cairo_image_surface_get_width(image.surface_.get())),
                   static_cast<double>(cairo_image_surface_get_height(image.surface_.get()))};
    const auto twice =
        path.parent_path() / (path.stem().string() + "@2x" + path.extension().string());
    image.surface2x_ = loadPng(twice);
    return image;
}

Image Image::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const {
    Image stretchable = *this;
    stretchable.leftCap_ = std::max(0, leftCapWidth);
    stretchable.topCap_ = std::max(0, topCapHeight);
    return stretchable;
}

void Image::drawInRect(cairo_t* cr, const graphics::Rect& rect, double scale) const {
    if (!surface_)
        return;
    const bool useTwice = scale >= 1.5 && surface2x_;
    cairo_surface_t* surface = useTwice ? surface2x_.get() : surface_.get();
    const double pixelsPerPoint = useTwice ? 2.0 : 1.0;

    if (leftCap_ == 0 && topCap_ == 0) {
        drawPart(cr, surface, 0, 0, size_.width * pixelsPerPoint, size_.height * pixelsPerPoint,
                 rect);
        return;
    }
    const Segments columns = split(leftCap_, size_.width, rect.width, pixelsPerPoint);
    const Segments rows = split(topCap_, size_.height, rect.height, pixelsPerPoint);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            drawPart(cr, surface, columns.source[c], rows.source[r], columns.sourceLength[c],
                     rows.sourceLength[r],
                     {rect.x + columns.dest[c], rect.y + rows.dest[r], columns.destLength[c],
                      rows.destLength[r]});
}

}  // namespace ui
