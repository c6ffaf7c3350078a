#pragma once

#include <string>

#include "stats/StatsReport.h"

namespace quibbet::stats {

// The report for people and for programs. Every writer returns the whole
// output, ending in a line feed.
namespace ReportFormats {

// The JSON documents' layout; raised when a field changes meaning or goes.
inline constexpr int kJsonSchemaVersion = 1;

// Aligned columns, megabytes or gigabytes by size.
std::string text(const StatsReport& report);
// One object of the same layout for every view (schema in the README).
std::string json(const StatsReport& report, const std::string& programVersion);
// A header line and a line per card (summary) or per history row.
std::string csv(const StatsReport& report);

// Kilobytes as "12.3 MB" below a gigabyte, else "1.23 GB".
std::string sizeText(double kb);
// A history row's name: "2026-12-19", "2026-12" or "2026-11-15..2026-12-14".
std::string rowLabel(const StatsReport& report, const HistoryRow& row);

}  // namespace ReportFormats

}  // namespace quibbet::stats
