/*
 * Draws the report's rows as a chart on an in-memory Cairo surface and hands back the PNG bytes.
 * The exported function at the end drives it all: dataOf() turns the rows into kilobyte series,
 * these set the tops of the two axes, and then the layers are painted from the grid up to the
 * legend. Later layers cover earlier ones, so the order of the drawing calls matters. The helpers
 * share one Cairo context and one Plot, and several need at least one row because they divide by
 * the row count or read the first row.
 */
#include "stats/UsageChart.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/CairoHandles.h"
#include "ledger/BillingCycles.h"
#include "ledger/NSDate+String.h"
#include "stats/ChartAxis.h"
#include "stats/ReportNames.h"

namespace quibbet::stats {

namespace {

// Geometry in points; the surface is `scale` times larger.
constexpr double kHeight = 360;
// The bottom margin holds three lines of text. With the plot ending at 360 - 80 = 280, the row
// names start at 286, the axis title at 302 and the legend at 336. Changing it means checking
// those offsets too.
constexpr double kMarginLeft = 84, kMarginTop = 52, kMarginBottom = 80;
// Room for the right axis of the days' running total, or none.
constexpr double kMarginRight = 88, kMarginRightBare = 28;
// Handed to chartAxisFor() for both axes, which may still end up with different step counts.
constexpr int kMostSteps = 5;

// Components run from 0 to 1, as cairo_set_source_rgb expects.
struct Rgb {
    double r, g, b;
};
constexpr Rgb kBackground{1, 1, 1};
constexpr Rgb kInk{0.15, 0.15, 0.18};
constexpr Rgb kMuted{0.4, 0.4, 0.45};
constexpr Rgb kGrid{0.88, 0.88, 0.9};
constexpr Rgb kDownload{0.16, 0.45, 0.85};
constexpr Rgb kUpload{0.96, 0.62, 0.13};
constexpr Rgb kShare{0.83, 0.18, 0.18};
// Used for the line, the limit and the labels that belong to the right axis, so the colour tells
// which scale to read them on.
constexpr Rgb kRunning{0.1, 0.6, 0.35};

// One deleter for both Pango types: a layout is a reference-counted GObject, while a font
// description has a free function of its own.
struct PangoDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

void setColor(cairo_t* cr, const Rgb& color) {
    cairo_set_source_rgb(cr, color.r, color.g, color.b);
}

// Callers fill this by position, as in {kInk, 8.5, false, 1.0}, so the order of the fields must
// not change.
struct TextStyle {
    Rgb color = kInk;
    double size = 9;
    bool bold = false;
    double anchor = 0;      // 0 left, 0.5 centre, 1 right of x
    bool upright = false;   // turned a quarter left, read from the bottom up
};

// Text at (x, y), y its top (its left edge when upright); its width in points.
double drawText(cairo_t* cr, const std::string& text, double x, double y, const TextStyle& style) {
    std::unique_ptr<PangoLayout, PangoDeleter> layout(pango_cairo_create_layout(cr));
    std::unique_ptr<PangoFontDescription, PangoDeleter> font(
        pango_font_description_from_string("DejaVu Sans"));
    // An absolute size ignores the font resolution. Size 9 is therefore 9 units of the context,
    // which cairo_scale enlarges along with everything else.
    pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
    if (style.bold)
        pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout.get(), font.get());
    // Plain text: a title's markup characters are shown, not obeyed.
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    int width = 0, height = 0;
    // Measured before drawing because the anchor needs the width: a text 40 wide starts at x - 40
    // with anchor 1 and at x - 20 with anchor 0.5.
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    cairo_save(cr);
    setColor(cr, style.color);
    // Moving the origin to (x, y) first makes the turn below pivot on that point. After the turn
    // the text's own x axis runs up the page, so anchor 0.5 centres an upright text vertically.
    cairo_translate(cr, x, y);
    if (style.upright)
        cairo_rotate(cr, -M_PI / 2);
    cairo_move_to(cr, -style.anchor * width, 0);
    pango_cairo_show_layout(cr, layout.get());
    // Undoes the shift, the turn and the colour, so the next call starts from the plain point
    // coordinates again.
    cairo_restore(cr);
    return width;
}

enum class Stroke { Solid, Dashed, Dotted };

void strokeLine(cairo_t* cr, double x0, double y0, double x1, double y1, const Rgb& color,
                double width, Stroke stroke) {
    const double dashed[] = {5.0, 3.0}, dotted[] = {2.0, 2.0};
    setColor(cr, color);
    cairo_set_line_width(cr, width);
    if (stroke != Stroke::Solid)
        cairo_set_dash(cr, stroke == Stroke::Dashed ? dashed : dotted, 2, 0);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    // Puts the context back to solid lines. drawRunning() sets only colour and width before it
    // strokes and relies on this.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// The right edge depends on the chart's width and on whether there is a right axis, so it must be
// set before width() is used.
struct Plot {
    double left = kMarginLeft, right = 0, top = kMarginTop, bottom = kHeight - kMarginBottom;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    // Cairo's y grows downwards, so 0 KB lies on the bottom edge and topKb() on the top one. With
    // top 52 and bottom 280, half of topKb() lands at 280 - 114 = 166. The axis top must be above
    // 0 for the division.
    double y(double kb, const ChartAxis& axis) const {
        return bottom - kb / axis.topKb() * height();
    }
};

// What the chart shows of each row, in kilobytes.
struct ChartData {
    // The first two have one entry per row. The third is filled for daily views only and is empty
    // otherwise.
    std::vector<double> downKb, upKb, runningKb;
    std::size_t shownRunning = 0;  // the running total stops at today
    bool daily = false;
    // A value of 0 means there is none, and neither its line nor its legend entry is drawn.
    double shareKb = 0, limitKb = 0;
};

ChartData dataOf(const StatsReport& report, const std::vector<HistoryRow>& rows) {
    ChartData data;
    // The busiest days are days too, but they are not in date order, so a running total would mean
    // nothing there.
    data.daily = report.view == ReportView::Days || report.view == ReportView::Range;
    data.limitKb = report.limitMb > 0 ? report.limitMb * 1024.0 : 0.0;
    data.shareKb = report.history.shareMb * 1024.0;
    double sum = 0;
    std::int64_t cycleStart = -1;
    for (const HistoryRow& row : rows) {
        data.downKb.push_back(static_cast<double>(row.traffic.downKb));
        data.upKb.push_back(static_cast<double>(row.traffic.upKb));
        if (!data.daily)
            continue;
        // Two rows belong to the same cycle when the cycles containing them start on the same day.
        const std::int64_t start = dayKeyOf(
            BillingCycles::cycleContaining(report.monthStartDay, row.period.firstDay).firstDay);
        // The total starts afresh with each cycle: days of 30 and 20, then a first day of 5 in the
        // next cycle, give 30, 50, 5. This needs rows in date order, and it counts only the rows
        // given, so a range that opens inside a cycle starts from its first row.
        sum = start == cycleStart ? sum + data.downKb.back() + data.upKb.back()
                                  : data.downKb.back() + data.upKb.back();
        cycleStart = start;
        data.runningKb.push_back(sum);
        // Moves up to the last row that has begun by now, so the line does not run on flat through
        // days still to come.
        if (row.period.firstDay.timeIntervalSince1970() <= report.now.timeIntervalSince1970())
            data.shownRunning = data.runningKb.size();
    }
    return data;
}

void drawGrid(cairo_t* cr, const Plot& plot, const ChartAxis& left, const ChartAxis* right) {
    // The end is included: 5 steps give 6 marks, from zero to the top of the axis.
    for (int t = 0; t <= left.steps; ++t) {
        // Rounding and adding a half centres a line one point wide on a row of pixels at scale 1,
        // which keeps it from blurring over two rows.
        const double y = std::round(plot.y(left.stepKb * t, left)) + 0.5;
        strokeLine(cr, plot.left, y, plot.right, y, kGrid, 1.0, Stroke::Solid);
        drawText(cr, left.tickText(t), plot.left - 6, y - 7, {kInk, 8.5, false, 1.0});
    }
    if (!right)
        return;
    // Labels only, without lines, because the steps of the right axis need not meet those of the
    // left one.
    for (int t = 0; t <= right->steps; ++t)
        drawText(cr, right->tickText(t), plot.right + 6, plot.y(right->stepKb * t, *right) - 7,
                 {kRunning, 8.5, false, 0.0});
}

void drawBars(cairo_t* cr, const Plot& plot, const ChartAxis& axis, const ChartData& data) {
    // Each row gets an equal slot. For 30 daily rows the plot is 480 wide, so a slot is 16, a bar
    // 11.2, and the first bar starts 2.4 right of the plot's edge.
    const double slot = plot.width() / static_cast<double>(data.downKb.size());
    // The lower bound keeps a bar from fading away when the slots become very narrow.
    const double barWidth = std::max(slot * 0.7, 0.5);
    for (std::size_t i = 0; i < data.downKb.size(); ++i) {
        const double x = plot.left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        const double down = plot.y(data.downKb[i], axis);
        // The upload sits on top of the download, so its upper edge has the smaller y and the
        // height down - both stays at 0 or more.
        const double both = plot.y(data.downKb[i] + data.upKb[i], axis);
        setColor(cr, kDownload);
        cairo_rectangle(cr, x, down, barWidth, plot.bottom - down);
        cairo_fill(cr);
        setColor(cr, kUpload);
        cairo_rectangle(cr, x, both, barWidth, down - both);
        cairo_fill(cr);
    }
}

void drawRunning(cairo_t* cr, const Plot& plot, const ChartAxis& axis, const ChartData& data) {
    const double slot = plot.width() / static_cast<double>(data.downKb.size());
    setColor(cr, kRunning);
    cairo_set_line_width(cr, 2.0);
    for (std::size_t i = 0; i < data.shownRunning; ++i) {
        const double x = plot.left + slot * (static_cast<double>(i) + 0.5);
        // A fall in the total begins a separate stretch: 30, 50, 5 draws a line from 30 to 50 and
        // lifts the pen before 5, instead of a steep drop between them.
        if (i == 0 || data.runningKb[i] < data.runningKb[i - 1])
            cairo_move_to(cr, x, plot.y(data.runningKb[i], axis));
        else
            cairo_line_to(cr, x, plot.y(data.runningKb[i], axis));
    }
    cairo_stroke(cr);
    if (data.limitKb > 0)
        strokeLine(cr, plot.left, plot.y(data.limitKb, axis), plot.right,
                   plot.y(data.limitKb, axis), kRunning, 1.5, Stroke::Dotted);
}

// A row's name under its bar: the day, the month, the hour.
std::string rowTick(const StatsReport& report, const HistoryRow& row) {
    const Period& period = row.period;
    switch (report.view) {
        case ReportView::Months:
            return period.label;
        case ReportView::Hours:
        case ReportView::FiveMinutes:
            // Drops the first 11 characters, which leaves the time when the label is a date, a
            // space and a time. A label shorter than that would make substr throw.
            return period.label.substr(11);
        case ReportView::Top:
            // Keeps the year, since the busiest days may lie in different years.
            return period.firstIso;
        default:
            // Cuts the year and its hyphen: YYYY-MM-DD becomes MM-DD.
            return period.firstIso.substr(5);
    }
}

void drawRowTicks(cairo_t* cr, const Plot& plot, const StatsReport& report,
                  const std::vector<HistoryRow>& rows) {
    strokeLine(cr, plot.left, plot.bottom + 0.5, plot.right, plot.bottom + 0.5, kInk, 1.0,
               Stroke::Solid);
    const double slot = plot.width() / static_cast<double>(rows.size());
    // Busiest days are named with the full date and need more room than the shorter names of the
    // other views.
    const double labelPoints = report.view == ReportView::Top ? 70.0 : 44.0;
    // Names only every so many rows, so that neighbours do not overlap: slots of 16 points and
    // names of 44 give 2.75, rounded up to every third row.
    const std::size_t every =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(labelPoints / slot)));
    for (std::size_t i = 0; i < rows.size(); i += every)
        drawText(cr, rowTick(report, rows[i]), plot.left + slot * (static_cast<double>(i) + 0.5),
                 plot.bottom + 6, {kInk, 8.5, false, 0.5});
}

struct ViewWords {
    const char* title;  // what the chart shows
    const char* row;    // what one bar is, for the axes
};

// Views without a case of their own, the plain days and the date range among them, share the daily
// wording.
ViewWords wordsOf(ReportView view) {
    switch (view) {
        case ReportView::Months:
            return {"Monthly usage", "month"};
        case ReportView::Cycles:
            return {"Usage per billing cycle", "billing cycle, by its first day"};
        case ReportView::Hours:
            return {"Hourly usage", "hour, local time"};
        case ReportView::FiveMinutes:
            return {"Usage per five minutes", "five minutes, local time"};
        case ReportView::Top:
            return {"The busiest days", "day, busiest first"};
        default:
            return {"Daily usage", "day"};
    }
}

std::string titleOf(const StatsReport& report, const std::vector<HistoryRow>& rows) {
    std::string title = wordsOf(report.view).title;
    // Rows sorted by usage have no first and last date to name, so the title speaks of the whole
    // history instead of a range.
    if (report.view == ReportView::Top)
        title += " of the history";
    else if (report.view == ReportView::Months || report.view == ReportView::Hours ||
             report.view == ReportView::FiveMinutes)
        title += ", " + rows.front().period.label + " .. " + rows.back().period.label;
    else
        title += ", " + rows.front().period.firstIso + " .. " + rows.back().period.lastIso;
    if (report.simFilter)
        title += ", " + ReportNames::simName(report, report.simFilter->key);
    return title;
}

void drawTitles(cairo_t* cr, const Plot& plot, double width, const StatsReport& report,
                const std::vector<HistoryRow>& rows, bool rightAxis) {
    drawText(cr, titleOf(report, rows), plot.left, 12, {kInk, 12, true, 0.0});
    const ViewWords words = wordsOf(report.view);
    const double middle = (plot.top + plot.bottom) / 2;
    const std::string perRow =
        std::string("usage per ") + (report.view == ReportView::Top ? "day" : words.row);
    // Keeps what stands before the comma: "usage per billing cycle, by its first day" loses its
    // second half. Without a comma, find gives npos and the whole text stays.
    drawText(cr, perRow.substr(0, perRow.find(',')), 14, middle,
             {kMuted, 9, false, 0.5, true});
    // Placed from the chart's outer edge, which is 62 points right of the plot with the daily
    // margin of 88, leaving the tick labels room in between.
    if (rightAxis)
        drawText(cr, "the billing cycle's running total", width - 26, middle,
                 {kRunning, 9, false, 0.5, true});
    drawText(cr, words.row, (plot.left + plot.right) / 2, plot.bottom + 22,
             {kMuted, 9, false, 0.5});
}

enum class Swatch { Box, Line, Dashed, Dotted };

// The legend, one entry after the other along the bottom.
class Legend {
  public:
    Legend(cairo_t* cr, double x, double y) : cr_(cr), x_(x), y_(y) {}
    void add(const Rgb& color, Swatch swatch, const std::string& text) {
        if (swatch == Swatch::Box) {
            setColor(cr_, color);
            cairo_rectangle(cr_, x_ + 4, y_ + 2, 10, 10);
            cairo_fill(cr_);
        } else {
            strokeLine(cr_, x_, y_ + 7, x_ + 18, y_ + 7, color, swatch == Swatch::Line ? 2.0 : 1.5,
                       swatch == Swatch::Dashed  ? Stroke::Dashed
                       : swatch == Swatch::Dotted ? Stroke::Dotted
                                                  : Stroke::Solid);
        }
        // Moves on by the swatch's 22 points, the text's measured width and a gap of 16: a text 50
        // wide puts the next entry 88 further right. Entries never wrap to a second line.
        x_ += 22 + drawText(cr_, text, x_ + 22, y_, {kInk, 9, false, 0.0}) + 16;
    }

  private:
    // Borrowed, not owned: the context must outlive the legend.
    cairo_t* cr_;
    double x_, y_;
};

void drawLegend(cairo_t* cr, const Plot& plot, const StatsReport& report, const ChartData& data) {
    Legend legend(cr, plot.left, kHeight - 24);
    legend.add(kDownload, Swatch::Box, "download");
    legend.add(kUpload, Swatch::Box, "upload");
    // The conditions here repeat those under which the lines are drawn, so a change to one must be
    // made to the other, or the legend will name a line that is not there.
    if (data.shareKb > 0) {
        const bool whole = report.view == ReportView::Months || report.view == ReportView::Cycles;
        const char* share = whole                                    ? "the limit, "
                            : report.view == ReportView::Hours       ? "1/720 of the limit, "
                            : report.view == ReportView::FiveMinutes ? "1/8640 of the limit, "
                                                                     : "1/30 of the limit, ";
        legend.add(kShare, Swatch::Dashed, share + ReportNames::sizeText(data.shareKb));
    }
    if (!data.daily)
        return;
    legend.add(kRunning, Swatch::Line, "cycle total (right)");
    if (data.limitKb > 0)
        legend.add(kRunning, Swatch::Dotted,
                   "limit, " + ReportNames::sizeText(data.limitKb) + " (right)");
}

// Cairo calls this once for each piece of the PNG, with the caller's vector as the closure. Pieces
// are added at the end and nothing is cleared, so bytes already in the vector would stay in front
// of the image.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<char>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A reason too long for the buffer is cut and still ends in a NUL. A size of 0 leaves the buffer
// untouched.
void fail(char* error, std::size_t size, const std::string& why) {
    if (size > 0)
        std::snprintf(error, size, "%s", why.c_str());
}

}  // namespace

}  // namespace quibbet::stats

// C linkage and default visibility keep the plain name findable when the module is loaded at run
// time, so the name must stay equal to kDrawChartSymbol and the parameters to DrawChartFunction.
extern "C" __attribute__((visibility("default"))) bool quibbetStatsDrawChart(
    const quibbet::stats::StatsReport& report,
    const std::vector<quibbet::stats::HistoryRow>& rows,
    int scale,
    std::vector<char>& png,
    char* error,
    std::size_t errorSize) {
    using namespace quibbet::stats;
    // Everything below counts on a first row: the title reads front() and back(), and the slot
    // width divides by the number of rows.
    if (rows.empty()) {
        fail(error, errorSize, "no rows to draw");
        return false;
    }
    // Allows 16 points per row within bounds: 10 rows come to 332 and are raised to 600, 30 rows
    // give 652, and 800 rows are held at 1800.
    const double width =
        std::clamp(kMarginLeft + kMarginRight + 16.0 * static_cast<double>(rows.size()), 600.0,
                   1800.0);
    graphics::SurfacePtr surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale), static_cast<int>(kHeight * scale)));
    graphics::CairoPtr owner(cairo_create(surface.get()));
    cairo_t* cr = owner.get();
    // From here on all coordinates are in points; only the surface above was sized in pixels.
    cairo_scale(cr, scale, scale);
    // A new ARGB surface is transparent, so the white has to be painted.
    setColor(cr, kBackground);
    cairo_paint(cr);

    const ChartData data = dataOf(report, rows);
    Plot plot;
    plot.right = width - (data.daily ? kMarginRight : kMarginRightBare);
    // Starting from the share keeps its dashed line inside the plot even when every bar is lower.
    // The right axis starts from the limit for the same reason.
    double tallest = data.shareKb;
    for (std::size_t i = 0; i < rows.size(); ++i)
        tallest = std::max(tallest, data.downKb[i] + data.upKb[i]);
    const ChartAxis left = chartAxisFor(tallest, kMostSteps);
    double runningMost = data.limitKb;
    for (const double kb : data.runningKb)
        runningMost = std::max(runningMost, kb);
    const ChartAxis right = chartAxisFor(runningMost, kMostSteps);

    drawGrid(cr, plot, left, data.daily ? &right : nullptr);
    drawBars(cr, plot, left, data);
    if (data.shareKb > 0)
        strokeLine(cr, plot.left, plot.y(data.shareKb, left), plot.right,
                   plot.y(data.shareKb, left), kShare, 1.5, Stroke::Dashed);
    if (data.daily)
        drawRunning(cr, plot, right, data);
    drawRowTicks(cr, plot, report, rows);
    drawTitles(cr, plot, width, report, rows, data.daily);
    drawLegend(cr, plot, report, data);

    cairo_surface_flush(surface.get());
    // A Cairo context keeps its first error and ignores the drawing calls after it, so this one
    // check covers everything since the context was created.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        fail(error, errorSize, cairo_status_to_string(cairo_status(cr)));
        return false;
    }
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) !=
        CAIRO_STATUS_SUCCESS) {
        // Some bytes may already be in the vector at this point, so the caller must go by the
        // return value.
        fail(error, errorSize, "could not encode the PNG");
        return false;
    }
    return true;
}
