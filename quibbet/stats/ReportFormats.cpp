/*
 * Turns a finished StatsReport into one string in one of three formats: aligned text, a JSON
 * object or CSV. Nothing is read but the report and the version passed in, and no state is kept,
 * so the calls are independent of each other. Text and CSV choose between the cards and the
 * history rows by the view, while JSON carries both. All three name a history row through
 * rowLabel, so a row has the same label in each.
 */
#include "stats/ReportFormats.h"

#include <cmath>
#include <cstdio>

#include "stats/StatsCalendar.h"
#include "stats/TextEscaping.h"

namespace quibbet::stats::ReportFormats {

namespace {

namespace cal = StatsCalendar;
namespace esc = TextEscaping;

// Cut off at 255 characters, so it suits short lines only. The arguments go to C varargs, so a
// std::string has to be passed as c_str(); a temporary one lives until the call is over.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Pads by displayed width rather than bytes, so titles with multi-byte characters can still line
// up. Text wider than the column is kept whole and pushes the rest of its line to the right.
std::string padRight(const std::string& text, std::size_t width) {
    const std::size_t shown = esc::displayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}
std::string padLeft(const std::string& text, std::size_t width) {
    const std::size_t shown = esc::displayWidth(text);
    return shown >= width ? text : std::string(width - shown, ' ') + text;
}

// A share of 0.257 gives "25.7 %"; a missing one, as opposed to 0, gives a dash.
std::string percentText(const std::optional<double>& share) {
    return share ? format("%.1f %%", *share * 100.0) : std::string("-");
}

// As the widget host prints a bar: four decimals, or "nan".
std::string fractionText(float fraction) {
    return std::isnan(fraction) ? std::string("nan")
                                : format("%.4f", static_cast<double>(fraction));
}

std::string summaryText(const StatsReport& report) {
    // A first pass finds the widest title, as the column's width must be known before the first
    // line is made.
    std::size_t titleWidth = 0;
    for (const CardReport& card : report.cards)
        titleWidth = std::max(titleWidth, esc::displayWidth(card.title));
    std::string out;
    for (const CardReport& card : report.cards)
        out += padRight(card.title, titleWidth) + "  " + padLeft(card.downloadText, 12) + "  " +
               padLeft(card.uploadText, 12) + "  " + padLeft(card.totalText, 22) + "  bar " +
               fractionText(card.bar) + "\n";
    const CycleReport& cycle = report.cycle;
    out += "\n";
    // The day number comes from the days left, which include today: with 21 of 30 left it is 30 -
    // 21 + 1 = 10.
    out += format("billing cycle  %s .. %s, day %d of %d, %d left (today included)\n",
                  cal::isoDay(cycle.firstDay).c_str(), cal::isoDay(cycle.lastDay).c_str(),
                  cycle.days - cycle.daysLeft + 1, cycle.days, cycle.daysLeft);
    const double usedKb = cycle.usedMb * 1024.0;
    // The check also guards the line below: usedPercent is empty without a limit and must not be
    // dereferenced then.
    if (report.limitMb > 0)
        out += format("used           %s of %s (%.1f %%)\n", sizeText(usedKb).c_str(),
                      sizeText(report.limitMb * 1024.0).c_str(), *report.usedPercent());
    else
        out += "used           " + sizeText(usedKb) + " (no monthly limit)\n";
    out +=
        format("estimated      %s at the cycle's end", sizeText(cycle.estimateMb * 1024.0).c_str());
    if (report.limitMb > 0)
        out += format(" (%.1f %% of the limit)", cycle.estimateMb * 100.0 / report.limitMb);
    out += "\n";
    return out;
}

std::string historyText(const StatsReport& report) {
    // Six columns at least; labels are measured in bytes, which equals columns for ISO dates and
    // dots.
    std::size_t labelWidth = 6;
    for (const HistoryRow& row : report.rows)
        labelWidth = std::max(labelWidth, rowLabel(report, row).size());
    const char* heading = report.view == ReportView::Months   ? "month"
                          : report.view == ReportView::Cycles ? "billing cycle"
                                                              : "day";
    std::string out = padRight(heading, labelWidth) + "  " + padLeft("download", 11) + "  " +
                      padLeft("upload", 11) + "  " + padLeft("total", 11) + "  " +
                      padLeft(report.view == ReportView::Days || report.view == ReportView::Range
                                  ? "of 1/30 limit"
                                  : "of limit",
                              13) +
                      "\n";
    // Sums the raw kilobytes, not the rounded texts, so the last line can differ from what the
    // column seems to add up to: three rows of 50 KB each show 0.0 MB, their sum of 150 KB shows
    // 0.1 MB.
    std::int64_t down = 0, up = 0;
    for (const HistoryRow& row : report.rows) {
        out += padRight(rowLabel(report, row), labelWidth) + "  " +
               padLeft(sizeText(static_cast<double>(row.downKb)), 11) + "  " +
               padLeft(sizeText(static_cast<double>(row.upKb)), 11) + "  " +
               padLeft(sizeText(static_cast<double>(row.downKb + row.upKb)), 11) + "  " +
               padLeft(percentText(row.limitShare), 13) + "\n";
        down += row.downKb;
        up += row.upKb;
    }
    out += padRight("sum", labelWidth) + "  " + padLeft(sizeText(static_cast<double>(down)), 11) +
           "  " + padLeft(sizeText(static_cast<double>(up)), 11) + "  " +
           padLeft(sizeText(static_cast<double>(down + up)), 11) + "\n";
    return out;
}

}  // namespace

std::string sizeText(double kb) {
    const double mb = kb / 1024.0;
    // The sign plays no part in the choice, so -2048 MB becomes "-2.00 GB". 1536 KB gives "1.5 MB"
    // and 1048576 KB "1.00 GB"; just under the border, 1023.96 MB is still printed as "1024.0 MB".
    if (std::fabs(mb) < 1024.0)
        return format("%.1f MB", mb);
    return format("%.2f GB", mb / 1024.0);
}

std::string rowLabel(const StatsReport& report, const HistoryRow& row) {
    // From 2024-05-01 a month keeps "2024-05"; a cycle needs both ends, as it need not begin on
    // the 1st.
    switch (report.view) {
        case ReportView::Months:
            return row.firstIso.substr(0, 7);
        case ReportView::Cycles:
            return row.firstIso + ".." + row.lastIso;
        default:
            return row.firstIso;
    }
}

std::string text(const StatsReport& report) {
    return report.view == ReportView::Summary ? summaryText(report) : historyText(report);
}

std::string json(const StatsReport& report, const std::string& programVersion) {
    std::string out;
    out.reserve(256 + report.rows.size() * 128);
    out += "{\"schema\":" + std::to_string(kJsonSchemaVersion);
    out += ",\"program\":\"quibbet-stats\",\"version\":" + esc::jsonString(programVersion);
    out += ",\"view\":" + esc::jsonString(viewName(report.view));
    out += ",\"generated\":" +
           std::to_string(static_cast<long long>(report.now.timeIntervalSince1970()));
    out += ",\"today\":" + esc::jsonString(cal::isoDay(report.now));
    // A limit of 0 or less is written as null, so a reader can tell no limit from a number.
    out += ",\"settings\":{\"limit_mb\":" +
           (report.limitMb > 0 ? esc::jsonNumber(report.limitMb) : std::string("null")) +
           ",\"extra_mb\":" + std::to_string(report.extraMb) +
           ",\"month_start_day\":" + std::to_string(report.monthStartDay) +
           ",\"warn_percent\":" + std::to_string(report.warnPercent) + "}";
    out += ",\"cards\":[";
    for (std::size_t i = 0; i < report.cards.size(); ++i) {
        const CardReport& card = report.cards[i];
        out += i ? ",{" : "{";
        out += "\"card\":" + esc::jsonString(card.key);
        out += ",\"title\":" + esc::jsonString(card.title);
        out += ",\"download_mb\":" + esc::jsonNumber(card.downMb);
        out += ",\"upload_mb\":" + esc::jsonNumber(card.upMb);
        out += ",\"total_mb\":" + esc::jsonNumber(card.totalMb);
        out += ",\"share_mb\":" + esc::jsonNumber(card.shareMb);
        out += ",\"fraction\":" + esc::jsonNumber(card.fraction);
        out += ",\"bar\":" + esc::jsonNumber(card.bar);
        // The same text as in the summary; for a NaN bar it is the string "nan", as JSON has no
        // number for that.
        out += ",\"bar_text\":" + esc::jsonString(fractionText(card.bar));
        out += ",\"download_text\":" + esc::jsonString(card.downloadText);
        out += ",\"upload_text\":" + esc::jsonString(card.uploadText);
        out += ",\"total_text\":" + esc::jsonString(card.totalText) + "}";
    }
    const CycleReport& cycle = report.cycle;
    out += "],\"cycle\":{\"first_day\":" + esc::jsonString(cal::isoDay(cycle.firstDay));
    out += ",\"last_day\":" + esc::jsonString(cal::isoDay(cycle.lastDay));
    out += ",\"days\":" + std::to_string(cycle.days);
    out += ",\"days_left\":" + std::to_string(cycle.daysLeft);
    out += ",\"used_mb\":" + esc::jsonNumber(static_cast<float>(cycle.usedMb));
    out += ",\"estimate_mb\":" + esc::jsonNumber(static_cast<float>(cycle.estimateMb));
    out += ",\"used_percent\":" + esc::jsonNumber(report.usedPercent());
    out += ",\"level\":" + esc::jsonString(report.levelName()) + "}";
    out += ",\"all_time\":{\"download_kb\":" + std::to_string(report.allTime.downKb) +
           ",\"upload_kb\":" + std::to_string(report.allTime.upKb) + "}";
    out += ",\"rows\":[";
    bool first = true;
    for (const HistoryRow& row : report.rows) {
        out += first ? "{" : ",{";
        first = false;
        out += "\"label\":" + esc::jsonString(rowLabel(report, row));
        // The dates go in without escaping, which holds as long as they are only digits and
        // dashes.
        out += ",\"first_day\":\"" + row.firstIso + "\"";
        out += ",\"last_day\":\"" + row.lastIso + "\"";
        out += ",\"download_kb\":" + std::to_string(row.downKb);
        out += ",\"upload_kb\":" + std::to_string(row.upKb);
        out += ",\"total_kb\":" + std::to_string(row.downKb + row.upKb);
        out += ",\"limit_share\":" + esc::jsonNumber(row.limitShare) + "}";
    }
    out += "]}\n";
    return out;
}

std::string csv(const StatsReport& report) {
    std::string out;
    // The view picks one of two tables with different columns, so a change to a header line has to
    // be made in its row code too, in the same order.
    if (report.view == ReportView::Summary) {
        out =
            "card,title,download_mb,upload_mb,total_mb,share_mb,fraction,bar,download_text,"
            "upload_text,total_text\r\n";
        // The key goes in without csvField and so must hold no comma, quote or line break. A bar
        // or fraction that is not finite becomes an empty field.
        for (const CardReport& card : report.cards)
            out += card.key + "," + esc::csvField(card.title) + "," + esc::jsonNumber(card.downMb) +
                   "," + esc::jsonNumber(card.upMb) + "," + esc::jsonNumber(card.totalMb) + "," +
                   esc::jsonNumber(card.shareMb) + "," +
                   (std::isfinite(card.fraction) ? esc::jsonNumber(card.fraction) : "") + "," +
                   (std::isfinite(card.bar) ? esc::jsonNumber(card.bar) : "") + "," +
                   esc::csvField(card.downloadText) + "," + esc::csvField(card.uploadText) + "," +
                   esc::csvField(card.totalText) + "\r\n";
        return out;
    }
    out = "label,first_day,last_day,download_kb,upload_kb,total_kb,limit_share\r\n";
    // An empty last field means that the row has no share, which is not the same as 0.
    for (const HistoryRow& row : report.rows)
        out += esc::csvField(rowLabel(report, row)) + "," + row.firstIso + "," + row.lastIso + "," +
               std::to_string(row.downKb) + "," + std::to_string(row.upKb) + "," +
               std::to_string(row.downKb + row.upKb) + "," +
               (row.limitShare ? esc::jsonNumber(*row.limitShare) : "") + "\r\n";
    return out;
}

}  // namespace quibbet::stats::ReportFormats
