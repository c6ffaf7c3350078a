#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "graphics/CairoHandles.h"
#include "graphics/Geometry.h"

namespace ui {

// A picture loaded from a PNG file, with its double-resolution version
// ("name@2x.png") when one lies beside it. A missing or unreadable file
// gives an empty image, which draws nothing. Stretchable images keep their
// edges and stretch the one column and row at their caps.
class Image {
  public:
    Image() = default;
    static Image imageWithContentsOfFile(const std::filesystem::path& path);

    bool isEmpty() const { return !surface_; }
    // The size in points (the 1x picture's pixels).
    graphics::Size size() const { return size_; }
    const std::string& fileName() const { return fileName_; }

    Image stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;
    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }

    // Draws the image filling `rect`, using the 2x picture at scale 2 or more.
    void drawInRect(cairo_t* cr, const graphics::Rect& rect, double scale) const;

  private:
    graphics::SharedSurface surface_;
    graphics::SharedSurface surface2x_;
    graphics::Size size_;
    std::string fileName_;
    int leftCap_ = 0;
    int topCap_ = 0;
};

}  // namespace ui
