// The ledger's finer history: each tick's growth in its five-minute, hour
// and day slot per link, adding up exactly to the day rows, kept as long
// as each resolution is kept, and read back folded as asked.

#include <gtest/gtest.h>

#include <map>

#include "StoreFixture.h"
#include "foundation/LocalTime.h"
#include "ledger/NSDate+String.h"
#include "ledger/UsageSlots.h"

namespace {

using quibbet::SlotSpan;
using quibbet::Traffic;
using quibbet::UsageRow;
using quibbet::UsageSplit;
using testing_support::RawDatabase;



// Sets TZ for the test and puts it back after.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer hold once the environment changes.
        if (const char* before = std::getenv("TZ"))
            before_ = before;
        ::setenv("TZ", zone, 1);
        // Changing TZ alone may leave already loaded zone rules in use, so the constructor and the
        // destructor both refresh after touching the variable.
        platform::refreshTimeZone();
    }
    ~ZoneScope() {
        if (before_)
            ::setenv("TZ", before_->c_str(), 1);
        else
            ::unsetenv("TZ");
        platform::refreshTimeZone();
    }

  private:
    // Empty means TZ was not set at all, and the destructor then unsets it: an empty TZ is not the
    // same as a missing one.
    std::optional<std::string> before_;
};

struct ZoneCase {
    const char* zone;
    long long hourOffsetSecs;  // where local hours start past a UTC hour
};

class SlotStarts : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(SlotStarts, nestFiveMinutesInHoursInLocalDays) {
    const ZoneScope zone(GetParam().zone);
    // A step of 617 s is two five-minute slots and 17 s, so the samples drift through the slots
    // instead of hitting the same offset each time. Three days give about 420 of them and cross
    // local midnights.
    for (double t = 1800000000; t < 1800000000 + 3 * 86400; t += 617) {
        const auto slots = quibbet::slotsAt(platform::Date(t));
        EXPECT_LE(slots.dayStart, slots.hourStart);
        EXPECT_LE(slots.hourStart, slots.fiveMinuteStart);
        EXPECT_LE(slots.fiveMinuteStart, static_cast<std::int64_t>(t));
        // Together with the check above, this pins the slot to the one holding t: it starts at
        // most 299 s before t's whole second.
        EXPECT_GT(slots.fiveMinuteStart + 300, static_cast<std::int64_t>(t));
        EXPECT_EQ(slots.dayStart, quibbet::dayKeyOf(platform::Date(t)));
        // Adding 3600 before the second modulo keeps the remainder from going negative. In
        // Kathmandu at t = 1800000000 the local hour began at 1799997300; less the offset of 900
        // that is 1799996400, exactly 499999 hours.
        EXPECT_EQ(((slots.hourStart - GetParam().hourOffsetSecs) % 3600 + 3600) % 3600, 0)
            << GetParam().zone << " at " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones,
                         SlotStarts,
                         ::testing::Values(ZoneCase{"UTC", 0}, ZoneCase{"Europe/Berlin", 0},
                                           ZoneCase{"Asia/Kathmandu", 15 * 60},
                                           ZoneCase{"America/St_Johns", 30 * 60}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // slash of a zone name has to go.
                             std::string name = info.param.zone;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

// A host that ticks every five seconds on two links for a while, its
// counters growing by an odd amount at each tick.
class UsageSlotsTest : public testing_support::StoreFixture {
  protected:
    // The links stand at zero before the controller is made, so whatever run() adds later is
    // growth.
    void SetUp() override {
        clock_->set(1800000000 - 7200);
        setLinks(0, 0);
        makeController();
    }
    // Only pdp_ip0 gets upload bytes, a seventh of its download; wwan0 uploads nothing. The split
    // test tells the links apart by this.
    void setLinks(std::uint64_t pdpBytes, std::uint64_t wwanBytes) {
        using testing_support::linkEntry;
        interfaces_->entries = std::vector<quibbet::InterfaceEntry>{
            linkEntry(2, "pdp_ip0", pdpBytes, pdpBytes / 7), linkEntry(3, "wwan0", wwanBytes, 0)};
    }
    // Ticks `ticks` times, `stepSecs` apart.
    void run(int ticks, double stepSecs) {
        for (int i = 0; i < ticks; ++i) {
            clock_->advance(stepSecs);
            // The growth restarts its pattern with each call (1000, 8919, 16838 bytes and so on),
            // while the totals carry on from the last call. On wwan0 every third tick adds
            // nothing.
            pdp_ += 1000 + (i * 7919) % 50000;
            wwan_ += (i % 3) * 3333;
            setLinks(pdp_, wwan_);
            // A failed ASSERT leaves only this helper, not the test that called it.
            ASSERT_TRUE(controller_->accountTraffic(clock_->now()).recorded) << i;
        }
    }
    // Reads through a connection of its own, over the whole range of times, so no row is left out
    // for its age. With the default split all links fold into one row per slot. A walk that ends
    // in anything but SQLITE_DONE fails the test, but the rows read so far are still returned.
    std::vector<UsageRow> rows(SlotSpan span, UsageSplit split = {}) {
        const quibbet::SqliteConnection db(databaseFile());
        std::vector<UsageRow> read;
        EXPECT_EQ(quibbet::UsageSlots::forEachRow(db, span, std::numeric_limits<std::int64_t>::min(),
                                                  std::numeric_limits<std::int64_t>::max(), split,
                                                  [&](const UsageRow& row) { read.push_back(row); }),
                  SQLITE_DONE);
        return read;
    }
    // Collects the day rows of `entries` by asking for possible keys one at a time, from 70 days
    // before the base time to the clock's day. Steps of an hour rather than a day also land on
    // midnights that a clock change has moved by an hour; -999 marks a key without a row.
    std::map<std::int64_t, Traffic> dayRows() {
        std::map<std::int64_t, Traffic> days;
        RawDatabase raw(databaseFile());
        for (std::int64_t key = quibbet::dayKeyOf(platform::Date(1800000000 - 86400 * 70));
             key <= quibbet::dayKeyOf(clock_->now()); key += 3600) {
            const long long down =
                raw.integer("SELECT kbDownload FROM entries WHERE day=" + std::to_string(key));
            const long long up =
                raw.integer("SELECT kbUpload FROM entries WHERE day=" + std::to_string(key));
            if (down != -999)
                days[key] = Traffic{down, up};
        }
        return days;
    }

    std::uint64_t pdp_ = 0;
    std::uint64_t wwan_ = 0;
};

// Sums rows of a finer span into the slots of a coarser one.
std::map<std::int64_t, Traffic> foldInto(const std::vector<UsageRow>& rows,
                                         const std::vector<UsageRow>& coarser) {
    std::map<std::int64_t, Traffic> sums;
    for (const UsageRow& row : rows) {
        std::int64_t slot = 0;
        // The last outer start not after the row wins, so `coarser` must be in ascending order.
        // With starts 3600 and 7200, a row at 7500 goes to 7200. A row before all of them lands in
        // slot 0, which then fails the caller's comparison.
        for (const UsageRow& outer : coarser) {
            if (outer.start <= row.start)
                slot = outer.start;
        }
        sums[slot] += row.traffic;
    }
    return sums;
}

TEST_F(UsageSlotsTest, fiveMinutesAddUpToHoursAndHoursToTheDayRowsExactly) {
    run(1500, 5.0);  // two hours across midnight UTC, in 5-second ticks
    const auto fives = rows(SlotSpan::fiveMinutes);
    const auto hours = rows(SlotSpan::hour);
    const auto days = rows(SlotSpan::day);
    // The run lasts 1500 times 5 s, or 7500 s, which is more than two hours and so touches at
    // least two hour slots.
    ASSERT_GE(hours.size(), 2u);
    ASSERT_GE(days.size(), 1u);
    std::map<std::int64_t, Traffic> hourSums;
    for (const UsageRow& row : hours)
        hourSums[row.start] = row.traffic;
    // Comparing maps checks the slot starts as well as the sums, so a missing or surplus slot
    // fails too.
    EXPECT_EQ(foldInto(fives, hours), hourSums);
    std::map<std::int64_t, Traffic> daySums;
    for (const UsageRow& row : days)
        daySums[row.start] = row.traffic;
    EXPECT_EQ(foldInto(hours, days), daySums);
    EXPECT_EQ(daySums, dayRows()) << "the day rows of `entries` hold the same figures";
}

TEST_F(UsageSlotsTest, aSplitByLinkKeepsEachLinksShareAndTheWholeIsTheirSum) {
    run(200, 5.0);
    // With the first flag set, each link gets rows of its own; `whole` reads the same slots
    // without a split.
    const auto byLink = rows(SlotSpan::day, UsageSplit{true, false, false});
    const auto whole = rows(SlotSpan::day);
    std::map<std::string, Traffic> perLink;
    Traffic sum;
    for (const UsageRow& row : byLink) {
        perLink[row.key.link] += row.traffic;
        sum += row.traffic;
    }
    ASSERT_EQ(perLink.size(), 2u);
    EXPECT_GT(perLink["pdp_ip0"].upKb, 0);
    EXPECT_EQ(perLink["wwan0"].upKb, 0);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].key.link.empty()) << "folded together";
    EXPECT_EQ(whole[0].traffic, sum);
}

TEST_F(UsageSlotsTest, finerSlotsAreKeptAsLongAsTheirResolutionIsAndDaysForEver) {
    run(10, 5.0);
    // Three days later, then 63 days after that: the slots of the first
    // run have moved to the history and aged.
    run(1, 3.0 * 86400);
    // The first run is now 72 h old, past the 48 h, so only the slot of the latest tick is left.
    // The hour rows of both runs remain.
    EXPECT_EQ(rows(SlotSpan::fiveMinutes).size(), 1u) << "five-minute rows older than 48 h go";
    EXPECT_GE(rows(SlotSpan::hour).size(), 2u);
    run(1, 63.0 * 86400);
    // The earlier hour rows are now 63 and 66 days old. Links are folded together, so the one row
    // stands for one slot.
    EXPECT_EQ(rows(SlotSpan::hour).size(), 1u) << "hour rows older than 62 days go";
    EXPECT_GE(rows(SlotSpan::day).size(), 3u) << "days stay";
}

TEST_F(UsageSlotsTest, damagedRowsCountAsNothingOrTheMostNeverNegative) {
    run(3, 5.0);
    RawDatabase raw(databaseFile());
    // All three rows share span 86400 and start 10 but differ in link, so they are folded into one
    // row. Two downloads at the 64-bit maximum would overflow a plain sum; the result has to stop
    // at the maximum instead. The upload of 1.5e300 does not fit an integer and is held to the
    // same limit.
    raw.exec("INSERT INTO usage VALUES (86400, 10, 'bad', '', 0, -2048000000000, 1.5e300)");
    raw.exec("INSERT INTO usage VALUES (86400, 10, 'big', '', 0, 9223372036854775807, 0)");
    raw.exec("INSERT INTO usage VALUES (86400, 10, 'big2', '', 0, 9223372036854775807, 0)");
    const auto read = rows(SlotSpan::day);
    ASSERT_FALSE(read.empty());
    // Start 10 lies long before the slots of the run, so the damaged row comes first in the
    // ascending order.
    EXPECT_EQ(read.front().start, 10);
    EXPECT_EQ(read.front().traffic.downKb, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(read.front().traffic.upKb, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
