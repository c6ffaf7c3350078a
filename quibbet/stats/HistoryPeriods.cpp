/*
 * Lays out the time periods that a history's rows stand for and names them. A plan gives the kind
 * and the bounds, and one dispatcher hands the work to a walker for that kind, which builds each
 * period and passes it to the callback before building the next. Slot walking relies on the plan's
 * own start and end rules, while the other walkers step through the calendar directly, since local
 * days, months and cycles have no fixed length in seconds. Periods are half-open in seconds, but
 * their last day is inclusive.
 */
#include "stats/HistoryPeriods.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "ledger/LocalCalendar.h"
#include "ledger/UsageSlots.h"

namespace quibbet::stats {

namespace {

namespace cal = LocalCalendar;

// "YYYY-MM-DD HH:MM" of the local time at `secs`.
std::string minuteLabel(std::int64_t secs) {
    const auto when = static_cast<std::time_t>(secs);
    std::tm fields{};
    // A time that cannot be converted still gets a label, so its row is kept.
    if (!localtime_r(&when, &fields))
        return "?";
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min);
    return text;
}

// `last` is the final day covered and `end` the instant after it: for December 2026 they are the
// starts of 31 December and 1 January. The label set here is the first day's date, which months
// and cycles replace.
Period periodOfDays(platform::Date first, platform::Date last, platform::Date end) {
    Period period;
    period.startSecs = secsOf(first);
    period.endSecs = secsOf(end);
    period.firstDay = first;
    period.lastDay = last;
    period.firstIso = cal::isoDay(first);
    period.lastIso = first == last ? period.firstIso : cal::isoDay(last);
    period.label = period.firstIso;
    return period;
}

bool forEachDay(const PeriodPlan& plan, const std::function<bool(const Period&)>& period) {
    // Stepping by civil day rather than by 86400 seconds keeps days of 23 or 25 hours right. Each
    // day's end is reused as the next day's start, so there are neither gaps nor overlaps.
    cal::CivilDay day = cal::civilDayOf(plan.first);
    platform::Date start = cal::startOf(day);
    while (start.timeIntervalSince1970() <= plan.last.timeIntervalSince1970()) {
        const cal::CivilDay next = cal::addCivilDays(day, 1);
        const platform::Date end = cal::startOfNext(start, next);
        // An end that does not lie after its start stops the walk, which could otherwise repeat
        // the same day forever.
        if (!(end.timeIntervalSince1970() > start.timeIntervalSince1970()) ||
            !period(periodOfDays(start, start, end)))
            return false;
        day = next;
        start = end;
    }
    return true;
}

bool forEachMonth(const PeriodPlan& plan, const std::function<bool(const Period&)>& period) {
    for (int month = 0;; ++month) {
        // Each month is counted afresh from plan.first instead of from the month before, so no
        // error can build up along a long range.
        const platform::Date start = cal::startOfMonth(plan.first, month);
        if (start.timeIntervalSince1970() > plan.last.timeIntervalSince1970())
            return true;
        const platform::Date end = cal::startOfMonth(plan.first, month + 1);
        Period each = periodOfDays(start, cal::addDays(end, -1), end);
        // The first seven characters of "2026-12-01" are the month's label, "2026-12".
        each.label = each.firstIso.substr(0, 7);
        if (!(end.timeIntervalSince1970() > start.timeIntervalSince1970()) || !period(each))
            return false;
    }
}

bool forEachCycle(const PeriodPlan& plan, const std::function<bool(const Period&)>& period) {
    BillingCycle cycle = BillingCycles::cycleContaining(plan.startDay, plan.first);
    while (cycle.firstDay.timeIntervalSince1970() <= plan.last.timeIntervalSince1970()) {
        // The cycle's last day is inclusive, so the period ends where the day after it starts.
        const platform::Date end = cal::addDays(cycle.lastDay, 1);
        Period each = periodOfDays(cycle.firstDay, cycle.lastDay, end);
        each.label = each.firstIso + ".." + each.lastIso;
        if (!period(each))
            return false;
        const BillingCycle next = BillingCycles::cycleAfter(plan.startDay, cycle);
        // The next cycle must start later than this one; if the start-day rule ever failed to
        // advance, the loop would not end.
        if (!(next.firstDay.timeIntervalSince1970() > cycle.firstDay.timeIntervalSince1970()))
            return false;
        cycle = next;
    }
    return true;
}

bool forEachSlot(const PeriodPlan& plan, const std::function<bool(const Period&)>& period) {
    for (std::int64_t start = secsOf(plan.first); start <= secsOf(plan.last);) {
        // The end comes from the plan, not from adding a fixed span, so that slots follow the
        // local clock. endOf returns a later instant for both slot kinds, which is what lets this
        // loop finish.
        const std::int64_t end = secsOf(plan.endOf(dateOf(start)));
        Period each;
        each.startSecs = start;
        each.endSecs = end;
        // A slot belongs to the local day in which it starts.
        each.firstDay = each.lastDay = platform::startOfLocalDay(dateOf(start));
        each.firstIso = each.lastIso = cal::isoDay(each.firstDay);
        each.label = minuteLabel(start);
        if (!period(each))
            return false;
        start = end;
    }
    return true;
}

bool forEachListedDay(const PeriodPlan& plan, const std::function<bool(const Period&)>& period) {
    for (const std::int64_t key : plan.dayKeys) {
        // Adding zero days brings a key to the start of its local day, so the period has proper
        // day bounds even if the key lies within the day. Keys are taken in list order, and a
        // repeated key gives a repeated period.
        const platform::Date start = cal::addDays(dateOf(key), 0);
        if (!period(periodOfDays(start, start, cal::addDays(start, 1))))
            return false;
    }
    return true;
}

}  // namespace

std::int64_t secsOf(platform::Date date) {
    // Rounding down matters before 1970: -0.5 becomes -1, whereas a plain cast would give 0, a
    // later second.
    return static_cast<std::int64_t>(std::floor(date.timeIntervalSince1970()));
}

platform::Date dateOf(std::int64_t secs) {
    return platform::Date(static_cast<double>(secs));
}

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
        case ReportView::Hours:
            return "hours";
        case ReportView::FiveMinutes:
            return "five_minutes";
        case ReportView::Top:
            return "top";
    }
    return "summary";
}

platform::Date PeriodPlan::startContaining(platform::Date instant) const {
    switch (kind) {
        case PeriodKind::Days:
        case PeriodKind::ListedDays:
            return cal::addDays(instant, 0);
        case PeriodKind::Months:
            return cal::startOfMonth(instant);
        case PeriodKind::Cycles:
            // A cycle depends on startDay, so the plan's start day must be set before this is
            // asked.
            return BillingCycles::cycleContaining(startDay, instant).firstDay;
        case PeriodKind::Hours:
            return dateOf(slotsAt(instant).hourStart);
        case PeriodKind::FiveMinutes:
            return dateOf(slotsAt(instant).fiveMinuteStart);
    }
    return instant;
}

platform::Date PeriodPlan::endOf(platform::Date start) const {
    const std::int64_t secs = secsOf(start);
    switch (kind) {
        case PeriodKind::Days:
        case PeriodKind::ListedDays:
            return cal::addDays(start, 1);
        case PeriodKind::Months:
            return cal::startOfMonth(start, 1);
        case PeriodKind::Cycles:
            return cal::addDays(BillingCycles::cycleContaining(startDay, start).lastDay, 1);
        case PeriodKind::Hours:
        case PeriodKind::FiveMinutes: {
            // The next slot as the host keys it; a clock change that lands
            // inside the slot (a half-hour zone) still moves on.
            const auto span = static_cast<std::int64_t>(
                kind == PeriodKind::Hours ? SlotSpan::hour : SlotSpan::fiveMinutes);
            // Going one span ahead and then back to that slot's start finds the next boundary:
            // from 10:00 an hour slot reaches 11:00. If the result is not later than the start,
            // the plain span is used, so callers can count on moving forward.
            const std::int64_t next = secsOf(startContaining(dateOf(secs + span)));
            return dateOf(next > secs ? next : secs + span);
        }
    }
    return start;
}

void forEachPeriod(const PeriodPlan& plan, const std::function<bool(const Period&)>& period) {
    // Checked before the kind, because an empty plan may still hold default dates that would
    // otherwise produce rows.
    if (plan.none)
        return;
    switch (plan.kind) {
        case PeriodKind::Days:
            forEachDay(plan, period);
            return;
        case PeriodKind::Months:
            forEachMonth(plan, period);
            return;
        case PeriodKind::Cycles:
            forEachCycle(plan, period);
            return;
        case PeriodKind::Hours:
        case PeriodKind::FiveMinutes:
            forEachSlot(plan, period);
            return;
        case PeriodKind::ListedDays:
            forEachListedDay(plan, period);
            return;
    }
}

// The widths are the lengths of the labels built above: 7 for "2026-12", 22 for
// "2026-11-15..2026-12-14", 16 for a date with a time and 10 for a plain day. A changed label
// format needs a changed width here.
std::size_t labelWidth(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::Months:
            return 7;
        case PeriodKind::Cycles:
            return 22;
        case PeriodKind::Hours:
        case PeriodKind::FiveMinutes:
            return 16;
        case PeriodKind::Days:
        case PeriodKind::ListedDays:
            break;
    }
    return 10;
}

}  // namespace quibbet::stats
