/*
 * Tracks one press from touch down to release, runs the actions when the finger lifts on or near
 * the button, and draws the info glyph. tracking_ links the touch methods: moves and releases
 * count only after touchDown and until touchUp or touchCancelled. Changes of highlight go through
 * setHighlighted, which asks for a redraw only when the state really changes.
 */
#include "Button.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "Font.h"
#include "graphics/CairoHandles.h"

namespace ui {

std::shared_ptr<Button> Button::buttonWithType(Type type) {
    auto button = std::shared_ptr<Button>(new Button(type));
    if (type == Type::InfoLight)
        button->setFrame({0, 0, kInfoSize, kInfoSize});
    return button;
}

Button::Button(Type type) : type_(type) {}

void Button::addTargetForTouchUpInside(std::function<void(Button&)> action) {
    actions_.push_back(std::move(action));
}

void Button::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    setNeedsRender();
}

void Button::touchDown() {
    tracking_ = true;
    setHighlighted(true);
}

void Button::touchMoved(Point point) {
    // The negative inset accepts a finger up to 20 units outside the bounds. Sliding further out
    // drops the highlight, and sliding back restores it.
    if (tracking_)
        setHighlighted(bounds().insetBy(-20, -20).contains(point));
}

void Button::touchUp(Point point) {
    const bool inside = tracking_ && bounds().insetBy(-20, -20).contains(point);
    // The state is reset before the actions run, so they see a button that is no longer pressed.
    tracking_ = false;
    setHighlighted(false);
    if (!inside)
        return;
    // Copy: an action may remove the button, or add actions.
    const auto keep = shared_from_this();
    const auto actions = actions_;
    for (const auto& action : actions)
        action(*this);
}

void Button::touchCancelled() {
    tracking_ = false;
    setHighlighted(false);
}

void Button::renderContents(cairo_t* cr, double) {
    if (type_ != Type::InfoLight)
        return;
    const Rect box = bounds();
    const double cx = box.midX(), cy = box.midY();
    // The glyph keeps its size in a larger frame, as the phone draws it.
    const double radius = std::min(kInfoSize, std::min(box.width, box.height)) / 2 - 2;
    cairo_save(cr);
    if (highlighted_) {
        graphics::PatternPtr glow(cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius + 10));
        cairo_pattern_add_color_stop_rgba(glow.get(), 0, 1, 1, 1, 0.9);
        cairo_pattern_add_color_stop_rgba(glow.get(), 1, 1, 1, 1, 0);
        cairo_set_source(cr, glow.get());
        cairo_arc(cr, cx, cy, radius + 10, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    // The line is 2 wide and centred on radius - 1, so the ring's outer edge falls exactly on
    // `radius`.
    cairo_arc(cr, cx, cy, radius - 1, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The "i": a dot and a stem.
    cairo_arc(cr, cx, cy - radius * 0.45, radius * 0.14, 0, 2 * M_PI);
    cairo_fill(cr);
    // For a radius of 10 the dot sits 4.5 above the centre, and the stem, 2.2 wide, runs from 1.8
    // above it to 5 below.
    cairo_rectangle(cr, cx - radius * 0.11, cy - radius * 0.18, radius * 0.22, radius * 0.68);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace ui
