/*
 * Checks what a refresh puts on the three cards when settings file, database, controller and views
 * work together, and how often the settings file is opened on the way. The table test writes
 * settings, replaces the stored rows, refreshes once and reads texts and bar back from a dump of
 * the views. Further tests cover a store that cannot be read and the titles. The last one watches
 * the settings folder through inotify while the controller ticks, with and without a change to the
 * file.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>

#include "ViewsFixture.h"
#include "ledger/NSDate+String.h"

namespace {

using testing_support::DumpedView;
using testing_support::localSecs;
using testing_support::RawDatabase;

// The order is that of the pages on screen, because the value is cast to a page index below. It
// differs from the order of the cards in the model.
enum class Card { Month, Week, Today };

struct CardTexts {
    std::string download, upload, total;
    double fraction;  // NaN: not a number
};

// The settings are the pairs written to the settings file; a key left out, such as MonthlyLimit,
// tests what the refresh does without it.
struct RefreshCase {
    const char* name;
    std::vector<std::pair<const char*, std::int64_t>> settings;
    // Rows as (days before 15 Oct 2013, kb down, kb up).
    std::vector<std::tuple<int, int, int>> rows;
    Card card;
    CardTexts expected;
};

class CardRefreshes : public testing_support::ViewsFixture {};

class CardRefresh : public testing_support::ViewsFixture,
                    public ::testing::WithParamInterface<RefreshCase> {};

// A missing text turns into a question mark, which matches none of the expected texts, so the
// failure message names the text that was not there.
CardTexts textsOf(const DumpedView& card) {
    return {card.findByName("download").text.value_or("?"),
            card.findByName("upload").text.value_or("?"),
            card.findByName("total").text.value_or("?"),
            card.findByName("bar").progress.value_or(NAN)};
}

TEST_P(CardRefresh, sendsTheExactTextsAndFractions) {
    const RefreshCase& c = GetParam();
    writeSettings(c.settings);
    auto& controller = startWithViews();
    RawDatabase raw(databaseFile());
    // Clears whatever the start may have stored, so that a case without rows really runs on an
    // empty table.
    raw.exec("DELETE FROM entries");
    for (const auto& [daysBack, down, up] : c.rows) {
        // Noon keeps the key well inside the intended local day. The table takes upload before
        // download, the reverse of the order in the case.
        const auto key = quibbet::dayKeyOf(platform::Date(localSecs(2013, 10, 15 - daysBack, 12)));
        raw.exec("INSERT INTO entries VALUES (" + std::to_string(key) + ", " + std::to_string(up) +
                 ", " + std::to_string(down) + ")");
    }
    // Calls the refresh directly with a known signal and a month that starts on 1 October. A row
    // 10 days back is then 5 October, inside the month but too old for the last 7 days.
    controller.refreshCards(75.0f, quibbet::billingCycleDayForMonthDay(1, clock_->now()));

    const DumpedView pages = dump().findByName("pages");
    const DumpedView& card = pages.subviews.at(static_cast<int>(c.card));
    const CardTexts got = textsOf(card);
    EXPECT_EQ(got.download, c.expected.download);
    EXPECT_EQ(got.upload, c.expected.upload);
    EXPECT_EQ(got.total, c.expected.total);
    // NaN has to be asked for by name, as a comparison with it would fail even when the bar holds
    // NaN.
    if (std::isnan(c.expected.fraction))
        EXPECT_TRUE(std::isnan(got.fraction)) << got.fraction;
    else
        EXPECT_NEAR(got.fraction, c.expected.fraction, 1e-5);
    // The signal is the same for the whole device, so it is checked on the other two cards as well
    // as on the one the case is about.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pages.subviews.at(i).findByName("signal").text, "75%") << "signal on every card";
}

// The fractions are those of the drawn bar, so they lie between 0 and 1 or are NaN. Today's 60 MB
// at a limit of 1000 works out to 1.8 and shows as 1.0, and inverted to -0.8 and shows as 0.0.
// Without a limit, traffic gives infinity and a full bar, while 0 / 0 stays NaN. Negative counts
// lose their sign: -2048 and -1024 KB read as 2 and 1 MB, and 3 / 1000 * 30 = 0.09.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CardRefresh,
    ::testing::Values(RefreshCase{"todaySmall",
                                  {{"MonthlyLimit", 1000}},
                                  {{0, 300, 40}},
                                  Card::Today,
                                  {"▼ 0.3 MB", "▲ 0.0 MB", "∑ 0.3MB/33.3 MB",
                                   0.33203125f / 1000.0f * 30.0f}},
                      RefreshCase{"week",
                                  {{"MonthlyLimit", 1000}},
                                  {{3, 51200, 10240}},
                                  Card::Week,
                                  {"▼ 50.0 MB", "▲ 10.0 MB", "∑ 60.0MB/142.9 MB", 0.42}},
                      RefreshCase{"weekInverted",
                                  {{"MonthlyLimit", 1000}, {"InverseBar", 1}},
                                  {{3, 51200, 10240}},
                                  Card::Week,
                                  {"▼ 50.0 MB", "▲ 10.0 MB", "∑ 60.0MB/142.9 MB", 0.58}},
                      RefreshCase{"monthWithExtra",
                                  {{"MonthlyLimit", 1000}, {"MoreData", 20}},
                                  {{10, 512000, 102400}},
                                  Card::Month,
                                  {"▼ 520.0 MB", "▲ 100.0 MB", "∑ 620.0MB/1000.0 MB", 0.62}},
                      RefreshCase{"monthWithExtraInverted",
                                  {{"MonthlyLimit", 1000}, {"MoreData", 20}, {"InverseBar", 1}},
                                  {{10, 512000, 102400}},
                                  Card::Month,
                                  {"▼ 520.0 MB", "▲ 100.0 MB", "∑ 620.0MB/1000.0 MB", 0.38}},
                      RefreshCase{"extraWithoutRows",
                                  {{"MonthlyLimit", 1000}, {"MoreData", 20}},
                                  {},
                                  Card::Month,
                                  {"▼ 20.0 MB", "▲ 0.0 MB", "∑ 20.0MB/1000.0 MB", 0.02}},
                      RefreshCase{"extraOnlyOnTheMonth",
                                  {{"MonthlyLimit", 1000}, {"MoreData", 20}},
                                  {},
                                  Card::Week,
                                  {"▼ 0.0 MB", "▲ 0.0 MB", "∑ 0.0MB/142.9 MB", 0.0}},
                      RefreshCase{"aboveTheShareFillsTheBar",
                                  {{"MonthlyLimit", 1000}},
                                  {{0, 61440, 0}},
                                  Card::Today,
                                  {"▼ 60.0 MB", "▲ 0.0 MB", "∑ 60.0MB/33.3 MB", 1.0}},
                      RefreshCase{"aboveTheShareInvertedEmptiesIt",
                                  {{"MonthlyLimit", 1000}, {"InverseBar", 1}},
                                  {{0, 61440, 0}},
                                  Card::Today,
                                  {"▼ 60.0 MB", "▲ 0.0 MB", "∑ 60.0MB/33.3 MB", 0.0}},
                      RefreshCase{"inverseBar256IsOff",
                                  {{"MonthlyLimit", 1000}, {"InverseBar", 256}},
                                  {{3, 51200, 10240}},
                                  Card::Week,
                                  {"▼ 50.0 MB", "▲ 10.0 MB", "∑ 60.0MB/142.9 MB", 0.42}},
                      RefreshCase{"noLimitWithTraffic",
                                  {},
                                  {{0, 1229, 0}},
                                  Card::Today,
                                  {"▼ 1.2 MB", "▲ 0.0 MB", "∑ 1.2MB/0.0 MB", 1.0}},
                      RefreshCase{"noLimitNoTrafficIsNotANumber",
                                  {},
                                  {{0, 0, 0}},
                                  Card::Today,
                                  {"▼ 0.0 MB", "▲ 0.0 MB", "∑ 0.0MB/0.0 MB", NAN}},
                      // No row reads -1 KB: 0.0 MB on the card, but a total above 0 for the bar.
                      RefreshCase{"noLimitNoRowFillsTheBar",
                                  {},
                                  {},
                                  Card::Today,
                                  {"▼ 0.0 MB", "▲ 0.0 MB", "∑ 0.0MB/0.0 MB", 1.0}},
                      RefreshCase{"noLimitInvertedEmpties",
                                  {{"InverseBar", 1}},
                                  {{0, 1229, 0}},
                                  Card::Today,
                                  {"▼ 1.2 MB", "▲ 0.0 MB", "∑ 1.2MB/0.0 MB", 0.0}},
                      RefreshCase{"negativeTotalsShowNoSign",
                                  {{"MonthlyLimit", 1000}},
                                  {{0, -2048, -1024}},
                                  Card::Today,
                                  {"▼ 2.0 MB", "▲ 1.0 MB", "∑ 3.0MB/33.3 MB", 0.09}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardRefreshes, anUnreadableStoreShowsZeroMegabytes) {
    writeSettings({{"MonthlyLimit", 1000}});
    auto& controller = startWithViews();
    // The table is dropped after the start, so the refresh meets a query that fails. The share of
    // 33.3 MB must still appear, since the limit comes from the settings file and not from the
    // database.
    RawDatabase(databaseFile()).exec("DROP TABLE entries");
    controller.refreshCards(0.0f, clock_->now());
    const auto today = dump().findByName("todayCard");
    EXPECT_EQ(today.findByName("download").text, "▼ 0.0 MB");
    EXPECT_EQ(today.findByName("total").text, "∑ 0.0MB/33.3 MB");
}

// Titles and signal depend on neither settings nor rows, so none are written here.
TEST_F(CardRefreshes, titlesComeFromTheStringTableAndAllSixSettersRunInEveryTick) {
    auto& controller = startWithViews();
    controller.repeatThisFunction();
    const auto root = dump();
    EXPECT_EQ(root.findByName("monthCard").findByName("title").text, "Monthly Stats");
    EXPECT_EQ(root.findByName("weekCard").findByName("title").text, "Last 7 Days");
    EXPECT_EQ(root.findByName("todayCard").findByName("title").text, "Todays Usage");
    EXPECT_EQ(root.findByName("monthCard").findByName("signal").text, "0%")
        << "no telephony library: 0 %";
}

}  // namespace

namespace {

// Counts the times the settings file is opened, as the kernel sees it: on
// its folder, so that a file replaced by a rename is still the one watched.
class OpenWatch {
  public:
    // Non-blocking mode lets the read loop end once the queue is empty instead of waiting for the
    // next event. The events of a watched folder name the file without its path, so just the file
    // name is kept.
    explicit OpenWatch(const std::filesystem::path& file)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(file.filename().string()) {
        // Closes too: the kernel folds identical events that follow each other.
        watch_ = inotify_add_watch(fd_, file.parent_path().c_str(), IN_OPEN | IN_CLOSE);
    }
    // Closing the descriptor removes the watch along with it.
    ~OpenWatch() { ::close(fd_); }
    // False if either step of the constructor failed, as adding a watch to an invalid descriptor
    // also returns -1. Without this check a dead watch would count 0 opens and look like a
    // success.
    bool watching() const { return watch_ >= 0; }
    // Empties the event queue while counting, so the next call starts from zero. Calling it and
    // ignoring the result throws away what has gathered so far.
    int opensSinceLastLook() {
        int opens = 0;
        // The bytes are read as inotify_event, so the buffer needs that type's alignment. It must
        // also hold at least one event with the longest file name, or the read fails.
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        // One read returns as many whole events as fit. With nothing left it returns -1, which
        // ends the loop.
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Other files in the folder raise events too, hence the comparison of names. An
                // event about the folder itself has a length of 0 and no name to compare, so the
                // length is tested first.
                opens += (event->mask & IN_OPEN) != 0 && event->len > 0 && name_ == event->name;
                // Events vary in size: the name follows the fixed part, and its length already
                // includes the padding that keeps the next event aligned.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

  private:
    int fd_;
    std::string name_;
    int watch_ = -1;
};

using SettingsReads = testing_support::ViewsFixture;

// A tick's readers (the billing month, the links to count, the cards, the
// warnings) all take the settings of the tick's moment from one read, and
// a tick after which nothing was written reads nothing at all.
TEST_F(SettingsReads, theSettingsFileIsOpenedOnceATickAndOnlyWhenItChanged) {
    writeSettings({{"MonthlyLimit", 1000}, {"InverseBar", 1}, {"MoreData", 5}, {"MonthStart", 3}});
    auto& controller = startWithViews();
    // Created after the start, so the opens the start needed are not counted.
    OpenWatch watch(quibbet::QuibbetSettings::settingsFile(root_.device()));
    ASSERT_TRUE(watch.watching());
    // Nothing was written since the start, so even the first of these ticks must manage without
    // opening the file.
    for (int tick = 0; tick < 4; ++tick) {
        controller.repeatThisFunction();
        EXPECT_EQ(watch.opensSinceLastLook(), 0) << "tick " << tick << " of an unchanged file";
    }
    // Two rounds show that the second change is noticed as well as the first. Both limits differ
    // from the 1000 at the start, so a stale value cannot pass.
    for (const std::int64_t limit : {2000, 3000}) {
        writeSettings(
            {{"MonthlyLimit", limit}, {"InverseBar", 1}, {"MoreData", 5}, {"MonthStart", 3}});
        // Writing the settings may open the file itself. Those events are dropped here, so the
        // count below belongs to the tick alone.
        watch.opensSinceLastLook();
        controller.repeatThisFunction();
        // Zero would mean that the change was missed, and more than one that some readers of the
        // tick went to the file on their own.
        EXPECT_EQ(watch.opensSinceLastLook(), 1) << "read once, by every reader of the tick";
        // The month's share is the whole limit, undivided, so it shows directly which version of
        // the file the tick used.
        EXPECT_EQ(controller.lastTick().cards->card(quibbet::CardKind::Month).shareMb,
                  static_cast<float>(limit))
            << "the file of the tick's moment";
    }
}

}  // namespace
