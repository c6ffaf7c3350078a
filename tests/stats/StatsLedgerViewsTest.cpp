/*
 * Seeds a device root's database with traffic split by link, SIM and roaming, with tick times and
 * with settings, then runs the stats program and compares its text, JSON, Waybar and Prometheus
 * output with those figures. The database has to be made by the host before rows are added,
 * because the fixture's helpers insert into tables that must already exist. Text is checked by
 * searching the captured output, while structural checks hand the run's output file to the Python
 * checker. Parameterized suites cover stale ticks, extra data and out-of-range start days.
 */
#include <ctime>
#include <regex>

#include "StatsFixture.h"

namespace stats_test {

namespace {

namespace fs = std::filesystem;
using testing_support::RawDatabase;

// The start of the local clock hour that holds `secs`.
long long hourStartOf(long long secs) {
    // Works through local calendar fields instead of secs - secs % 3600, which is wrong where the
    // zone's offset is not whole hours. At UTC+5:30, 10:10 local is 04:40 UTC: the remainder would
    // give 09:30 local, this gives 10:00. tm_isdst stays as localtime_r set it, which tells mktime
    // which of the two hours is meant when clocks go back.
    const auto when = static_cast<std::time_t>(secs);
    std::tm fields{};
    localtime_r(&when, &fields);
    fields.tm_min = 0;
    fields.tm_sec = 0;
    return static_cast<long long>(std::mktime(&fields));
}

// A number that follows `key` in JSON text; -1 when there is none.
long long jsonNumberAfter(const std::string& text, const std::string& key, std::size_t from = 0) {
    // A `from` of npos finds nothing and gives -1, so a caller may pass the result of a failed
    // find straight in.
    const std::size_t at = text.find("\"" + key + "\":", from);
    if (at == std::string::npos)
        return -1;
    // The 3 skips the two quotes and the colon, so the JSON must have no space before the colon.
    // stoll stops at the first character after the number, but throws when no number follows, as
    // with null.
    return std::stoll(text.substr(at + key.size() + 3));
}

// Two SIMs in two modems, one of them roaming a while, as the host will
// record them: every slot adds up to the day rows.
class StatsBySimAndLink : public StatsFixture {
  protected:
    // The day rows set here must equal the sums of the usage rows, since the tests check that the
    // parts add up. Change one figure and the day row and the expected totals in the tests change
    // with it.
    void SetUp() override {
        makeDatabaseWithHost();
        writeSettings({{"MonthlyLimit", 3000}});
        addSim("a1b2c3d4e5", "Telia", "1234");
        addSim("f6a7b8c9d0", "Vodafone", "9876");
        // The clock is read once, so that both slot starts belong to the same instant even if a
        // slot ends during the setup.
        const long long now = static_cast<long long>(std::time(nullptr));
        // Five-minute slots start at multiples of 300 seconds: 1000 would give 900.
        fiveMinutes_ = now - now % 300;
        hour_ = hourStartOf(now);
        // Today: wwan0 on Telia at home and roaming, wwp0s20 on Vodafone.
        addToday("wwan0", "a1b2c3d4e5", false, 4000, 400);
        addToday("wwan0", "a1b2c3d4e5", true, 1000, 100);
        addToday("wwp0s20", "f6a7b8c9d0", false, 2000, 200);
        // Sums of the three calls above: 4000 + 1000 + 2000 down and 400 + 100 + 200 up.
        setDay(0, 7000, 700);
        // Yesterday: Vodafone alone, and traffic of no known SIM.
        addUsage(86400, dayKeyBack(1), "wwp0s20", "f6a7b8c9d0", false, 300, 30);
        // Yesterday gets day slots alone, so its traffic has no hour or five-minute rows. The two
        // rows give the 350 down and 35 up of the day row below.
        addUsage(86400, dayKeyBack(1), "wwp0s20", "", false, 50, 5);
        setDay(1, 350, 35);
    }
    // The same growth in the three slots of now, as a tick adds it.
    void addToday(const std::string& link, const std::string& sim, bool roaming, long long rx,
                  long long tx) {
        // The first two starts are in epoch seconds; the day slot uses the same day key as the
        // entries table, which ties the slot to its day row.
        addUsage(300, fiveMinutes_, link, sim, roaming, rx, tx);
        addUsage(3600, hour_, link, sim, roaming, rx, tx);
        addUsage(86400, dayKeyBack(0), link, sim, roaming, rx, tx);
    }

    // Starts of the current slots in epoch seconds. SetUp fills them before its first addToday,
    // which reads them.
    long long fiveMinutes_ = 0, hour_ = 0;
};

TEST_F(StatsBySimAndLink, theSplitByLinkAddsUpToEveryRowInEveryView) {
    // The split is asked for by link and by SIM at once, and the checker compares the parts with
    // their row in each view.
    for (const std::vector<std::string>& view : std::vector<std::vector<std::string>>{
             {"--days", "3"}, {"--hours", "3"}, {"--five-minutes", "3"}, {"--top", "2"},
             {"--months", "2"}, {"--cycles", "2"}}) {
        std::vector<std::string> args = view;
        args.insert(args.end(), {"--links", "--sims", "--json"});
        const ProgramRun run = stats(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(checked({"parts-add-up", run.outputFile.string()})) << view.front();
    }
    // wwan0 carried Telia both at home and roaming, and the split by link merges them: 4000 + 1000
    // down, 400 + 100 up.
    const ProgramRun links = stats({"--days", "2", "--links", "--json"});
    EXPECT_NE(links.output.find("\"link\":\"wwan0\",\"download_kb\":5000,\"upload_kb\":500"),
              std::string::npos)
        << links.output;
    EXPECT_NE(links.output.find("\"link\":\"wwp0s20\",\"download_kb\":2000"), std::string::npos)
        << links.output;
    const ProgramRun text = stats({"--days", "3", "--links"});
    EXPECT_NE(text.output.find("  wwan0"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("  wwp0s20"), std::string::npos) << text.output;
}

// Two rows of each view: a slot, day or month that begins while the test
// runs leaves what was added in the one before.
TEST_F(StatsBySimAndLink, roamingIsShownBesideHomeUseInEveryView) {
    // The one roaming row is 1000 KB down and 100 KB up, hence the 1100 for the checker. In text,
    // 1100 / 1024 = 1.07 is shown as 1.1 MiB.
    for (const std::vector<std::string>& view : std::vector<std::vector<std::string>>{
             {"--days", "2"}, {"--hours", "2"}, {"--five-minutes", "2"}, {"--top", "2"},
             {"--months", "2"}, {"--cycles", "2"}}) {
        std::vector<std::string> args = view;
        args.push_back("--json");
        const ProgramRun run = stats(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(checked({"roaming-total", run.outputFile.string(), "1100"})) << view.front();
        const ProgramRun text = stats(view);
        EXPECT_NE(text.output.find("roaming"), std::string::npos) << text.output;
        EXPECT_NE(text.output.find("1.1 MiB"), std::string::npos) << view.front() << text.output;
    }
    const ProgramRun summary = stats({});
    EXPECT_NE(summary.output.find("roaming 1.1 MiB"), std::string::npos) << summary.output;
}

TEST_F(StatsBySimAndLink, aSimIsNamedByOperatorAndLastDigitsAndChosenByEither) {
    const ProgramRun sims = stats({"--days", "3", "--sims"});
    ASSERT_EQ(sims.status, 0) << sims.output;
    EXPECT_NE(sims.output.find("Telia \u20261234"), std::string::npos) << sims.output;
    EXPECT_NE(sims.output.find("Vodafone \u20269876"), std::string::npos) << sims.output;
    EXPECT_NE(sims.output.find("unknown SIM"), std::string::npos) << sims.output;

    // Digits and key must select the same SIM. Its total includes roaming: 4000 + 400 + 1000 + 100
    // = 5500 KB, which the summary below shows as 5.4 MiB.
    const ProgramRun byDigits = stats({"--days", "3", "--sim", "1234", "--json"});
    const ProgramRun byKey = stats({"--days", "3", "--sim", "a1b2c3d4e5", "--json"});
    ASSERT_EQ(byDigits.status, 0) << byDigits.output;
    EXPECT_TRUE(checked({"json", byDigits.outputFile.string(), "3", "5500"}));
    EXPECT_TRUE(checked({"json", byKey.outputFile.string(), "3", "5500"}));
    EXPECT_NE(byDigits.output.find(
                  "\"sim\":{\"sim\":\"a1b2c3d4e5\",\"operator\":\"Telia\",\"last_digits\":\"1234\"}"),
              std::string::npos)
        << byDigits.output;
    // The summary tells the SIM's part from the card's total for every SIM.
    const ProgramRun summary = stats({"--sim", "1234"});
    EXPECT_NE(summary.output.find("recorded       5.4 MiB by Telia \u20261234 on the cycle's days"),
              std::string::npos)
        << summary.output;
    EXPECT_NE(summary.output.find("every SIM, as the month card counts"), std::string::npos)
        << summary.output;
    // "unknown" selects the rows with the empty key: 50 down + 5 up = 55 KB.
    const ProgramRun unknown = stats({"--days", "3", "--sim", "unknown", "--json"});
    EXPECT_TRUE(checked({"json", unknown.outputFile.string(), "3", "55"}));

    // A choice that fits no SIM, or more than one, ends with status 2 and a message instead of
    // figures.
    const ProgramRun none = stats({"--sim", "0000"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.output.find("no SIM '0000'"), std::string::npos) << none.output;
    // A second SIM ending in 1234 makes those digits ambiguous, so it is added after the lookups
    // above that need them to fit one SIM.
    addSim("0123456789", "Tele2", "1234");
    const ProgramRun twice = stats({"--sim", "1234"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.output.find("fits 2 SIMs"), std::string::npos) << twice.output;
}

TEST_F(StatsBySimAndLink, metricsCarryLinkSimAndRoamingLabelsAndNeverTheDigits) {
    const ProgramRun run = stats({"--prometheus"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(checked({"prometheus", run.outputFile.string()}));
    // Samples are in bytes, 1024 times the seeded kilobytes: 1000 gives 1024000, 400 gives 409600
    // and 50 gives 51200. The empty SIM key appears as the label "unknown".
    for (const std::string& sample :
         {std::string("quibbet_link_received_bytes_total{link=\"wwan0\",sim=\"a1b2c3d4e5\","
                      "roaming=\"true\"} 1024000"),
          std::string("quibbet_link_sent_bytes_total{link=\"wwan0\",sim=\"a1b2c3d4e5\","
                      "roaming=\"false\"} 409600"),
          std::string("quibbet_link_received_bytes_total{link=\"wwp0s20\",sim=\"unknown\","
                      "roaming=\"false\"} 51200"),
          std::string("quibbet_sim_info{sim=\"f6a7b8c9d0\",operator=\"Vodafone\"} 1")})
        EXPECT_NE(run.output.find(sample), std::string::npos) << sample << "\n" << run.output;
    // Searches the whole output, so the digits may not turn up in the label of some other metric
    // either.
    EXPECT_EQ(run.output.find("1234"), std::string::npos) << run.output;
}

// --- when the host last counted ------------------------------------------------

struct TickCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and must be unique within the suite.
    const char* name;
    long long secsAgo;  // -1: no tick recorded
    bool stale;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the struct's raw bytes.
void PrintTo(const TickCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsLastTick : public StatsFixture, public ::testing::WithParamInterface<TickCase> {};

TEST_P(StatsLastTick, everyMachineOutputSaysWhenTheHostLastCounted) {
    makeDatabaseWithHost();
    // For the case without a tick this value lies a second ahead, but it is not used: NULL is
    // written and "none" or 0 is expected.
    const long long tick = static_cast<long long>(std::time(nullptr)) - GetParam().secsAgo;
    setLastTick(GetParam().secsAgo < 0 ? "NULL" : std::to_string(tick));
    const ProgramRun json = stats({"--json"});
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_TRUE(checked({"last-tick", json.outputFile.string(),
                         GetParam().secsAgo < 0 ? "none" : std::to_string(tick),
                         GetParam().stale ? "stale" : "fresh"}));
    const ProgramRun waybar = stats({"--waybar"});
    EXPECT_TRUE(checked({"waybar", waybar.outputFile.string()}));
    // Comparing the search result with the flag tests both ways: the stale class must be there for
    // an old or missing tick and absent for a fresh one.
    EXPECT_EQ(waybar.output.find("\"class\":[\"normal\",\"stale\"]") != std::string::npos,
              GetParam().stale)
        << waybar.output;
    EXPECT_EQ(waybar.output.find("Last tick") != std::string::npos, GetParam().stale)
        << waybar.output;
    const ProgramRun prometheus = stats({"--prometheus"});
    EXPECT_TRUE(checked({"prometheus", prometheus.outputFile.string()}));
    // A missing tick is exported as 0. The newline in the pattern rejects a longer number that
    // merely begins with the expected digits.
    EXPECT_NE(prometheus.output.find("quibbet_last_tick_timestamp_seconds " +
                                     std::to_string(GetParam().secsAgo < 0 ? 0 : tick) + "\n"),
              std::string::npos)
        << prometheus.output;
    const ProgramRun text = stats({});
    // The warning is expected for an old tick alone; a database that never had one is stale for
    // the machine outputs but must not show this sentence.
    EXPECT_EQ(text.output.find("the host is not counting") != std::string::npos,
              GetParam().stale && GetParam().secsAgo >= 0)
        << text.output;
}

INSTANTIATE_TEST_SUITE_P(Ticks,
                         StatsLastTick,
                         ::testing::Values(TickCase{"justNow", 0, false},
                                           TickCase{"anHourAgo", 3600, true},
                                           TickCase{"never", -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the month card, "used" and the cycle's row -------------------------------------

struct ExtraCase {
    const char* name;
    // May be negative, which takes away from the card's figure.
    long long moreDataMb;
    long long aheadKb;  // a row dated after the cycle's end
};

void PrintTo(const ExtraCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsCycleFigures : public StatsFixture, public ::testing::WithParamInterface<ExtraCase> {};

TEST_P(StatsCycleFigures, theCycleRowTheCardAndUsedAgreeAndWhatDiffersIsLabelled) {
    makeDatabaseWithHost();
    writeSettings({{"MonthlyLimit", 5000}, {"MonthStart", 1}, {"MoreData", GetParam().moreDataMb}});
    // 1700 MiB down and 54 MiB up, given in kilobytes.
    setDay(0, 1700 * 1024, 54 * 1024);
    // A negative daysBack lies ahead. The cycle starts on the 1st and is at most 31 days long, so
    // 40 days from today is past its end whatever the date.
    if (GetParam().aheadKb > 0)
        setDay(-40, GetParam().aheadKb, 0);
    const ProgramRun summary = stats({"--json"});
    const ProgramRun cycles = stats({"--cycles", "1", "--json"});
    ASSERT_EQ(summary.status, 0) << summary.output;
    ASSERT_EQ(cycles.status, 0) << cycles.output;
    EXPECT_TRUE(checked({"cycle-agrees", summary.outputFile.string(), cycles.outputFile.string(),
                         std::to_string(GetParam().aheadKb)}));
    const ProgramRun text = stats({});
    const ProgramRun cyclesText = stats({"--cycles", "1"});
    // Either source alone makes the card differ from the recorded rows, and a negative MoreData
    // counts too.
    const bool differs = GetParam().moreDataMb != 0 || GetParam().aheadKb != 0;
    // The leading newline ties the match to a line that starts with "extra", so the phrase
    // "recorded + extra" cannot satisfy it.
    EXPECT_EQ(text.output.find("\nextra ") != std::string::npos, differs) << text.output;
    EXPECT_EQ(text.output.find("as the month card counts: recorded + extra") != std::string::npos,
              differs)
        << text.output;
    EXPECT_EQ(cyclesText.output.find("the month card adds") != std::string::npos, differs)
        << cyclesText.output;
    // The MoreData figure is named even when it is 0 and the difference comes from the later row
    // alone.
    if (differs) {
        EXPECT_NE(text.output.find("MoreData " + std::to_string(GetParam().moreDataMb) + " MB"),
                  std::string::npos)
            << text.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Extras,
                         StatsCycleFigures,
                         ::testing::Values(ExtraCase{"nothingExtra", 0, 0},
                                           ExtraCase{"moreData", 20, 0},
                                           ExtraCase{"lessData", -30, 0},
                                           ExtraCase{"aRowAfterTheCycle", 0, 20480},
                                           ExtraCase{"both", 20, 20480}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a hand-edited start day ---------------------------------------------------

struct StartDayCase {
    const char* name;
    long long monthStart;
    // Written as MonthStart for the reference run, so it has to be a day that needs no correction
    // itself.
    long long sameAs;  // the day the settings pane offers that it counts as
};

void PrintTo(const StartDayCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsStartDay : public StatsFixture, public ::testing::WithParamInterface<StartDayCase> {};

TEST_P(StatsStartDay, outOfRangeStartDaysGiveTheCycleOfTheNearestDayThePaneOffers) {
    makeDatabaseWithHost();
    setDay(0, 31 * 1024, 0);
    // The reference run comes first, then the settings are replaced for the run under test. Its
    // output stays available for the comparison because run() numbers a new file each time.
    writeSettings({{"MonthStart", GetParam().sameAs}});
    const ProgramRun expected = stats({"--json"});
    writeSettings({{"MonthStart", GetParam().monthStart}});
    const ProgramRun run = stats({"--json"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(checked({"same-cycle", run.outputFile.string(), expected.outputFile.string(),
                         std::to_string(GetParam().sameAs)}));
    // Today's row counts in the cycle, and the text names a day of it.
    EXPECT_EQ(jsonNumberAfter(run.output, "total_kb", run.output.find("\"recorded\":")), 31 * 1024)
        << run.output;
    const ProgramRun text = stats({});
    // The match points into text.output, which must stay alive and unchanged while the groups are
    // read.
    std::smatch day;
    ASSERT_TRUE(std::regex_search(text.output, day, std::regex("day (\\d+) of (\\d+), (\\d+) left")))
        << text.output;
    EXPECT_GE(std::stoi(day[1]), 1);
    EXPECT_LE(std::stoi(day[1]), std::stoi(day[2]));
    EXPECT_LE(std::stoi(day[2]), 62);
    const ProgramRun cycles = stats({"--cycles", "3", "--json"});
    EXPECT_TRUE(checked({"cycles-contiguous", cycles.outputFile.string()}));
}

// Covers both ends: values above 31 count as 31, up to the largest signed 32-bit integer, and 0
// counts as 1.
INSTANTIATE_TEST_SUITE_P(Days,
                         StatsStartDay,
                         ::testing::Values(StartDayCase{"hundred", 100, 31},
                                           StartDayCase{"largestInteger", 2147483647, 31},
                                           StartDayCase{"thirtyTwo", 32, 31},
                                           StartDayCase{"zeroIsTheFirst", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- units ------------------------------------------------------------------------

TEST_F(StatsBySimAndLink, textNamesBinaryUnitsWhileTheCardsKeepTheirMegabytes) {
    // 3 * 1024 * 1024 KB is 3 GiB, large enough to bring the bigger unit into the day view.
    setDay(2, 3 * 1024 * 1024, 0);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--days", "3"}, {"--cycles", "1"}}) {
        const ProgramRun run = stats(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(std::regex_search(run.output, std::regex("[0-9] (MiB|GiB)"))) << run.output;
        // " MB" and " GB" only in the cards' own texts ("▼ 6.8 MB").
        std::string rest = std::regex_replace(run.output, std::regex("[\u25BC\u25B2] [0-9.]+ MB"), "");
        // std::regex on char works bytewise, so the bracket above matches the arrow's last UTF-8
        // byte; that is enough to remove the figure and its unit. This line removes the card's
        // used/limit pair.
        rest = std::regex_replace(rest, std::regex("\u2211 [0-9.]+MB/[0-9.]+ MB"), "");
        rest = std::regex_replace(rest, std::regex("MoreData -?[0-9]+ MB"), "");
        // Whatever is left is the program's own text, where a number followed by MB or GB would be
        // a wrongly named unit. "MiB" does not match, as the M must be followed directly by B.
        EXPECT_FALSE(std::regex_search(rest, std::regex("[0-9] (MB|GB)\\b"))) << rest;
    }
}

}  // namespace

}  // namespace stats_test
