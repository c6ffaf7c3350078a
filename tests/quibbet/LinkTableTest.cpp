#include <gtest/gtest.h>

#include <fstream>

#include "StoreFixture.h"
#include "store/LinkTable.h"

namespace {

using quibbet::LinkBaseline;
using quibbet::ReadStatus;
using quibbet::SqliteConnection;
using testing_support::RawDatabase;
using testing_support::statementsOf;
using testing_support::StoreFixture;

class LinkTableTest : public StoreFixture {
  protected:
    void SetUp() override { makeController(); }
};

TEST_F(LinkTableTest, aFileFromBeforeTheTableHasNoLinksAndGetsTheTableAtItsFirstWrite) {
    const SqliteConnection db(databaseFile());
    EXPECT_EQ(quibbet::readLinkBaseline(db).status, ReadStatus::NoRow);

    const LinkBaseline now{"3c1e-boot",
                           {{1, "lo", 10, 20},
                            {2, "pdp_ip0", ~std::uint64_t{0} - 5, std::uint64_t{1} << 63},
                            {9, "it's \"odd\"; DROP TABLE entries", 7, 8}}};
    ASSERT_TRUE(quibbet::storeLinkBaseline(db, std::nullopt, now));

    const auto read = quibbet::readLinkBaseline(db);
    ASSERT_EQ(read.status, ReadStatus::Row);
    EXPECT_EQ(read.baseline.bootId, now.bootId);
    auto links = read.baseline.links;
    std::sort(links.begin(), links.end(),
              [](const auto& a, const auto& b) { return a.ifindex < b.ifindex; });
    EXPECT_EQ(links, now.links) << "64-bit totals and any name come back unchanged";
    EXPECT_EQ(RawDatabase(databaseFile()).integer("SELECT count(*) FROM entries", -1), 0)
        << "a name is bound, never spliced into the statement";
}

// A tick with traffic rewrites a row each time: its statements are the
// connection's, prepared at the first such tick and only bound after.
TEST_F(LinkTableTest, ticksWithTrafficPrepareTheirStatementsOnce) {
    const SqliteConnection db(databaseFile());
    LinkBaseline stored{"b", {{1, "lo", 1, 1}, {2, "pdp_ip0", 100, 50}, {3, "pdp_ip1", 9, 9}}};
    ASSERT_TRUE(quibbet::storeLinkBaseline(db, std::nullopt, stored));
    int kept = -1;
    for (std::uint64_t tick = 1; tick <= 20; ++tick) {
        LinkBaseline now{"b", {{1, "lo", 1, 1}, {2, "pdp_ip0", 100 + tick, 50 + tick}}};
        if (tick % 2 == 0)
            now.links.push_back({3, "pdp_ip1", 9 + tick, 9});
        ASSERT_TRUE(quibbet::storeLinkBaseline(db, stored, now)) << "tick " << tick;
        ASSERT_EQ(quibbet::readLinkBaseline(db).baseline.links.size(), now.links.size());
        stored = now;
        if (tick == 3)
            kept = statementsOf(db);
    }
    EXPECT_EQ(statementsOf(db), kept) << "a statement prepared again at a later tick";
    EXPECT_EQ(kept, 5) << "create, select, update, insert and delete, one each";
}

TEST_F(LinkTableTest, aTickWritesOnlyTheLinksThatChangedAndForgetsThoseThatLeft) {
    const SqliteConnection db(databaseFile());
    const LinkBaseline first{"b", {{1, "lo", 1, 1}, {2, "pdp_ip0", 100, 50}, {3, "pdp_ip1", 9, 9}}};
    ASSERT_TRUE(quibbet::storeLinkBaseline(db, std::nullopt, first));

    const LinkBaseline second{"b", {{1, "lo", 1, 1}, {2, "pdp_ip0", 400, 60}}};
    const int changesBefore = sqlite3_total_changes(db.handle());
    ASSERT_TRUE(quibbet::storeLinkBaseline(db, first, second));
    EXPECT_EQ(sqlite3_total_changes(db.handle()) - changesBefore, 2)
        << "pdp_ip0 rewritten, pdp_ip1 deleted, lo untouched";
    const auto read = quibbet::readLinkBaseline(db);
    auto links = read.baseline.links;
    std::sort(links.begin(), links.end(),
              [](const auto& a, const auto& b) { return a.ifindex < b.ifindex; });
    EXPECT_EQ(links, second.links);

    const LinkBaseline afterBoot{"c", second.links};
    ASSERT_TRUE(quibbet::storeLinkBaseline(db, second, afterBoot));
    EXPECT_EQ(quibbet::readLinkBaseline(db).baseline.bootId, "c")
        << "a new boot rewrites every row";
    EXPECT_EQ(RawDatabase(databaseFile()).integer("SELECT count(*) FROM links WHERE bootId = 'b'"),
              0);
}

TEST_F(LinkTableTest, aFileThatCannotBeReadIsAFailureNotAnOlderFile) {
    const auto broken = root_.path() / "broken.sqlite";
    std::ofstream(broken) << std::string(4096, 'x');
    const SqliteConnection db(broken);
    EXPECT_EQ(quibbet::readLinkBaseline(db).status, ReadStatus::Failed);
    EXPECT_FALSE(
        quibbet::storeLinkBaseline(db, std::nullopt, LinkBaseline{"b", {{1, "lo", 1, 1}}}));
}

}  // namespace
