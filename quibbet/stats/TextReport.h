#pragma once

#include "stats/OutputSink.h"
#include "stats/StatsReport.h"

namespace quibbet::stats {

// The report for people: aligned columns, sizes in MiB or GiB.
namespace TextReport {

// The summary (the cards, the cycle, what the month card counts, the
// last tick) or the history's table with a sum line, into `out`.
void write(const StatsReport& report, OutputSink& out);

}  // namespace TextReport

}  // namespace quibbet::stats
