#include "core/LimitWarner.h"

#include <cstdio>

#include "foundation/LocalTime.h"
#include "notifications/DesktopNotifier.h"
#include "ledger/NSDate+String.h"
#include "store/QuibbetSettings.h"

namespace quibbet {

namespace {

LimitWarnings::Settings readSettings(const platform::DeviceRoot& root) {
    const auto values = QuibbetSettings::integersForKeys(
        root, {QuibbetSettings::kMonthlyLimitKey, LimitWarnings::kWarnPercentKey,
               LimitWarnings::kWarnAtLimitKey});
    LimitWarnings::Settings settings;
    settings.limitMb = values[0].value_or(0);
    settings.warnPercent = values[1].value_or(LimitWarnings::kDefaultWarnPercent);
    // A yes/no option, counted by its low 8 bits as the others are.
    settings.warnAtLimit = !values[2] || static_cast<std::uint8_t>(*values[2]) != 0;
    return settings;
}

std::string dayText(platform::Date date) {
    const platform::LocalDay day = platform::localDayOf(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

}  // namespace

LimitWarner::LimitWarner(platform::DeviceRoot root,
                         std::shared_ptr<platform::UserDefaults> defaults,
                         Poster poster)
    : root_(std::move(root)), defaults_(std::move(defaults)), poster_(std::move(poster)) {}

LimitWarnings::Level LimitWarner::check(const std::function<std::int64_t()>& monthTotal,
                                        platform::Date billingMonthStart) {
    using LimitWarnings::Level;
    const LimitWarnings::Settings settings = readSettings(root_);
    // No limit, or warnings off: nothing to read.
    if (LimitWarnings::levelReached(std::int64_t{1} << 50, settings) == Level::none)
        return Level::none;
    const std::int64_t monthTotalKb = monthTotal();
    const Level reached = LimitWarnings::levelReached(monthTotalKb, settings);
    if (reached == Level::none)
        return Level::none;
    const std::int64_t cycle = dayKeyOf(billingMonthStart);
    const LimitWarnings::Told told{defaults_->integerForKey(kToldCycleKey),
                                   static_cast<Level>(defaults_->integerForKey(kToldLevelKey))};
    const auto due = LimitWarnings::levelToTell(reached, told, cycle);
    if (!due || !poster_)
        return Level::none;
    if (!poster_(*due, LimitWarnings::noticeFor(*due, monthTotalKb, settings,
                                                dayText(billingMonthStart))))
        return Level::none;
    defaults_->setInteger(cycle, kToldCycleKey);
    defaults_->setInteger(static_cast<std::int64_t>(*due), kToldLevelKey);
    defaults_->synchronize();
    return *due;
}

LimitWarner::Poster desktopNotificationPoster() {
    auto notifier = std::make_shared<platform::notifications::DesktopNotifier>("quibbet");
    return [notifier](LimitWarnings::Level level, const LimitWarnings::Notice& notice) {
        using Urgency = platform::notifications::DesktopNotifier::Urgency;
        const auto status = notifier->notify(
            notice.summary, notice.body,
            level == LimitWarnings::Level::limit ? Urgency::critical : Urgency::normal);
        return platform::dbus::answered(status);
    };
}

}  // namespace quibbet
