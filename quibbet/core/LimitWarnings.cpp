#include "core/LimitWarnings.h"

#include <algorithm>
#include <cstdio>

namespace quibbet::LimitWarnings {

namespace {

std::int32_t effectivePercent(const Settings& settings) {
    return std::min(settings.warnPercent, 100);
}

std::string megabytes(std::int64_t kb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

}  // namespace

Level levelReached(std::int64_t monthTotalKb, const Settings& settings) {
    const std::int32_t percent = effectivePercent(settings);
    if (settings.limitMb <= 0 || percent <= 0 || monthTotalKb <= 0)
        return Level::none;
    // In kilobytes × 100, so that no share is rounded: 64 bits hold it.
    const std::int64_t used = monthTotalKb * 100;
    const std::int64_t limit = std::int64_t{settings.limitMb} * 1024 * 100;
    if (settings.warnAtLimit && used >= limit)
        return Level::limit;
    if (used >= std::int64_t{settings.limitMb} * 1024 * percent)
        return Level::warning;
    return Level::none;
}

std::optional<Level> levelToTell(Level reached, const Told& told, std::int64_t cycleDayKey) {
    const Level before = told.cycleDayKey == cycleDayKey ? told.level : Level::none;
    if (static_cast<std::int32_t>(reached) > static_cast<std::int32_t>(before))
        return reached;
    return std::nullopt;
}

Notice noticeFor(Level level,
                 std::int64_t monthTotalKb,
                 const Settings& settings,
                 const std::string& cycleFirstDay) {
    const std::string figures = megabytes(monthTotalKb) + " of " +
                                megabytes(std::int64_t{settings.limitMb} * 1024) +
                                " used in the billing month that began on " + cycleFirstDay + ".";
    if (level == Level::limit)
        return {"Monthly data limit reached", figures};
    return {std::to_string(effectivePercent(settings)) + "% of the monthly data limit used",
            figures};
}

}  // namespace quibbet::LimitWarnings
