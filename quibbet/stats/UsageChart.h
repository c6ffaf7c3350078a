#pragma once

#include <cstddef>

#include "stats/StatsReport.h"

namespace quibbet::stats {

// The chart lives in a module of its own, loaded only for --image, so that
// the status-line runs never map Cairo, Pango and their fonts.
inline constexpr const char* kChartModuleName = "quibbet-stats-chart.so";
inline constexpr const char* kDrawChartSymbol = "quibbetStatsDrawChart";

// Draws the report's rows (stacked download/upload bars, the limit's share
// per row as a line, for days the cycle's running total against the limit)
// at `scale` pixels per point and writes the PNG to `file` atomically.
// False on failure, with the reason in `error` (NUL-terminated).
using DrawChartFunction = bool(const StatsReport& report,
                               const char* file,
                               int scale,
                               char* error,
                               std::size_t errorSize);

}  // namespace quibbet::stats

extern "C" quibbet::stats::DrawChartFunction quibbetStatsDrawChart;
