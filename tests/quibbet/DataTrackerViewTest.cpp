#include <gtest/gtest.h>

#include "DumpedView.h"
#include "TestDeviceRoot.h"
#include "WidgetSettings.h"
#include "foundation/PropertyList.h"
#include "ui/ViewDump.h"
#include "ui/ViewRenderer.h"
#include "views/DataTrackerView.h"

namespace {

using quibbet::DataTrackerView;
using testing_support::DumpedView;
using testing_support::parseViewDump;
using Frame = std::vector<double>;

class CardTest : public ::testing::Test {
  protected:
    std::shared_ptr<DataTrackerView> card(double width) {
        return std::make_shared<DataTrackerView>(ui::Rect{0, 0, width, 85}, root_.device());
    }
    void setSpaceSaving(std::uint64_t value) {
        testing_support::writeWidgetSettings(
            root_.device(), {{"SpaceSavingOption", static_cast<std::int64_t>(value)}});
    }
    DumpedView drawAndDump(DataTrackerView& view) {
        view.displayIfNeeded();
        return parseViewDump(ui::dumpViewTree(view));
    }
    testing_support::TestDeviceRoot root_;
};

struct LayoutCase {
    double width;
    bool compact;
    std::vector<Frame> frames;  // background, title, signal, down, up, all, icon, bar
    std::vector<bool> hidden;
};

class CardLayout : public CardTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(CardLayout, buildsEightSubviewsBackToFront) {
    const LayoutCase& c = GetParam();
    if (c.compact)
        setSpaceSaving(1);
    auto view = card(c.width);
    const DumpedView dump = drawAndDump(*view);
    EXPECT_EQ(dump.className, "DataTrackerView");
    EXPECT_EQ(dump.autoresizingMask, 2);
    ASSERT_EQ(dump.subviews.size(), 8u);
    const std::vector<std::string> classes{"UIImageView", "UILabel",      "UILabel",
                                           "UILabel",     "UILabel",      "UILabel",
                                           "UIImageView", "PillGaugeView"};
    const std::vector<int> masks{2, 2, 1, 4, 4, 4, 1, 2};
    const std::vector<std::string> names{"background", "title", "signal",     "download",
                                         "upload",     "total", "signalIcon", "bar"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(dump.subviews[i].className, classes[i]) << i;
        EXPECT_EQ(dump.subviews[i].name, names[i]) << i;
        EXPECT_EQ(dump.subviews[i].frame, c.frames[i]) << i;
        EXPECT_EQ(dump.subviews[i].hidden, c.hidden[i]) << i;
        EXPECT_EQ(dump.subviews[i].autoresizingMask, masks[i]) << i;
    }
    EXPECT_EQ(dump.findByName("background").image, "WeeAppBackground.png");
    EXPECT_EQ(dump.findByName("signalIcon").image, "signal.png");
    EXPECT_EQ(dump.findByName("bar").progress, 0.0);
    for (std::size_t i = 1; i <= 5; ++i)
        EXPECT_EQ(dump.subviews[i].text, "") << "labels start empty";
}

const std::vector<bool> kAllShown(8, false);
const std::vector<bool> kCompactHidden{false, false, true, false, false, false, true, false};

INSTANTIATE_TEST_SUITE_P(Layouts,
                         CardLayout,
                         ::testing::Values(LayoutCase{316,
                                                      false,
                                                      {{0, 0, 316, 85},
                                                       {10, 5, 300, 20},
                                                       {226, 5, 50, 20},
                                                       {10, 60, 75, 20},
                                                       {90, 60, 70, 20},
                                                       {155, 60, 150, 20},
                                                       {281, 5, 25, 20},
                                                       {10, 30, 296, 22}},
                                                      kAllShown},
                                           LayoutCase{476,
                                                      false,
                                                      {{0, 0, 476, 85},
                                                       {10, 5, 300, 20},
                                                       {386, 5, 50, 20},
                                                       {10, 60, 75, 20},
                                                       {90, 60, 70, 20},
                                                       {155, 60, 150, 20},
                                                       {441, 5, 25, 20},
                                                       {10, 30, 456, 22}},
                                                      kAllShown},
                                           LayoutCase{316,
                                                      true,
                                                      {{0, 0, 316, 85},
                                                       {10, 2, 300, 20},
                                                       {226, 5, 50, 20},
                                                       {233, 3, 80, 20},
                                                       {168, 3, 65, 20},
                                                       {168, 22, 150, 20},
                                                       {281, 5, 25, 20},
                                                       {10, 25, 148, 15}},
                                                      kCompactHidden}));

TEST_F(CardTest, aSettingOf256GivesTheNormalLayout) {
    setSpaceSaving(256);
    auto view = card(316);
    const DumpedView dump = drawAndDump(*view);
    EXPECT_FALSE(view->smallVersion());
    EXPECT_EQ(dump.findByName("bar").frame, (Frame{10, 30, 296, 22}));
}

TEST_F(CardTest, settersBeforeTheFirstPassDoNothingAndAPassStartsEmpty) {
    auto view = card(316);
    view->setTitle("Monthly Stats");
    view->setProgress(0.5f);
    EXPECT_TRUE(view->subviews().empty());
    DumpedView dump = drawAndDump(*view);
    EXPECT_EQ(dump.findByName("title").text, "");

    view->setTitle("Monthly Stats");
    view->setDownloadText("▼ 520.0 MB");
    view->setUploadText("▲ 100.0 MB");
    view->setAllTransferText("∑ 620.0MB/1000.0 MB");
    view->setSignalStrength("75%");
    view->setProgress(1.5f);
    dump = parseViewDump(ui::dumpViewTree(*view));
    EXPECT_EQ(dump.findByName("title").text, "Monthly Stats");
    EXPECT_EQ(dump.findByName("signal").text, "75%");
    EXPECT_EQ(dump.findByName("download").text, "▼ 520.0 MB");
    EXPECT_EQ(dump.findByName("upload").text, "▲ 100.0 MB");
    EXPECT_EQ(dump.findByName("total").text, "∑ 620.0MB/1000.0 MB");
    EXPECT_EQ(dump.findByName("bar").progress, 1.0) << "clamped by the bar";

    view->setNeedsDisplay();
    dump = drawAndDump(*view);
    ASSERT_EQ(dump.subviews.size(), 8u) << "one set of subviews after two passes";
    EXPECT_EQ(dump.findByName("title").text, "");
    EXPECT_EQ(dump.findByName("bar").progress, 0.0);
    EXPECT_EQ(view->titleLabel().get(), view->subviews()[1].get()) << "fields hold the new pass";
}

TEST_F(CardTest, missingPicturesLeaveEmptyImageViews) {
    std::filesystem::remove(
        root_.resolve("/System/Library/WeeAppPlugins/quibbet.bundle/signal.png"));
    std::filesystem::remove(
        root_.resolve("/System/Library/WeeAppPlugins/quibbet.bundle/WeeAppBackground.png"));
    auto view = card(316);
    const DumpedView dump = drawAndDump(*view);
    ASSERT_EQ(dump.subviews.size(), 8u);
    EXPECT_TRUE(dump.findByName("background").hasImageKey);
    EXPECT_EQ(dump.findByName("background").image, std::nullopt);
    EXPECT_EQ(dump.findByName("signalIcon").image, std::nullopt);
}

TEST_F(CardTest, turningTheSettingOnChangesNothingUntilTheNextPass) {
    auto view = card(316);
    view->displayIfNeeded();
    setSpaceSaving(1);
    EXPECT_FALSE(view->smallVersion());
    view->setNeedsDisplay();
    view->displayIfNeeded();
    EXPECT_TRUE(view->smallVersion());
}

}  // namespace
