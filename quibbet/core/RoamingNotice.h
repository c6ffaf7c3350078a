#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "ledger/UsageSlots.h"
#include "notifications/Notifier.h"

namespace quibbet {

// Tells the user once per billing month that traffic is being counted
// while the modem roams: abroad is when a capped plan bites. The notice is
// sent at the tick that first records roaming traffic in the month and
// counts as told once the notification service answered it (or gave no
// answer in time); one that failed is sent again at the next tick that
// records roaming traffic. What was told is kept in the host's defaults,
// so a restart does not tell it again.
class RoamingNotice {
  public:
    static constexpr const char* kToldCycleKey = "roamingNoticeCycle";

    RoamingNotice(std::shared_ptr<platform::UserDefaults> defaults,
                  std::shared_ptr<platform::notifications::Notifier> notifier,
                  std::shared_ptr<const platform::Log> log);

    // One tick's growth, by link, SIM and roaming state, in the billing
    // month that began at `billingMonthStart`. True when the notice counted
    // as told at this tick.
    bool tick(const std::vector<UsageGrowth>& growth,
              const std::vector<std::string>& simOperators,
              platform::Date billingMonthStart);

  private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::notifications::Notifier> notifier_;
    platform::StateLog log_;
    std::optional<std::int64_t> inFlightCycle_;
};

}  // namespace quibbet
