#pragma once

#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/DeviceRoot.h"
#include "stats/StatsDatabase.h"
#include "stats/StatsReport.h"

namespace quibbet::stats {

// Which history a run asks for, and what else it reads.
struct ReportRequest {
    ReportView view = ReportView::Summary;
    // Rows back, the present one included; 0 days: the days of the present
    // billing cycle.
    int count = 0;
    // --begin and --end: the rows from the one that holds `from` through the
    // one that holds the instant before `until`, trimmed to the history the
    // file holds (from its first row to its last or today).
    std::optional<platform::Date> from, until;
    HistorySplit split;
    std::optional<std::string> sim;  // --sim: a SIM's key or its last digits

    // What the formats show beyond the cards and the cycle's dates; the
    // status lines go without these reads.
    bool allTime = false;         // the sum of every day row
    bool cycleBreakdown = false;  // the cycle's own rows, roaming and parts
    bool lastTick = false;
    bool sims = false;       // the SIMs the file knows
    bool keyTotals = false;  // every link, SIM and roaming key since records began
};

// Why no report could be made: the file could not be read, or the request
// names what the file does not hold (a SIM it never saw).
struct ReportError {
    bool badRequest = false;
    std::string message;
};

// Reads the cards, the billing cycle and the asked-for history from the
// database (in the read transaction the caller holds) and the settings.
// Empty when the database could not be read or the request does not fit
// it; `error` then says why. The history's rows are read here, bounded by
// the rows the file holds, and made into the view's rows as they are
// written out.
std::optional<StatsReport> buildReport(const StatsDatabase& db,
                                       const platform::DeviceRoot& root,
                                       const ReportRequest& request,
                                       platform::Date now,
                                       ReportError& error);

}  // namespace quibbet::stats
