#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quibbet {

// Which warning about the monthly limit to give, and what it says. Pure:
// the caller brings the month's total, the settings and what was told
// before, and keeps the result.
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
};

// What was told, for which billing month (its first day's key).
struct Told {
    std::int64_t cycleDayKey = 0;
    Level level = Level::none;
};

// The highest level the month's total has reached.
Level levelReached(std::int64_t monthTotalKb, const Settings& settings);

// The level to tell now: the reached one when it lies above what was told
// in this billing month (a new month starts from none), else nothing. A
// month that crosses both levels at once gets one notification, the
// higher one.
std::optional<Level> levelToTell(Level reached, const Told& told, std::int64_t cycleDayKey);

struct Notice {
    std::string summary;
    std::string body;
};

// The notification's texts, with the figures: the month's total and the
// limit in megabytes with one decimal, the warning's percentage, and the
// month's first day (YYYY-MM-DD).
Notice noticeFor(Level level,
                 std::int64_t monthTotalKb,
                 const Settings& settings,
                 const std::string& cycleFirstDay);

}  // namespace LimitWarnings

}  // namespace quibbet
