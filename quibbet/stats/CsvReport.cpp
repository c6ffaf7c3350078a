/*
 * Writes a report as one CSV table whose shape depends on the view. The entry point picks between
 * a table of cards and a table of history rows, and both stream into the sink line by line. For
 * history rows the header and the lines are built by separate functions that must agree on column
 * order and on the optional split columns. Figures that have no value become empty fields, so the
 * column count stays the same on each line.
 */
#include "stats/CsvReport.h"

#include <cmath>

#include "ledger/LocalCalendar.h"
#include "stats/ReportNames.h"
#include "stats/TextEscaping.h"

namespace quibbet::stats::CsvReport {

namespace {

namespace cal = LocalCalendar;
namespace esc = TextEscaping;

constexpr const char* kEnd = "\r\n";

// NaN and infinity become an empty field, since CSV has no notation for them that readers agree
// on.
std::string finite(float value) {
    return std::isfinite(value) ? esc::jsonNumber(value) : std::string();
}

std::string bytesOfMb(double mb) {
    // The conversion may yield no byte count; the field is then left empty rather than written as
    // 0, which would read as a real measurement.
    const auto bytes = ReportNames::bytesOfMb(mb);
    return bytes ? std::to_string(*bytes) : std::string();
}

std::string trafficColumns(const Traffic& traffic) {
    return std::to_string(traffic.downBytes()) + "," + std::to_string(traffic.upBytes()) + "," +
           std::to_string(traffic.totalBytes());
}

void writeCards(const StatsReport& report, OutputSink& out) {
    out << "card,title,download_mb,upload_mb,total_mb,share_mb,fraction,bar,download_text,"
           "upload_text,total_text,download_bytes,upload_bytes,total_bytes"
        << kEnd;
    for (const CardReport& card : report.cards)
        out << card.key << "," << esc::csvField(card.title) << "," << esc::jsonNumber(card.downMb)
            << "," << esc::jsonNumber(card.upMb) << "," << esc::jsonNumber(card.totalMb) << ","
            << esc::jsonNumber(card.shareMb) << "," << finite(card.fraction) << ","
            << finite(card.bar) << "," << esc::csvField(card.downloadText) << ","
            << esc::csvField(card.uploadText) << "," << esc::csvField(card.totalText) << ","
            << bytesOfMb(card.downMb) << "," << bytesOfMb(card.upMb) << ","
            << bytesOfMb(card.totalMb) << kEnd;
}

// One line: the row's period, then the figures of `traffic` (the row's,
// or one part's) and, with a split, the part's names.
std::string line(const StatsReport& report,
                 const HistoryRow& row,
                 const Traffic& traffic,
                 const Traffic& roaming,
                 const std::optional<double>& share,
                 const UsageKey* part) {
    // The fields follow the header in writeRows one for one, so a column added, moved or removed
    // here has to change there too.
    const Period& period = row.period;
    std::string out = esc::csvField(period.label) + "," + period.firstIso + "," + period.lastIso +
                      "," + std::to_string(traffic.downKb) + "," + std::to_string(traffic.upKb) +
                      "," + std::to_string(traffic.totalKb()) + "," +
                      (share ? esc::jsonNumber(*share) : "") + "," +
                      cal::isoDateTime(platform::Date(static_cast<double>(period.startSecs))) +
                      "," + cal::isoDateTime(platform::Date(static_cast<double>(period.endSecs))) +
                      "," + trafficColumns(traffic) + "," + std::to_string(roaming.downKb) + "," +
                      std::to_string(roaming.upKb) + "," + std::to_string(roaming.totalKb()) +
                      "," + trafficColumns(roaming);
    // The split is taken from report.history even when the rows come from cycle.history. Both must
    // therefore carry the same split, or the lines would not fit the header.
    const HistorySplit& split = report.history.split;
    if (split.byLink)
        out += "," + esc::csvField(part ? part->link : "");
    if (split.bySim) {
        // A part whose SIM has no record still prints its key; only the operator and digits stay
        // empty.
        const SimRecord* sim = part ? ReportNames::simRecord(report, part->sim) : nullptr;
        out += "," + esc::csvField(part ? part->sim : "") + "," +
               esc::csvField(sim ? sim->operatorName : "") + "," +
               esc::csvField(sim ? sim->lastDigits : "");
    }
    return out + kEnd;
}

void writeRows(const StatsReport& report, const UsageHistory& history, OutputSink& out) {
    out << "label,first_day,last_day,download_kb,upload_kb,total_kb,limit_share,start,end,"
           "download_bytes,upload_bytes,total_bytes,roaming_download_kb,roaming_upload_kb,"
           "roaming_total_kb,roaming_download_bytes,roaming_upload_bytes,roaming_total_bytes";
    if (history.split.byLink)
        out << ",link";
    if (history.split.bySim)
        out << ",sim,sim_operator,sim_last_digits";
    out << kEnd;
    history.forEachRow([&](const HistoryRow& row) {
        // Without a split a row gives one line with its own totals. With one it gives a line per
        // part and no line for the total, so summing a column does not count traffic twice. Parts
        // get no limit share, and a row without parts prints nothing.
        if (!history.split.any())
            out << line(report, row, row.traffic, row.roaming, row.limitShare, nullptr);
        for (const PartUsage& part : row.parts)
            out << line(report, row, part.traffic, part.roaming, std::nullopt, &part.key);
        return true;
    });
}

}  // namespace

void write(const StatsReport& report, OutputSink& out) {
    // The summary prints the present cycle's parts only if a split was asked for and the breakdown
    // was read; otherwise it falls back to the cards.
    if (report.view != ReportView::Summary)
        writeRows(report, report.history, out);
    else if (report.history.split.any() && report.cycle.breakdownRead)
        writeRows(report, report.cycle.history, out);
    else
        writeCards(report, out);
}

}  // namespace quibbet::stats::CsvReport
