#pragma once

#include <array>

#include "core/CardModel.h"
#include "foundation/DeviceRoot.h"
#include "stats/StatsReport.h"

namespace quibbet::stats {

// The widget's card model as the report shows it: month, week, today (the
// pages' order), with the localised titles and the widget's own texts.
std::array<CardReport, 3> makeCards(const platform::DeviceRoot& root, const CardModel& model);

}  // namespace quibbet::stats
