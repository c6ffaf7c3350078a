#pragma once

#include <string>

#include "stats/OutputSink.h"
#include "stats/StatsReport.h"

namespace quibbet::stats {

// The report for programs: one JSON object of the same layout for every
// view (README: "JSON (schema 1)").
namespace JsonReport {

// The layout's version; raised when a field changes meaning or goes.
inline constexpr int kSchemaVersion = 1;

// The object, its rows written as they are made, and a line feed.
void write(const StatsReport& report, const std::string& programVersion, OutputSink& out);

}  // namespace JsonReport

}  // namespace quibbet::stats
