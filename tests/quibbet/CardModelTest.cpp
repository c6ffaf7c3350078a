/*
 * Checks how traffic counts in kilobytes and the card settings become the figures of the today,
 * week and month cards. The table tests call makeCardModel directly and pass its values through
 * the text functions, so arithmetic and rounding are checked together without files or views. The
 * controller tests write settings and database rows, run a tick and compare the model it kept with
 * the dumped views or with worked numbers. Small helpers fill one period or one limit, so a case
 * states just the numbers it is about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ViewsFixture.h"
#include "core/CardModel.h"
#include "core/CardTexts.h"
#include "ledger/NSDate+String.h"

namespace {

// Builds a new cache object for each call, so a second call after the file was rewritten does not
// lean on what the first one held.
quibbet::CardSettings readSettingsOf(const platform::DeviceRoot& root) {
    platform::PropertyListFileCache file(quibbet::QuibbetSettings::settingsFile(root));
    return quibbet::readCardSettings(file);
}

using quibbet::CardFigures;
using quibbet::CardKind;
using quibbet::CardModel;
using quibbet::CardSettings;
using quibbet::CardValues;
using testing_support::localSecs;
using testing_support::RawDatabase;

// The same limit at every read, as when the file does not change mid-tick.
CardSettings settingsWith(float limitMb, std::int32_t moreDataMb = 0, bool inverse = false) {
    CardSettings settings;
    // The order is the limit for the share, for the bar and for the inverse bar. The last stays 0
    // without inverse bars, just as readCardSettings leaves it.
    for (auto& limit : settings.limits)
        limit = {limitMb, limitMb, inverse ? limitMb : 0.0f};
    settings.moreDataMb = moreDataMb;
    settings.inverseBars = inverse;
    return settings;
}

// Input is in kilobytes, the expected texts in megabytes of 1024 KB. The bar is what barFraction()
// gives: the inverse value when inverse bars are set, otherwise the plain one.
struct ModelCase {
    const char* name;
    CardFigures kb;
    CardSettings settings;
    CardKind card;
    const char* download;
    const char* upload;
    const char* total;
    float bar;  // NaN: not a number
};

class CardModelFigures : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CardModelFigures, comeFromTheReadsInThirtyTwoBitArithmetic) {
    const ModelCase& c = GetParam();
    // The signal value is unrelated to the traffic figures; 75.0f has to come out of the model
    // unchanged to read as 75%.
    const CardModel model = quibbet::makeCardModel(c.kb, c.settings, 75.0f);
    const CardValues& card = model.card(c.card);
    EXPECT_EQ(card.card, c.card);
    EXPECT_EQ(quibbet::CardTexts::downloadText(card.downloadMb), c.download);
    EXPECT_EQ(quibbet::CardTexts::uploadText(card.uploadMb), c.upload);
    EXPECT_EQ(quibbet::CardTexts::totalText(card.totalMb, card.shareMb), c.total);
    // NaN is equal to nothing, not even itself, so it needs its own check. The infinities in the
    // table do compare equal in EXPECT_FLOAT_EQ.
    if (std::isnan(c.bar))
        EXPECT_TRUE(std::isnan(card.barFraction())) << card.barFraction();
    else
        EXPECT_FLOAT_EQ(card.barFraction(), c.bar);
    EXPECT_EQ(quibbet::CardTexts::signalText(model.signalPercent), "75%");
}

// Sets one pair and leaves the week and month at the defaults of CardFigures. That is enough
// because a case looks at a single card; the two helpers below work the same way.
CardFigures today(std::int32_t down, std::int32_t up) {
    CardFigures kb;
    kb.todayDown = down;
    kb.todayUp = up;
    return kb;
}
CardFigures week(std::int32_t down, std::int32_t up) {
    CardFigures kb;
    kb.weekDown = down;
    kb.weekUp = up;
    return kb;
}
CardFigures month(std::int32_t down, std::int32_t up) {
    CardFigures kb;
    kb.monthDown = down;
    kb.monthUp = up;
    return kb;
}

// The share is the monthly limit divided by 30, 7 or 1, and the bar is the total over the limit
// times the same number. For the week, 51200 KB and 10240 KB are 50 and 10 MB, the share is 1000 /
// 7 = 142.9 MB and the bar 60 / 1000 * 7 = 0.42, or 0.58 inverted. With a limit of 0 the division
// gives infinity for traffic above 0 and NaN for none, and inverting turns infinity into minus
// infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CardModelFigures,
    ::testing::Values(
        ModelCase{"todaySmall", today(300, 40), settingsWith(1000), CardKind::Today, "▼ 0.3 MB",
                  "▲ 0.0 MB", "∑ 0.3MB/33.3 MB",
                  ((300.0f / 1024.0f + 40.0f / 1024.0f) / 1000.0f) * 30.0f},
        ModelCase{"week", week(51200, 10240), settingsWith(1000), CardKind::Week, "▼ 50.0 MB",
                  "▲ 10.0 MB", "∑ 60.0MB/142.9 MB", (60.0f / 1000.0f) * 7.0f},
        ModelCase{"weekInverted", week(51200, 10240), settingsWith(1000, 0, true), CardKind::Week,
                  "▼ 50.0 MB", "▲ 10.0 MB", "∑ 60.0MB/142.9 MB", 1.0f - (60.0f / 1000.0f) * 7.0f},
        ModelCase{"monthWithExtra", month(512000, 102400), settingsWith(1000, 20), CardKind::Month,
                  "▼ 520.0 MB", "▲ 100.0 MB", "∑ 620.0MB/1000.0 MB", 0.62f},
        ModelCase{"monthWithExtraInverted", month(512000, 102400), settingsWith(1000, 20, true),
                  CardKind::Month, "▼ 520.0 MB", "▲ 100.0 MB", "∑ 620.0MB/1000.0 MB", 1.0f - 0.62f},
        // The extra data goes to the month's download only, before the sign.
        ModelCase{"extraWithoutRows", month(0, 0), settingsWith(1000, 20), CardKind::Month,
                  "▼ 20.0 MB", "▲ 0.0 MB", "∑ 20.0MB/1000.0 MB", 0.02f},
        ModelCase{"extraOnlyOnTheMonth", week(0, 0), settingsWith(1000, 20), CardKind::Week,
                  "▼ 0.0 MB", "▲ 0.0 MB", "∑ 0.0MB/142.9 MB", 0.0f},
        ModelCase{"negativeExtraShowsNoSign", month(0, 0), settingsWith(1000, -30), CardKind::Month,
                  "▼ 30.0 MB", "▲ 0.0 MB", "∑ 30.0MB/1000.0 MB", 0.03f},
        // Unclamped: the bar clamps.
        ModelCase{"aboveTheShare", today(61440, 0), settingsWith(1000), CardKind::Today,
                  "▼ 60.0 MB", "▲ 0.0 MB", "∑ 60.0MB/33.3 MB", (60.0f / 1000.0f) * 30.0f},
        ModelCase{"aboveTheShareInverted", today(61440, 0), settingsWith(1000, 0, true),
                  CardKind::Today, "▼ 60.0 MB", "▲ 0.0 MB", "∑ 60.0MB/33.3 MB",
                  1.0f - (60.0f / 1000.0f) * 30.0f},
        // An unreadable store reads -1 KB: 0.0 MB shown, but above 0 for the bar.
        ModelCase{"unreadableWithoutLimit", CardFigures{}, settingsWith(0), CardKind::Today,
                  "▼ 0.0 MB", "▲ 0.0 MB", "∑ 0.0MB/0.0 MB", INFINITY},
        ModelCase{"noLimitNoTraffic", today(0, 0), settingsWith(0), CardKind::Today, "▼ 0.0 MB",
                  "▲ 0.0 MB", "∑ 0.0MB/0.0 MB", NAN},
        ModelCase{"noLimitInverted", today(1229, 0), settingsWith(0, 0, true), CardKind::Today,
                  "▼ 1.2 MB", "▲ 0.0 MB", "∑ 1.2MB/0.0 MB", -INFINITY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardModel, eachReadOfTheLimitGoesToItsOwnUse) {
    // The file changed between the reads of one tick: the share, the bar
    // and the inverse bar each keep the limit of their own read.
    CardSettings settings;
    // Three different limits make a mix-up visible. For 60 MB today the share is 3000 / 30 = 100
    // MB, the plain fraction 60 / 2000 * 30 = 0.9 and the inverse one 1 - 60 / 4000 * 30 = 0.55.
    settings.limits[0] = {3000.0f, 2000.0f, 4000.0f};
    settings.inverseBars = true;
    const CardModel model = quibbet::makeCardModel(today(61440, 0), settings, 0);
    const CardValues& card = model.card(CardKind::Today);
    EXPECT_FLOAT_EQ(card.shareMb, 100.0f);
    EXPECT_FLOAT_EQ(card.fraction, (60.0f / 2000.0f) * 30.0f);
    // Must stop the test when it fails, since the next line dereferences the optional.
    ASSERT_TRUE(card.inverseFraction);
    EXPECT_FLOAT_EQ(*card.inverseFraction, 1.0f - (60.0f / 4000.0f) * 30.0f);
}

// The model lists the cards as today, week, month, while the pages on screen run the other way
// round. Code that matches the two has to look a card up by its kind and not by its position.
TEST(CardModel, theRuleTableSetsTheCardsApartInTheRefreshOrder) {
    const CardModel model = quibbet::makeCardModel(CardFigures{}, settingsWith(700), 0);
    ASSERT_EQ(model.cards.size(), 3u);
    EXPECT_EQ(model.cards[0].card, CardKind::Today);
    EXPECT_EQ(model.cards[1].card, CardKind::Week);
    EXPECT_EQ(model.cards[2].card, CardKind::Month);
    EXPECT_STREQ(model.card(CardKind::Month).titleKey, "Monthly Stats");
    EXPECT_STREQ(model.card(CardKind::Week).titleKey, "Last 7 Days");
    EXPECT_STREQ(model.card(CardKind::Today).titleKey, "Todays Usage");
    // 700 divides evenly by 7 but not by 30, so the three shares are 23.33, 100 and 700 MB.
    EXPECT_FLOAT_EQ(model.card(CardKind::Today).shareMb, 700.0f / 30.0f);
    EXPECT_FLOAT_EQ(model.card(CardKind::Week).shareMb, 100.0f);
    EXPECT_FLOAT_EQ(model.card(CardKind::Month).shareMb, 700.0f);
    for (const CardValues& card : model.cards)
        EXPECT_FALSE(card.inverseFraction) << "no inverse bars without the setting";
}

// --- the model as the controller keeps it ---

class ControllerCardModel : public testing_support::ViewsFixture {
  protected:
    // Stores one day of October 2013. The parameters take download first but the table's columns
    // are key, upload, download, so the values are swapped in the statement. OR REPLACE takes over
    // a row with the same unique key where a plain INSERT would fail.
    void addRow(int day, int downKb, int upKb) {
        const auto key = quibbet::dayKeyOf(platform::Date(localSecs(2013, 10, day, 12)));
        RawDatabase(databaseFile())
            .exec("INSERT OR REPLACE INTO entries VALUES (" + std::to_string(key) + ", " +
                  std::to_string(upKb) + ", " + std::to_string(downKb) + ")");
    }
};

TEST_F(ControllerCardModel, theTickKeepsTheFiguresItSentToTheCards) {
    writeSettings({{"MonthlyLimit", 1000}, {"MoreData", 20}, {"InverseBar", 1}});
    auto& controller = startWithViews();
    // Both rows are written after the start, so the tick below has to read the store again to find
    // them.
    addRow(15, 51200, 10240);
    addRow(10, 512000, 102400);
    controller.repeatThisFunction();
    ASSERT_TRUE(controller.lastTick().cards);
    const CardModel& model = *controller.lastTick().cards;
    const auto pages = dump().subviews.at(1);
    // The pages in screen order, used to fetch the matching card from the model, which is ordered
    // differently.
    const CardKind order[] = {CardKind::Month, CardKind::Week, CardKind::Today};
    for (int page = 0; page < 3; ++page) {
        const CardValues& values = model.card(order[page]);
        const auto& card = pages.subviews.at(page);
        EXPECT_EQ(card.subviews.at(3).text, quibbet::CardTexts::downloadText(values.downloadMb));
        EXPECT_EQ(card.subviews.at(5).text,
                  quibbet::CardTexts::totalText(values.totalMb, values.shareMb));
        // The model's fraction has no bounds but the drawn bar does, so the model's side is
        // clamped first. Today's 60 MB against a limit of 1000 gives 1 - 1.8 = -0.8 in the model
        // and 0 on the bar. A bar without progress becomes NaN, which fails EXPECT_NEAR.
        EXPECT_NEAR(card.subviews.at(7).progress.value_or(NAN),
                    std::clamp(values.barFraction(), 0.0f, 1.0f), 1e-6);
    }
    // 50 MB from the 15th, 500 MB from the 10th and the extra 20 MB from the settings.
    EXPECT_EQ(quibbet::CardTexts::downloadText(model.card(CardKind::Month).downloadMb),
              "▼ 570.0 MB");
}

// Without views a tick leaves its cards empty, but currentCardModel() still works the figures out
// on request. One row for the 15th counts for today, the week and the month alike: 2 MB down, 1 MB
// up, 3 MB in total.
TEST_F(ControllerCardModel, withoutViewsTheFiguresAreThereForTheAsking) {
    writeSettings({{"MonthlyLimit", 1000}});
    auto& controller = start();
    addRow(15, 2048, 1024);
    controller.repeatThisFunction();
    EXPECT_FALSE(controller.lastTick().cards) << "no view, no refresh";
    const CardModel model = controller.currentCardModel();
    EXPECT_FLOAT_EQ(model.card(CardKind::Today).downloadMb, 2.0f);
    EXPECT_FLOAT_EQ(model.card(CardKind::Week).uploadMb, 1.0f);
    EXPECT_FLOAT_EQ(model.card(CardKind::Month).totalMb, 3.0f);
    EXPECT_FLOAT_EQ(model.card(CardKind::Month).fraction, 3.0f / 1000.0f);
}

TEST_F(ControllerCardModel, theSettingsAreReadFromTheFileWithYesNoInItsLowByte) {
    // 256 is 0x100, so its low byte is 0 and the setting reads as off although the number is not
    // zero.
    writeSettings({{"MonthlyLimit", 500}, {"MoreData", 7}, {"InverseBar", 256}});
    const CardSettings off = readSettingsOf(root_.device());
    EXPECT_FALSE(off.inverseBars);
    EXPECT_EQ(off.moreDataMb, 7);
    for (const auto& limit : off.limits) {
        EXPECT_EQ(limit.forShareMb, 500.0f);
        EXPECT_EQ(limit.forBarMb, 500.0f);
        EXPECT_EQ(limit.forInverseBarMb, 0.0f) << "not read without inverse bars";
    }
    // 257 is 0x101 with a low byte of 1, so inverse bars are on and the third limit is now read
    // from the file as well.
    writeSettings({{"MonthlyLimit", 500}, {"InverseBar", 257}});
    const CardSettings on = readSettingsOf(root_.device());
    EXPECT_TRUE(on.inverseBars);
    EXPECT_EQ(on.limits[2].forInverseBarMb, 500.0f);
}

}  // namespace
