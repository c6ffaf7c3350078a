#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/LimitWarnings.h"
#include "foundation/Date.h"
#include "foundation/DeviceRoot.h"
#include "foundation/UserDefaults.h"

namespace quibbet {

// Tells the user, once per billing month and level, that the month's total
// crossed the warning level or reached the limit. What was told is kept in
// the host's defaults and written at once, so a restart does not tell it
// again.
class LimitWarner {
  public:
    // Posts a notice; true when the desktop's bus answered (the notice was
    // shown, or there is no service to show it), so that it is not tried
    // again; false when the bus could not be reached (tried again later).
    using Poster = std::function<bool(LimitWarnings::Level, const LimitWarnings::Notice&)>;

    static constexpr const char* kToldCycleKey = "limitWarningCycle";
    static constexpr const char* kToldLevelKey = "limitWarningLevel";

    LimitWarner(platform::DeviceRoot root,
                std::shared_ptr<platform::UserDefaults> defaults,
                Poster poster);

    // One tick's look at the month: the level told now (none when nothing
    // was due or it could not be posted). The month's total is asked for
    // only when a limit and warnings are set.
    LimitWarnings::Level check(const std::function<std::int64_t()>& monthTotalKb,
                               platform::Date billingMonthStart);
    LimitWarnings::Level check(std::int64_t monthTotalKb, platform::Date billingMonthStart) {
        return check([monthTotalKb] { return monthTotalKb; }, billingMonthStart);
    }

  private:
    platform::DeviceRoot root_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    Poster poster_;
};

// The poster that uses the desktop's notification service on the session bus.
LimitWarner::Poster desktopNotificationPoster();

}  // namespace quibbet
