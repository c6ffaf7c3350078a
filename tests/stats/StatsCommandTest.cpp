/*
 * Runs the stats program against a database under root_ and checks its exit status, its output and
 * what it leaves on disk. A typical test has the host make the database, writes day rows and
 * settings through the fixture, runs stats() with some options, and passes the captured output
 * file to checked() or searches the text directly. Figures go in as kilobytes and are compared
 * either with sums worked out here or with the host's own print. Two helpers at the top turn "days
 * back" into the database's day key and into a date for the command line, both in local time.
 * Tests of locking and long histories open the database themselves through RawDatabase.
 */
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "StatsFixture.h"
#include "graphics/CairoHandles.h"

namespace stats_test {

// The key is built from calendar fields rather than by subtracting 86400 seconds a day, which
// would drift by an hour across a change to or from summer time. A negative argument gives a day
// ahead of today.
long long StatsFixture::dayKeyBack(int daysBack) {
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // The day of the month may come out as zero or less: on the 3rd, five days back passes -2.
    // localSecs therefore has to accept such days and carry them into the month before.
    return static_cast<long long>(testing_support::localSecs(today.tm_year + 1900, today.tm_mon + 1,
                                                             today.tm_mday - daysBack));
}

// Goes through the day key, so the month and year have already been carried over when the date is
// printed, and the text names the same day as the row that setDay wrote for that number.
std::string StatsFixture::isoDayBack(int daysBack) {
    const std::time_t key = static_cast<std::time_t>(dayKeyBack(daysBack));
    std::tm day{};
    localtime_r(&key, &day);
    // A date such as 2026-03-01 takes ten characters and the ending null, so 16 leaves room.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

namespace {

namespace fs = std::filesystem;
using testing_support::RawDatabase;

// Adds nothing to the fixture; it gives the plain tests a suite name of their own, apart from the
// parameterized suites below.
class StatsCommand : public StatsFixture {};

// --- the widget's own figures ----------------------------------------------

struct SettingsCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // nothing but letters, digits and underscores.
    const char* name;
    std::vector<std::pair<const char*, long long>> settings;  // none: no settings file
};

// GoogleTest finds this by argument lookup and prints the case's name in messages; without it a
// failing case would show up as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsMatchesTheWidget : public StatsFixture,
                              public ::testing::WithParamInterface<SettingsCase> {};

// Both programs read the same database and settings, and the checker then compares the two
// outputs. No expected figures are written here: the widget's print is the reference.
TEST_P(StatsMatchesTheWidget, cardsEqualTheHostsPrintToTheLastDigit) {
    makeDatabaseWithHost();
    // Rows on both sides of every card's edge: yesterday, the week's first
    // and the day before it, days around a mid-month start, a month back,
    // and a row ahead of today (the sums count it).
    for (int back : {1, 2, 6, 7, 8, 9, 14, 15, 16, 20, 29, 30, 31, 32, 45})
        setDay(back, 1000L * back + 123, 37L * back + 1);
    // The loop above gives the days different figures, for example 7123 and 260 for seven days
    // back, so a card that wrongly takes in or drops a day shows a different sum.
    setDay(0, 51337, 20480);
    // One day back from today counted negatively, which is tomorrow.
    setDay(-1, 777, 33);
    if (!GetParam().settings.empty()) {
        // The dictionary takes ownership of the nodes added to it, so freeing the dictionary frees
        // them too; they must not be released separately.
        platform::PlistPtr dict(plist_new_dict());
        for (const auto& [key, value] : GetParam().settings)
            plist_dict_set_item(static_cast<plist_t>(dict.get()), key,
                                plist_new_uint(static_cast<std::uint64_t>(value)));
        ASSERT_TRUE(platform::writePropertyListFile(root_.resolve(kSettings),
                                                    static_cast<plist_t>(dict.get())));
    }
    const ProgramRun widget = host({"--headless", "--print", "--ticks", "2"});
    // A fatal check, because comparing the output of a run that failed would only bury the real
    // error under a mismatch.
    ASSERT_EQ(widget.status, 0) << widget.output;
    const ProgramRun json = stats({"--json"});
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_TRUE(checked({"print-match", widget.outputFile.string(), json.outputFile.string()}));
}

// The three cases cover defaults without a settings file, a limit with extra data and a mid-month
// start, and a start on day 31, which many months do not have.
INSTANTIATE_TEST_SUITE_P(Settings,
                         StatsMatchesTheWidget,
                         ::testing::Values(SettingsCase{"noSettingsFile", {}},
                                           SettingsCase{"limitExtraDataMidMonthStartInvertedBars",
                                                        {{"MonthlyLimit", 1000},
                                                         {"MoreData", 20},
                                                         {"MonthStart", 15},
                                                         {"InverseBar", 1}}},
                                           SettingsCase{"limitOneStartDay31",
                                                        {{"MonthlyLimit", 1}, {"MonthStart", 31}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- reading without changing ----------------------------------------------

TEST_F(StatsCommand, aMissingDatabaseIsAClearMessageWithStatusOneAndIsNotCreated) {
    // makeDatabaseWithHost is left out on purpose: the test needs a root in which the database's
    // folder does not exist either.
    const ProgramRun run = stats({});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("no statistics database at"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(root_.resolve(kDatabase).string()), std::string::npos);
    EXPECT_FALSE(fs::exists(root_.resolve(kDatabase)));
    // The folder is checked as well as the file, since a program that prepares its data folder on
    // start would leave a trace here even if it never opened a database.
    EXPECT_FALSE(fs::exists(root_.resolve(kDatabase).parent_path()));
    // Under --alert 1 means "reached": no database is 2 there.
    EXPECT_EQ(stats({"--alert", "50"}).status, 2);
    EXPECT_FALSE(fs::exists(root_.resolve(kDatabase)));
}

TEST_F(StatsCommand, aDamagedDatabaseIsAClearMessageWithStatusOne) {
    fs::create_directories(root_.resolve(kDatabase).parent_path());
    {
        // These bytes lack the header an SQLite file begins with. The file must be closed before
        // the run, or the text could still sit in this process's buffer.
        std::FILE* file = std::fopen(root_.resolve(kDatabase).c_str(), "w");
        std::fputs(std::string(4096, 'x').c_str(), file);
        std::fclose(file);
    }
    const ProgramRun run = stats({"--oneline"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot read the statistics database"), std::string::npos)
        << run.output;
}

// Takes the database's bytes and modification time before a series of runs and compares both
// afterwards. The time catches a rewrite that happens to put back the same bytes.
TEST_F(StatsCommand, noViewOrFormatChangesTheDatabaseFileOrLeavesAJournal) {
    makeDatabaseWithHost();
    setDay(3, 5000, 600);
    const fs::path db = root_.resolve(kDatabase);
    const std::string before = testing_support::contentsOf(db);
    const bool logWasThere = fs::exists(db.string() + "-wal");
    const std::string logBefore =
        logWasThere ? testing_support::contentsOf(db.string() + "-wal") : "";
    struct stat was {};
    ASSERT_EQ(::stat(db.c_str(), &was), 0);
    // These runs need no particular result, just a status of zero or more, since --alert may
    // rightly end with 1. What counts is the state of the files after them all.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"--days", "400", "--json"},
                                               {"--months", "--csv"},
                                               {"--cycles", "3"},
                                               {"--begin", "2020-01-01", "--end", "2020-02-01"},
                                               {"--oneline"},
                                               {"--waybar"},
                                               {"--prometheus"},
                                               {"--alert", "10"},
                                               {"--image", (root_.path() / "c.png").string()}})
        EXPECT_GE(stats(args).status, 0) << args.size();
    struct stat is {};
    ASSERT_EQ(::stat(db.c_str(), &is), 0);
    EXPECT_EQ(testing_support::contentsOf(db), before);
    // Seconds and nanoseconds are both compared, because the runs may finish within the same
    // second as the last write by the setup.
    EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    // A reader of a database in write-ahead-log mode may leave an empty log
    // and its index beside it (as every connection does); it never writes
    // a frame into the log, and never makes a rollback journal.
    EXPECT_FALSE(fs::exists(db.string() + "-journal"));
    const std::string logAfter =
        fs::exists(db.string() + "-wal") ? testing_support::contentsOf(db.string() + "-wal") : "";
    EXPECT_EQ(logAfter, logBefore);
}

TEST_F(StatsCommand, inWriteAheadLogModeAWriterNeverHoldsTheReaderUp) {
    makeDatabaseWithHost();
    setDay(0, 2048, 1024);
    // The host's write lock, held and never let go while the reader runs.
    RawDatabase writer(root_.resolve(kDatabase));
    // IMMEDIATE takes the write lock at once instead of at the first change, so the lock is
    // certain to be held before the reader starts.
    ASSERT_EQ(writer.exec("BEGIN IMMEDIATE"), 0);
    // Leaves a real change pending, not just a lock. The reader must go on seeing the last
    // committed state.
    ASSERT_EQ(writer.exec("UPDATE general SET dlValue = dlValue + 1"), 0);
    const ProgramRun run = stats({"--oneline"});
    EXPECT_EQ(run.status, 0) << run.output;
    // 2048 KB and 1024 KB are 2.0 and 1.0 in units of 1024 KB, and 3.0 is their sum.
    EXPECT_NE(run.output.find(";2.0;1.0;3.0;"), std::string::npos) << run.output;
    writer.exec("ROLLBACK");
}

// A database kept with a rollback journal (one the sqlite3 shell switched
// back, say): there a writer's lock does keep readers out.
TEST_F(StatsCommand, aBriefWriteLockIsWaitedOutAndALongOneFailsWithinItsTimeout) {
    makeDatabaseWithHost();
    setDay(0, 2048, 1024);
    {
        RawDatabase switcher(root_.resolve(kDatabase));
        // Leaving write-ahead-log mode is recorded in the database file, so connections opened
        // later, the stats program's included, use the rollback journal too.
        ASSERT_EQ(switcher.exec("PRAGMA journal_mode=DELETE"), 0);
    }
    {
        // The host's write lock, held longer than its tick ever does.
        RawDatabase writer(root_.resolve(kDatabase));
        // EXCLUSIVE, unlike the IMMEDIATE of the test before, shuts out readers as well in this
        // journal mode; with IMMEDIATE the reader would have nothing to wait for.
        ASSERT_EQ(writer.exec("BEGIN EXCLUSIVE"), 0);
        // The commit has to come from another thread, because stats() keeps this one busy until
        // the program ends. The thread uses writer by reference, so writer must outlive it.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            writer.exec("COMMIT");
        });
        const ProgramRun run = stats({"--oneline"});
        // Joined before the checks and before writer goes out of scope; a std::thread destroyed
        // while still joinable ends the whole process.
        release.join();
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(";2.0;1.0;3.0;"), std::string::npos) << run.output;
    }
    RawDatabase writer(root_.resolve(kDatabase));
    // This second lock is held until after the run, so the reader can do nothing but give up.
    ASSERT_EQ(writer.exec("BEGIN EXCLUSIVE"), 0);
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = stats({"--oneline"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("locked"), std::string::npos) << run.output;
    // The lower bound shows that the program kept trying and did not fail at the first busy
    // answer; the upper one shows that it does not hang. The 300 ms lock above is well below the
    // lower bound, so waiting it out is expected.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    writer.exec("ROLLBACK");
}

// --- --alert ---------------------------------------------------------------

struct AlertCase {
    const char* name;
    // The complete command line, so a case can leave out --alert or give it a bad value.
    std::vector<std::string> args;
    long long limitMb;  // 0: none
    long long todayKb;  // today's row, which the billing month counts
    // 0 means below the percentage, 1 reached, and 2 a command line that is refused.
    int status;
    // Puts MonthStart on today's day of the month, so that the billing month has just begun;
    // otherwise it starts on the 1st.
    bool cycleStartsToday = false;
};

void PrintTo(const AlertCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsAlert : public StatsFixture, public ::testing::WithParamInterface<AlertCase> {};

// Today's row is the one usage figure a case sets, and it lies in the current billing month
// whichever start day is chosen, so the expected percentage does not depend on the date of the
// run.
TEST_P(StatsAlert, exitStatusSaysWhetherThePercentageIsReached) {
    makeDatabaseWithHost();
    setDay(0, GetParam().todayKb, 0);
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // With limitMb 0 no settings are written at all, which leaves the program without a limit to
    // measure against.
    if (GetParam().limitMb > 0)
        writeSettings({{"MonthlyLimit", GetParam().limitMb},
                       {"MonthStart", GetParam().cycleStartsToday ? today.tm_mday : 1}});
    const ProgramRun run = stats(GetParam().args);
    EXPECT_EQ(run.status, GetParam().status) << run.output;
}

// The limit of 100 MB is 102400 KB, so megabytes used equal percent: 79 * 1024 KB is 79%, below
// 80, while 80 * 1024 KB is exactly 80% and already counts as reached. The refused command lines
// expect 2, which keeps them apart from an alert.
INSTANTIATE_TEST_SUITE_P(
    Statuses,
    StatsAlert,
    ::testing::Values(AlertCase{"below", {"--alert", "80"}, 100, 79 * 1024, 0},
                      AlertCase{"exactlyReached", {"--alert", "80"}, 100, 80 * 1024, 1},
                      AlertCase{"above", {"--alert", "80"}, 100, 150 * 1024, 1},
                      AlertCase{"fractionalPercent", {"--alert", "79.5"}, 100, 80 * 1024, 1},
                      AlertCase{"noLimitIsNeverReached", {"--alert", "1"}, 0, 500 * 1024, 0},
                      // On a cycle's first day half the limit is an estimate of many times it.
                      AlertCase{"estimateReachesFirst",
                                {"--alert", "100", "--estimate"},
                                100,
                                50 * 1024,
                                1,
                                true},
                      AlertCase{"usageAloneDoesNot", {"--alert", "100"}, 100, 50 * 1024, 0, true},
                      AlertCase{"notANumber", {"--alert", "lots"}, 100, 0, 2},
                      AlertCase{"zero", {"--alert", "0"}, 100, 0, 2},
                      AlertCase{"negative", {"--alert=-5"}, 100, 0, 2},
                      AlertCase{"trailingText", {"--alert", "80%"}, 100, 0, 2},
                      AlertCase{"noValue", {"--alert"}, 100, 0, 2},
                      AlertCase{"estimateAlone", {"--estimate"}, 100, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- formats, parsed by real parsers ---------------------------------------

TEST_F(StatsCommand, everyFormatOfEveryViewReadsWithARealParser) {
    makeDatabaseWithHost();
    // Seventy days of rows reach well past the thirty-day view, so a view that takes in too many
    // days gives too large a total.
    for (int back = 0; back < 70; ++back)
        setDay(back, 10000 + back, 500 + back);
    writeSettings({{"MonthlyLimit", 2000}, {"MonthStart", 10}});
    // Worked out with the same formula as the rows: the thirty days make 30 * 10500 + 2 * 435 =
    // 315870 KB, and days 2 to 5 back make 4 * 10500 + 2 * 14 = 42028 KB.
    long long last30 = 0, fourDays = 0;
    for (int back = 0; back < 30; ++back)
        last30 += 10000 + back + 500 + back;
    for (int back = 2; back <= 5; ++back)
        fourDays += 10000 + back + 500 + back;
    struct ViewCase {
        std::vector<std::string> args;
        int rows;
        long long totalKb;  // -1: not checked
    };
    // A view named without a count shows its default: 30 days, 12 cycles, 12 five-minute steps.
    // The date range includes both its ends, so 5 back to 2 back is four rows. The hour and
    // five-minute views must total 0, as day rows do not feed them.
    for (const ViewCase& view :
         std::vector<ViewCase>{{{}, 0, 0},
                               {{"--days"}, 30, last30},
                               {{"--days", "5"}, 5, -1},
                               {{"--months", "4"}, 4, -1},
                               {{"--cycles"}, 12, -1},
                               {{"--begin", isoDayBack(5), "--end", isoDayBack(2)}, 4, fourDays},
                               {{"--hours", "6"}, 6, 0},
                               {{"--five-minutes"}, 12, 0},
                               {{"--top", "3"}, 3, -1},
                               {{"--days", "3", "--links"}, 3, -1},
                               {{"--cycles", "2", "--sims"}, 2, -1}}) {
        // Two copies, because the format option is appended to the view's own options and --json
        // and --csv may not be given together.
        std::vector<std::string> json = view.args, csv = view.args;
        json.push_back("--json");
        csv.push_back("--csv");
        const ProgramRun jsonRun = stats(json);
        ASSERT_EQ(jsonRun.status, 0) << jsonRun.output;
        EXPECT_TRUE(checked({"json", jsonRun.outputFile.string(), std::to_string(view.rows),
                             std::to_string(view.totalKb)}));
        const ProgramRun csvRun = stats(csv);
        ASSERT_EQ(csvRun.status, 0) << csvRun.output;
        // The view without options has 0 as its row count for the JSON check, but its CSV has
        // three rows, hence the replacement by 3.
        EXPECT_TRUE(checked(
            {"csv", csvRun.outputFile.string(), std::to_string(view.rows ? view.rows : 3)}));
        const ProgramRun text = stats(view.args);
        EXPECT_EQ(text.status, 0) << text.output;
    }
    const ProgramRun waybar = stats({"--waybar"});
    EXPECT_TRUE(checked({"waybar", waybar.outputFile.string()}));
    const ProgramRun prometheus = stats({"--prometheus"});
    EXPECT_TRUE(checked({"prometheus", prometheus.outputFile.string()}));
    const ProgramRun oneline = stats({"--oneline"});
    EXPECT_TRUE(checked({"oneline", oneline.outputFile.string()}));
}

TEST_F(StatsCommand, titlesWithCommasQuotesAndMarkupSurviveEveryFormat) {
    // Holds a character that is special to each format: comma and quotes for CSV, quotes and
    // backslash for JSON, and angle brackets and the ampersand for markup.
    const std::string title = "<b>Mon, \"Tue\" & Wed's</b> \\ 5 < 6";
    writeTitles(title);
    makeDatabaseWithHost();
    setDay(0, 4096, 1024);
    const ProgramRun json = stats({"--json"});
    // The two zeros are the row count and total that the default view is checked with; the title
    // comes after them.
    EXPECT_TRUE(checked({"json", json.outputFile.string(), "0", "0", title}));
    const ProgramRun csv = stats({"--csv"});
    EXPECT_TRUE(checked({"csv", csv.outputFile.string(), "3", title}));
    const ProgramRun waybar = stats({"--waybar"});
    EXPECT_TRUE(checked({"waybar", waybar.outputFile.string(), title}));
    const ProgramRun prometheus = stats({"--prometheus"});
    EXPECT_TRUE(checked({"prometheus", prometheus.outputFile.string(), title}));
    const ProgramRun text = stats({});
    // Plain text must show the title exactly as it was written, with nothing escaped.
    EXPECT_NE(text.output.find(title), std::string::npos) << text.output;
    // The widget itself shows them too: the same titles on the same cards.
    const ProgramRun widget = host({"--headless", "--print", "--ticks", "2"});
    EXPECT_TRUE(checked({"print-match", widget.outputFile.string(), json.outputFile.string()}));
}

// The widget's one level rule: WarnPercent 0 turns every warning off, and
// with WarnAtLimit off the limit is no level of its own.
TEST_F(StatsCommand, waybarClassFollowsTheWarningLevelAndTheLimit) {
    makeDatabaseWithHost();
    struct LevelCase {
        long long usedMb;
        long long warnPercent;  // -1: not set (90)
        long long warnAtLimit;  // -1: not set (on)
        const char* level;
    };
    // With a limit of 100 MB, megabytes equal percent, and reaching a level is enough: 90 already
    // warns and 60 warns at 60. The last two cases show that a WarnPercent of 150 acts like 100,
    // since 100 MB warns and 99 MB does not.
    for (const LevelCase& level : {LevelCase{50, -1, -1, "\"class\":\"normal\""},
                                   LevelCase{90, -1, -1, "\"class\":\"warning\""},
                                   LevelCase{100, -1, -1, "\"class\":\"critical\""},
                                   LevelCase{60, 60, -1, "\"class\":\"warning\""},
                                   LevelCase{99, 0, -1, "\"class\":\"normal\""},
                                   LevelCase{120, 0, -1, "\"class\":\"normal\""},
                                   LevelCase{120, -1, 0, "\"class\":\"warning\""},
                                   LevelCase{100, 150, 0, "\"class\":\"warning\""},
                                   LevelCase{99, 150, -1, "\"class\":\"normal\""}}) {
        // Today's row must be replaced in each round, not added to: 50 and then 90 would make 140
        // MB, over the limit, where a warning is expected.
        setDay(0, level.usedMb * 1024, 0);
        std::vector<std::pair<const char*, long long>> settings{{"MonthlyLimit", 100}};
        // A value of -1 leaves the key out of the file, which is how the program's default gets
        // tested.
        if (level.warnPercent >= 0)
            settings.push_back({"WarnPercent", level.warnPercent});
        if (level.warnAtLimit >= 0)
            settings.push_back({"WarnAtLimit", level.warnAtLimit});
        // The settings must replace those of the round before. A WarnPercent of 0 left over from
        // an earlier case would silence the warning expected at 120 MB.
        writeSettingsList(settings);
        const ProgramRun run = stats({"--waybar"});
        EXPECT_NE(run.output.find(level.level), std::string::npos)
            << level.usedMb << " MB, warn " << level.warnPercent << ", at the limit "
            << level.warnAtLimit << ": " << run.output;
    }
}

// --- long histories, made by hand -------------------------------------------

TEST_F(StatsCommand, tenYearsOfDaysSumTheSameByDayMonthAndCycle) {
    makeDatabaseWithHost();
    {
        RawDatabase db(root_.resolve(kDatabase));
        // One transaction for all 3650 rows; otherwise SQLite would commit, and sync to disk,
        // after every single insert.
        db.exec("BEGIN");
        for (int back = 0; back < 3650; ++back)
            db.exec("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" +
                    std::to_string(dayKeyBack(back)) + ", " + std::to_string(back % 97) + ", " +
                    std::to_string(1000 + back % 1013) + ")");
        db.exec("COMMIT");
    }
    long long total = 0;
    // Must repeat the formula of the inserts above exactly. The day 100 back, for instance, counts
    // 3 + 1100 = 1103 KB.
    for (int back = 0; back < 3650; ++back)
        total += back % 97 + 1000 + back % 1013;
    // A start on day 31 is the hard case for cycles, because shorter months need another boundary.
    // A day counted twice or left out there would change the total.
    writeSettings({{"MonthStart", 31}, {"MonthlyLimit", 5000}});
    const ProgramRun days = stats({"--days", "3650", "--json"});
    ASSERT_EQ(days.status, 0);
    EXPECT_TRUE(checked({"json", days.outputFile.string(), "3650", std::to_string(total)}));
    // Every day lies in exactly one month and one cycle: 121 of each cover
    // ten years, and the oldest days beyond them are row-less.
    const ProgramRun months = stats({"--months", "122", "--json"});
    // The total is the same as for the days, so grouping by month may neither lose nor repeat a
    // row.
    EXPECT_TRUE(checked({"json", months.outputFile.string(), "122", std::to_string(total)}));
    const ProgramRun cycles = stats({"--cycles", "122", "--json"});
    EXPECT_TRUE(checked({"json", cycles.outputFile.string(), "122", std::to_string(total)}));
    const ProgramRun csv = stats({"--cycles", "122", "--csv"});
    EXPECT_TRUE(checked({"csv", csv.outputFile.string(), "122"}));
    // The cycles follow each other without a gap.
    EXPECT_TRUE(checked({"cycles-contiguous", cycles.outputFile.string()}));
}

// --- the chart --------------------------------------------------------------

TEST_F(StatsCommand, theChartIsAPngTwiceAsLargeAtScaleTwoAndWrittenWhole) {
    makeDatabaseWithHost();
    for (int back = 0; back < 40; ++back)
        setDay(back, 20000 + 900 * back, 3000);
    writeSettings({{"MonthlyLimit", 3000}});
    const fs::path one = root_.path() / "chart.png", two = root_.path() / "chart@2x.png";
    // Fatal, because the images are loaded next and there is nothing to compare if either run
    // failed.
    ASSERT_EQ(stats({"--image", one.string()}).status, 0);
    ASSERT_EQ(stats({"--image", two.string(), "--scale", "2", "--days", "40"}).status, 0);
    graphics::SurfacePtr small(cairo_image_surface_create_from_png(one.c_str()));
    graphics::SurfacePtr large(cairo_image_surface_create_from_png(two.c_str()));
    // Cairo returns a surface in an error state, not a null pointer, when a PNG cannot be read, so
    // the status is what tells whether the file is a valid image.
    ASSERT_EQ(cairo_surface_status(small.get()), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_surface_status(large.get()), CAIRO_STATUS_SUCCESS);
    // The factor of two is checked on the height alone; the second run also asks for 40 days,
    // while the first keeps the default number.
    EXPECT_EQ(cairo_image_surface_get_height(large.get()),
              2 * cairo_image_surface_get_height(small.get()));
    // Both charts were written straight into this folder, so a temporary file left beside them
    // would be found here without descending into others.
    for (const auto& entry : fs::directory_iterator(root_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << entry.path() << " left behind";
    // A place that cannot be written: status 1, nothing there.
    const fs::path nowhere = root_.path() / "no-such-folder" / "chart.png";
    EXPECT_EQ(stats({"--image", nowhere.string()}).status, 1);
    EXPECT_FALSE(fs::exists(nowhere));
    // A bad scale is an error in the command line and gives 2, unlike the failed write above,
    // which gives 1.
    for (const char* scale : {"3", "0", "x"})
        EXPECT_EQ(stats({"--image", one.string(), "--scale", scale}).status, 2) << scale;
}

// --- the command line --------------------------------------------------------

TEST_F(StatsCommand, helpVersionAndBadOptions) {
    const ProgramRun help = stats({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("quibbet-stats"), std::string::npos);
    EXPECT_NE(help.output.find("--waybar"), std::string::npos);
    const ProgramRun version = stats({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared as a whole, so an extra line or a missing line end fails too.
    EXPECT_EQ(version.output, std::string("quibbet-stats ") + QUIBBET_VERSION + "\n");
    // Covers an unknown option, counts below one, two views or two formats at once, a date that
    // does not exist, a range that ends before it begins, and a stray word.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"--days", "0"},
                                               {"--days=-3"},
                                               {"--days", "7", "--months"},
                                               {"--json", "--csv"},
                                               {"--begin", "2026-02-30"},
                                               {"--begin", "2026-03-02", "--end", "2026-03-01"},
                                               {"stray"}}) {
        const ProgramRun run = stats(bad);
        // No database exists in this test, and that alone would give 1. Getting 2 shows that the
        // command line is judged first.
        EXPECT_EQ(run.status, 2) << bad.front();
        EXPECT_NE(run.output.find("Try 'quibbet-stats --help'"), std::string::npos) << run.output;
        // Two line ends mean one line for the error and one for the hint, with no full help text
        // after them.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    }
}

TEST_F(StatsCommand, theRootComesFromQuibbetRootWithoutTheOption) {
    makeDatabaseWithHost();
    setDay(0, 3072, 0);
    const auto out = root_.path() / "env-run.txt";
    // Started directly instead of through stats(), so that the root reaches the program through
    // the environment and not through an option.
    testing_support::ChildProcess child({QUIBBET_STATS, "--oneline"},
                                        {{"QUIBBET_ROOT", root_.path().string()}}, true, -1,
                                        out.string());
    // The output may be read only once the program has ended, or it could still be incomplete.
    ASSERT_EQ(child.waitForExit(30000), 0);
    EXPECT_NE(testing_support::contentsOf(out).find(";3.0;0.0;3.0;"), std::string::npos)
        << testing_support::contentsOf(out);
}

}  // namespace

}  // namespace stats_test
