/*
 * Ties cairo's reference-counted objects to C++ smart pointers, each of which gives up one
 * reference when it lets go.
 */
#pragma once

#include <cairo.h>

#include <memory>

namespace graphics {

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, CairoDeleter>;

// A shared surface (images are shared between the views that show them).
using SharedSurface = std::shared_ptr<cairo_surface_t>;
// Takes over the caller's reference rather than adding one, so the caller must not destroy the
// surface itself; the last copy does.
inline SharedSurface shareSurface(cairo_surface_t* surface) {
    return SharedSurface(surface, [](cairo_surface_t* s) { cairo_surface_destroy(s); });
}

}  // namespace graphics
