/*
 * Holds the rules for when a level is reached, due, told or re-armed, as functions that keep no
 * state between calls. settingsFrom supplies the settings; afterLook brings the told state up to
 * date with the current thresholds, levelToTell picks the notice from that result, and
 * afterTelling marks it once it counts as told. The caller has to keep that order and store the
 * returned Told. Thresholds are in hundredths of a kilobyte, so comparisons stay in whole numbers.
 */
#include "core/LimitWarnings.h"

#include <algorithm>
#include <cstdio>

#include "store/QuibbetSettings.h"

namespace quibbet::LimitWarnings {

namespace {

using Kind = LevelState::Kind;

// A percentage above 100 counts as 100; zero and below pass through and switch the warnings off in
// thresholdCentiKb.
std::int32_t effectivePercent(const Settings& settings) {
    return std::min(settings.warnPercent, 100);
}

std::string megabytes(std::int64_t kb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

// Empty for a missing dictionary or key, so that callers can tell an absent setting from a stored
// 0.
std::optional<std::int32_t> integerIn(plist_t dictionary, const char* key) {
    const plist_t value = dictionary ? platform::dictionaryValue(dictionary, key) : nullptr;
    if (!value)
        return std::nullopt;
    return platform::intValueOf(value);
}

// Relies on the levels' numeric order: usage at the limit has reached the warning too.
bool reaches(std::int64_t monthUsageKb, Level level, const Settings& settings) {
    return static_cast<std::int32_t>(levelReached(monthUsageKb, settings)) >=
           static_cast<std::int32_t>(level);
}

// One level's state after a look (see afterLook).
LevelState looked(LevelState state, bool reached, std::int64_t thresholdNow) {
    // Told at 819200 (80% of 10 MB), then the limit goes up to 20 MB, threshold 1638400. With 9000
    // KB used (900000) the level is re-armed and keeps 819200; with 17000 KB (1700000) the new
    // threshold is already passed and counts as told without a notice. A lowered threshold changes
    // nothing.
    if (state.kind == Kind::told && thresholdNow > state.atCentiKb)
        return reached ? LevelState{Kind::told, thresholdNow}
                       : LevelState{Kind::rearmed, state.atCentiKb};
    // The threshold went back to the told one or below, and that crossing was already announced,
    // so it becomes told again without a second notice.
    if (state.kind == Kind::rearmed && reached && thresholdNow <= state.atCentiKb)
        return LevelState{Kind::told, state.atCentiKb};
    return state;
}

bool due(const LevelState& state, bool reached, std::int64_t thresholdNow) {
    if (!reached)
        return false;
    return state.kind == Kind::notTold ||
           (state.kind == Kind::rearmed && thresholdNow > state.atCentiKb);
}

}  // namespace

Settings settingsFrom(plist_t settingsDictionary) {
    Settings settings;
    settings.limitMb = integerIn(settingsDictionary, QuibbetSettings::kMonthlyLimitKey).value_or(0);
    settings.warnPercent =
        integerIn(settingsDictionary, kWarnPercentKey).value_or(kDefaultWarnPercent);
    // A yes/no option, counted by its low 8 bits as the others are.
    const auto atLimit = integerIn(settingsDictionary, kWarnAtLimitKey);
    // An absent option means on. A stored 256 has its low 8 bits zero and counts as off.
    settings.warnAtLimit = !atLimit || static_cast<std::uint8_t>(*atLimit) != 0;
    settings.moreDataMb = integerIn(settingsDictionary, QuibbetSettings::kMoreDataKey).value_or(0);
    return settings;
}

std::int64_t monthUsageKb(std::int64_t monthDownKb,
                          std::int64_t monthUpKb,
                          std::int32_t moreDataMb) {
    // Widened to 64 bits before the multiplication, so large extra data cannot overflow. Negative
    // extra data may outweigh the traffic; the sum then stops at 0.
    return std::max<std::int64_t>(0, monthDownKb + monthUpKb + std::int64_t{moreDataMb} * 1024);
}

Level levelReached(std::int64_t monthUsageKb, const Settings& settings) {
    if (monthUsageKb <= 0 || thresholdCentiKb(Level::warning, settings) == 0)
        return Level::none;
    // In kilobytes × 100, so that no share is rounded: 64 bits hold it.
    const std::int64_t used = monthUsageKb * 100;
    // warnAtLimit must be tested here: with it off the limit's threshold is 0, which any usage
    // would pass.
    if (settings.warnAtLimit && used >= thresholdCentiKb(Level::limit, settings))
        return Level::limit;
    if (used >= thresholdCentiKb(Level::warning, settings))
        return Level::warning;
    return Level::none;
}

// 0 means that the level is off. A limit of 1000 MB at 80% gives 1024000 x 80 = 81920000 for the
// warning and 102400000 for the limit. A percentage of 0 or less turns off both levels.
std::int64_t thresholdCentiKb(Level level, const Settings& settings) {
    const std::int32_t percent = effectivePercent(settings);
    if (settings.limitMb <= 0 || percent <= 0)
        return 0;
    const std::int64_t limitKb = std::int64_t{settings.limitMb} * 1024;
    switch (level) {
        case Level::warning:
            return limitKb * percent;
        case Level::limit:
            return settings.warnAtLimit ? limitKb * 100 : 0;
        case Level::none:
            break;
    }
    return 0;
}

Level Told::highestTold() const {
    if (of(Level::limit).kind == Kind::told)
        return Level::limit;
    return of(Level::warning).kind == Kind::told ? Level::warning : Level::none;
}

Told afterLook(Told told,
               std::int64_t monthUsageKb,
               const Settings& settings,
               std::int64_t cycleDayKey) {
    // What was told belongs to one billing month; another key starts again with neither level
    // told.
    if (told.cycleDayKey != cycleDayKey)
        told = Told{cycleDayKey, {}};
    for (const Level level : {Level::warning, Level::limit}) {
        // A level that is off has no threshold to compare: it stays as it is.
        const std::int64_t threshold = thresholdCentiKb(level, settings);
        if (threshold != 0)
            told.of(level) =
                looked(told.of(level), reaches(monthUsageKb, level, settings), threshold);
    }
    return told;
}

std::optional<Level> levelToTell(const Told& told,
                                 std::int64_t monthUsageKb,
                                 const Settings& settings) {
    // The limit is asked first, so when one look finds both levels due only the limit's notice
    // goes out.
    for (const Level level : {Level::limit, Level::warning}) {
        if (due(told.of(level), reaches(monthUsageKb, level, settings),
                thresholdCentiKb(level, settings)))
            return level;
    }
    return std::nullopt;
}

Told afterTelling(Told told, Level level, const Settings& settings) {
    // Stores the threshold of the settings the notice was sent with, which later looks compare
    // against to see whether it was raised.
    told.of(level) = {Kind::told, thresholdCentiKb(level, settings)};
    // The limit's notice says all the warning would have said.
    if (level == Level::limit && told.of(Level::warning).kind != Kind::told)
        told.of(Level::warning) = {Kind::told, thresholdCentiKb(Level::warning, settings)};
    return told;
}

Notice noticeFor(Level level,
                 std::int64_t monthUsageKb,
                 const Settings& settings,
                 const std::string& cycleFirstDay) {
    const std::string figures = megabytes(monthUsageKb) + " of " +
                                megabytes(std::int64_t{settings.limitMb} * 1024) +
                                " used in the billing month that began on " + cycleFirstDay + ".";
    if (level == Level::limit)
        return {"Monthly data limit reached", figures};
    // Names the capped percentage, the same one the threshold was worked out from.
    return {std::to_string(effectivePercent(settings)) + "% of the monthly data limit used",
            figures};
}

}  // namespace quibbet::LimitWarnings
