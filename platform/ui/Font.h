#pragma once

#include <pango/pango-font.h>

#include <memory>

namespace ui {

// A face and size for text: the system's face is a sans-serif (with
// Helvetica's metrics where one is installed) found through fontconfig.
// Sizes are in points.
class Font {
  public:
    static Font boldSystemFontOfSize(double pointSize);
    static Font systemFontOfSize(double pointSize);

    double pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    // A Pango description of the face at its size in points (one point per
    // user-space unit, so that it scales with the renderer).
    std::shared_ptr<PangoFontDescription> description() const;

  private:
    Font(double pointSize, bool bold) : pointSize_(pointSize), bold_(bold) {}
    double pointSize_;
    bool bold_;
};

}  // namespace ui
