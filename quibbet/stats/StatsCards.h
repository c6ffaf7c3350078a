#pragma once

#include <array>
#include <vector>

#include "foundation/DeviceRoot.h"
#include "stats/HistoryStatements.h"
#include "stats/StatsReport.h"
#include "store/DataController.h"

namespace quibbet::stats {

// The store's six card figures (kilobytes, 32-bit, -1 for today without a
// row) from the rows at and after the earliest key the cards need.
CardFigures cardFiguresFromRows(const std::vector<DayUsage>& rows,
                                std::int64_t todayKey,
                                std::int64_t weekStartKey,
                                std::int64_t monthStartKey);

// The three cards as the widget shows them: month, week, today.
std::array<CardReport, 3> makeCards(const platform::DeviceRoot& root,
                                    const CardFigures& kb,
                                    float limitMb,
                                    std::int32_t extraMb,
                                    bool inverseBars);

}  // namespace quibbet::stats
