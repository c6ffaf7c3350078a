/*
 * Keeps the view tree, its geometry and the marks that say what must be drawn or shown again.
 * Setters mark the view or its superview, and needsRender_ climbs from there to the root.
 * displayIfNeeded then runs drawRect where it is owed and keeps a recording, which renderContents
 * replays, so a move alone costs no new draw pass while a change of size does. Parents own their
 * subviews and children point back with a plain pointer, so both sides must change together.
 */
#include "View.h"

#include <algorithm>
#include <cmath>

#include "graphics/CairoHandles.h"

namespace ui {

// What a draw pass painted, kept as a recording that replays at any scale.
class RecordedContents {
  public:
    // The extents include the bounds' origin, so the recording keeps the view's own coordinates
    // and drops what lies outside them.
    explicit RecordedContents(const Rect& bounds) {
        const cairo_rectangle_t extents{bounds.x, bounds.y, bounds.width, bounds.height};
        surface_.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    }
    cairo_surface_t* surface() const { return surface_.get(); }

  private:
    graphics::SurfacePtr surface_;
};

View::View(const Rect& frame) : frame_(frame) {}

// A subview may outlive this view if someone else holds it, so its plain back pointer is cleared.
View::~View() {
    for (auto& child : subviews_)
        child->superview_ = nullptr;
}

Rect View::bounds() const {
    if (isQuarterTurned())
        return {boundsOrigin_.x, boundsOrigin_.y, frame_.height, frame_.width};
    return {boundsOrigin_.x, boundsOrigin_.y, frame_.width, frame_.height};
}

// Counts quarter turns, with some room for rounding, and accepts odd ones: -pi/2 gives 1 and
// passes, pi gives 2 and does not.
bool View::isQuarterTurned() const {
    const double turns = std::fabs(rotationRadians_) / (M_PI / 2);
    return std::fabs(turns - std::round(turns)) < 1e-4 &&
           static_cast<long>(std::round(turns)) % 2 == 1;
}

// With a frame of 100 by 200 at the origin, turned by pi/2, the superview's point (50, 0) becomes
// (0, 50) in bounds of 200 by 100. ViewRenderer::renderView applies the inverse steps, so change
// both together or touches will miss what is painted.
Point View::convertPointFromSuperview(Point point) const {
    const Rect b = bounds();
    // Undo the rotation about the frame's centre, then move into the bounds.
    const double dx = point.x - frame_.midX(), dy = point.y - frame_.midY();
    const double c = std::cos(-rotationRadians_), s = std::sin(-rotationRadians_);
    return {dx * c - dy * s + b.width / 2 + b.x, dx * s + dy * c + b.height / 2 + b.y};
}

void View::setFrame(const Rect& frame) {
    const Size oldSize = frame_.size();
    if (frame == frame_)
        return;
    frame_ = frame;
    if (!(oldSize == frame_.size())) {
        // Reads the new size from frame_, which must therefore be set by now.
        resizeSubviews(oldSize);
        setNeedsDisplay();
    }
    // The old place must be shown anew too: the superview covers both.
    if (superview_)
        superview_->setNeedsRender();
    setNeedsRender();
}

void View::setBounds(const Rect& bounds) {
    boundsOrigin_ = bounds.origin();
    // The frame grows or shrinks about its centre, as the bounds say.
    const double cx = frame_.midX(), cy = frame_.midY();
    setFrame({cx - bounds.width / 2, cy - bounds.height / 2, bounds.width, bounds.height});
    // setFrame returns early when just the origin changed, so the mark is set here as well.
    setNeedsRender();
}

void View::resizeSubviews(const Size& oldSize) {
    if (!autoresizesSubviews_)
        return;
    // Copy: a child's own resizing never changes this list, but be safe.
    const auto children = subviews_;
    for (const auto& child : children)
        child->autoresize(oldSize, frame_.size());
}

// The far margin is never written, being what the other parts leave over. Take left 20, width 60
// and right 20 in a superview growing from 100 to 140, with width and right margin flexible: their
// total is 80, the width gains 40 * 60 / 80 = 30 and the right margin gets the other 10.
void View::autoresize(const Size& oldSuper, const Size& newSuper) {
    const unsigned mask = autoresizingMask_;
    Rect f = frame_;
    // Share a change of the superview's size out among the flexible parts
    // in proportion to their present size, as the phone's toolkit does.
    auto share = [](double delta, double& margin, double& size, double& farMargin, bool flexMargin,
                    bool flexSize, bool flexFar) {
        const double total =
            (flexMargin ? margin : 0) + (flexSize ? size : 0) + (flexFar ? farMargin : 0);
        const int parts = flexMargin + flexSize + flexFar;
        if (parts == 0)
            return;
        if (total > 0) {
            if (flexMargin)
                margin += delta * margin / total;
            if (flexSize)
                size += delta * size / total;
        } else {
            // Parts that add up to nothing have no proportions, so each flexible one takes an
            // equal share.
            if (flexMargin)
                margin += delta / parts;
            if (flexSize)
                size += delta / parts;
        }
    };
    double left = f.x, width = f.width, right = oldSuper.width - f.maxX();
    share(newSuper.width - oldSuper.width, left, width, right,
          mask & ViewAutoresizingFlexibleLeftMargin, mask & ViewAutoresizingFlexibleWidth,
          mask & ViewAutoresizingFlexibleRightMargin);
    double top = f.y, height = f.height, bottom = oldSuper.height - f.maxY();
    share(newSuper.height - oldSuper.height, top, height, bottom,
          mask & ViewAutoresizingFlexibleTopMargin, mask & ViewAutoresizingFlexibleHeight,
          mask & ViewAutoresizingFlexibleBottomMargin);
    setFrame({left, top, width, height});
}

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view || view.get() == this)
        return;
    // `view` may refer to an element of the very list that removeFromSuperview erases from, so a
    // copy is held.
    const auto keep = view;
    view->removeFromSuperview();
    subviews_.push_back(keep);
    keep->superview_ = this;
    keep->didMoveToSuperview();
    setNeedsRender();
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent)
        return;
    // The parent's list may hold the last reference; without this one the erase could destroy the
    // view before superview_ is cleared.
    const auto keep = shared_from_this();
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& v) { return v.get() == this; }),
                   siblings.end());
    superview_ = nullptr;
    parent->setNeedsRender();
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto found = std::find(subviews_.begin(), subviews_.end(), view);
    if (found == subviews_.end())
        return;
    // [A, B, C] with C sent back becomes [C, A, B]: the others keep their order.
    std::rotate(subviews_.begin(), found, found + 1);
    setNeedsRender();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto found = std::find(subviews_.begin(), subviews_.end(), view);
    if (found == subviews_.end())
        return;
    std::rotate(found, found + 1, subviews_.end());
    setNeedsRender();
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden)
        return;
    hidden_ = hidden;
    if (superview_)
        superview_->setNeedsRender();
}

void View::setBackgroundColor(const Color& color) {
    if (backgroundColor_ == color)
        return;
    backgroundColor_ = color;
    setNeedsRender();
}

void View::setRotationRadians(double radians) {
    rotationRadians_ = radians;
    if (superview_)
        superview_->setNeedsRender();
}

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    setNeedsRender();
}

void View::setNeedsRender() {
    ownDirty_ = true;
    for (View* v = this; v; v = v->superview_)
        v->needsRender_ = true;
}

void View::clearRenderFlags() {
    needsRender_ = false;
    ownDirty_ = false;
    for (auto& child : subviews_)
        child->clearRenderFlags();
}

void View::drawRect(graphics::GraphicsContext&, const Rect&) {}

void View::displayIfNeeded() {
    if (needsDisplay_) {
        // Cleared before drawRect, so that a setNeedsDisplay made while drawing still counts for
        // the next pass.
        needsDisplay_ = false;
        auto recording = std::make_unique<RecordedContents>(bounds());
        {
            graphics::CairoPtr cr(cairo_create(recording->surface()));
            graphics::GraphicsContext context(cr.get());
            drawRect(context, bounds());
        }
        contents_ = std::move(recording);
    }
    // Copy: a child's draw pass may add or remove views.
    const auto children = subviews_;
    for (const auto& child : children)
        child->displayIfNeeded();
}

void View::renderContents(cairo_t* cr, double) {
    if (!contents_)
        return;
    cairo_set_source_surface(cr, contents_->surface(), 0, 0);
    cairo_paint(cr);
}

// Goes from the last subview to the first, so the one painted on top wins. A hidden view or one
// that takes no touches rules out its whole subtree, and a point outside the bounds rules out even
// subviews that stick out.
std::shared_ptr<View> View::hitTest(Point point) {
    if (hidden_ || !userInteractionEnabled_)
        return nullptr;
    if (!bounds().contains(point))
        return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& child = *it;
        if (auto hit = child->hitTest(child->convertPointFromSuperview(point)))
            return hit;
    }
    return shared_from_this();
}

}  // namespace ui
