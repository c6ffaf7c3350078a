#pragma once

#include "Image.h"
#include "View.h"

namespace ui {

// Shows an image filling its frame (stretching it, by its caps when it has any).
class ImageView : public View {
  public:
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(Image image);

    std::string className() const override { return "UIImageView"; }
    const Image& image() const { return image_; }
    void setImage(Image image);

    void renderContents(cairo_t* cr, double scale) override;
    void dumpProperties(DumpWriter& writer) const override;

  private:
    Image image_;
};

}  // namespace ui
