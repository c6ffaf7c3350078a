/*
 * Turns a finished report into aligned plain text. write() takes one of two paths: the summary
 * prints the cards, the cycle block and perhaps a split table of the cycle, while other views
 * print the history's table and sometimes a closing note on what the month card adds. Table rows
 * go to the sink as the history produces them, so column widths must be settled before the first
 * row. No state is kept between calls.
 */
#include "stats/TextReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ledger/LocalCalendar.h"
#include "stats/ReportNames.h"
#include "stats/TextEscaping.h"

namespace quibbet::stats::TextReport {

namespace {

namespace cal = LocalCalendar;
namespace esc = TextEscaping;
using ReportNames::sizeText;

// Shared by the figure columns and their headings. It is a minimum: a longer text is printed whole
// and pushes the rest of its line to the right.
constexpr std::size_t kFigureWidth = 11;

// The arguments go through C varargs, so each must match its conversion exactly and a std::string
// has to be passed as c_str().
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[512];
    // snprintf always ends the text with a NUL, so a result beyond 511 bytes is cut instead of
    // overrunning the buffer.
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

std::string padRight(const std::string& text, std::size_t width) {
    // Counts code points, not bytes, so a localised title with two-byte letters still lines up.
    // Text already as wide as the column comes back uncut.
    const std::size_t shown = esc::displayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}
std::string padLeft(const std::string& text, std::size_t width) {
    const std::size_t shown = esc::displayWidth(text);
    return shown >= width ? text : std::string(width - shown, ' ') + text;
}

std::string kbText(std::int64_t kb) {
    return padLeft(sizeText(static_cast<double>(kb)), kFigureWidth);
}

// download, upload, total, home and roaming, each in its column.
std::string figures(const Traffic& traffic, const Traffic& roaming) {
    // Each direction stops at 0 by itself: 100 down with 120 roaming gives home 0, and the missing
    // 20 does not eat into the upload. The roaming column is printed unclamped.
    const Traffic home{std::max<std::int64_t>(traffic.downKb - roaming.downKb, 0),
                       std::max<std::int64_t>(traffic.upKb - roaming.upKb, 0)};
    return kbText(traffic.downKb) + "  " + kbText(traffic.upKb) + "  " +
           kbText(traffic.totalKb()) + "  " + kbText(home.totalKb()) + "  " +
           kbText(roaming.totalKb());
}

const char* headingOf(const StatsReport& report, PeriodKind kind) {
    // Tested before the kind, because the view decides here whatever periods the plan holds.
    if (report.view == ReportView::Top)
        return "busiest day";
    switch (kind) {
        case PeriodKind::Months:
            return "month";
        case PeriodKind::Cycles:
            return "billing cycle";
        case PeriodKind::Hours:
            return "hour";
        case PeriodKind::FiveMinutes:
            return "five minutes";
        // Both day kinds leave the switch for the shared return below. Without a default label, a
        // compiler's switch warning can point out a newly added kind.
        case PeriodKind::Days:
        case PeriodKind::ListedDays:
            break;
    }
    return "day";
}

// The fractions follow from a month of 30 days: 30 x 24 = 720 hours, and 720 x 12 = 8640 spans of
// five minutes.
const char* shareHeadingOf(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::Months:
        case PeriodKind::Cycles:
            return "of limit";
        case PeriodKind::Hours:
            return "of 1/720 limit";
        case PeriodKind::FiveMinutes:
            return "of 1/8640 limit";
        case PeriodKind::Days:
        case PeriodKind::ListedDays:
            break;
    }
    return "of 1/30 limit";
}

std::string shareText(const std::optional<double>& share) {
    // The share is a fraction, so 0.254 prints as "25.4 %". A row without a share gets a dash,
    // which keeps its column filled.
    return share ? format("%.1f %%", *share * 100.0) : std::string("-");
}

// The rows of `history` as a table with a sum line, written as they come.
void writeTable(const StatsReport& report, const UsageHistory& history, OutputSink& out) {
    std::size_t labelWidth = std::max<std::size_t>(stats::labelWidth(history.plan.kind), 6);
    const char* heading = headingOf(report, history.plan.kind);
    labelWidth = std::max(labelWidth, esc::displayWidth(heading));
    // Part names are indented by two spaces when printed, hence the 2. Any part that can turn up
    // in a row must be in partKeys(), or its name could break the column.
    for (const UsageKey& key : history.partKeys())
        labelWidth = std::max(labelWidth, 2 + esc::displayWidth(ReportNames::partName(report, key)));
    const std::string shareHeading = shareHeadingOf(history.plan.kind);
    out << padRight(heading, labelWidth) << "  " << padLeft("download", kFigureWidth) << "  "
        << padLeft("upload", kFigureWidth) << "  " << padLeft("total", kFigureWidth) << "  "
        << padLeft("home", kFigureWidth) << "  " << padLeft("roaming", kFigureWidth) << "  "
        << padLeft(shareHeading, shareHeading.size()) << "\n";
    // The sum line derives home from these two sums. Where a row's home was held at 0, it can
    // therefore differ from the home column added up.
    Traffic sum, roamingSum;
    history.forEachRow([&](const HistoryRow& row) {
        out << padRight(row.period.label, labelWidth) << "  " << figures(row.traffic, row.roaming)
            << "  " << padLeft(shareText(row.limitShare), shareHeading.size()) << "\n";
        // Part lines end after the roaming figure: the share is worked out for the whole row only.
        // Parts are not added to the sum, since the row's traffic already contains them.
        for (const PartUsage& part : row.parts)
            out << padRight("  " + ReportNames::partName(report, part.key), labelWidth) << "  "
                << figures(part.traffic, part.roaming) << "\n";
        sum += row.traffic;
        roamingSum += row.roaming;
        return true;
    });
    out << padRight("sum", labelWidth) << "  " << figures(sum, roamingSum) << "\n";
}

// sizeText takes kilobytes, hence the factor 1024. The sign is written separately from the
// absolute value, and zero gets a plus.
std::string signedMib(double mib) {
    return (mib < 0 ? "-" : "+") + sizeText(std::fabs(mib) * 1024.0);
}

// What the month card counts beyond the cycle's own days, when anything.
std::string extraText(const StatsReport& report) {
    const CycleReport& cycle = report.cycle;
    // An empty result tells the callers that there is nothing to add. The two amounts are tested
    // one by one, so they are still reported if they cancel out.
    if (report.extraMb == 0 && cycle.afterEnd.isZero())
        return {};
    // Both amounts are brought to MiB first: 500 MB extra and 2048 KB after the end make 502.
    const double extraMib = report.extraMb + static_cast<double>(cycle.afterEnd.totalKb()) / 1024.0;
    return signedMib(extraMib) + ": MoreData " + std::to_string(report.extraMb) + " MB, " +
           sizeText(static_cast<double>(cycle.afterEnd.totalKb())) + " on days after " +
           cal::isoDay(cycle.lastDay);
}

void writeCards(const StatsReport& report, OutputSink& out) {
    // A first pass finds the widest title, so the second can align the columns behind it.
    std::size_t titleWidth = 0;
    for (const CardReport& card : report.cards)
        titleWidth = std::max(titleWidth, esc::displayWidth(card.title));
    for (const CardReport& card : report.cards)
        out << padRight(card.title, titleWidth) << "  " << padLeft(card.downloadText, 12) << "  "
            << padLeft(card.uploadText, 12) << "  " << padLeft(card.totalText, 22) << "  bar "
            << ReportNames::fractionText(card.bar) << "\n";
}

// "recorded" and what the card adds: the month card's total is the two
// together, for every SIM (one SIM's part of it when --sim chose one).
void writeRecorded(const StatsReport& report, const std::string& extra, OutputSink& out) {
    const HistoryRow& row = report.cycle.recorded;
    out << "recorded       " << sizeText(static_cast<double>(row.traffic.totalKb()));
    if (report.simFilter)
        out << " by " << ReportNames::simName(report, report.simFilter->key);
    out << " on the cycle's days (home " << sizeText(static_cast<double>(row.home().totalKb()))
        << ", roaming " << sizeText(static_cast<double>(row.roaming.totalKb())) << ")\n";
    if (!extra.empty())
        out << "extra          " << extra << "\n";
}

void writeCycle(const StatsReport& report, OutputSink& out) {
    const CycleReport& cycle = report.cycle;
    // Today counts among the days left, hence the + 1: of 30 days with 30 left it is day 1, with 1
    // left day 30.
    out << format("billing cycle  %s .. %s, day %d of %d, %d left (today included)\n",
                  cal::isoDay(cycle.firstDay).c_str(), cal::isoDay(cycle.lastDay).c_str(),
                  cycle.days - cycle.daysLeft + 1, cycle.days, cycle.daysLeft);
    // Left empty when one SIM is chosen, because the recorded line then covers that SIM alone and
    // recorded + extra would not give the used figure.
    const std::string extra =
        cycle.breakdownRead && !report.simFilter ? extraText(report) : std::string();
    if (cycle.breakdownRead)
        writeRecorded(report, extra, out);
    const double usedKb = cycle.usedMb * 1024.0;
    const std::string asCard = !extra.empty() ? ", as the month card counts: recorded + extra"
                               : report.simFilter ? ", every SIM, as the month card counts"
                                                  : "";
    // The percentage is dereferenced unchecked, so usedPercent() must hold a value whenever the
    // limit is above 0.
    if (report.limitMb > 0)
        out << format("used           %s of %s (%.1f %%)", sizeText(usedKb).c_str(),
                      sizeText(report.limitMb * 1024.0).c_str(), *report.usedPercent())
            << asCard << "\n";
    else
        out << "used           " << sizeText(usedKb) << " (no monthly limit)" << asCard << "\n";
    out << format("estimated      %s at the cycle's end", sizeText(cycle.estimateMb * 1024.0).c_str());
    // Also keeps the division away from a limit of 0.
    if (report.limitMb > 0)
        out << format(" (%.1f %% of the limit)", cycle.estimateMb * 100.0 / report.limitMb);
    out << "\n";
    if (report.lastTickRead)
        out << "last tick      " << ReportNames::lastTickText(report) << "\n";
}

}  // namespace

void write(const StatsReport& report, OutputSink& out) {
    const std::string extra = report.cycle.breakdownRead ? extraText(report) : std::string();
    if (report.view == ReportView::Summary) {
        writeCards(report, out);
        out << "\n";
        writeCycle(report, out);
        // The split is asked of the report's history, but the table shows the cycle's own history,
        // which needs the breakdown to have been read.
        if (report.history.split.any() && report.cycle.breakdownRead) {
            out << "\n";
            writeTable(report, report.cycle.history, out);
        }
        return;
    }
    if (report.simFilter)
        out << "only " << ReportNames::simName(report, report.simFilter->key) << "\n";
    writeTable(report, report.history, out);
    // The present cycle's row and the month card differ by what the card
    // adds: say by how much, and why.
    if (report.view == ReportView::Cycles && !extra.empty() && !report.simFilter &&
        !report.history.plan.none &&
        report.history.plan.last == report.cycle.firstDay)
        out << "the month card adds " << extra << " to the present cycle\n";
}

}  // namespace quibbet::stats::TextReport
