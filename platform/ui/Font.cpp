#include "Font.h"

namespace ui {

Font Font::boldSystemFontOfSize(double pointSize) {
    return Font(pointSize, true);
}

Font Font::systemFontOfSize(double pointSize) {
    return Font(pointSize, false);
}

std::shared_ptr<PangoFontDescription> Font::description() const {
    PangoFontDescription* description = pango_font_description_new();
    // Helvetica's metrics where the machine has a face with them, so that
    // the figures fit their labels as on the phone; else any sans-serif.
    pango_font_description_set_family(description, "Helvetica,Liberation Sans,Arial,sans-serif");
    pango_font_description_set_weight(description, bold_ ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(description, pointSize_ * PANGO_SCALE);
    return std::shared_ptr<PangoFontDescription>(description, pango_font_description_free);
}

}  // namespace ui
