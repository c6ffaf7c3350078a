/*
 * Tests of how the ledger stores the last known reading of each network link, kept per namespace
 * in SQLite. The test fixture starts every case with both tables empty; the tests then write
 * through storeLinkReadings and check through readLinkReadings, often on one connection. A store
 * takes the readings held before (nullopt for none), the new ones and the time. From the
 * difference it decides which rows to write, so a test that passes a wrong earlier state changes
 * what is written. Row counts come from SQLite's own change counter.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "StoreFixture.h"
#include "ledger/LedgerSchema.h"
#include "ledger/LinkTable.h"

namespace {

using quibbet::LinkReading;
using quibbet::ReadStatus;
using quibbet::SqliteConnection;
using quibbet::StoredLinks;
using testing_support::RawDatabase;
using testing_support::statementsOf;
using testing_support::StoreFixture;

// Both namespace keys are above 2147483647, so a column or variable of signed 32 bits could not
// hold them.
constexpr std::uint64_t kOurs = 4026531840;
constexpr std::uint64_t kTheirs = 4026532999;
constexpr std::int64_t kTickSecs = 1800000000;

// A reading with traffic totals; the rates, address and departure time stay at LinkReading's
// defaults unless a test sets them.
LinkReading measured(int ifindex, const char* name, std::uint64_t rx, std::uint64_t tx) {
    LinkReading link;
    link.ifindex = ifindex;
    link.name = name;
    link.measured = true;
    link.rxBytes = rx;
    link.txBytes = tx;
    return link;
}

// A link that is known but not counted: the measured flag and the totals are left at their
// defaults.
LinkReading identity(int ifindex, const char* name) {
    LinkReading link;
    link.ifindex = ifindex;
    link.name = name;
    return link;
}

// Takes its own copy, so the caller's order is kept. It lets a test compare links without relying
// on the order in which rows are read; the expected lists are written in ascending index.
std::vector<LinkReading> sorted(std::vector<LinkReading> links) {
    std::sort(links.begin(), links.end(),
              [](const auto& a, const auto& b) { return a.ifindex < b.ifindex; });
    return links;
}

// A file of the ledger's version with no readings yet.
class LinkTableTest : public StoreFixture {
  protected:
    void SetUp() override {
        makeController();
        // The controller has to come first, because these deletes need the tables to exist. Both
        // are emptied: a namespace row alone already makes a read answer Row instead of NoRow.
        RawDatabase(databaseFile()).exec("DELETE FROM links; DELETE FROM namespaces");
    }
};

TEST_F(LinkTableTest, everyFieldComesBackAsStoredWithAnyNameBoundNeverSpliced) {
    const SqliteConnection db(databaseFile());
    EXPECT_EQ(quibbet::readLinkReadings(db, kOurs).status, ReadStatus::NoRow);

    // The quotes and the semicolon would end a string literal if the name were pasted into the SQL
    // text, and the rest would then run as a statement of its own.
    LinkReading odd = measured(9, "it's \"odd\"; DROP TABLE entries", 7, 8);
    odd.address = "02:00:5e:10:00:01";
    odd.departedAtSecs = 1800000000;
    odd.rxBytesPerSec = 150000000;
    odd.txBytesPerSec = 3;
    // The totals sit at the edges of 64 bits: received is 18446744073709551610, five below the
    // unsigned maximum, and sent is 2^63, one more than a signed 64-bit integer holds. Both must
    // survive SQLite's signed integers.
    const StoredLinks now{"3c1e-boot",
                          {identity(1, "lo"),
                           measured(2, "pdp_ip0", ~std::uint64_t{0} - 5, std::uint64_t{1} << 63),
                           odd}};
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, std::nullopt, now, kTickSecs));

    const auto read = quibbet::readLinkReadings(db, kOurs);
    ASSERT_EQ(read.status, ReadStatus::Row);
    EXPECT_EQ(read.stored.bootId, now.bootId);
    EXPECT_EQ(sorted(read.stored.links), now.links) << "64-bit totals and any text unchanged";
    // Counting needs the table to be there, so a 0 shows that the name did not drop it.
    EXPECT_EQ(RawDatabase(databaseFile()).integer("SELECT count(*) FROM entries", -1), 0);
}

// Index, name and boot id are equal on both sides, so only the namespace key can keep the two rows
// apart.
TEST_F(LinkTableTest, twoNamespacesKeepTheirOwnReadingsOfTheSameIndexAndName) {
    const SqliteConnection db(databaseFile());
    const StoredLinks ours{"b", {measured(2, "pdp_ip0", 100, 50)}};
    const StoredLinks theirs{"b", {measured(2, "pdp_ip0", 900000, 7)}};
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, std::nullopt, ours, kTickSecs));
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kTheirs, std::nullopt, theirs, kTickSecs));
    EXPECT_EQ(quibbet::readLinkReadings(db, kOurs).stored.links, ours.links);
    EXPECT_EQ(quibbet::readLinkReadings(db, kTheirs).stored.links, theirs.links);
    // Two namespaces have readings here and the value is still 1: it is a yes or no, not a count.
    const auto any = quibbet::hasAnyLinkReadings(db);
    EXPECT_TRUE(any.ok() && any.value == 1);
}

// A tick with traffic rewrites a row each time: its statements are the
// connection's, prepared at the first such tick and only bound after.
TEST_F(LinkTableTest, ticksWithTrafficPrepareTheirStatementsOnce) {
    const SqliteConnection db(databaseFile());
    StoredLinks stored{"b",
                       {identity(1, "lo"), measured(2, "pdp_ip0", 100, 50),
                        measured(3, "pdp_ip1", 9, 9)}};
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, std::nullopt, stored, kTickSecs));
    int kept = -1;
    // Stored rows carry the time they were last seen; giving it the tick's own time makes their
    // age 0, so no hourly refresh mixes in.
    stored.seenAtSecs = kTickSecs;
    for (std::uint64_t tick = 1; tick <= 20; ++tick) {
        StoredLinks now{"b", {identity(1, "lo"), measured(2, "pdp_ip0", 100 + tick, 50 + tick)}};
        // The second modem link leaves at odd ticks and returns at even ones. Tick 1 deletes its
        // row, tick 2 inserts it again and tick 3 deletes it once more, while pdp_ip0 is updated
        // each time.
        if (tick % 2 == 0)
            now.links.push_back(measured(3, "pdp_ip1", 9 + tick, 9));
        ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, stored, now, kTickSecs)) << "tick " << tick;
        ASSERT_EQ(quibbet::readLinkReadings(db, kOurs).stored.links.size(), now.links.size());
        stored = now;
        stored.seenAtSecs = kTickSecs;
        // By the third tick the update, insert and delete have each been needed, so the number
        // taken here must still hold after tick 20.
        if (tick == 3)
            kept = statementsOf(db);
    }
    EXPECT_EQ(statementsOf(db), kept) << "a statement prepared again at a later tick";
    EXPECT_EQ(kept, 8) << "the links' select, update, insert and delete, the namespace's select, "
                          "its update and the two that forget gone namespaces, one each";
}

TEST_F(LinkTableTest, aTickWritesOnlyTheLinksThatChangedAndForgetsThoseThatLeft) {
    const SqliteConnection db(databaseFile());
    const StoredLinks first{
        "b", {identity(1, "lo"), measured(2, "pdp_ip0", 100, 50), measured(3, "pdp_ip1", 9, 9)}};
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, std::nullopt, first, kTickSecs));
    const auto stored = quibbet::readLinkReadings(db, kOurs).found();

    const StoredLinks second{"b", {identity(1, "lo"), measured(2, "pdp_ip0", 400, 60)}};
    // SQLite's counter runs over the whole life of the connection, so only the difference belongs
    // to the store below.
    const int changesBefore = sqlite3_total_changes(db.handle());
    // The time equals that of the first store, so the namespace row is not due; a refresh of it
    // would make the difference 3 instead of 2.
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, stored, second, kTickSecs));
    EXPECT_EQ(sqlite3_total_changes(db.handle()) - changesBefore, 2)
        << "pdp_ip0 rewritten, pdp_ip1 deleted, lo untouched";
    EXPECT_EQ(sorted(quibbet::readLinkReadings(db, kOurs).stored.links), second.links);

    // The links are identical to the stored ones and only the boot id differs, so comparing links
    // alone would miss the change.
    const StoredLinks afterBoot{"c", second.links};
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, second, afterBoot, kTickSecs));
    EXPECT_EQ(quibbet::readLinkReadings(db, kOurs).stored.bootId, "c")
        << "a new boot rewrites every row";
}

TEST_F(LinkTableTest, aNamespaceWithoutLinksIsStillCountedFromAndOneGoneAWeekIsForgotten) {
    const SqliteConnection db(databaseFile());
    // Eight days are 691200 seconds, past the week of 604800. The row is dropped by the next
    // store, although that one is for another namespace.
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kTheirs, std::nullopt,
                                           StoredLinks{"b", {measured(2, "pdp_ip0", 9, 9)}},
                                           kTickSecs - 8 * 86400));
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, std::nullopt, StoredLinks{"b", {}}, kTickSecs));
    const auto ours = quibbet::readLinkReadings(db, kOurs);
    EXPECT_EQ(ours.status, ReadStatus::Row) << "its readings were taken, with no link there";
    EXPECT_TRUE(ours.stored.links.empty());
    EXPECT_EQ(ours.stored.seenAtSecs, kTickSecs);
    EXPECT_EQ(quibbet::readLinkReadings(db, kTheirs).status, ReadStatus::NoRow)
        << "no host of it ticked for more than a week";
    // Our namespace has no links, so 0 means the other one's link row went along with its
    // namespace row.
    EXPECT_EQ(RawDatabase(databaseFile()).integer("SELECT count(*) FROM links"), 0);
}

TEST_F(LinkTableTest, theNamespaceIsSaidToBeThereHourlyNotAtEveryTick) {
    const SqliteConnection db(databaseFile());
    StoredLinks stored{"b", {measured(2, "pdp_ip0", 1, 1)}};
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, std::nullopt, stored, kTickSecs));
    stored.seenAtSecs = kTickSecs;
    const int before = sqlite3_total_changes(db.handle());
    // One second short of the hour with equal readings must write nothing; at exactly 3600 seconds
    // the time is renewed, so the limit is inclusive.
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, stored, stored, kTickSecs + 3599));
    EXPECT_EQ(sqlite3_total_changes(db.handle()), before) << "nothing changed, nothing written";
    ASSERT_TRUE(quibbet::storeLinkReadings(db, kOurs, stored, stored, kTickSecs + 3600));
    EXPECT_EQ(quibbet::readLinkReadings(db, kOurs).stored.seenAtSecs, kTickSecs + 3600);
}

TEST_F(LinkTableTest, aFileThatCannotBeReadIsAFailureNotAnEmptyOne) {
    const auto broken = root_.path() / "broken.sqlite";
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the connection opens it. They lack SQLite's header, and the read has to say Failed,
    // since NoRow would mean that nothing was stored yet.
    std::ofstream(broken) << std::string(4096, 'x');
    const SqliteConnection db(broken);
    EXPECT_EQ(quibbet::readLinkReadings(db, kOurs).status, ReadStatus::Failed);
    EXPECT_FALSE(quibbet::storeLinkReadings(db, kOurs, std::nullopt,
                                            StoredLinks{"b", {identity(1, "lo")}}, kTickSecs));
}

}  // namespace
