/*
 * Fills a StatsReport from the settings file and the database, each reader adding its part to the
 * same report. buildReport copies the settings first and fills the cards and the cycle's dates,
 * then resolves the SIM filter, since the cycle and history reads that follow depend on both. A
 * view becomes a plan of periods, the plan becomes a span of time, and the day rows and slots in
 * that span are kept raw in the history. A reader that returns false has filled the ReportError,
 * and the build ends with no report.
 */
#include "stats/ReportBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/quibbetController.h"
#include "foundation/PropertyList.h"
#include "ledger/BillingCycles.h"
#include "ledger/HistoryStatements.h"
#include "ledger/LocalCalendar.h"
#include "ledger/NSDate+String.h"
#include "ledger/SimTable.h"
#include "ledger/StoreStatements.h"
#include "ledger/UsageSlots.h"
#include "stats/StatsCards.h"
#include "store/DataController.h"
#include "store/QuibbetSettings.h"

namespace quibbet::stats {

namespace {

namespace cal = LocalCalendar;
constexpr std::int64_t kFirstKey = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLastKey = std::numeric_limits<std::int64_t>::max();
constexpr double kKbPerMb = 1024.0;
// 0001-01-01 in UTC: a range without --begin starts at the history's first row.
constexpr std::int64_t kYearOneSecs = -62135596800;
// Before an hour of a cycle has gone by, a linear estimate says nothing.
constexpr double kShortestEstimateBaseSecs = 3600.0;
// Three ticks without a commit: the host is not counting.
constexpr double kStaleAfterSecs = 3 * quibbetController::kTickIntervalSecs;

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
    // The owning pointer keeps the parsed property list alive while settingsFrom reads it through
    // the bare handle.
    const platform::PlistPtr file = platform::readPropertyListDictionary(qs::settingsFile(root));
    settings.warnings = LimitWarnings::settingsFrom(static_cast<plist_t>(file.get()));
    return settings;
}

CardSettings readCardSettingsOf(const platform::DeviceRoot& root) {
    platform::PropertyListFileCache file(QuibbetSettings::settingsFile(root));
    const platform::PropertyListFileCache::Turn once(file);
    return readCardSettings(file);
}

// Returns false in every case, so a reader can fill the error and give up in one statement. It
// takes the message at once, since a later SQLite call can replace it; badRequest is left alone,
// which tells a failed read from an unfit request.
bool fail(ReportError& error, const StatsDatabase& db) {
    error.message = db.errorText();
    return false;
}

// --- what the rows of a view are ------------------------------------------

PeriodKind kindOf(ReportView view) {
    switch (view) {
        case ReportView::Months:
            return PeriodKind::Months;
        case ReportView::Cycles:
            return PeriodKind::Cycles;
        case ReportView::Hours:
            return PeriodKind::Hours;
        case ReportView::FiveMinutes:
            return PeriodKind::FiveMinutes;
        case ReportView::Top:
            return PeriodKind::ListedDays;
        // Listed without a default, so that a compiler can warn about a view not handled here.
        // buildReport reads no history for Summary, so its value goes unused.
        case ReportView::Summary:
        case ReportView::Days:
        case ReportView::Range:
            break;
    }
    return PeriodKind::Days;
}

SlotSpan spanOf(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::Hours:
            return SlotSpan::hour;
        case PeriodKind::FiveMinutes:
            return SlotSpan::fiveMinutes;
        // Months and cycles begin and end on day borders, so day slots are fine enough for them.
        default:
            return SlotSpan::day;
    }
}

// The limit's share of one row: a thirtieth a day, as on the today card.
double shareOf(PeriodKind kind, double limitMb) {
    // With a limit of 3000 MB a day's share is 100 MB, an hour's about 4.17 (3000 / 720) and that
    // of five minutes about 0.35 (3000 / 8640), whatever the length of the month.
    switch (kind) {
        case PeriodKind::Months:
        case PeriodKind::Cycles:
            return limitMb;
        case PeriodKind::Hours:
            return limitMb / (30.0 * 24.0);
        case PeriodKind::FiveMinutes:
            return limitMb / (30.0 * 288.0);
        case PeriodKind::Days:
        case PeriodKind::ListedDays:
            break;
    }
    return limitMb / 30.0;
}

// The periods of a count back from now.
PeriodPlan planOfCount(const ReportRequest& request, platform::Date now, std::int32_t startDay) {
    PeriodPlan plan;
    plan.kind = kindOf(request.view);
    plan.startDay = startDay;
    // The present period is one of the count: 7 days go back 6. A count of 0 or less acts as 1,
    // except for days, where 0 has a meaning of its own.
    const int back = std::max(request.count, 1) - 1;
    plan.last = plan.startContaining(now);
    switch (plan.kind) {
        case PeriodKind::Days:
            if (request.count == 0) {
                // Every day of the present billing cycle, those ahead too.
                const BillingCycle cycle = BillingCycles::cycleContaining(startDay, now);
                plan.first = cycle.firstDay;
                plan.last = cycle.lastDay;
            } else {
                plan.first = cal::addDays(now, -back);
            }
            break;
        case PeriodKind::Months:
            plan.first = cal::startOfMonth(now, -back);
            break;
        case PeriodKind::Cycles:
            plan.first = BillingCycles::lastCycles(startDay, now, back + 1).front().firstDay;
            break;
        case PeriodKind::Hours:
        case PeriodKind::FiveMinutes: {
            const double span = static_cast<double>(spanOf(plan.kind));
            // The slot span's value is its length in seconds. A count of 24 hours at 15:20 goes
            // back 23 * 3600 = 82800 seconds from 15:00 and lands on 16:00 of the day before;
            // startContaining puts the result on a slot's border again, should the clock have
            // shifted in between.
            plan.first = plan.startContaining(plan.last.dateByAddingTimeInterval(-span * back));
            break;
        }
        case PeriodKind::ListedDays:
            break;
    }
    return plan;
}

// The periods that hold the range's first and last instant.
PeriodPlan planOfRange(const ReportRequest& request, platform::Date now, std::int32_t startDay) {
    PeriodPlan plan;
    plan.kind = kindOf(request.view);
    plan.startDay = startDay;
    const platform::Date from = request.from.value_or(dateOf(kYearOneSecs));
    // A missing --end reaches a day ahead here, so that today is inside; trimToHistory later cuts
    // back what holds no rows.
    const platform::Date until = request.until.value_or(cal::addDays(now, 1));
    plan.first = plan.startContaining(from);
    // The end is exclusive: one second is taken off, so an end at midnight on 1 May makes 30 April
    // the last day, not 1 May.
    plan.last = plan.startContaining(until.dateByAddingTimeInterval(-1));
    plan.none = plan.first.timeIntervalSince1970() > plan.last.timeIntervalSince1970();
    return plan;
}

// A range covers no more than the history: from its first row to its last
// row or today, whichever is later. Days before the history began hold
// nothing to show, nor do days ahead.
void trimToHistory(PeriodPlan& plan, const UsageHistory& history, platform::Date now) {
    // Both bounds start at now, so without rows they name the present period alone. A past range
    // with no rows then gets a first period of today, which is after its last, and comes out as
    // empty.
    std::int64_t first = secsOf(now), last = secsOf(now);
    if (!history.days.empty()) {
        first = std::min(first, history.days.front().dayKey);
        last = std::max(last, history.days.back().dayKey);
    }
    if (!history.slots.empty()) {
        first = std::min(first, history.slots.front().start);
        last = std::max(last, history.slots.back().start);
    }
    const platform::Date firstPresent = plan.startContaining(dateOf(first));
    const platform::Date lastPresent = plan.startContaining(dateOf(last));
    // The plan only shrinks. For 5 to 20 January with rows from the 7th to the 15th, read in May,
    // the first day becomes the 7th, while the last stays the 20th, as now lies later.
    if (plan.first.timeIntervalSince1970() < firstPresent.timeIntervalSince1970())
        plan.first = firstPresent;
    if (plan.last.timeIntervalSince1970() > lastPresent.timeIntervalSince1970())
        plan.last = lastPresent;
    plan.none = plan.none || plan.first.timeIntervalSince1970() > plan.last.timeIntervalSince1970();
}

// --- reading the rows -------------------------------------------------------

struct Cover {
    std::int64_t from = 0, until = 0;  // [from, until)
};

// Gives one span for one read. Listed days stand in order of traffic, not of time, so the smallest
// and largest key are searched, and the days between them are covered too. {0, 0} means nothing to
// read.
Cover coverOf(const PeriodPlan& plan) {
    if (plan.kind == PeriodKind::ListedDays) {
        if (plan.dayKeys.empty())
            return {0, 0};
        const auto [low, high] = std::minmax_element(plan.dayKeys.begin(), plan.dayKeys.end());
        return {*low, secsOf(plan.endOf(dateOf(*high)))};
    }
    if (plan.none)
        return {0, 0};
    return {secsOf(plan.first), secsOf(plan.endOf(plan.last))};
}

// The day rows and the slots of the plan's periods, the slots of one SIM
// alone when one is asked.
bool readRows(const StatsDatabase& db,
              UsageHistory& history,
              const std::optional<SimRecord>& sim,
              ReportError& error) {
    const Cover cover = coverOf(history.plan);
    if (cover.until <= cover.from)
        return true;
    // Day rows supply the totals unless a SIM is asked for or the periods are shorter than a day,
    // as a day row can answer neither. The cover's end is exclusive and that of forEachDay
    // inclusive, hence the - 1.
    if (!history.totalsFromSlots &&
        HistoryStatements::forEachDay(db.connection(), cover.from, cover.until - 1,
                                      [&](const DayUsage& day) {
                                          history.days.push_back(day);
                                      }) != SQLITE_DONE)
        return fail(error, db);
    // A filter turns on the split by SIM even when the request did not, since rows merged over the
    // SIMs would carry no key to compare.
    const UsageSplit split{history.split.byLink, history.split.bySim || sim.has_value(), true};
    const int read = UsageSlots::forEachRow(
        db.connection(), spanOf(history.plan.kind), cover.from, cover.until, split,
        [&](const UsageRow& row) {
            if (!sim || row.key.sim == sim->key)
                history.slots.push_back(row);
        });
    return read == SQLITE_DONE || fail(error, db);
}

// The `count` days with the most traffic, busiest first (the earlier day
// first among equals): of the day rows, or of one SIM's slots.
bool busiestDays(const StatsDatabase& db,
                 int count,
                 const std::optional<SimRecord>& sim,
                 std::vector<std::int64_t>& keys,
                 ReportError& error) {
    std::vector<DayUsage> days;
    if (!sim) {
        auto busiest = HistoryStatements::readBusiestDays(db.connection(), count);
        if (!busiest)
            return fail(error, db);
        days = std::move(*busiest);
    } else {
        // The slots since records began are read, split by SIM alone, and one SIM's rows are kept.
        // They are pushed without adding up, which counts on a single row for each day and SIM.
        const int read = UsageSlots::forEachRow(
            db.connection(), SlotSpan::day, kFirstKey, kLastKey, {false, true, false},
            [&](const UsageRow& row) {
                if (row.key.sim == sim->key)
                    days.push_back({row.start, row.traffic});
            });
        if (read != SQLITE_DONE)
            return fail(error, db);
        // A stable sort leaves days of equal traffic in the order they were read, so the tie rule
        // rests on rows arriving in order of time.
        std::stable_sort(days.begin(), days.end(), [](const DayUsage& a, const DayUsage& b) {
            return a.traffic.totalKb() > b.traffic.totalKb();
        });
        days.resize(std::min(days.size(), static_cast<std::size_t>(count)));
    }
    for (const DayUsage& day : days)
        keys.push_back(day.dayKey);
    return true;
}

bool readHistory(const StatsDatabase& db,
                 const ReportRequest& request,
                 const StatsReport& report,
                 UsageHistory& history,
                 ReportError& error) {
    // Either bound alone makes it a range, whatever the view, and count then plays no part in the
    // plan.
    const bool ranged = request.from || request.until || request.view == ReportView::Range;
    history.plan = ranged ? planOfRange(request, report.now, report.monthStartDay)
                          : planOfCount(request, report.now, report.monthStartDay);
    history.split = request.split;
    history.totalsFromSlots = report.simFilter.has_value() ||
                              history.plan.kind == PeriodKind::Hours ||
                              history.plan.kind == PeriodKind::FiveMinutes;
    history.shareMb = report.limitMb > 0 ? shareOf(history.plan.kind, report.limitMb) : 0.0;
    // The keys must be there before readRows, because coverOf works out the span from them.
    if (request.view == ReportView::Top &&
        !busiestDays(db, std::max(request.count, 1), report.simFilter, history.plan.dayKeys,
                     error))
        return false;
    if (!readRows(db, history, report.simFilter, error))
        return false;
    // Trimmed last, since the rows just read supply the first and last day the trim needs.
    if (ranged)
        trimToHistory(history.plan, history, report.now);
    return true;
}

// --- the summary's figures --------------------------------------------------

void fillCards(const StatsDatabase& db,
               const platform::DeviceRoot& root,
               const Settings& settings,
               StatsReport& report) {
    const platform::Date now = report.now;
    // The cards: the widget's own reads and model.
    const platform::Date monthStart = billingCycleDayForMonthDay(settings.monthStartDay, now);
    const CardFigures kb = StoreStatements::readCardFigures(
        db.connection(), dayKeyOf(now), dayKeyOf(DataController::sevenDayWindowStart(now)),
        dayKeyOf(monthStart));
    report.cards = makeCards(root, makeCardModel(kb, readCardSettingsOf(root), 0.0f));

    const BillingCycle cycle = BillingCycles::cycleContaining(settings.monthStartDay, now);
    report.cycle.firstDay = cycle.firstDay;
    report.cycle.lastDay = cycle.lastDay;
    // Both ends count: a cycle from the 1st to the 30th gives 29 + 1 = 30 days, and on the 10th 20
    // + 1 = 21 are left, today among them.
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
    // Ten days into a 30-day cycle the factor is 3: 3072 MB recorded and 500 extra make 3072 * 3 +
    // 500 = 9716 MB. Half an hour in, the floor of 3600 seconds holds the factor at 720 instead of
    // 1440; it never drops below 1.
    const double elapsedSecs =
        std::max(now.timeIntervalSince1970() - cycle.firstDay.timeIntervalSince1970(),
                 kShortestEstimateBaseSecs);
    // The extra megabytes are a fixed part of the month, not a rate; signed,
    // as the usage is, and never below 0.
    report.cycle.estimateMb = std::max(
        recordedMb * std::max(cycleSecs / elapsedSecs, 1.0) + settings.warnings.moreDataMb, 0.0);
}

// The present cycle as one row (what `--cycles` shows for it), and the
// rows after its end that the month card counts too.
bool readCycleBreakdown(const StatsDatabase& db,
                        const ReportRequest& request,
                        StatsReport& report,
                        ReportError& error) {
    // Needs fillCards to have set the cycle's first day. First and last are the same, so the plan
    // holds exactly one period.
    UsageHistory& cycle = report.cycle.history;
    cycle.plan.kind = PeriodKind::Cycles;
    cycle.plan.startDay = report.monthStartDay;
    cycle.plan.first = cycle.plan.last = report.cycle.firstDay;
    cycle.split = request.split;
    cycle.totalsFromSlots = report.simFilter.has_value();
    cycle.shareMb = report.limitMb;
    if (!readRows(db, cycle, report.simFilter, error))
        return false;
    // Returning false stops after the first row, which is the only one of this plan.
    cycle.forEachRow([&](const HistoryRow& row) {
        report.cycle.recorded = row;
        return false;
    });
    // Starts at the day after the cycle's end and has no upper bound. Day rows name no SIM, so
    // this sum takes in all traffic even when a filter is set.
    const std::int64_t afterKey = dayKeyOf(cal::addDays(report.cycle.lastDay, 1));
    if (HistoryStatements::forEachDay(db.connection(), afterKey, kLastKey,
                                      [&](const DayUsage& day) {
                                          report.cycle.afterEnd += day.traffic;
                                      }) != SQLITE_DONE)
        return fail(error, db);
    report.cycle.breakdownRead = true;
    return true;
}

bool readLastTick(const StatsDatabase& db, StatsReport& report, ReportError& error) {
    const StoreStatements::LastTickRead tick = StoreStatements::readLastTick(db.connection());
    if (tick.status == ReadStatus::Failed)
        return fail(error, db);
    // Set even when there is no tick: the read worked, and an empty lastTickSecs then means that
    // none was recorded.
    report.lastTickRead = true;
    if (tick.status == ReadStatus::Row)
        report.lastTickSecs = tick.tickSecs;
    return true;
}

bool readKeyTotals(const StatsDatabase& db, StatsReport& report, ReportError& error) {
    const int read = UsageSlots::forEachRow(
        db.connection(), SlotSpan::day, kFirstKey, kLastKey, {true, true, true},
        [&](const UsageRow& row) {
            auto known = std::find_if(report.keyTotals.begin(), report.keyTotals.end(),
                                      [&](const PartUsage& part) { return part.key == row.key; });
            if (known == report.keyTotals.end())
                known = report.keyTotals.insert(report.keyTotals.end(), PartUsage{row.key, {}, {}});
            // Roaming counts in both sums, so the roaming figure is a part of traffic and not to
            // be added to it.
            known->traffic += row.traffic;
            if (row.key.roaming)
                known->roaming += row.traffic;
        });
    if (read != SQLITE_DONE)
        return fail(error, db);
    std::sort(report.keyTotals.begin(), report.keyTotals.end(),
              [](const PartUsage& a, const PartUsage& b) {
                  if (a.key.link != b.key.link || a.key.sim != b.key.sim)
                      return partComesBefore(a.key, b.key);
                  return a.key.roaming < b.key.roaming;
              });
    return true;
}

// The SIM that `--sim` names: its key, its last digits, or "unknown" for
// traffic the host recorded without a SIM.
bool resolveSim(const std::string& id, StatsReport& report, ReportError& error) {
    if (id == "unknown") {
        // A filter that is set but holds a default record: the readers go by its presence, and
        // keep the rows whose SIM equals its key.
        report.simFilter = SimRecord{};
        return true;
    }
    std::vector<const SimRecord*> matches;
    for (const SimRecord& sim : report.sims) {
        // A full key wins at once, even if the same text fits the last digits of SIMs seen earlier
        // in the loop.
        if (sim.key == id) {
            report.simFilter = sim;
            return true;
        }
        if (!sim.lastDigits.empty() && sim.lastDigits == id)
            matches.push_back(&sim);
    }
    if (matches.size() == 1) {
        report.simFilter = *matches.front();
        return true;
    }
    error.badRequest = true;
    if (matches.size() > 1) {
        error.message = "--sim " + id + " fits " + std::to_string(matches.size()) +
                        " SIMs; give the key (--sims lists them)";
        return false;
    }
    std::string known;
    for (const SimRecord& sim : report.sims)
        known += (known.empty() ? "" : ", ") + sim.key + " (" + sim.lastDigits + ")";
    error.message = "no SIM '" + id + "' in the history (known: " +
                    (known.empty() ? std::string("none") : known) + ", or 'unknown')";
    return false;
}

bool readSims(const StatsDatabase& db,
              const ReportRequest& request,
              StatsReport& report,
              ReportError& error) {
    if (!request.sims && !request.sim && !request.split.bySim)
        return true;
    auto sims = SimTable::readSims(db.connection());
    if (!sims)
        return fail(error, db);
    report.sims = std::move(*sims);
    return !request.sim || resolveSim(*request.sim, report, error);
}

}  // namespace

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
    // Written as a negation so that a NaN limit gives no percentage either. 1500 MB used of 2000
    // gives 75; the result can pass 100.
    if (!(limitMb > 0))
        return std::nullopt;
    return cycle.usedMb * 100.0 / limitMb;
}

std::optional<std::int64_t> StatsReport::lastTickAgeSecs() const {
    if (!lastTickSecs)
        return std::nullopt;
    return secsOf(now) - *lastTickSecs;
}

bool StatsReport::isStale() const {
    const auto age = lastTickAgeSecs();
    // No known tick counts as stale, also when the tick was not asked for, so the answer means
    // something only after readLastTick. An age of exactly the limit is still fresh, and so is a
    // tick ahead of now.
    return !age || static_cast<double>(*age) > kStaleAfterSecs;
}

std::optional<StatsReport> buildReport(const StatsDatabase& db,
                                       const platform::DeviceRoot& root,
                                       const ReportRequest& request,
                                       platform::Date now,
                                       ReportError& error) {
    const Settings settings = readSettings(root);
    StatsReport report;
    report.view = request.view;
    report.now = now;
    report.limitMb = settings.limitMb;
    report.extraMb = settings.warnings.moreDataMb;
    report.monthStartDay = settings.monthStartDay;
    report.warnPercent = settings.warnings.warnPercent;
    report.warnings = settings.warnings;
    fillCards(db, root, settings, report);

    if (request.allTime) {
        const auto allTime = HistoryStatements::readAllTime(db.connection());
        // fail returns false, so this condition holds for each failed read and fills the error on
        // the way.
        if (!allTime && !fail(error, db))
            return std::nullopt;
        report.allTime = allTime.value_or(Traffic{});
    }
    // Comes before the cycle and history reads, as both take report.simFilter from it.
    if (!readSims(db, request, report, error))
        return std::nullopt;
    if (request.lastTick && !readLastTick(db, report, error))
        return std::nullopt;
    if (request.keyTotals && !readKeyTotals(db, report, error))
        return std::nullopt;
    if (request.cycleBreakdown && !readCycleBreakdown(db, request, report, error))
        return std::nullopt;
    // Marks the history as having no periods, which is how it stays for Summary; readHistory
    // replaces the plan for the other views.
    report.history.plan.none = true;
    report.history.split = request.split;
    if (request.view != ReportView::Summary && !readHistory(db, request, report, report.history, error))
        return std::nullopt;
    return report;
}

}  // namespace quibbet::stats
