#include "store/DataController.h"
#include "store/QuibbetSettings.h"

namespace quibbet {

float DataController::getMonthLimit() const {
    return QuibbetSettings::monthLimitMb(root_);
}

std::int32_t DataController::getMonthStart() const {
    return QuibbetSettings::integerForKey(root_, QuibbetSettings::kMonthStartKey);
}

std::int32_t DataController::getMoreData() const {
    return QuibbetSettings::moreDataMb(root_);
}

// Both go to the host's defaults, not to the settings file, and are not
// synchronised; nothing reads them back.
void DataController::saveMonthLimit(float limitMb) {
    standardDefaults_->setFloat(limitMb, QuibbetSettings::kMonthlyLimitKey);
}

void DataController::setMonthStart(std::int32_t day) {
    standardDefaults_->setInteger(day, QuibbetSettings::kMonthStartKey);
}

}  // namespace quibbet
