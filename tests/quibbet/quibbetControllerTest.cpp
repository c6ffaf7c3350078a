/*
 * Checks how the controller turns link counters into day totals, and what it says and does when
 * that fails. A test sets the counters, starts the controller, which takes its baseline and ticks
 * once inside init, and then calls repeatThisFunction() by hand for each further tick. Results are
 * read from lastTick() or straight from the database through a separate connection. Counters and
 * any earlier run therefore have to be arranged before start(). The journal tests add a captured
 * log and a callback that receives the ending status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "StoreFixture.h"
#include "core/quibbetController.h"
#include "WidgetSettings.h"
#include "foundation/LocalTime.h"
#include "foundation/RunLoop.h"
#include "ledger/NSDate+String.h"
#include "store/QuibbetSettings.h"

namespace {

namespace fs = std::filesystem;
using quibbet::CounterReadings;
using quibbet::quibbetController;
using testing_support::cellularAt;
using testing_support::RawDatabase;

class ControllerTest : public testing_support::StoreFixture {
  protected:
    void SetUp() override {
        // A loop of the test's own: the timer never fires behind its back.
        runLoop_ = std::make_shared<platform::RunLoop>();
        clock_->set(1381831200);  // 15 October 2013, midday in Europe
        defaults_ = std::make_shared<platform::UserDefaults>(defaultsFile());
    }
    void TearDown() override {
        if (controller_ && controller_->timer())
            controller_->timer()->invalidate();  // break the timer's hold for the next test
        controller_.reset();
        runLoop_.reset();
    }

    quibbetController& start() {
        // Both trailing nulls leave the controller without an application and without views, so
        // these tests cover a host that only counts.
        controller_ = quibbetController::init({{root_.device(), defaults_, runLoop_},
                                               interfaces_,
                                               clock_,
                                               /*refuseDebugger=*/false,
                                               nullptr,
                                               nullptr});
        return *controller_;
    }

    // Arranges the database and defaults of a host that ran before and last
    // read the links at `storedBaseline`.
    void preparePreviousRun(CounterReadings storedBaseline) {
        interfaces_->entries = cellularAt(storedBaseline);
        makeController();
        // This flag marks a host that has started before; a start sets it itself, as the tick
        // cases check. Synchronising writes it to the file.
        defaults_->setBool(true, "asdasds");
        defaults_->synchronize();
        controller_.reset();
    }

    // Reads the row of the clock's current day, so moving the clock over midnight changes which
    // row is meant.
    std::pair<long long, long long> today() {
        RawDatabase raw(databaseFile());
        const std::string day = std::to_string(quibbet::dayKeyOf(clock_->now()));
        return {raw.integer("SELECT kbDownload FROM entries WHERE day=" + day),
                raw.integer("SELECT kbUpload FROM entries WHERE day=" + day)};
    }
    // The stored readings from which the next growth is measured, kept in the single row with id
    // 1.
    std::pair<long long, long long> baseline() {
        RawDatabase raw(databaseFile());
        return {raw.integer("SELECT dlValue FROM general WHERE id = 1"),
                raw.integer("SELECT ulValue FROM general WHERE id = 1")};
    }
    void installTelephony() {
        const auto target =
            root_.resolve("/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony");
        // copy_file refuses an existing target, so an earlier file has to go first; removing one
        // that is not there does no harm.
        fs::remove(target);
        fs::copy_file(QUIBBET_TEST_TELEPHONY, target);
    }

    std::shared_ptr<platform::RunLoop> runLoop_;
    std::shared_ptr<quibbetController> controller_;
};

// Readings are in kilobytes. A negative one stands for a byte count past 2^31 seen as a signed
// 32-bit number, and its true value is 4194304 higher: -2097152 is 2097152 and -2097000 is
// 2097304.
struct TickCase {
    const char* name;
    std::optional<CounterReadings> previousBaseline;  // empty: the very first start
    // Seen by the baseline and by the tick inside init.
    CounterReadings atStart;
    CounterReadings atTick;
    // The sum over both ticks, the one inside init and the explicit one.
    std::pair<long long, long long> expectedDay;
    std::pair<long long, long long> expectedBaseline;
};

class ControllerTicks : public ControllerTest, public ::testing::WithParamInterface<TickCase> {};

// In the restarted case the baseline is 900000 but the link shows 40, so the tick inside init
// counts 40 as new. The explicit tick sees 40 again and adds nothing, leaving the day at 40.
TEST_P(ControllerTicks, recordTheGrowthSinceTheBaselineAndNeverLowerTheDay) {
    const TickCase& c = GetParam();
    if (c.previousBaseline)
        preparePreviousRun(*c.previousBaseline);
    interfaces_->entries = cellularAt(c.atStart);
    auto& controller = start();
    EXPECT_TRUE(defaults_->boolForKey("asdasds"));
    // A fresh object reads the file itself, so this holds only if the flag has been written out
    // and not just kept in memory.
    EXPECT_TRUE(platform::UserDefaults(defaultsFile()).boolForKey("asdasds")) << "synchronised";

    interfaces_->entries = cellularAt(c.atTick);
    controller.repeatThisFunction();
    EXPECT_EQ(today(), c.expectedDay);
    EXPECT_EQ(baseline(), c.expectedBaseline);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    ControllerTicks,
    ::testing::Values(
        TickCase{"firstStart", std::nullopt, {5000, 1200}, {5000, 1200}, {0, 0}, {5000, 1200}},
        // The counters began again (a reset of the modem's link): what it
        // holds flowed since, and counts.
        TickCase{"laterStartAfterTheCountersRestarted",
                 CounterReadings{900000, 80000},
                 {40, 10},
                 {40, 10},
                 {40, 10},
                 {40, 10}},
        TickCase{"normalGrowth",
                 CounterReadings{1000, 100},
                 {1000, 100},
                 {1300, 140},
                 {300, 40},
                 {1300, 140}},
        // Passing 2^31 bytes is growth like any other: the kernel's counters
        // are 64-bit, and the stored readings are kilobytes modulo 2^32.
        TickCase{"downloadPassesTwoToThe31",
                 CounterReadings{2097151, 50},
                 {2097151, 50},
                 {-2097152, 60},
                 {1, 10},
                 {2097152, 60}},
        TickCase{"uploadPassesTwoToThe31AndTheDownloadGrowthCountsToo",
                 CounterReadings{500, 2097151},
                 {500, 2097151},
                 {800, -2097152},
                 {300, 1},
                 {800, 2097152}},
        TickCase{"growthPastTwoToThe31",
                 CounterReadings{-2097152, 0},
                 {-2097152, 0},
                 {-2097000, 7},
                 {152, 7},
                 {2097304, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, theFirstBaselineIsStoredBeforeTheFirstTick) {
    interfaces_->entries = cellularAt({5000, 1200});
    // Zeroed here so that only the samples taken by start() are counted.
    interfaces_->walks = 0;
    start();
    EXPECT_EQ(baseline(), (std::pair<long long, long long>{5000, 1200}));
    EXPECT_EQ(today(), (std::pair<long long, long long>{0, 0})) << "the tick inside init ran";
    // One sample for the baseline, one for the tick.
    EXPECT_EQ(interfaces_->walks, 2);
}

TEST_F(ControllerTest, theTimerTicksEveryFiveSecondsAndHoldsTheController) {
    auto& controller = start();
    ASSERT_TRUE(controller.timer());
    EXPECT_TRUE(controller.timer()->isValid());
    EXPECT_EQ(controller.timer()->timeInterval(), 5.0);
    std::weak_ptr<quibbetController> watch = controller_;
    // Gives up the test's own pointer, leaving the timer as the holder.
    controller_.reset();
    EXPECT_FALSE(watch.expired()) << "the scheduled timer keeps the controller alive";
    // Taken back so that TearDown can reach the timer and invalidate it.
    controller_ = watch.lock();
}

TEST_F(ControllerTest, aTickWithoutAViewStillRaisesTheSignalMaximum) {
    installTelephony();
    ::setenv("QUIBBET_TEST_SIGNAL", "60", 1);
    auto& controller = start();
    // The tick inside init has already stored the first maximum.
    EXPECT_EQ(defaults_->integerForKey("signalMax"), 60);
    ::setenv("QUIBBET_TEST_SIGNAL", "45", 1);
    controller.repeatThisFunction();
    // 45 measured against the maximum of 60 is 75 percent; the lower reading leaves the maximum
    // alone.
    EXPECT_EQ(controller.lastTick().signalPercent, 75.0f);
    ::setenv("QUIBBET_TEST_SIGNAL", "90", 1);
    controller.repeatThisFunction();
    EXPECT_EQ(defaults_->integerForKey("signalMax"), 90);
    ::unsetenv("QUIBBET_TEST_SIGNAL");
}

TEST_F(ControllerTest, theBillingMonthStartsOnTheDayOfTheSettingOrOnTheFirst) {
    auto& controller = start();
    EXPECT_EQ(platform::localDayOf(controller.lastTick().billingMonthStart).day, 1);
    // Written while the controller runs: the next tick must pick it up without a new start.
    testing_support::writeWidgetSettings(root_.device(), {{"MonthStart", 20}});
    controller.repeatThisFunction();
    const auto start = platform::localDayOf(controller.lastTick().billingMonthStart);
    // The clock stands at 15 October, before the 20th, so the running billing month began on 20
    // September.
    EXPECT_EQ(start.day, 20);
    EXPECT_EQ(start.month, 9);
}

TEST_F(ControllerTest, aFailedSampleRecordsNothingAndKeepsTheBaseline) {
    preparePreviousRun({1000, 100});
    interfaces_->entries = cellularAt({1000, 100});
    auto& controller = start();

    // An empty optional means the list could not be read, which differs from a list without links.
    interfaces_->entries.reset();  // the list cannot be read
    controller.repeatThisFunction();
    EXPECT_FALSE(controller.lastTick().account.recorded);
    EXPECT_EQ(controller.lastTick().account.failure, quibbet::AccountingFailure::SampleFailed);
    EXPECT_EQ(baseline(), (std::pair<long long, long long>{1000, 100}));

    interfaces_->entries = cellularAt({1250, 130});
    controller.repeatThisFunction();
    // The growth is 1250 - 1000 and 130 - 100, measured from the baseline that the failed tick
    // left in place.
    EXPECT_EQ(today(), (std::pair<long long, long long>{250, 30}))
        << "the next good sample counts the growth once";
}

TEST_F(ControllerTest, anUnreadableBaselineRecordsNothing) {
    preparePreviousRun({1000, 100});
    interfaces_->entries = cellularAt({1000, 100});
    auto& controller = start();
    RawDatabase raw(databaseFile());
    // Removed only after start(), since the tick inside init still needs the row.
    raw.exec("DELETE FROM general");

    interfaces_->entries = cellularAt({1300, 140});
    controller.repeatThisFunction();
    EXPECT_FALSE(controller.lastTick().account.recorded);
    EXPECT_EQ(controller.lastTick().account.failure, quibbet::AccountingFailure::NoBaseline);
    EXPECT_EQ(today(), (std::pair<long long, long long>{0, 0}));

    // The raw connection now holds the lock, so the controller's tick meets a busy database
    // instead of a missing baseline.
    ASSERT_EQ(raw.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    controller.repeatThisFunction();
    EXPECT_FALSE(controller.lastTick().account.recorded) << "a locked database";
    EXPECT_EQ(controller.lastTick().account.failure, quibbet::AccountingFailure::Busy);
    // The low byte is the primary SQLite code; extended codes add detail above it.
    // SQLITE_BUSY_SNAPSHOT, 517, masks to 5, which is SQLITE_BUSY.
    EXPECT_EQ(controller.lastTick().account.resultCode & 0xff, SQLITE_BUSY);
    raw.exec("ROLLBACK");
}

// Day row and baseline have to change together. If the day were kept without the new baseline, the
// next tick would count the same growth twice; the other way round, it would be lost.
TEST_F(ControllerTest, aFailedTransactionLeavesTheDayAndTheBaselineAsTheyWere) {
    preparePreviousRun({1000, 100});
    interfaces_->entries = cellularAt({1000, 100});
    auto& controller = start();
    RawDatabase raw(databaseFile());
    // The baseline write fails after the day's row was written.
    ASSERT_EQ(raw.exec("CREATE TRIGGER refuse BEFORE UPDATE ON general "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);

    interfaces_->entries = cellularAt({1300, 140});
    controller.repeatThisFunction();
    EXPECT_FALSE(controller.lastTick().account.recorded);
    EXPECT_EQ(today(), (std::pair<long long, long long>{0, 0}));
    EXPECT_EQ(baseline(), (std::pair<long long, long long>{1000, 100}));

    raw.exec("DROP TRIGGER refuse");
    controller.repeatThisFunction();
    // The counters have not moved since the refused tick, yet 1300 - 1000 and 140 - 100 are still
    // counted, because the baseline was rolled back.
    EXPECT_EQ(today(), (std::pair<long long, long long>{300, 40})) << "measured once, later";
}

TEST_F(ControllerTest, aRunOfTicksPastTwoToThe31BytesCountsEveryKilobyte) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(5);
    // Starts 7152 kilobytes short of 2^31 bytes. At most 89 are added per tick, 17800 in 200
    // ticks, so the total can pass that mark but comes nowhere near a second one.
    CounterReadings counters{2090000, 1000};
    preparePreviousRun(counters);
    interfaces_->entries = cellularAt(counters);
    auto& controller = start();
    long long grownDown = 0, grownUp = 0;
    int passed = 0;
    for (int tick = 0; tick < 200; ++tick) {
        const std::int32_t down = static_cast<std::int32_t>(random() % 90);
        const std::int32_t up = static_cast<std::int32_t>(random() % 20);
        const bool passes = counters[0] + down > 2097151;
        // Past the mark the reading goes on from the negative end: 2097150 plus 5 would be
        // 2097155, three above 2097152, and becomes -2097149. Later ticks simply add to the
        // negative value.
        counters[0] = passes ? -2097152 + (counters[0] + down - 2097152) : counters[0] + down;
        counters[1] += up;
        interfaces_->entries = cellularAt(counters);
        controller.repeatThisFunction();
        // The byte total passing 2^31 is no restart of the counter: the
        // tick that sees it counts like every other.
        EXPECT_FALSE(controller.lastTick().account.restarted()) << tick;
        passed += passes;
        grownDown += down;
        grownUp += up;
    }
    // Makes sure the run really went over the mark; without this the test could pass without
    // trying it.
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(today(), (std::pair<long long, long long>{grownDown, grownUp}));
}

TEST_F(ControllerTest, withoutAWrapEveryKilobyteIsCountedExactly) {
    std::mt19937 random(11);
    // Even at the largest step the download ends at 4000 + 300 * 4999 = 1503700, below 2097152, so
    // no reading turns negative.
    CounterReadings counters{4000, 700};
    preparePreviousRun(counters);
    interfaces_->entries = cellularAt(counters);
    auto& controller = start();
    long long grownDown = 0, grownUp = 0;
    for (int tick = 0; tick < 300; ++tick) {
        const std::int32_t down = static_cast<std::int32_t>(random() % 5000);
        const std::int32_t up = static_cast<std::int32_t>(random() % 800);
        counters[0] += down;
        counters[1] += up;
        grownDown += down;
        grownUp += up;
        interfaces_->entries = cellularAt(counters);
        controller.repeatThisFunction();
    }
    EXPECT_EQ(today(), (std::pair<long long, long long>{grownDown, grownUp}));
}

}  // namespace

namespace {

// What the host's log would carry to the journal.
struct LogLines {
    std::vector<std::pair<platform::LogPriority, std::string>> said;
    // The log writes into this very object, so LogLines has to stay where it is and outlive
    // everything that uses the log.
    std::shared_ptr<const platform::Log> log() {
        return std::make_shared<const platform::Log>(
            [this](platform::LogPriority priority, const std::string& text) {
                said.emplace_back(priority, text);
            });
    }
    // Counts lines, not occurrences: a line holding the text twice counts once.
    int count(const std::string& part) const {
        return static_cast<int>(std::count_if(said.begin(), said.end(), [&](const auto& line) {
            return line.second.find(part) != std::string::npos;
        }));
    }
};

class ControllerJournal : public ControllerTest {
  protected:
    // Like start(), but with the log captured and the ending status stored instead of acted on, so
    // the test goes on and can check it.
    quibbetController& startLogged() {
        controller_ = quibbetController::init({{root_.device(), defaults_, runLoop_, {}, lines_.log()},
                                               interfaces_,
                                               clock_,
                                               /*refuseDebugger=*/false,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               [this](int status) { endedWith_ = status; }});
        return *controller_;
    }
    // The clock moves before each tick, so the first tick comes `secs` after the start. No real
    // time passes. Needs a started controller.
    void tickEvery(int ticks, double secs) {
        for (int i = 0; i < ticks; ++i) {
            clock_->advance(secs);
            controller_->repeatThisFunction();
        }
    }

    LogLines lines_;
    // Empty as long as the controller has not asked to end.
    std::optional<int> endedWith_;
};

TEST_F(ControllerJournal, aDamagedDatabaseIsToldOnceWithItsCauseAndAgainWhenItIsWell) {
    interfaces_->entries = cellularAt({1000, 100});
    startLogged();
    // Copied while the database is sound, to be put back later.
    const fs::path copy = root_.path() / "good.sqlite";
    fs::copy_file(databaseFile(), copy);
    // The file keeps its path but loses the SQLite header, which gives SQLite's own "file is not a
    // database" error.
    std::ofstream(databaseFile(), std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    tickEvery(5, 5.0);
    // Five ticks fail for the same reason, but only the first of them is told.
    EXPECT_EQ(lines_.count("file is not a database"), 1);
    // Being the first line of all also shows that the sound start said nothing.
    EXPECT_EQ(lines_.said.front().first, platform::LogPriority::error);

    // Removing and copying puts a different file at the path, rather than new content in the old
    // one, which is what the "another file lies at" line reports.
    fs::remove(databaseFile());
    fs::copy_file(copy, databaseFile());
    tickEvery(3, 5.0);
    EXPECT_EQ(lines_.count("counting into"), 1) << "well again, once";
    EXPECT_EQ(lines_.count("another file lies at"), 1);
    // The database was unusable for under half a minute, short of the 60 s after which a host
    // without views ends.
    EXPECT_FALSE(endedWith_);
}

TEST_F(ControllerJournal, aHostWithoutViewsEndsAfterAMinuteOfAnUnusableDatabase) {
    interfaces_->entries = cellularAt({1000, 100});
    startLogged();
    // A second connection holds the lock through all the ticks that follow.
    RawDatabase other(databaseFile());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    // The ticks fall 5, 10, up to 60 s after the start. The first failure is at 5 s, so the
    // twelfth tick is 55 s into the trouble.
    tickEvery(12, 5.0);
    EXPECT_FALSE(endedWith_) << "55 s after the first tick that failed, it is waited out";
    EXPECT_EQ(lines_.count("stayed locked"), 1);
    // A lock may pass by itself, so it is told as a warning, where the damaged file was an error.
    EXPECT_EQ(lines_.said.front().first, platform::LogPriority::warning);
    // The thirteenth tick comes 60 s after the first failure and reaches the limit.
    tickEvery(1, 5.0);
    EXPECT_EQ(endedWith_, std::optional<int>(quibbetController::kUnusableDatabaseStatus));
    EXPECT_EQ(lines_.count("stayed unusable for 60 s"), 1);
    other.exec("ROLLBACK");
}

TEST_F(ControllerJournal, aDataFolderThatIsAFileIsNamedInTheLine) {
    // Takes away the data folder with everything in it, so that a plain file can have its name.
    fs::remove_all(databaseFile().parent_path());
    fs::create_directories(databaseFile().parent_path().parent_path());
    std::ofstream(databaseFile().parent_path()) << "not a folder";
    // Confirms the arrangement before the controller starts; otherwise a missing line could come
    // from a bad setup.
    ASSERT_TRUE(fs::is_regular_file(databaseFile().parent_path()));
    interfaces_->entries = cellularAt({1000, 100});
    startLogged();
    tickEvery(2, 5.0);
    // One line for the start and both ticks together.
    ASSERT_EQ(lines_.count("is no folder"), 1);
}

TEST_F(ControllerJournal, aLinkMadeAnewAndARebootAreToldAsTheyAreCounted) {
    interfaces_->boot = "boot-1";
    interfaces_->entries = cellularAt({1000, 100});
    startLogged();
    // Both readings are below the stored 1000 and 100, which only a new link or restarted counters
    // can explain.
    interfaces_->entries = cellularAt({10, 1});
    tickEvery(1, 5.0);
    EXPECT_EQ(lines_.count("pdp_ip0 is new or its counters began again"), 1);
    // The counters stay at 10 and 1, so the changed boot name alone has to bring out the second
    // line.
    interfaces_->boot = "boot-2";
    tickEvery(1, 5.0);
    EXPECT_EQ(lines_.count("the machine restarted"), 1);
    tickEvery(3, 5.0);
    // Counts all lines, so it also shows that the start itself was silent.
    EXPECT_EQ(lines_.said.size(), 2u) << "nothing more while nothing changes";
}

}  // namespace

namespace {

// A first start stopped after its database was made and before its
// defaults were written: the next start finds a database with readings
// and counts on from them, instead of taking the baseline anew.
TEST_F(ControllerTest, aFirstStartStoppedBeforeItsDefaultsLosesNothingAtTheNextStart) {
    interfaces_->entries = cellularAt({1000, 100});
    makeController();  // the database is made, with the readings of now
    controller_.reset();
    // Makes sure the arranged state is the one meant: a database with readings but no flag in the
    // defaults.
    ASSERT_FALSE(platform::UserDefaults(defaultsFile()).boolForKey("asdasds"));
    interfaces_->entries = cellularAt({5883, 212});
    auto& controller = start();
    // No tick is called here; the one inside init has counted the growth.
    EXPECT_TRUE(controller.lastTick().account.recorded);
    // 5883 - 1000 and 212 - 100. Taking a new baseline at this start would have given zero for
    // both.
    EXPECT_EQ(today(), (std::pair<long long, long long>{4883, 112}))
        << "what flowed between the two starts";
    EXPECT_TRUE(platform::UserDefaults(defaultsFile()).boolForKey("asdasds"));
}

struct StartDayCase {
    // Wider than 32 bits, so that a settings file can hold a number no int32 can.
    std::int64_t setting;
    int expectedDay;
};

class BillingStartDays : public ControllerTest,
                         public ::testing::WithParamInterface<StartDayCase> {};

// A hand-edited start day is taken as the nearest day the settings offer,
// by the one rule that quibbet-stats uses too.
TEST_P(BillingStartDays, comeFromTheOneClampedRule) {
    testing_support::writeWidgetSettings(root_.device(), {{"MonthStart", GetParam().setting}});
    // A date in February makes the 31st fall in January, which has 31 days, so each expected day
    // really exists in its month.
    clock_->set(1388577600 + 40 * 86400);  // 10 February 2014, midday in Europe
    auto& controller = start();
    // Asks the shared rule directly; the check below sends the same setting through the file and
    // the controller, and the two have to agree.
    EXPECT_EQ(quibbet::QuibbetSettings::billingStartDay(static_cast<std::int32_t>(GetParam().setting)),
              GetParam().expectedDay);
    // Day 31 of January, or day 1 of February; no start lies after today.
    EXPECT_EQ(platform::localDayOf(controller.lastTick().billingMonthStart).day,
              GetParam().expectedDay)
        << GetParam().setting;
    // Day 31 has not come in February, so the month must have started in January and not in the
    // future.
    EXPECT_LE(controller.lastTick().billingMonthStart.timeIntervalSince1970(),
              clock_->now().timeIntervalSince1970());
}

// Zero and negative days become 1, and anything above 31 becomes 31. 4294967295 turns into -1 when
// cut to 32 bits, so it ends at 1 and not at 31, unlike 2147483647, which still fits.
INSTANTIATE_TEST_SUITE_P(Settings,
                         BillingStartDays,
                         ::testing::Values(StartDayCase{0, 1}, StartDayCase{1, 1},
                                           StartDayCase{31, 31}, StartDayCase{100, 31},
                                           StartDayCase{2147483647, 31}, StartDayCase{-5, 1},
                                           StartDayCase{4294967295, 1}));

}  // namespace
