/*
 * Reads single pixels out of a cairo image surface and builds alpha scans on that. The row, column
 * and count functions call pixelAt for each position, so they share its assumption of 4 bytes per
 * pixel.
 */
#include "Pixels.h"

#include <cstdint>

namespace testing_support {

Pixel pixelAt(cairo_surface_t* surface, int x, int y) {
    // Flushing makes cairo finish pending drawing, which the raw data might otherwise lack.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t value = 0;
    __builtin_memcpy(&value, data + y * stride + x * 4, 4);
    // The word is in native byte order, so the shifts hold on either endianness: 0x80402010 gives
    // alpha 128, red 64, green 32, blue 16.
    return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
            static_cast<int>(value & 0xff), static_cast<int>(value >> 24)};
}

// Gaps inside the extent don't show: alphas 0, 200, 0, 255, 10 with minAlpha 128 give {1, 3}.
Extent opaqueExtentOfRow(cairo_surface_t* surface, int y, int minAlpha) {
    Extent extent{-1, -1};
    const int width = cairo_image_surface_get_width(surface);
    for (int x = 0; x < width; ++x) {
        if (pixelAt(surface, x, y).alpha >= minAlpha) {
            if (extent.first < 0)
                extent.first = x;
            extent.last = x;
        }
    }
    return extent;
}

Extent opaqueExtentOfColumn(cairo_surface_t* surface, int x, int minAlpha) {
    Extent extent{-1, -1};
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y) {
        if (pixelAt(surface, x, y).alpha >= minAlpha) {
            if (extent.first < 0)
                extent.first = y;
            extent.last = y;
        }
    }
    return extent;
}

long opaquePixels(cairo_surface_t* surface, int minAlpha) {
    long count = 0;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            count += pixelAt(surface, x, y).alpha >= minAlpha;
    return count;
}

}  // namespace testing_support
