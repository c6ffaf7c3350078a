#pragma once

#include <cairo.h>

namespace testing_support {

// Reading pixels of an image surface (ARGB32, premultiplied).
struct Pixel {
    int red, green, blue, alpha;
};

Pixel pixelAt(cairo_surface_t* surface, int x, int y);

// The first and last columns of row `y` whose alpha reaches `minAlpha`;
// {-1, -1} when none does.
struct Extent {
    int first, last;
};
Extent opaqueExtentOfRow(cairo_surface_t* surface, int y, int minAlpha = 128);
Extent opaqueExtentOfColumn(cairo_surface_t* surface, int x, int minAlpha = 128);
// How many pixels of the surface reach `minAlpha`.
long opaquePixels(cairo_surface_t* surface, int minAlpha = 128);

}  // namespace testing_support
