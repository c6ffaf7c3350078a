#pragma once

#include "stats/OutputSink.h"
#include "stats/StatsReport.h"

namespace quibbet::stats {

// The report as comma-separated values (RFC 4180: fields quoted where
// needed, CRLF line ends), units in the column names (_kb: KiB, _mb: MiB,
// _bytes: bytes).
namespace CsvReport {

// A header and a line per card (the summary), or per history row; with a
// split, per row and part (the present cycle's parts for the summary).
void write(const StatsReport& report, OutputSink& out);

}  // namespace CsvReport

}  // namespace quibbet::stats
