/*
 * Draws an image over the whole of the view's bounds and asks for a repaint when it is replaced.
 */
#include "ImageView.h"

#include "ViewDump.h"

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

// The size is read for the delegated constructor before the body moves the image away.
ImageView::ImageView(Image image) : ImageView(Rect{0, 0, image.size().width, image.size().height}) {
    image_ = std::move(image);
}

void ImageView::setImage(Image image) {
    image_ = std::move(image);
    setNeedsRender();
}

void ImageView::renderContents(cairo_t* cr, double scale) {
    image_.drawInRect(cr, bounds(), scale);
}

void ImageView::dumpProperties(DumpWriter& writer) const {
    if (image_.isEmpty())
        writer.addNull("image");
    else
        writer.addString("image", image_.fileName());
}

}  // namespace ui
