#pragma once

#include <cstddef>
#include <vector>

#include "stats/StatsReport.h"

namespace quibbet::stats {

// The chart lives in a module of its own, loaded only for --image, so that
// the status-line runs never map Cairo, Pango and their fonts.
inline constexpr const char* kChartModuleName = "quibbet-stats-chart.so";
inline constexpr const char* kDrawChartSymbol = "quibbetStatsDrawChart";

// The most rows a chart shows: a bar stays a few pixels wide.
inline constexpr std::size_t kMostChartRows = 800;

// Draws `rows` (the report's history: stacked download/upload bars, the
// limit's share per row as a line, for days the billing cycle's running
// total against the limit), with a title naming the view and its range,
// axis titles and a legend, at `scale` pixels per point, and gives the
// PNG's bytes in `png`. False on failure, with the reason in `error`
// (NUL-terminated).
using DrawChartFunction = bool(const StatsReport& report,
                               const std::vector<HistoryRow>& rows,
                               int scale,
                               std::vector<char>& png,
                               char* error,
                               std::size_t errorSize);

}  // namespace quibbet::stats

extern "C" quibbet::stats::DrawChartFunction quibbetStatsDrawChart;
