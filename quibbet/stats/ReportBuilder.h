#pragma once

#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/DeviceRoot.h"
#include "stats/StatsDatabase.h"
#include "stats/StatsReport.h"

namespace quibbet::stats {

// Which history a run asks for.
struct ReportRequest {
    ReportView view = ReportView::Summary;
    // Days, months or cycles back, the present one included; 0 days: the
    // days of the present billing cycle.
    int count = 0;
    std::optional<platform::Date> begin, end;  // the range view's days
    // The sum of every row (JSON, metrics); the status lines go without
    // that scan of the whole table.
    bool allTime = true;
};

// Reads the cards, the billing cycle and the asked-for history from the
// database (in the read transaction the caller holds) and the settings.
// Empty when the database could not be read; `error` then says why.
std::optional<StatsReport> buildReport(const StatsDatabase& db,
                                       const platform::DeviceRoot& root,
                                       const ReportRequest& request,
                                       platform::Date now,
                                       std::string& error);

}  // namespace quibbet::stats
