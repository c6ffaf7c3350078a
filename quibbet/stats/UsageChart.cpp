#include "stats/UsageChart.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TemporaryFile.h"
#include "graphics/CairoHandles.h"
#include "graphics/Color.h"
#include "stats/BillingCycles.h"
#include "stats/ReportFormats.h"
#include "stats/StatsCalendar.h"

namespace quibbet::stats {

namespace {

namespace cal = StatsCalendar;

// Geometry in points; the surface is `scale` times larger.
constexpr double kHeight = 320;
constexpr double kMarginLeft = 64, kMarginRight = 72, kMarginTop = 44, kMarginBottom = 48;

struct Rgb {
    double r, g, b;
};
constexpr Rgb kBackground{1, 1, 1};
constexpr Rgb kInk{0.15, 0.15, 0.18};
constexpr Rgb kGrid{0.88, 0.88, 0.9};
constexpr Rgb kDownload{0.16, 0.45, 0.85};
constexpr Rgb kUpload{0.96, 0.62, 0.13};
constexpr Rgb kShare{0.83, 0.18, 0.18};
constexpr Rgb kRunning{0.1, 0.6, 0.35};

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

void setColor(cairo_t* cr, const Rgb& color, double alpha = 1.0) {
    cairo_set_source_rgba(cr, color.r, color.g, color.b, alpha);
}

// Text with its anchor: 0 left, 0.5 centre, 1 right of x; y is the top.
// Its width in points.
double drawText(cairo_t* cr,
                const std::string& text,
                double x,
                double y,
                double anchor,
                const Rgb& color,
                double size = 9,
                bool bold = false) {
    std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cr));
    std::unique_ptr<PangoFontDescription, LayoutDeleter> font(
        pango_font_description_from_string("DejaVu Sans"));
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    if (bold)
        pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout.get(), font.get());
    // Plain text: a title's markup characters are shown, not obeyed.
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    setColor(cr, color);
    cairo_move_to(cr, x - anchor * width, y);
    pango_cairo_show_layout(cr, layout.get());
    return width;
}

double niceStepIn(double maximum, int ticks) {
    const double raw = std::max(maximum, 1e-9) / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (raw <= factor * power)
            return factor * power;
    return 10 * power;
}

// A round step for an axis up to `maximum` megabytes: 1, 2 or 5 times a
// power of ten in the unit the labels use (MB, or GB from a gigabyte on).
double niceStep(double maximum, int ticks) {
    const double unit = maximum >= 1024.0 ? 1024.0 : 1.0;
    return unit * niceStepIn(maximum / unit, ticks);
}

std::string axisText(double mb) {
    if (mb == 0)
        return "0";
    return ReportFormats::sizeText(mb * 1024.0);
}

std::string rowTick(const StatsReport& report, const HistoryRow& row) {
    const std::string& day = row.firstIso;
    if (report.view == ReportView::Months)
        return day.substr(0, 7);
    return day.substr(5);
}

void fail(char* error, std::size_t size, const std::string& why) {
    if (size == 0)
        return;
    std::snprintf(error, size, "%s", why.c_str());
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<char>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

}  // namespace quibbet::stats

extern "C" __attribute__((visibility("default"))) bool quibbetStatsDrawChart(
    const quibbet::stats::StatsReport& report,
    const char* file,
    int scale,
    char* error,
    std::size_t errorSize) {
    using namespace quibbet::stats;
    const auto& rows = report.rows;
    if (rows.empty()) {
        fail(error, errorSize, "no rows to draw");
        return false;
    }
    const std::size_t n = rows.size();
    const double width = std::clamp(kMarginLeft + kMarginRight + 16.0 * n, 560.0, 1800.0);
    graphics::SurfacePtr surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale), static_cast<int>(kHeight * scale)));
    graphics::CairoPtr owner(cairo_create(surface.get()));
    cairo_t* cr = owner.get();
    cairo_scale(cr, scale, scale);
    setColor(cr, kBackground);
    cairo_paint(cr);

    const double plotLeft = kMarginLeft, plotRight = width - kMarginRight;
    const double plotTop = kMarginTop, plotBottom = kHeight - kMarginBottom;
    const double plotWidth = plotRight - plotLeft, plotHeight = plotBottom - plotTop;
    const bool daily = report.view == ReportView::Days || report.view == ReportView::Range;

    // Left axis: a row's megabytes; the limit's share per row is drawn on it.
    std::vector<double> downMb(n), upMb(n);
    double tallest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        downMb[i] = rows[i].downKb / 1024.0;
        upMb[i] = rows[i].upKb / 1024.0;
        tallest = std::max(tallest, downMb[i] + upMb[i]);
    }
    const double limit = report.limitMb;
    const double shareMb = limit > 0 ? (daily ? limit / 30.0 : limit) : 0.0;
    tallest = std::max(tallest, shareMb);
    const int ticks = 4;
    const double step = niceStep(tallest, ticks);
    const double top = step * ticks;
    auto yLeft = [&](double mb) { return plotBottom - mb / top * plotHeight; };

    // Right axis (days only): the running total of each billing cycle.
    // Days after today have no total yet.
    std::size_t shownDays = n;
    while (shownDays > 0 && rows[shownDays - 1].firstDay.timeIntervalSince1970() >
                                report.now.timeIntervalSince1970())
        --shownDays;
    std::vector<double> running(n);
    double runningMax = limit;
    if (daily) {
        double sum = 0;
        std::int64_t cycleStart = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const auto cycle =
                BillingCycles::cycleContaining(report.monthStartDay, rows[i].firstDay);
            const std::int64_t start = cal::dayKey(cycle.firstDay);
            if (start != cycleStart)
                sum = 0;
            cycleStart = start;
            sum += downMb[i] + upMb[i];
            running[i] = sum;
            runningMax = std::max(runningMax, sum);
        }
    }
    const double rightStep = niceStep(runningMax, ticks);
    const double rightTop = rightStep * ticks;
    auto yRight = [&](double mb) { return plotBottom - mb / rightTop * plotHeight; };

    // Grid and axes.
    cairo_set_line_width(cr, 1.0);
    for (int t = 0; t <= ticks; ++t) {
        const double y = std::round(yLeft(step * t)) + 0.5;
        setColor(cr, kGrid);
        cairo_move_to(cr, plotLeft, y);
        cairo_line_to(cr, plotRight, y);
        cairo_stroke(cr);
        drawText(cr, axisText(step * t), plotLeft - 6, y - 7, 1.0, kInk, 8.5);
        if (daily)
            drawText(cr, axisText(rightStep * t), plotRight + 6, y - 7, 0.0, kRunning, 8.5);
    }

    // Bars: download at the bottom, upload stacked on it.
    const double slot = plotWidth / n;
    const double barWidth = std::max(slot * 0.7, 0.5);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = plotLeft + slot * i + (slot - barWidth) / 2;
        setColor(cr, kDownload);
        cairo_rectangle(cr, x, yLeft(downMb[i]), barWidth, plotBottom - yLeft(downMb[i]));
        cairo_fill(cr);
        setColor(cr, kUpload);
        cairo_rectangle(cr, x, yLeft(downMb[i] + upMb[i]), barWidth,
                        yLeft(downMb[i]) - yLeft(downMb[i] + upMb[i]));
        cairo_fill(cr);
    }

    // The limit's share per row, as a line across.
    if (shareMb > 0) {
        setColor(cr, kShare);
        cairo_set_line_width(cr, 1.5);
        const double dash[] = {5.0, 3.0};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_move_to(cr, plotLeft, yLeft(shareMb));
        cairo_line_to(cr, plotRight, yLeft(shareMb));
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    // The running total and the limit it runs against.
    if (daily) {
        setColor(cr, kRunning);
        cairo_set_line_width(cr, 2.0);
        for (std::size_t i = 0; i < shownDays; ++i) {
            const double x = plotLeft + slot * (i + 0.5);
            if (i == 0 || running[i] < running[i - 1])
                cairo_move_to(cr, x, yRight(running[i]));
            else
                cairo_line_to(cr, x, yRight(running[i]));
        }
        cairo_stroke(cr);
        if (limit > 0) {
            const double dash[] = {2.0, 2.0};
            cairo_set_dash(cr, dash, 2, 0);
            cairo_set_line_width(cr, 1.5);
            cairo_move_to(cr, plotLeft, yRight(limit));
            cairo_line_to(cr, plotRight, yRight(limit));
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        }
    }

    // Frame, row names (as many as fit), title and legend.
    setColor(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, plotLeft, plotBottom + 0.5);
    cairo_line_to(cr, plotRight, plotBottom + 0.5);
    cairo_stroke(cr);
    const std::size_t every =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(44.0 / slot)));
    for (std::size_t i = 0; i < n; i += every)
        drawText(cr, rowTick(report, rows[i]), plotLeft + slot * (i + 0.5), plotBottom + 6, 0.5,
                 kInk, 8.5);

    const std::string title =
        report.monthCard().title + "  " + rows.front().firstIso + " .. " + rows.back().lastIso;
    drawText(cr, title, plotLeft, 10, 0.0, kInk, 11, true);
    double legendX = plotLeft;
    const double legendY = kHeight - 20;
    auto legend = [&](const Rgb& color, const std::string& text) {
        setColor(cr, color);
        cairo_rectangle(cr, legendX, legendY + 2, 10, 10);
        cairo_fill(cr);
        legendX += 14 + drawText(cr, text, legendX + 14, legendY, 0.0, kInk, 9) + 18;
    };
    legend(kDownload, "download");
    legend(kUpload, "upload");
    if (shareMb > 0)
        legend(kShare, daily ? "1/30 of the limit" : "limit");
    if (daily)
        legend(kRunning, limit > 0 ? "cycle total vs. limit (right)" : "cycle total (right)");

    cairo_surface_flush(surface.get());
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        fail(error, errorSize, cairo_status_to_string(cairo_status(cr)));
        return false;
    }
    std::vector<char> png;
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) !=
        CAIRO_STATUS_SUCCESS) {
        fail(error, errorSize, "could not encode the PNG");
        return false;
    }
    if (!platform::writeFileAtomically(file, std::span<const char>(png.data(), png.size()))) {
        fail(error, errorSize,
             std::string("could not write ") + file + ": " + std::strerror(errno));
        return false;
    }
    return true;
}
