/*
 * Writes a report as a single JSON object on one line. The head, with the settings, cards and
 * cycle, is built as one string and left open; the history rows are then streamed after it one at
 * a time, and the last write closes the document. Small builders return text fragments that are
 * joined by hand, so each has to keep to its own convention about leading or trailing commas and
 * closing braces. SIM details are looked up in the report by key wherever a part or filter names
 * one.
 */
#include "stats/JsonReport.h"

#include <cmath>

#include "ledger/LocalCalendar.h"
#include "stats/ReportNames.h"
#include "stats/TextEscaping.h"

namespace quibbet::stats::JsonReport {

namespace {

namespace cal = LocalCalendar;
namespace esc = TextEscaping;

std::string number(std::int64_t value) {
    return std::to_string(value);
}

// A card's megabytes (the widget's float) as whole bytes.
std::string bytesOfMb(double mb) {
    // A figure without a byte count becomes null, so the field is present either way and is not
    // mistaken for zero.
    const auto bytes = ReportNames::bytesOfMb(mb);
    return bytes ? number(*bytes) : std::string("null");
}

// The six figures of a quantity: kilobytes and bytes, both integers.
std::string trafficFields(const Traffic& traffic) {
    // The text has no braces and no outer commas, so it can be placed in an object of its own, as
    // for roaming, or among other fields.
    return "\"download_kb\":" + number(traffic.downKb) + ",\"upload_kb\":" + number(traffic.upKb) +
           ",\"total_kb\":" + number(traffic.totalKb()) +
           ",\"download_bytes\":" + number(traffic.downBytes()) +
           ",\"upload_bytes\":" + number(traffic.upBytes()) +
           ",\"total_bytes\":" + number(traffic.totalBytes());
}

std::string simObject(const StatsReport& report, const std::string& key) {
    // An empty key stands for traffic recorded without a SIM. A key that has no record still
    // yields an object, with the key kept and the other two fields null, so the traffic stays
    // attributable.
    if (key.empty())
        return "null";
    const SimRecord* sim = ReportNames::simRecord(report, key);
    return "{\"sim\":" + esc::jsonString(key) +
           ",\"operator\":" + (sim ? esc::jsonString(sim->operatorName) : "null") +
           ",\"last_digits\":" + (sim ? esc::jsonString(sim->lastDigits) : "null") + "}";
}

std::string partsArray(const StatsReport& report, const std::vector<PartUsage>& parts) {
    // The report's history decides which names are written, also for the parts of the present
    // cycle's recorded row, which comes through here as well.
    const HistorySplit& split = report.history.split;
    // The leading comma attaches the array to a row object that already has fields, so this cannot
    // be used as the first member.
    std::string out = ",\"parts\":[";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartUsage& part = parts[i];
        out += i ? ",{" : "{";
        // The link and SIM fields each end in a comma, which is valid only because the traffic
        // fields always follow them.
        if (split.byLink)
            out += "\"link\":" +
                   (part.key.link.empty() ? std::string("null") : esc::jsonString(part.key.link)) +
                   ",";
        if (split.bySim)
            out += "\"sim\":" + simObject(report, part.key.sim) + ",";
        // The two closing braces end the roaming object and then the part.
        out += trafficFields(part.traffic) + ",\"roaming\":{" + trafficFields(part.roaming) + "}}";
    }
    return out + "]";
}

std::string rowObject(const StatsReport& report, const HistoryRow& row) {
    const Period& period = row.period;
    std::string out = "{\"label\":" + esc::jsonString(period.label);
    // These dates go in without escaping, which holds as long as they are plain "YYYY-MM-DD" text.
    out += ",\"first_day\":\"" + period.firstIso + "\",\"last_day\":\"" + period.lastIso + "\"";
    // The end is exclusive while last_day is inclusive: the row for 19 December 2026 has last_day
    // 2026-12-19 but ends at the start of 20 December.
    out += ",\"start\":\"" + cal::isoDateTime(platform::Date(static_cast<double>(period.startSecs))) +
           "\",\"end\":\"" + cal::isoDateTime(platform::Date(static_cast<double>(period.endSecs))) +
           "\"";
    out += "," + trafficFields(row.traffic);
    out += ",\"roaming\":{" + trafficFields(row.roaming) + "}";
    out += ",\"limit_share\":" + esc::jsonNumber(row.limitShare);
    // Without a split the "parts" member is absent rather than an empty array, so a reader can
    // tell "not asked for" from "no parts".
    if (report.history.split.any())
        out += partsArray(report, row.parts);
    return out + "}";
}

std::string cardsArray(const StatsReport& report) {
    std::string out = "[";
    for (std::size_t i = 0; i < report.cards.size(); ++i) {
        const CardReport& card = report.cards[i];
        // Every element but the first brings its own comma, so an empty list gives "[]".
        out += i ? ",{" : "{";
        out += "\"card\":" + esc::jsonString(card.key);
        out += ",\"title\":" + esc::jsonString(card.title);
        out += ",\"download_mb\":" + esc::jsonNumber(card.downMb);
        out += ",\"upload_mb\":" + esc::jsonNumber(card.upMb);
        out += ",\"total_mb\":" + esc::jsonNumber(card.totalMb);
        // The bytes are derived from the same megabyte values as the fields above, so they carry
        // no more precision than those do.
        out += ",\"download_bytes\":" + bytesOfMb(card.downMb);
        out += ",\"upload_bytes\":" + bytesOfMb(card.upMb);
        out += ",\"total_bytes\":" + bytesOfMb(card.totalMb);
        out += ",\"share_mb\":" + esc::jsonNumber(card.shareMb);
        out += ",\"fraction\":" + esc::jsonNumber(card.fraction);
        out += ",\"bar\":" + esc::jsonNumber(card.bar);
        out += ",\"bar_text\":" + esc::jsonString(ReportNames::fractionText(card.bar));
        out += ",\"download_text\":" + esc::jsonString(card.downloadText);
        out += ",\"upload_text\":" + esc::jsonString(card.uploadText);
        out += ",\"total_text\":" + esc::jsonString(card.totalText) + "}";
    }
    return out + "]";
}

std::string cycleObject(const StatsReport& report) {
    const CycleReport& cycle = report.cycle;
    std::string out = "{\"first_day\":" + esc::jsonString(cal::isoDay(cycle.firstDay));
    out += ",\"last_day\":" + esc::jsonString(cal::isoDay(cycle.lastDay));
    out += ",\"days\":" + std::to_string(cycle.days);
    out += ",\"days_left\":" + std::to_string(cycle.daysLeft);
    // The value is narrowed to float for output, while used_bytes below is worked out from the
    // stored value, so the two can differ slightly in the last digits.
    out += ",\"used_mb\":" + esc::jsonNumber(static_cast<float>(cycle.usedMb));
    out += ",\"used_bytes\":" + bytesOfMb(cycle.usedMb);
    out += ",\"estimate_mb\":" + esc::jsonNumber(static_cast<float>(cycle.estimateMb));
    out += ",\"used_percent\":" + esc::jsonNumber(report.usedPercent());
    out += ",\"level\":" + esc::jsonString(report.levelName());
    // The recorded row and the traffic after the cycle's end appear only if the breakdown was
    // read. Their absence means unknown, not zero.
    if (cycle.breakdownRead) {
        out += ",\"recorded\":" + rowObject(report, cycle.recorded);
        out += ",\"after_end\":{" + trafficFields(cycle.afterEnd) + "}";
    }
    return out + "}";
}

std::string lastTickObject(const StatsReport& report) {
    // Returning early also protects the age below, which is dereferenced without a check and so
    // must have a value whenever the tick does.
    if (!report.lastTickSecs)
        return "null";
    const platform::Date tick(static_cast<double>(*report.lastTickSecs));
    return "{\"time\":" + esc::jsonString(cal::isoDateTime(tick)) +
           ",\"unix_secs\":" + number(*report.lastTickSecs) +
           ",\"age_secs\":" + number(*report.lastTickAgeSecs()) +
           ",\"stale\":" + (report.isStale() ? "true" : "false") + "}";
}

std::string simsArray(const StatsReport& report) {
    std::string out = "[";
    for (std::size_t i = 0; i < report.sims.size(); ++i) {
        const SimRecord& sim = report.sims[i];
        // The conditional has to stay in parentheses, since + binds tighter than ?: and would
        // otherwise pull the key into one branch.
        out += (i ? ",{\"sim\":" : "{\"sim\":") + esc::jsonString(sim.key) +
               ",\"operator\":" + esc::jsonString(sim.operatorName) +
               ",\"last_digits\":" + esc::jsonString(sim.lastDigits) +
               ",\"seen_unix_secs\":" + number(sim.seenAtSecs) + "}";
    }
    return out + "]";
}

// Everything before the rows.
std::string head(const StatsReport& report, const std::string& programVersion) {
    // The brace opened here is closed by write(), after the rows. Each later member starts with a
    // comma and relies on the schema number coming first.
    std::string out = "{\"schema\":" + std::to_string(kSchemaVersion);
    out += ",\"program\":\"quibbet-stats\",\"version\":" + esc::jsonString(programVersion);
    out += ",\"view\":" + esc::jsonString(viewName(report.view));
    out += ",\"generated\":" +
           std::to_string(static_cast<long long>(report.now.timeIntervalSince1970()));
    out += ",\"today\":" + esc::jsonString(cal::isoDay(report.now));
    out += ",\"units\":{\"kb\":\"KiB, 1024 bytes\",\"mb\":\"MiB, 1048576 bytes\","
           "\"bytes\":\"bytes\"}";
    out += ",\"last_tick\":" + lastTickObject(report);
    // A limit of zero or less is written as null, meaning that no limit is set, so readers need
    // not treat 0 as a special case.
    out += ",\"settings\":{\"limit_mb\":" +
           (report.limitMb > 0 ? esc::jsonNumber(report.limitMb) : std::string("null")) +
           ",\"extra_mb\":" + std::to_string(report.extraMb) +
           ",\"month_start_day\":" + std::to_string(report.monthStartDay) +
           ",\"warn_percent\":" + std::to_string(report.warnPercent) + "}";
    // The "sim" member that follows has three forms: null when no SIM was chosen, an object of
    // nulls for traffic without a SIM, and otherwise the SIM's own object. The middle case is
    // spelled out because simObject would return a bare null for an empty key, the same as no
    // choice at all.
    out += ",\"split\":{\"links\":" + std::string(report.history.split.byLink ? "true" : "false") +
           ",\"sims\":" + (report.history.split.bySim ? "true" : "false") + "}";
    // The SIM that --sim chose; traffic recorded without one has no key.
    if (!report.simFilter)
        out += ",\"sim\":null";
    else if (report.simFilter->key.empty())
        out += ",\"sim\":{\"sim\":null,\"operator\":null,\"last_digits\":null}";
    else
        out += ",\"sim\":" + simObject(report, report.simFilter->key);
    out += ",\"sims\":" + simsArray(report);
    out += ",\"cards\":" + cardsArray(report);
    out += ",\"cycle\":" + cycleObject(report);
    out += ",\"all_time\":{" + trafficFields(report.allTime) + "}";
    return out;
}

}  // namespace

// Rows go to the sink as they are produced, so the text of a long history is never held in memory
// at once.
void write(const StatsReport& report, const std::string& programVersion, OutputSink& out) {
    out << head(report, programVersion) << ",\"rows\":[";
    // The number of rows is not known beforehand, so a flag places the commas: nothing before the
    // first row and one before each later row. With no rows the array closes as "[]".
    bool first = true;
    report.history.forEachRow([&](const HistoryRow& row) {
        out << (first ? "" : ",") << rowObject(report, row);
        first = false;
        return true;
    });
    out << "]}\n";
}

}  // namespace quibbet::stats::JsonReport
