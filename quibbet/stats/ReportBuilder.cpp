#include "stats/ReportBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/PropertyList.h"
#include "stats/BillingCycles.h"
#include "ledger/HistoryStatements.h"
#include "stats/StatsCalendar.h"
#include "stats/StatsCards.h"
#include "store/DataController.h"
#include "ledger/NSDate+String.h"
#include "store/QuibbetSettings.h"
#include "ledger/StoreStatements.h"

namespace quibbet::stats {

namespace {

namespace cal = StatsCalendar;
constexpr std::int64_t kLastKey = std::numeric_limits<std::int64_t>::max();
constexpr double kKbPerMb = 1024.0;
// Before an hour of a cycle has gone by, a linear estimate says nothing.
constexpr double kShortestEstimateBaseSecs = 3600.0;

struct Settings {
    float limitMb = 0;
    std::int32_t monthStartDay = 1;
    LimitWarnings::Settings warnings;
};

Settings readSettings(const platform::DeviceRoot& root) {
    namespace qs = QuibbetSettings;
    Settings settings;
    settings.limitMb = qs::monthLimitMb(root);
    settings.monthStartDay = qs::billingStartDay(qs::integerForKey(root, qs::kMonthStartKey));
    const platform::PlistPtr file = platform::readPropertyListDictionary(qs::settingsFile(root));
    settings.warnings = LimitWarnings::settingsFrom(static_cast<plist_t>(file.get()));
    return settings;
}

CardSettings readCardSettingsOf(const platform::DeviceRoot& root) {
    platform::PropertyListFileCache file(QuibbetSettings::settingsFile(root));
    const platform::PropertyListFileCache::Turn once(file);
    return readCardSettings(file);
}

struct Period {
    cal::CivilDay first, last;
    std::optional<platform::Date> firstStart;  // when known already
};

// One row per period: the sum of the day rows whose keys lie in it.
HistoryRow sumPeriod(const std::vector<DayUsage>& days, const Period& period, double shareMb) {
    HistoryRow row;
    row.firstDay = period.firstStart ? *period.firstStart : cal::startOf(period.first);
    const bool oneDay = period.first.year == period.last.year &&
                        period.first.month == period.last.month &&
                        period.first.day == period.last.day;
    row.lastDay = oneDay ? row.firstDay : cal::startOf(period.last);
    row.firstIso = cal::isoDay(period.first);
    row.lastIso = oneDay ? row.firstIso : cal::isoDay(period.last);
    // Both are the starts of their days: their seconds are the keys.
    const auto firstKey = static_cast<std::int64_t>(row.firstDay.timeIntervalSince1970());
    const auto lastKey = static_cast<std::int64_t>(row.lastDay.timeIntervalSince1970());
    auto from =
        std::lower_bound(days.begin(), days.end(), firstKey,
                         [](const DayUsage& d, std::int64_t key) { return d.dayKey < key; });
    for (auto day = from; day != days.end() && day->dayKey <= lastKey; ++day) {
        row.downKb += day->traffic.downKb;
        row.upKb += day->traffic.upKb;
    }
    if (shareMb > 0)
        row.limitShare = static_cast<double>(row.downKb + row.upKb) / kKbPerMb / shareMb;
    return row;
}

// Every day from `first` through `last`.
void addDaysOf(std::vector<Period>& periods, platform::Date first, platform::Date last) {
    const cal::CivilDay start = cal::civilDayOf(first);
    platform::Date dayStart = cal::startOf(start);
    for (int day = 0, days = cal::daysBetween(first, last); day <= days; ++day) {
        const cal::CivilDay d = cal::addCivilDays(start, day);
        if (day > 0)
            dayStart = cal::startOfNext(dayStart, d);
        periods.push_back({d, d, dayStart});
    }
}

std::vector<Period> periodsOf(const ReportRequest& request,
                              platform::Date now,
                              std::int32_t monthStartDay,
                              const std::vector<DayUsage>& allDays) {
    std::vector<Period> periods;
    const int count = std::max(request.count, 1);
    switch (request.view) {
        case ReportView::Summary:
            break;
        case ReportView::Days:
            if (request.count == 0) {
                // Every day of the present billing cycle, those ahead too.
                const BillingCycle cycle = BillingCycles::cycleContaining(monthStartDay, now);
                addDaysOf(periods, cycle.firstDay, cycle.lastDay);
            } else {
                addDaysOf(periods, cal::addDays(now, -(count - 1)), now);
            }
            break;
        case ReportView::Range: {
            const platform::Date last = request.end.value_or(cal::addDays(now, 0));
            platform::Date first = last;
            if (request.begin)
                first = *request.begin;
            else if (!allDays.empty())
                first = platform::startOfLocalDay(
                    platform::Date(static_cast<double>(allDays.front().dayKey)));
            if (first.timeIntervalSince1970() > last.timeIntervalSince1970())
                first = last;
            addDaysOf(periods, first, last);
            break;
        }
        case ReportView::Months:
            for (int back = count - 1; back >= 0; --back)
                periods.push_back(
                    {cal::civilDayOf(cal::startOfMonth(now, -back)),
                     cal::civilDayOf(cal::addDays(cal::startOfMonth(now, -back + 1), -1)),
                     std::nullopt});
            break;
        case ReportView::Cycles:
            for (const BillingCycle& cycle : BillingCycles::lastCycles(monthStartDay, now, count))
                periods.push_back({cal::civilDayOf(cycle.firstDay), cal::civilDayOf(cycle.lastDay),
                                   cycle.firstDay});
            break;
    }
    return periods;
}

}  // namespace

const char* viewName(ReportView view) {
    switch (view) {
        case ReportView::Summary:
            return "summary";
        case ReportView::Days:
            return "days";
        case ReportView::Months:
            return "months";
        case ReportView::Cycles:
            return "cycles";
        case ReportView::Range:
            return "range";
    }
    return "summary";
}

const char* StatsReport::levelName() const {
    switch (LimitWarnings::levelReached(cycle.usageKb, warnings)) {
        case LimitWarnings::Level::limit:
            return "critical";
        case LimitWarnings::Level::warning:
            return "warning";
        case LimitWarnings::Level::none:
            break;
    }
    return "normal";
}

std::optional<double> StatsReport::usedPercent() const {
    if (!(limitMb > 0))
        return std::nullopt;
    return cycle.usedMb * 100.0 / limitMb;
}

std::optional<StatsReport> buildReport(const StatsDatabase& db,
                                       const platform::DeviceRoot& root,
                                       const ReportRequest& request,
                                       platform::Date now,
                                       std::string& error) {
    const Settings settings = readSettings(root);
    StatsReport report;
    report.view = request.view;
    report.now = now;
    report.limitMb = settings.limitMb;
    report.extraMb = settings.warnings.moreDataMb;
    report.monthStartDay = settings.monthStartDay;
    report.warnPercent = settings.warnings.warnPercent;
    report.warnings = settings.warnings;

    // The cards: the widget's own reads and model.
    const platform::Date monthStart = billingCycleDayForMonthDay(settings.monthStartDay, now);
    const CardFigures kb = StoreStatements::readCardFigures(
        db.connection(), dayKeyOf(now), dayKeyOf(DataController::sevenDayWindowStart(now)),
        dayKeyOf(monthStart));
    const auto allTime =
        request.allTime ? HistoryStatements::readAllTime(db.connection()) : std::optional<Traffic>(Traffic{});
    if (!allTime) {
        error = sqlite3_errmsg(db.handle());
        return std::nullopt;
    }
    report.allTime = *allTime;
    report.cards = makeCards(root, makeCardModel(kb, readCardSettingsOf(root), 0.0f));

    const BillingCycle cycle = BillingCycles::cycleContaining(settings.monthStartDay, now);
    report.cycle.firstDay = cycle.firstDay;
    report.cycle.lastDay = cycle.lastDay;
    report.cycle.days = cal::daysBetween(cycle.firstDay, cycle.lastDay) + 1;
    report.cycle.daysLeft = cal::daysBetween(now, cycle.lastDay) + 1;
    // The warnings' figure, not the month card's absolute values.
    report.cycle.usageKb =
        LimitWarnings::monthUsageKb(kb.monthDown, kb.monthUp, settings.warnings.moreDataMb);
    report.cycle.usedMb = static_cast<double>(report.cycle.usageKb) / kKbPerMb;
    const double recordedMb =
        (static_cast<double>(kb.monthDown) + static_cast<double>(kb.monthUp)) / kKbPerMb;
    const double cycleSecs = cal::addDays(cycle.lastDay, 1).timeIntervalSince1970() -
                             cycle.firstDay.timeIntervalSince1970();
    const double elapsedSecs =
        std::max(now.timeIntervalSince1970() - cycle.firstDay.timeIntervalSince1970(),
                 kShortestEstimateBaseSecs);
    // The extra megabytes are a fixed part of the month, not a rate; signed,
    // as the usage is, and never below 0.
    report.cycle.estimateMb = std::max(
        recordedMb * std::max(cycleSecs / elapsedSecs, 1.0) + settings.warnings.moreDataMb, 0.0);

    if (request.view != ReportView::Summary) {
        std::vector<DayUsage> days;
        if (request.view == ReportView::Range && !request.begin) {
            const auto all =
                HistoryStatements::readDays(db.connection(), std::numeric_limits<std::int64_t>::min(), kLastKey);
            if (!all) {
                error = sqlite3_errmsg(db.handle());
                return std::nullopt;
            }
            days = *all;
        }
        const std::vector<Period> periods = periodsOf(request, now, settings.monthStartDay, days);
        if (!periods.empty() && days.empty()) {
            const auto read =
                HistoryStatements::readDays(db.connection(), cal::dayKey(cal::startOf(periods.front().first)),
                                            cal::dayKey(cal::startOf(periods.back().last)));
            if (!read) {
                error = sqlite3_errmsg(db.handle());
                return std::nullopt;
            }
            days = *read;
        }
        const bool daily = request.view == ReportView::Days || request.view == ReportView::Range;
        const double shareMb = daily ? settings.limitMb / 30.0 : settings.limitMb;
        for (const Period& period : periods)
            report.rows.push_back(sumPeriod(days, period, shareMb));
    }
    return report;
}

}  // namespace quibbet::stats
