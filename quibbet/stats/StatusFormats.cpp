/*
 * Turns one finished StatsReport into three texts: a line of fields separated by semicolons, a
 * JSON object for waybar and a page of Prometheus metrics. The three public functions only read
 * the report and return a new string, so they can be called in any order. Sizes arrive in
 * megabytes and leave with one decimal, as whole bytes or as a readable size, depending on the
 * format. Metrics are built from the inside out: label values are escaped, joined into sample
 * lines, gathered per metric name and then put under that metric's header.
 */
#include "stats/StatusFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ledger/LocalCalendar.h"
#include "stats/ReportNames.h"
#include "stats/TextEscaping.h"

namespace quibbet::stats::StatusFormats {

namespace {

namespace cal = LocalCalendar;
namespace esc = TextEscaping;

// Gives one decimal, so 12.34 becomes "12.3". snprintf cuts off what does not fit and never writes
// past the buffer.
std::string mb(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A size that bytesOfMb cannot convert is written as 0, so the sample line still has a value.
std::string bytes(double megabytes) {
    return std::to_string(ReportNames::bytesOfMb(megabytes).value_or(0));
}

// The samples must be complete lines that end in a newline, since nothing is added after them. The
// help text is copied as it stands and must stay on one line. Call this once per metric name with
// all its samples, because the format wants them together under one header.
void metric(std::string& out,
            const char* name,
            const char* type,
            const char* help,
            const std::string& samples) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
    out += samples;
}

// The labels come as a finished list with the values already escaped. An empty list drops the
// braces too: a limit of 0 gives "quibbet_limit_bytes 0".
std::string sample(const char* name, const std::string& labels, const std::string& value) {
    return std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
}

// The cards' figures and titles.
void cardMetrics(std::string& out, const StatsReport& report) {
    // The card keys go in unescaped, which holds as long as they stay plain words such as "month".
    std::string cards;
    for (const CardReport& card : report.cards) {
        cards += sample("quibbet_card_bytes", "card=\"" + card.key + "\",direction=\"received\"",
                        bytes(card.downMb));
        cards += sample("quibbet_card_bytes", "card=\"" + card.key + "\",direction=\"sent\"",
                        bytes(card.upMb));
    }
    metric(out, "quibbet_card_bytes", "gauge",
           "Bytes on the widget's cards: today, the last seven days and the billing month "
           "(extra data included).",
           cards);
    // The titles get a metric of their own with the constant value 1. As they are localised, a
    // title among the labels of quibbet_card_bytes would start new series whenever the language
    // changed. The "card" label links the two metrics.
    std::string titles;
    for (const CardReport& card : report.cards)
        titles += sample(
            "quibbet_card_info",
            "card=\"" + card.key + "\",title=\"" + esc::prometheusLabel(card.title) + "\"", "1");
    metric(out, "quibbet_card_info", "gauge", "The cards' titles as the widget shows them.",
           titles);
}

// The ledger's per-link records as counters by link, SIM (its key, never
// the ICCID) and roaming, and the SIMs' operators.
void splitMetrics(std::string& out, const StatsReport& report) {
    // One pass fills two strings, because the received and sent samples belong under different
    // headers and must not be mixed.
    std::string received, sent;
    for (const PartUsage& total : report.keyTotals) {
        const UsageKey& key = total.key;
        // Traffic without a SIM key is labelled "unknown" rather than with an empty value, which
        // Prometheus treats like a missing label.
        const std::string labels =
            "link=\"" + esc::prometheusLabel(key.link) + "\",sim=\"" +
            esc::prometheusLabel(key.sim.empty() ? "unknown" : key.sim) +
            "\",roaming=\"" + (key.roaming ? "true" : "false") + "\"";
        received += sample("quibbet_link_received_bytes_total", labels,
                           std::to_string(total.traffic.downBytes()));
        sent += sample("quibbet_link_sent_bytes_total", labels,
                       std::to_string(total.traffic.upBytes()));
    }
    metric(out, "quibbet_link_received_bytes_total", "counter",
           "Bytes received per link, SIM and roaming state since the per-link records began.",
           received);
    metric(out, "quibbet_link_sent_bytes_total", "counter",
           "Bytes sent per link, SIM and roaming state since the per-link records began.", sent);
    // The "sim" label is written as in the traffic counters, so a query can join the operator to
    // them.
    std::string sims;
    for (const SimRecord& sim : report.sims)
        sims += sample("quibbet_sim_info",
                       "sim=\"" + esc::prometheusLabel(sim.key) + "\",operator=\"" +
                           esc::prometheusLabel(sim.operatorName) + "\"",
                       "1");
    metric(out, "quibbet_sim_info", "gauge", "The SIMs the history names, by key, with their operator.",
           sims);
}

}  // namespace

// Readers find a field by its position, so a missing limit or percentage leaves an empty field
// instead of moving the later ones. Without a limit the line has two semicolons in a row there.
std::string oneline(const StatsReport& report) {
    // The indices rely on the order month, week, today in which the report holds its cards.
    const CardReport& month = report.cards[0];
    const CardReport& week = report.cards[1];
    const CardReport& today = report.cards[2];
    const auto percent = report.usedPercent();
    std::string out = std::to_string(kOnelineVersion);
    // Each element has to be a std::string, or the type of the braced list cannot be deduced;
    // hence the explicit std::string around the level name and for the empty limit. The separator
    // goes before each field, so the version needs none and the line does not end in one.
    for (const std::string& field :
         {cal::isoDay(report.now), mb(today.downMb), mb(today.upMb), mb(today.totalMb),
          mb(week.totalMb), cal::isoDay(report.cycle.firstDay), cal::isoDay(report.cycle.lastDay),
          mb(month.downMb), mb(month.upMb), mb(month.totalMb),
          report.limitMb > 0 ? mb(report.limitMb) : std::string(),
          percent ? mb(*percent) : std::string(), mb(report.cycle.estimateMb),
          std::to_string(report.cycle.daysLeft), std::string(report.levelName())})
        out += ";" + field;
    return out + "\n";
}

std::string waybar(const StatsReport& report) {
    const auto percent = report.usedPercent();
    // sizeText is given kilobytes: 1.5 MB is passed as 1536.
    const std::string used = ReportNames::sizeText(report.cycle.usedMb * 1024.0);
    std::string text = used;
    // Rounded down and not capped: 99.6 shows as 99%, so 100% appears only once the limit is
    // reached, and 130 shows as 130%.
    if (percent)
        text += " (" + std::to_string(static_cast<long long>(std::floor(*percent))) + "%)";
    // The cards' texts are escaped for markup piece by piece here, so the finished tooltip needs
    // only JSON quoting. Card lines end in a newline but the cycle line does not, which is why the
    // stale line brings its own.
    std::string tooltip;
    for (const CardReport& card : report.cards)
        tooltip += esc::markup(card.title) + ": " + esc::markup(card.downloadText) + "  " +
                   esc::markup(card.uploadText) + "  " + esc::markup(card.totalText) + "\n";
    tooltip += "Cycle " + cal::isoDay(report.cycle.firstDay) + " .. " +
               cal::isoDay(report.cycle.lastDay) + ", " + std::to_string(report.cycle.daysLeft) +
               " days left, estimated " + ReportNames::sizeText(report.cycle.estimateMb * 1024.0);
    if (report.isStale())
        tooltip += "\nLast tick " + ReportNames::lastTickText(report);
    // Rounded to the nearest and held to 0 ... 100, unlike the text: 99.6 gives 100 here, and so
    // does 130. Without a limit it is 0.
    const long long shown =
        percent ? std::clamp(static_cast<long long>(std::lround(*percent)), 0LL, 100LL) : 0;
    // waybar takes a list of classes: the level, and "stale" beside it.
    const std::string level = esc::jsonString(report.levelName());
    // The level already carries its JSON quotes, so this is finished JSON, either a string or a
    // list such as ["warning","stale"], and must not be quoted again.
    const std::string classes =
        report.isStale() ? "[" + level + ",\"stale\"]" : level;
    // Markup escaping comes first and JSON quoting last; the other way round, the JSON quotes
    // themselves would become entities.
    return "{\"text\":" + esc::jsonString(esc::markup(text)) +
           ",\"tooltip\":" + esc::jsonString(tooltip) + ",\"percentage\":" + std::to_string(shown) +
           ",\"class\":" + classes + ",\"alt\":" + level + "}\n";
}

// Prints what the report holds and reads nothing itself, so allTime, keyTotals and sims must be
// filled beforehand.
std::string prometheus(const StatsReport& report) {
    std::string out;
    metric(
        out, "quibbet_received_bytes_total", "counter",
        "Bytes received over the cellular links since the statistics began.",
        sample("quibbet_received_bytes_total", "", std::to_string(report.allTime.downBytes())));
    metric(out, "quibbet_sent_bytes_total", "counter",
           "Bytes sent over the cellular links since the statistics began.",
           sample("quibbet_sent_bytes_total", "", std::to_string(report.allTime.upBytes())));
    cardMetrics(out, report);
    metric(out, "quibbet_cycle_usage_bytes", "gauge",
           "Bytes used in the present billing cycle as the warnings count them: the rows plus the "
           "extra data, never below 0.",
           sample("quibbet_cycle_usage_bytes", "", bytes(report.cycle.usedMb)));
    metric(out, "quibbet_cycle_estimate_bytes", "gauge",
           "The billing cycle's usage carried on linearly to its last day.",
           sample("quibbet_cycle_estimate_bytes", "", bytes(report.cycle.estimateMb)));
    metric(out, "quibbet_cycle_start_timestamp_seconds", "gauge",
           "Start of the billing cycle's first day.",
           sample("quibbet_cycle_start_timestamp_seconds", "",
                  std::to_string(
                      static_cast<long long>(report.cycle.firstDay.timeIntervalSince1970()))));
    // lastDay is the start of that day, so one day is added to reach its end: a cycle that ends on
    // 31 March gives the start of 1 April.
    metric(out, "quibbet_cycle_end_timestamp_seconds", "gauge",
           "End of the billing cycle's last day.",
           sample("quibbet_cycle_end_timestamp_seconds", "",
                  std::to_string(static_cast<long long>(
                      cal::addDays(report.cycle.lastDay, 1).timeIntervalSince1970()))));
    metric(out, "quibbet_limit_bytes", "gauge", "The monthly limit; 0 when none is set.",
           sample("quibbet_limit_bytes", "", bytes(report.limitMb)));
    // Dividing by 100.0 keeps the fraction, so 80 becomes 0.8; an integer division would give 0.
    metric(
        out, "quibbet_warning_ratio", "gauge",
        "The warning level as a share of the limit; 0 when warnings are off.",
        sample("quibbet_warning_ratio", "", TextEscaping::jsonNumber(report.warnPercent / 100.0)));
    metric(out, "quibbet_last_tick_timestamp_seconds", "gauge",
           "When the accounting host last committed a tick (Unix seconds); 0 when none is "
           "recorded.",
           sample("quibbet_last_tick_timestamp_seconds", "",
                  std::to_string(report.lastTickSecs.value_or(0))));
    splitMetrics(out, report);
    return out;
}

}  // namespace quibbet::stats::StatusFormats
