/*
 * Runs command lines through the stats option parser and traffic maxima through the chart axis,
 * comparing the results with tables of expected values. Each row becomes a GoogleTest case of its
 * own, named after its first field. A row for the parser holds either a refusal or the view,
 * count, range and format to expect. Range ends are kept as local calendar fields and turned into
 * seconds inside the test body, under the time zone its fixture has set. The help text is checked
 * separately.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "TestDeviceRoot.h"
#include "stats/ChartAxis.h"
#include "stats/DateArguments.h"
#include "stats/StatsOptions.h"

namespace {

using quibbet::stats::OutputFormat;
using quibbet::stats::ReportView;
using testing_support::localSecs;

// A local wall-clock minute.
struct Minute {
    // With hour and minute left out, the value is local midnight: Minute{2026, 3, 1} is the start
    // of that day.
    int year, month, day, hour = 0, minute = 0;
    // Converted on each call, not at construction, because the table is built before any fixture
    // sets the time zone.
    double secs() const { return localSecs(year, month, day, hour, minute); }
};

// Rows fill these fields by position, so a new field belongs at the end with a default. A row that
// stops after status 0 expects the summary, count 0, no range and text output.
struct ArgvCase {
    const char* name;
    std::vector<std::string> args;
    int status;  // 0: options; 2: refused
    ReportView view = ReportView::Summary;
    int count = 0;
    std::optional<Minute> from = std::nullopt;
    // Exclusive: the start of the unit after the one named by --end. A day 2026-03-02 gives
    // midnight on the 3rd, the minute 11:45 gives 11:46, and the month 2026-12 gives 2027-01-01.
    std::optional<Minute> until = std::nullopt;
    OutputFormat format = OutputFormat::Text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgvCase; failures then show the name instead of raw bytes.
void PrintTo(const ArgvCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes its own copy because argv needs writable characters.
quibbet::stats::ParsedStatsOptions parse(std::vector<std::string> args) {
    // Must come before the pointers are collected: inserting moves the strings and would leave
    // earlier pointers dangling.
    args.insert(args.begin(), "quibbet-stats");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // argv ends in a null pointer that argc doesn't count, hence args.size() below.
    argv.push_back(nullptr);
    return quibbet::stats::parseStatsOptions(static_cast<int>(args.size()), argv.data(), "9.9");
}

class StatsArguments : public ::testing::TestWithParam<ArgvCase> {
  protected:
    // Lives for the whole test, so the parser and Minute::secs() read the same zone. The zone
    // matters to the rows: Berlin's clocks jump from 02:00 to 03:00 on 2026-03-29, so 02:30
    // doesn't exist that day.
    testing_support::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_P(StatsArguments, eachFormTheHelpNamesMeansWhatItSays) {
    const ArgvCase& c = GetParam();
    const auto parsed = parse(c.args);
    ASSERT_EQ(parsed.exitStatus, c.status) << parsed.output;
    // A refused row ends here, so its view, count and range are not compared.
    if (c.status != 0) {
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.output.find("Try 'quibbet-stats --help'"), std::string::npos)
            << parsed.output;
        return;
    }
    ASSERT_TRUE(parsed.options) << parsed.output;
    const auto& request = parsed.options->request;
    EXPECT_EQ(request.view, c.view);
    EXPECT_EQ(request.count, c.count);
    EXPECT_EQ(parsed.options->format, c.format);
    // Fatal on a mismatch, so the dereference below can't meet an empty optional.
    ASSERT_EQ(request.from.has_value(), c.from.has_value());
    if (c.from) {
        EXPECT_EQ(request.from->timeIntervalSince1970(), c.from->secs());
    }
    ASSERT_EQ(request.until.has_value(), c.until.has_value());
    if (c.until) {
        EXPECT_EQ(request.until->timeIntervalSince1970(), c.until->secs());
    }
}

using V = ReportView;
// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Beside a range, a view keeps its default count (24 for hours, 12 for months),
// while a count given explicitly is refused.
INSTANTIATE_TEST_SUITE_P(
    Forms,
    StatsArguments,
    ::testing::Values(
        ArgvCase{"nothingIsTheSummary", {}, 0},
        ArgvCase{"shortDaysWithASeparateCount", {"-d", "3"}, 0, V::Days, 3},
        ArgvCase{"shortDaysWithAJoinedCount", {"-d3"}, 0, V::Days, 3},
        ArgvCase{"longDaysWithASeparateCount", {"--days", "3"}, 0, V::Days, 3},
        ArgvCase{"longDaysWithAnEqualsSign", {"--days=3"}, 0, V::Days, 3},
        ArgvCase{"daysAloneAreThirty", {"-d"}, 0, V::Days, 30},
        ArgvCase{"shortMonths", {"-m", "2"}, 0, V::Months, 2},
        ArgvCase{"shortCycles", {"-c", "4"}, 0, V::Cycles, 4},
        ArgvCase{"shortHours", {"-h", "6"}, 0, V::Hours, 6},
        ArgvCase{"hoursAloneAreADay", {"-h"}, 0, V::Hours, 24},
        ArgvCase{"longFiveMinutes", {"--five-minutes", "12"}, 0, V::FiveMinutes, 12},
        ArgvCase{"shortFiveMinutes", {"-5", "24"}, 0, V::FiveMinutes, 24},
        ArgvCase{"fiveMinutesAloneAreAnHour", {"--five-minutes"}, 0, V::FiveMinutes, 12},
        ArgvCase{"shortTop", {"-t", "5"}, 0, V::Top, 5},
        ArgvCase{"topAloneIsTen", {"--top"}, 0, V::Top, 10},
        ArgvCase{"aCountBeforeAFormat", {"-d", "7", "--json"}, 0, V::Days, 7, {}, {},
                 OutputFormat::Json},
        ArgvCase{"aDayRange",
                 {"--begin", "2026-03-01", "--end", "2026-03-02"},
                 0,
                 V::Range,
                 0,
                 Minute{2026, 3, 1},
                 Minute{2026, 3, 3}},
        ArgvCase{"aDayAndMinute", {"-b", "2026-03-01 10:30"}, 0, V::Range, 0, Minute{2026, 3, 1, 10, 30}},
        ArgvCase{"aDayAndMinuteWithAT", {"--begin=2026-03-01T10:30"}, 0, V::Range, 0,
                 Minute{2026, 3, 1, 10, 30}},
        ArgvCase{"aDayAndMinuteInTwoWords",
                 {"--begin", "2026-03-01", "10:30", "--end", "2026-03-01", "11:45"},
                 0,
                 V::Range,
                 0,
                 Minute{2026, 3, 1, 10, 30},
                 Minute{2026, 3, 1, 11, 46}},
        ArgvCase{"aMonthRange",
                 {"--begin", "2026-02", "--end", "2026-12"},
                 0,
                 V::Range,
                 0,
                 Minute{2026, 2, 1},
                 Minute{2027, 1, 1}},
        ArgvCase{"hoursInARange",
                 {"--hours", "--begin", "2026-03-29"},
                 0,
                 V::Hours,
                 24,
                 Minute{2026, 3, 29}},
        ArgvCase{"monthsUpToAMonth", {"-m", "--end", "2026-10"}, 0, V::Months, 12, {},
                 Minute{2026, 11, 1}},
        ArgvCase{"noSuchDay", {"--begin", "2026-02-30"}, 2},
        ArgvCase{"noSuchMonth", {"--begin", "2026-13"}, 2},
        ArgvCase{"noSuchHour", {"--begin", "2026-03-01 24:00"}, 2},
        ArgvCase{"aMinuteTheClocksSkip", {"--begin", "2026-03-29 02:30"}, 2},
        ArgvCase{"trailingText", {"--end", "2026-03-01x"}, 2},
        ArgvCase{"beginAfterEnd", {"--begin", "2026-03-02", "--end", "2026-03-01"}, 2},
        ArgvCase{"aCountWithARange", {"--days", "3", "--begin", "2026-03-01"}, 2},
        ArgvCase{"topWithARange", {"--top", "--end", "2026-03-01"}, 2},
        ArgvCase{"twoViews", {"-d", "-h"}, 2},
        ArgvCase{"zeroDays", {"-d", "0"}, 2},
        ArgvCase{"negativeDays", {"--days=-3"}, 2},
        ArgvCase{"tooManyMonths", {"--months", "1201"}, 2},
        ArgvCase{"aViewWithAStatusLine", {"--days", "3", "--oneline"}, 2},
        ArgvCase{"aSplitWithAStatusLine", {"--links", "--waybar"}, 2},
        ArgvCase{"twoFormats", {"--json", "--csv"}, 2},
        ArgvCase{"aStrayWord", {"stray"}, 2},
        ArgvCase{"aWordAfterTheOptions", {"--json", "stray"}, 2},
        ArgvCase{"aWordAfterTheEndOfOptions", {"--", "stray"}, 2},
        ArgvCase{"theEndOfOptionsAlone", {"--oneline", "--"}, 0, V::Summary, 0, {}, {},
                 OutputFormat::Oneline},
        ArgvCase{"anUnknownOption", {"--daily"}, 2},
        ArgvCase{"anUnknownShortOption", {"-x"}, 2},
        ArgvCase{"thePrefixOfAName", {"--da"}, 2},
        ArgvCase{"aValueForAFlag", {"--json=1"}, 2},
        ArgvCase{"aMissingValue", {"--root"}, 2},
        ArgvCase{"aMissingShortValue", {"-o"}, 2},
        ArgvCase{"aValueOptionWithItsValue", {"--sim=unknown"}, 0},
        ArgvCase{"flagsTogether", {"-Vx"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The short form of help is -? because -h already means hours. Matching is by substring, so the
// comma and space between the two forms count too.
TEST(StatsHelp, namesEveryShortFormAndHowLinesEnd) {
    for (const char* asked : {"--help", "-?"}) {
        const auto parsed = parse({asked});
        EXPECT_EQ(parsed.exitStatus, 0);
        for (const char* form : {"-d, --days", "-m, --months", "-c, --cycles", "-h, --hours",
                                 "-5, --five-minutes", "-t, --top", "--links", "--sims",
                                 "--sim", "CRLF", "-?"})
            EXPECT_NE(parsed.output.find(form), std::string::npos) << form << "\n" << parsed.output;
    }
}

struct AxisCase {
    const char* name;
    // In KiB, so 1024 * 1024 is one GiB.
    double largestKb;
    std::vector<std::string> ticks;
};

void PrintTo(const AxisCase& c, std::ostream* out) {
    *out << c.name;
}

class ChartTicks : public ::testing::TestWithParam<AxisCase> {};

TEST_P(ChartTicks, areRoundStepsOfOneBinaryUnitFromZeroToAboveTheLargest) {
    // No row expects more than the five steps passed here. For 1.2 GiB, five steps of 0.25 reach
    // 1.25 and suffice; for 1.3 they fall short, so the step becomes 0.5 and three of them reach
    // 1.5.
    const auto axis = quibbet::stats::chartAxisFor(GetParam().largestKb, 5);
    std::vector<std::string> ticks;
    // Inclusive, since n steps have n + 1 labels.
    for (int t = 0; t <= axis.steps; ++t)
        ticks.push_back(axis.tickText(t));
    EXPECT_EQ(ticks, GetParam().ticks);
    // Equality is allowed: a maximum of exactly 800 MiB has its top tick at 800 MiB.
    EXPECT_GE(axis.topKb(), GetParam().largestKb);
}

// A maximum of zero still expects one step, up to 1 KiB, so an empty chart keeps a non-zero
// height.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    ChartTicks,
    ::testing::Values(
        AxisCase{"nothing", 0, {"0", "1 KiB"}},
        AxisCase{"kilobytes", 700, {"0", "200 KiB", "400 KiB", "600 KiB", "800 KiB"}},
        AxisCase{"megabytes", 800 * 1024.0, {"0", "200 MiB", "400 MiB", "600 MiB", "800 MiB"}},
        AxisCase{"justOverAGigabyte",
                 1.3 * 1024 * 1024,
                 {"0", "0.5 GiB", "1 GiB", "1.5 GiB"}},
        AxisCase{"severalGigabytes", 4.2 * 1024 * 1024, {"0", "1 GiB", "2 GiB", "3 GiB", "4 GiB", "5 GiB"}},
        AxisCase{"aQuarterStep", 1.2 * 1024 * 1024,
                 {"0", "0.25 GiB", "0.5 GiB", "0.75 GiB", "1 GiB", "1.25 GiB"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
