/*
 * Turns the report's raw figures and keys into short texts for the outputs, and megabytes into
 * whole bytes. The functions keep no state: each works from its arguments alone. partName builds
 * on simName, which finds the SIM through simRecord, and the plain numbers go through one snprintf
 * helper.
 */
#include "stats/ReportNames.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "ledger/LocalCalendar.h"

namespace quibbet::stats::ReportNames {

namespace {

// `pattern` must take exactly one double. snprintf cuts a text longer than the buffer, so it can't
// overrun.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

std::string sizeText(double kb) {
    const double mib = kb / 1024.0;
    // The magnitude picks the unit, so a negative size gets the same one: 1572864 KB is 1536 MiB
    // and prints as "1.50 GiB".
    if (std::fabs(mib) < 1024.0)
        return format("%.1f MiB", mib);
    return format("%.2f GiB", mib / 1024.0);
}

std::optional<std::int64_t> bytesOfMb(double mb) {
    const double bytes = std::round(mb * 1048576.0);
    // NaN fails every comparison, so the range check below would let it through to the cast.
    if (std::isnan(bytes))
        return std::nullopt;
    constexpr double kMost = 9.2e18;  // just inside int64's range
    // Casting a double beyond int64's range is undefined; infinities end here too.
    if (std::fabs(bytes) >= kMost)
        return bytes > 0 ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(bytes);
}

// The pointer leads into `report.sims` and lasts only as long as that vector stays unchanged.
const SimRecord* simRecord(const StatsReport& report, const std::string& key) {
    for (const SimRecord& sim : report.sims)
        if (sim.key == key)
            return &sim;
    return nullptr;
}

std::string simName(const StatsReport& report, const std::string& key) {
    if (key.empty())
        return "unknown SIM";
    const SimRecord* sim = simRecord(report, key);
    if (!sim)
        return "SIM " + key;
    const std::string digits = sim->lastDigits.empty() ? key : "\u2026" + sim->lastDigits;
    return (sim->operatorName.empty() ? std::string("SIM") : sim->operatorName) + " " + digits;
}

std::string partName(const StatsReport& report, const UsageKey& key) {
    const HistorySplit& split = report.history.split;
    std::string name;
    if (split.byLink)
        name = key.link.empty() ? "no link recorded" : key.link;
    if (split.bySim)
        name += (name.empty() ? "" : ", ") + simName(report, key.sim);
    return name;
}

std::string lastTickText(const StatsReport& report) {
    const auto age = report.lastTickAgeSecs();
    if (!age)
        return "none recorded: is widget-host running?";
    std::string text =
        LocalCalendar::isoDateTime(platform::Date(static_cast<double>(*report.lastTickSecs)));
    text = text.substr(0, 10) + " " + text.substr(11, 8);
    // A tick stamped in the future counts as 0 s old.
    const long long secs = *age < 0 ? 0 : static_cast<long long>(*age);
    char ago[64];
    // 119 s stays in seconds, 120 s becomes "2 min", and 7200 s becomes "2 h".
    if (secs < 120)
        std::snprintf(ago, sizeof ago, " (%lld s ago)", secs);
    else if (secs < 7200)
        std::snprintf(ago, sizeof ago, " (%lld min ago)", secs / 60);
    else
        std::snprintf(ago, sizeof ago, " (%lld h ago)", secs / 3600);
    text += ago;
    if (report.isStale())
        text += ": the host is not counting";
    return text;
}

std::string fractionText(float fraction) {
    // printf may write a NaN as "-nan", so the word is spelled out.
    return std::isnan(fraction) ? std::string("nan") : format("%.4f", static_cast<double>(fraction));
}

}  // namespace quibbet::stats::ReportNames
