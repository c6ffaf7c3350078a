#pragma once

#include <string>

#include "stats/StatsReport.h"

namespace quibbet::stats {

// Short forms for status bars and monitoring, read every few seconds.
namespace StatusFormats {

// Fields separated by ';' (layout in the README), no titles, one line.
inline constexpr int kOnelineVersion = 1;
std::string oneline(const StatsReport& report);
// One JSON object for waybar's custom module: text, tooltip (Pango markup,
// titles escaped), percentage (0-100) and class.
std::string waybar(const StatsReport& report);
// The Prometheus text exposition format, HELP and TYPE for every metric.
std::string prometheus(const StatsReport& report);

}  // namespace StatusFormats

}  // namespace quibbet::stats
