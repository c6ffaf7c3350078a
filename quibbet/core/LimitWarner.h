#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/LimitWarnings.h"
#include "foundation/Date.h"
#include "foundation/DeviceRoot.h"
#include "foundation/Log.h"
#include "foundation/PropertyListFileCache.h"
#include "foundation/UserDefaults.h"
#include "notifications/Notifier.h"

namespace quibbet {

// Tells the user, once per billing month and level, that the month's usage
// crossed the warning level or reached the limit, at the pace of the
// ticks: a notice is sent without waiting, and its answer is looked for at
// the ticks that follow. A notice counts as told once the notification
// service answered it (or did not answer within D-Bus's reply timeout, so
// that a server that never answers is not sent the same notice again);
// one that definitely failed (no bus, no service, an error) is sent again
// at a later tick, after a back-off. What was told is kept in the host's
// defaults and written at once, so a restart does not tell it again.
class LimitWarner {
  public:
    // The billing month's signed usage in kilobytes with `moreDataMb` extra
    // megabytes (LimitWarnings::monthUsageKb); empty when it could not be
    // read.
    using UsageReader = std::function<std::optional<std::int64_t>(std::int32_t moreDataMb)>;

    struct Month {
        platform::Date billingMonthStart;
        bool grew = false;  // the tick recorded traffic
        UsageReader usageKb;
    };

    static constexpr const char* kToldCycleKey = "limitWarningCycle";
    // The highest level told in that billing month (0 none, 1, 2).
    static constexpr const char* kToldLevelKey = "limitWarningLevel";
    // Each level's threshold, in hundredths of a kilobyte, when it was told
    // (negative: re-armed since, told at that threshold).
    static constexpr const char* kWarningAtKey = "limitWarningWarningAt";
    static constexpr const char* kLimitAtKey = "limitWarningLimitAt";

    // Ticks waited after a definite failure before the notice is sent
    // again: doubling from the first to the longest wait with each failure
    // in a row. A notification service that appears on the bus ends the
    // wait at once.
    static constexpr int kFirstRetryTicks = 1;
    static constexpr int kLongestRetryTicks = 12;

    LimitWarner(platform::DeviceRoot root,
                std::shared_ptr<platform::UserDefaults> defaults,
                std::shared_ptr<platform::notifications::Notifier> notifier,
                std::shared_ptr<const platform::Log> log,
                std::shared_ptr<platform::PropertyListFileCache> settings = nullptr);

    // One tick: what became of the notice in flight, then, when the month
    // may have moved (the first tick, traffic, changed settings, a new
    // billing month, an answer or a retry that is due), a look at it and
    // the notice that is due sent. The usage is read only when a limit and
    // warnings are set. The result is the level whose notice counted as
    // told in this tick (none mostly).
    LimitWarnings::Level tick(const Month& month);

    // A notice is in flight, its answer not there yet.
    bool waiting() const { return inFlight_.has_value(); }
    // Ticks left before a failed notice may be sent again.
    int ticksUntilRetry() const { return ticksUntilRetry_; }

  private:
    struct InFlight {
        LimitWarnings::Level level;
        LimitWarnings::Settings settings;
        std::int64_t cycleDayKey;
        std::string summary;
    };

    // Takes what the notifier says of the notice in flight.
    LimitWarnings::Level settle(const platform::notifications::PostOutcome& outcome);
    void recordTold(const InFlight& notice);
    void failed();
    void look(const Month& month, const LimitWarnings::Settings& settings);
    void send(LimitWarnings::Level level,
              std::int64_t monthUsageKb,
              const LimitWarnings::Settings& settings,
              const Month& month);
    LimitWarnings::Told loadTold();
    // The key of the billing month that began at `billingMonthStart`.
    std::int64_t cycleKeyOf(platform::Date billingMonthStart);
    void saveTold(const LimitWarnings::Told& told);

    platform::DeviceRoot root_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::notifications::Notifier> notifier_;
    platform::StateLog log_;
    // The settings file, shared with the controller when it gives it.
    std::shared_ptr<platform::PropertyListFileCache> settingsFile_;

    std::optional<InFlight> inFlight_;
    // What the last look saw; a look is due when it changes.
    std::optional<LimitWarnings::Settings> lookedSettings_;
    std::int64_t lookedCycle_ = 0;
    bool lookDue_ = true;
    int failuresInARow_ = 0;
    int ticksUntilRetry_ = 0;
    // The id of this billing month's warning on the desktop, for the
    // limit's notice to take its place.
    std::uint32_t warningId_ = 0;
    double keyedStartSecs_ = -1;
    std::int64_t keyedCycle_ = 0;
    std::int64_t warningIdCycle_ = 0;
};

// The notifier on the desktop's notification service (the session bus),
// named as the desktop entry and icon that the package installs.
std::shared_ptr<platform::notifications::Notifier> desktopNotifier();

}  // namespace quibbet
