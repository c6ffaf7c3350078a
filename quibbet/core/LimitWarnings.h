#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/PropertyList.h"

namespace quibbet {

// Which warning about the monthly limit is due, and what it says: the one
// level rule of the widget-host and quibbet-stats. Pure: the caller brings
// the month's usage, the settings and what was told before, and keeps the
// result.
namespace LimitWarnings {

inline constexpr const char* kWarnPercentKey = "WarnPercent";
inline constexpr const char* kWarnAtLimitKey = "WarnAtLimit";
inline constexpr std::int32_t kDefaultWarnPercent = 90;

// Levels in the order a month reaches them.
enum class Level : std::int32_t { none = 0, warning = 1, limit = 2 };

struct Settings {
    std::int32_t limitMb = 0;  // "MonthlyLimit"; 0 or less: no limit
    // "WarnPercent" (90 when missing): the warning level as a share of the
    // limit; 0 or less turns every warning off, above 100 counts as 100.
    std::int32_t warnPercent = kDefaultWarnPercent;
    bool warnAtLimit = true;  // "WarnAtLimit" (on when missing)
    // "MoreData": extra megabytes of this month, added to its usage.
    std::int32_t moreDataMb = 0;

    bool operator==(const Settings&) const = default;
};

// The settings from the settings file's top-level dictionary (null: the
// file is missing or damaged), with the defaults above for missing keys.
Settings settingsFrom(plist_t settingsDictionary);

// The billing month's usage in kilobytes: its rows' received and sent
// kilobytes plus the extra megabytes, signed (a negative "MoreData" takes
// off), never below 0. Not the month card's figure, which shows each
// direction's absolute value.
std::int64_t monthUsageKb(std::int64_t monthDownKb,
                          std::int64_t monthUpKb,
                          std::int32_t moreDataMb);

// The highest level the month's usage has reached.
Level levelReached(std::int64_t monthUsageKb, const Settings& settings);

// Where a level begins, in hundredths of a kilobyte (so that no share of
// the limit is rounded); 0 when the level is off or there is no limit.
std::int64_t thresholdCentiKb(Level level, const Settings& settings);

// What one level's warning has come to in a billing month. `atCentiKb` is
// the level's threshold when it was told (or last found reached since).
struct LevelState {
    enum class Kind : std::int32_t { notTold, told, rearmed };
    Kind kind = Kind::notTold;
    std::int64_t atCentiKb = 0;

    bool operator==(const LevelState&) const = default;
};

// What was told, for which billing month (its first day's key); [0] is the
// warning, [1] the limit.
struct Told {
    std::int64_t cycleDayKey = 0;
    std::array<LevelState, 2> levels{};

    LevelState& of(Level level) { return levels[level == Level::limit ? 1 : 0]; }
    const LevelState& of(Level level) const { return levels[level == Level::limit ? 1 : 0]; }
    // The highest level whose warning counts as told.
    Level highestTold() const;
    bool operator==(const Told&) const = default;
};

// What was told after a look at the month with these settings and usage:
// a new billing month starts from nothing told; a told level whose
// threshold was raised above the one it was told at, and that the usage no
// longer reaches, is re-armed (told again once reached under the new
// figures); one that the usage still reaches counts as told at the new
// threshold; a re-armed level reached again at or below its old threshold
// counts as told, so that lowering a figure never repeats a warning.
Told afterLook(Told told,
               std::int64_t monthUsageKb,
               const Settings& settings,
               std::int64_t cycleDayKey);

// The level to tell now, from a state that went through afterLook: the
// highest level reached that is not told (or re-armed and reached above the
// threshold it was told at). A month that crosses both levels at once gets
// one notification, the limit's.
std::optional<Level> levelToTell(const Told& told,
                                 std::int64_t monthUsageKb,
                                 const Settings& settings);

// What was told once the notice of `level` was answered: that level, and
// with the limit the warning too, at the present thresholds.
Told afterTelling(Told told, Level level, const Settings& settings);

struct Notice {
    std::string summary;
    std::string body;
};

// The notification's texts, with the figures: the month's usage and the
// limit in megabytes with one decimal, the warning's percentage, and the
// month's first day (YYYY-MM-DD).
Notice noticeFor(Level level,
                 std::int64_t monthUsageKb,
                 const Settings& settings,
                 const std::string& cycleFirstDay);

}  // namespace LimitWarnings

}  // namespace quibbet
