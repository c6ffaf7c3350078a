// Draws the widget bundle's pictures with Cairo, at 1x and 2x:
//   WeeAppBackground.png  the card panel, 11 x 46 points: rounded corners
//                         within 5 points and rows 5…40 all alike, so that
//                         it stretches cleanly with caps (5, 40) and with
//                         half-size caps, 85 or 45 points high
//   signal.png            signal bars, 25 x 20 points
// or the application's icon for the desktop entries, the widget's panel
// with its signal bars and a bar two thirds full, at the sizes of the
// hicolor theme (ICON_FOLDER/hicolor/NxN/apps/quibbet.png):
//
//   make-widget-images OUTPUT_FOLDER
//   make-widget-images --icons ICON_FOLDER

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct Deleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

using Painter = void (*)(cairo_t*);

bool writeImage(const std::filesystem::path& path,
                int widthPt,
                int heightPt,
                int scale,
                Painter paint) {
    std::unique_ptr<cairo_surface_t, Deleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, widthPt * scale, heightPt * scale));
    {
        std::unique_ptr<cairo_t, Deleter> cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), scale, scale);
        paint(cr.get());
    }
    return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

constexpr double kPanelWidth = 11;
constexpr double kPanelHeight = 46;

void paintPanel(cairo_t* cr) {
    const double radius = 4.5;
    // The dark, slightly translucent body of the panel.
    roundedRect(cr, 0, 0, kPanelWidth, kPanelHeight, radius);
    cairo_set_source_rgba(cr, 0.05, 0.06, 0.08, 0.78);
    cairo_fill(cr);
    // A fine light edge all round, a little brighter along the top.
    roundedRect(cr, 0.5, 0.5, kPanelWidth - 1, kPanelHeight - 1, radius - 0.5);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    cairo_stroke(cr);
    cairo_move_to(cr, radius, 1.5);
    cairo_line_to(cr, kPanelWidth - radius, 1.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    cairo_stroke(cr);
}

void paintSignal(cairo_t* cr) {
    // Four bars rising to the right, standing on a common base line.
    const double barWidth = 4, gap = 2.2, base = 18.5;
    for (int bar = 0; bar < 4; ++bar) {
        const double height = 5 + bar * 4;
        const double x = 2 + bar * (barWidth + gap);
        roundedRect(cr, x, base - height, barWidth, height, 1);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 0.5);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        cairo_stroke(cr);
    }
}

constexpr double kIconPoints = 48;

void paintIcon(cairo_t* cr) {
    roundedRect(cr, 2, 2, kIconPoints - 4, kIconPoints - 4, 9);
    cairo_set_source_rgb(cr, 0.09, 0.11, 0.15);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, 9.5, 7);
    paintSignal(cr);
    cairo_restore(cr);
    // The usage bar: its track, then two thirds of it filled.
    roundedRect(cr, 8, 32, kIconPoints - 16, 7, 3.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.2);
    cairo_fill(cr);
    roundedRect(cr, 8, 32, (kIconPoints - 16) * 2 / 3, 7, 3.5);
    cairo_set_source_rgb(cr, 0.27, 0.67, 0.95);
    cairo_fill(cr);
}

bool writeIcons(const std::filesystem::path& folder) {
    bool ok = true;
    for (const int pixels : {48, 128, 256}) {
        const std::string size = std::to_string(pixels) + "x" + std::to_string(pixels);
        const auto apps = folder / "hicolor" / size / "apps";
        std::error_code error;
        std::filesystem::create_directories(apps, error);
        // The icon is drawn in points and scaled to each size.
        ok = writeImage(apps / "quibbet.png", pixels, pixels, 1,
                        [](cairo_t* cr) {
                            const double scale =
                                cairo_image_surface_get_width(cairo_get_target(cr)) / kIconPoints;
                            cairo_scale(cr, scale, scale);
                            paintIcon(cr);
                        }) &&
             ok;
    }
    if (!ok)
        std::fprintf(stderr, "make-widget-images: cannot write into %s\n", folder.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--icons")
        return writeIcons(argv[2]) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: make-widget-images OUTPUT_FOLDER\n"
                     "       make-widget-images --icons ICON_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool ok = true;
    for (const int scale : {1, 2}) {
        const std::string suffix = scale == 2 ? "@2x.png" : ".png";
        ok = writeImage(folder / ("WeeAppBackground" + suffix), kPanelWidth, kPanelHeight, scale,
                        paintPanel) &&
             ok;
        ok = writeImage(folder / ("signal" + suffix), 25, 20, scale, paintSignal) && ok;
    }
    if (!ok)
        std::fprintf(stderr, "make-widget-images: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
