/*
 * Lays out and paints a label's text with Pango. The setters store a property and flag the view
 * for rendering; the layout is built afresh from those properties on each render and nothing of it
 * is kept. Rendering fixes the font options first, then width, line limit and alignment, and only
 * then measures the text to place it vertically.
 */
#include "Label.h"

#include <pango/pangocairo.h>

#include <memory>

#include "ViewDump.h"

namespace ui {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void Label::setText(const std::string& text) {
    // Setting the same text again costs no repaint; the other setters flag the view even when the
    // value is unchanged.
    if (text_ == text)
        return;
    text_ = text;
    setNeedsRender();
}

void Label::setFont(const Font& font) {
    font_ = font;
    setNeedsRender();
}

void Label::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsRender();
}

void Label::setShadowColor(const Color& color) {
    shadowColor_ = color;
    setNeedsRender();
}

void Label::setShadowOffset(Size offset) {
    shadowOffset_ = offset;
    setNeedsRender();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsRender();
}

void Label::setNumberOfLines(int lines) {
    numberOfLines_ = lines;
    setNeedsRender();
}

void Label::renderContents(cairo_t* cr, double) {
    if (text_.empty())
        return;
    const Rect box = bounds();
    // The deleter drops the layout's GObject reference when the function returns.
    const std::unique_ptr<PangoLayout, ObjectUnref> layout(pango_cairo_create_layout(cr));
    // Lay out in user space: one point per unit whatever the scale, with
    // hinting off so that the text keeps its shape when scaled.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options);
    cairo_font_options_destroy(options);
    // The layout must be told that its context was altered, or it could go on using results
    // computed with the former font options.
    pango_layout_context_changed(layout.get());

    pango_layout_set_font_description(layout.get(), font_.description().get());
    pango_layout_set_text(layout.get(), text_.c_str(), static_cast<int>(text_.size()));
    // Pango measures in units of 1/PANGO_SCALE, so a box 100 points wide becomes 102400.
    pango_layout_set_width(layout.get(), static_cast<int>(box.width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    if (numberOfLines_ == 1) {
        // Line breaks in the text do not start new lines in this mode, and a height of -1 allows
        // one line before the ellipsis.
        pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
        pango_layout_set_height(layout.get(), -1);
    } else {
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        // The sign of the height selects its meaning: negative is a count of lines for each
        // paragraph, positive is a height in Pango units. A limit of 2 therefore passes -2, while
        // 0 lines passes the box height.
        if (numberOfLines_ > 1)
            pango_layout_set_height(layout.get(), -numberOfLines_);
        else
            pango_layout_set_height(layout.get(), static_cast<int>(box.height * PANGO_SCALE));
    }
    pango_layout_set_alignment(layout.get(),
                               alignment_ == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                               : alignment_ == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);

    int textWidth = 0, textHeight = 0;
    pango_layout_get_size(layout.get(), &textWidth, &textHeight);
    // A 20 point text in a 40 point box starts 10 points down. Text taller than the box gets a
    // negative offset and sticks out equally above and below.
    const double top = box.y + (box.height - static_cast<double>(textHeight) / PANGO_SCALE) / 2;

    auto paint = [&](const Color& color, double dx, double dy) {
        cairo_save(cr);
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        // The layout is as wide as the box and aligns the lines itself, so the left edge is the
        // starting point for every alignment.
        cairo_move_to(cr, box.x + dx, top + dy);
        pango_cairo_show_layout(cr, layout.get());
        cairo_restore(cr);
    };
    // The shadow goes first so that the text covers it; a fully transparent one is skipped.
    if (shadowColor_.alpha > 0)
        paint(shadowColor_, shadowOffset_.width, shadowOffset_.height);
    paint(textColor_, 0, 0);
}

void Label::dumpProperties(DumpWriter& writer) const {
    writer.addString("text", text_);
}

}  // namespace ui
