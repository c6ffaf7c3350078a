#include "views/PillGaugeView.h"

#include <cmath>

#include "ui/ViewDump.h"

namespace quibbet {

using ui::Color;
using ui::Rect;

PillGaugeView::PillGaugeView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    setInnerColor(Color::lightGrayColor());
    setOuterColor(Color::lightGrayColor());
    setEmptyColor(Color::clearColor());
}

void PillGaugeView::setProgress(float progress) {
    if (progress > 1.0f)
        progress = 1.0f;
    if (progress < 0.0f)
        progress = 0.0f;
    progress_ = progress;
    // A redraw at every call, an unchanged fraction too: a colour set since
    // the last pass shows at the next redraw, and the card relies on each
    // tick's fraction bringing one.
    setNeedsDisplay();
}

void PillGaugeView::setFrame(const Rect& frame) {
    View::setFrame(frame);
}

void PillGaugeView::setBounds(const Rect& bounds) {
    View::setBounds({bounds.x, bounds.y, bounds.width, kBarHeight});
}

void PillGaugeView::addCapsulePath(graphics::GraphicsContext& context,
                                   const Rect& r,
                                   double radius) {
    context.beginPath();
    context.moveToPoint(r.minX(), r.midY());
    context.addArcToPoint(r.minX(), r.minY(), r.midX(), r.minY(), radius);
    context.addArcToPoint(r.maxX(), r.minY(), r.maxX(), r.midY(), radius);
    context.addArcToPoint(r.maxX(), r.maxY(), r.midX(), r.maxY(), radius);
    context.addArcToPoint(r.minX(), r.maxY(), r.minX(), r.midY(), radius);
    context.closePath();
}

void PillGaugeView::drawRect(graphics::GraphicsContext& context, const Rect& rect) {
    context.saveGState();
    context.setShouldAntialias(true);

    const Rect outline = rect.insetBy(1.0, 1.0);
    context.setStrokeColor(outerColor_);
    context.setLineWidth(2.0);
    addCapsulePath(context, outline, 0.5 * outline.height);
    context.strokePath();

    const Rect track = outline.insetBy(3.0, 3.0);
    const double radius = 0.5 * track.height;
    context.setFillColor(emptyColor_);
    addCapsulePath(context, track, radius);
    context.fillPath();

    Rect fill = track;
    fill.width = track.width * progress_;
    if (fill.width < 2 * radius)
        fill.width = 2 * radius;
    // A fraction that is no number gives a fill that is none: nothing is
    // filled rather than a path of NaN coordinates.
    if (std::isfinite(fill.width)) {
        context.setFillColor(innerColor_);
        addCapsulePath(context, fill, radius);
        context.fillPath();
    }
    context.restoreGState();
}

void PillGaugeView::dumpProperties(ui::DumpWriter& writer) const {
    writer.addNumber("progress", progress_);
}

}  // namespace quibbet
