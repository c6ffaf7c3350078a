/*
 * Lays out, draws and dismisses a sheet of buttons that slides up from the bottom of the screen.
 * The constructor fixes the button order, and the indices it assigns are used for layout, colours
 * and the delegate call. Drawing and finding the button under a point both go through
 * frameOfButtonAtIndex, which builds on panelTop and so on risen_, so what is pressed matches what
 * is drawn at any stage of the rise. The sheet must be owned by a shared_ptr, because showing, hit
 * testing and dismissing call shared_from_this.
 */
#include "ActionSheet.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "Font.h"
#include "ViewDump.h"

namespace ui {

namespace {

constexpr double kButtonHeight = 44;
constexpr double kButtonGap = 8;
constexpr double kCancelGap = 14;
constexpr double kMargin = 20;
constexpr double kPadding = 14;
constexpr double kTitleHeight = 34;

// Leaves a closed path for the caller to fill or stroke. Only the corners are given, as cairo
// joins each arc to the last with a straight line; the new sub-path keeps a line from being drawn
// from an earlier current point.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void centredText(cairo_t* cr,
                 const std::string& text,
                 const Font& font,
                 const Rect& box,
                 const Color& color) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font.description().get());
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    // Pango counts in units of 1/PANGO_SCALE, so sizes are multiplied going in and divided coming
    // out. Without a width the layout would neither ellipsize nor have a box to centre in.
    pango_layout_set_width(layout, static_cast<int>(box.width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    int width = 0, height = 0;
    pango_layout_get_size(layout, &width, &height);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_move_to(cr, box.x, box.midY() - static_cast<double>(height) / PANGO_SCALE / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

}  // namespace

ActionSheet::ActionSheet(std::string title,
                         ActionSheetDelegate* delegate,
                         std::string cancelButtonTitle,
                         std::string destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(delegate) {
    // The size before each push is the new button's index. An empty destructive or cancel title
    // adds no button and leaves its index at -1. With a destructive button, two others and a
    // cancel button, the indices are 0, 1 and 2, and 3.
    if (!destructiveButtonTitle.empty()) {
        destructiveIndex_ = static_cast<int>(buttons_.size());
        buttons_.push_back(std::move(destructiveButtonTitle));
    }
    for (auto& other : otherButtonTitles)
        buttons_.push_back(std::move(other));
    if (!cancelButtonTitle.empty()) {
        cancelIndex_ = static_cast<int>(buttons_.size());
        buttons_.push_back(std::move(cancelButtonTitle));
    }
}

void ActionSheet::setActionSheetStyle(int style) {
    style_ = style;
    setNeedsRender();
}

void ActionSheet::showInView(View& view) {
    View* root = &view;
    while (root->superview())
        root = root->superview();
    // risen_ is left as it is, so a sheet that is to slide in needs setRisen(0) from its caller;
    // otherwise it appears fully risen.
    setFrame({0, 0, kScreenWidth, kScreenHeight});
    root->addSubview(shared_from_this());
}

void ActionSheet::dismissWithClickedButtonIndex(int index) {
    // Removal may drop the last other reference to the sheet, and the delegate is still handed
    // *this afterwards. By then the sheet has left the view tree, so the delegate may show another
    // one.
    const auto keep = shared_from_this();
    removeFromSuperview();
    if (delegate_)
        delegate_->actionSheetClickedButtonAtIndex(*this, index);
}

// With a title, three plain buttons and a cancel button: 28 + 34 for padding and title, 3 * 44 + 2
// * 8 = 148 for the buttons, 14 + 44 for cancel, 268 in all. On a 480-high screen panelTop is then
// 212 when fully risen and 346 when half risen.
double ActionSheet::panelHeight() const {
    const int plain = numberOfButtons() - (cancelIndex_ >= 0 ? 1 : 0);
    double height = 2 * kPadding + (title_.empty() ? 0 : kTitleHeight);
    height += plain * kButtonHeight + std::max(0, plain - 1) * kButtonGap;
    if (cancelIndex_ >= 0)
        height += kCancelGap + kButtonHeight;
    return height;
}

double ActionSheet::panelTop() const {
    return bounds().height - panelHeight() * risen_;
}

Rect ActionSheet::frameOfButtonAtIndex(int index) const {
    const Rect b = bounds();
    double y = panelTop() + kPadding + (title_.empty() ? 0 : kTitleHeight);
    for (int i = 0; i < index; ++i)
        y += kButtonHeight + kButtonGap;
    // The loop has already added a plain gap before the cancel button, so only the difference is
    // added. In the example above, 212 + 48 + 3 * 52 + 6 puts it at 422, and it ends at 466, one
    // padding above the screen's edge.
    if (index == cancelIndex_)
        y += kCancelGap - kButtonGap;
    return {b.x + kMargin, y, b.width - 2 * kMargin, kButtonHeight};
}

int ActionSheet::buttonIndexAtPoint(Point point) const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (frameOfButtonAtIndex(i).contains(point))
            return i;
    return -1;
}

void ActionSheet::setRisen(double fraction) {
    risen_ = std::clamp(fraction, 0.0, 1.0);
    setNeedsRender();
}

void ActionSheet::setHighlightedButton(int index) {
    if (highlighted_ == index)
        return;
    highlighted_ = index;
    setNeedsRender();
}

std::shared_ptr<View> ActionSheet::hitTest(Point) {
    // The sheet takes every touch on the screen while it is up.
    return isHidden() ? nullptr : shared_from_this();
}

void ActionSheet::renderContents(cairo_t* cr, double) {
    const Rect b = bounds();
    cairo_save(cr);
    // Dim what lies beneath.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5 * risen_);
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    cairo_fill(cr);

    // The panel: opaque black with a fine light top edge.
    const Rect panel{b.x, panelTop(), b.width, panelHeight()};
    // Styles other than BlackOpaque let a little of the dimmed view show through.
    const double alpha = style_ == BlackOpaque ? 1.0 : 0.85;
    cairo_pattern_t* body = cairo_pattern_create_linear(0, panel.y, 0, panel.maxY());
    cairo_pattern_add_color_stop_rgba(body, 0, 0.16, 0.16, 0.17, alpha);
    cairo_pattern_add_color_stop_rgba(body, 1, 0.04, 0.04, 0.05, alpha);
    cairo_set_source(cr, body);
    cairo_rectangle(cr, panel.x, panel.y, panel.width, panel.height);
    cairo_fill(cr);
    // The context holds its own reference to the source, so ours can be dropped here.
    cairo_pattern_destroy(body);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_rectangle(cr, panel.x, panel.y, panel.width, 1);
    cairo_fill(cr);

    if (!title_.empty())
        centredText(
            cr, title_, Font::systemFontOfSize(13),
            {panel.x + kMargin, panel.y + kPadding, panel.width - 2 * kMargin, kTitleHeight - 6},
            Color{0.8, 0.8, 0.82, 1});

    for (int i = 0; i < numberOfButtons(); ++i) {
        const Rect r = frameOfButtonAtIndex(i);
        Color top{0.33, 0.34, 0.36, 1}, bottom{0.15, 0.15, 0.17, 1};
        if (i == destructiveIndex_)
            top = {0.90, 0.22, 0.20, 1}, bottom = {0.62, 0.07, 0.06, 1};
        else if (i == cancelIndex_)
            top = {0.22, 0.22, 0.24, 1}, bottom = {0.08, 0.08, 0.09, 1};
        // Tested last, so that a pressed destructive or cancel button also turns blue.
        if (i == highlighted_)
            top = {0.30, 0.55, 0.95, 1}, bottom = {0.12, 0.33, 0.78, 1};
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, r.y, 0, r.maxY());
        cairo_pattern_add_color_stop_rgba(fill, 0, top.red, top.green, top.blue, 1);
        cairo_pattern_add_color_stop_rgba(fill, 1, bottom.red, bottom.green, bottom.blue, 1);
        roundedRect(cr, r, 9);
        cairo_set_source(cr, fill);
        // The path is kept for the outline that the stroke below draws.
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(fill);
        cairo_set_line_width(cr, 1);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
        cairo_stroke(cr);
        centredText(cr, buttons_[i], Font::boldSystemFontOfSize(19), r, Color::whiteColor());
    }
    cairo_restore(cr);
}

void ActionSheet::dumpProperties(DumpWriter& writer) const {
    writer.addString("title", title_);
    writer.addNumber("actionSheetStyle", style_);
    writer.addNumber("rotation", rotationRadians());
    // How far it has risen (1: fully up, its buttons where they stay), so
    // that one who presses them through the window knows when they are.
    writer.addNumber("risen", risen_);
    std::string titles;
    for (const auto& button : buttons_)
        titles += (titles.empty() ? "" : "|") + button;
    writer.addString("buttons", titles);
}

}  // namespace ui
