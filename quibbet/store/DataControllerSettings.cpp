#include "store/DataController.h"
#include "store/QuibbetSettings.h"

namespace quibbet {

float DataController::getMonthLimit() const {
    return static_cast<float>(
        QuibbetSettings::integerForKey(*settings_, QuibbetSettings::kMonthlyLimitKey));
}

std::int32_t DataController::getMonthStart() const {
    return QuibbetSettings::integerForKey(*settings_, QuibbetSettings::kMonthStartKey);
}

std::int32_t DataController::getMoreData() const {
    return QuibbetSettings::integerForKey(*settings_, QuibbetSettings::kMoreDataKey);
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
