/*
 * Checks the widget's geometry and the life of its views. Each test sets a host width, a setting
 * or an orientation, then takes the controller through placeholder, full view and unload as the
 * host would. The outcome is read either from the live views behind cards() or from a parsed dump
 * of the tree, whose frames list x, y, width and height. Width and height are settled when a
 * placeholder is loaded, so a change made beforehand shows only from then on.
 */
#include <gtest/gtest.h>

#include "ViewsFixture.h"

namespace {

using Frame = std::vector<double>;
using testing_support::DumpedView;
using testing_support::ViewsFixture;

class WidgetLayout : public ViewsFixture {};

TEST_F(WidgetLayout, theHeightIs85UntilAPlaceholderAnd45WithTheSpaceSavingSetting) {
    writeSettings({{"SpaceSavingOption", 1}});
    auto& controller = start();
    // The setting is already written, yet the height stays at 85, since it is the placeholder that
    // applies it.
    EXPECT_EQ(controller.viewHeight(), 85.0f) << "before any placeholder";
    EXPECT_EQ(controller.view(), nullptr);
    controller.loadPlaceholderView();
    controller.loadFullView();
    EXPECT_EQ(controller.viewHeight(), 45.0f);
    const DumpedView root = dump();
    EXPECT_EQ(root.frame, (Frame{0, 0, 320, 45}));
    // Two points of margin on each side: 320 - 2 * 2 = 316.
    EXPECT_EQ(root.findByName("panel").frame, (Frame{2, 0, 316, 45}));
    for (const auto& page : root.findByName("pages").subviews)
        EXPECT_EQ(page.frame.at(3), 45);
}

struct WidthCase {
    const char* name;
    std::optional<float> contentWidth;  // empty: no SBUIController
    // A value of -1 reports no rotation before that placeholder.
    std::vector<int> orientations;      // reported before successive placeholders
    // Must have an entry for each orientation, as the test indexes both lists with the same i.
    std::vector<float> widths;          // page width after each
};

class PageWidth : public ViewsFixture, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(PageWidth, followsTheContentWidthAndTheLastOrientation) {
    const WidthCase& c = GetParam();
    if (c.contentWidth)
        setContentWidth(*c.contentWidth);
    else
        platform::ClassRegistry::shared().removeSharedInstance(host::SBUIController::kClassName);
    auto& controller = start();
    for (std::size_t i = 0; i < c.orientations.size(); ++i) {
        if (c.orientations[i] >= 0)
            controller.willAnimateRotationToInterfaceOrientation(c.orientations[i]);
        EXPECT_EQ(controller.view(), nullptr) << "a rotation builds nothing";
        controller.loadPlaceholderView();
        EXPECT_EQ(cards().pageWidth(), c.widths[i]) << c.name << " step " << i;
        EXPECT_EQ(controller.view()->frame().width, c.widths[i]);
        // Without the unload, the next round would find a view and fail its check that a rotation
        // builds nothing.
        controller.unloadView();
    }
}

// Above 700 points the page is 480 wide whatever the orientation. At 700 or less, or without a
// host class, 3 and 4 give 480, 1 gives 320 and 2 keeps the width in force. The phone case goes
// 320 at the start, 480 for 3, still 480 for 2, 320 for 1 and 480 for 4.
INSTANTIATE_TEST_SUITE_P(
    Widths,
    PageWidth,
    ::testing::Values(WidthCase{"ipad768", 768.0f, {-1, 1, 3, 2}, {480, 480, 480, 480}},
                      WidthCase{"ipad1024", 1024.0f, {1, 4}, {480, 480}},
                      WidthCase{"phone", 320.0f, {-1, 3, 2, 1, 4}, {320, 480, 480, 320, 480}},
                      WidthCase{"noHostClass", std::nullopt, {-1, 3, 1}, {320, 480, 320}},
                      WidthCase{"exactly700TakesTheOrientationRules", 700.0f, {3, 1}, {480, 320}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PagesCase {
    float contentWidth;
    int orientation;
    double width;
};

class Pages : public ViewsFixture, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(Pages, lieSideBySideWithTwoPointMarginsAndOpenOnTheMonth) {
    setContentWidth(GetParam().contentWidth);
    auto& controller = start();
    controller.willAnimateRotationToInterfaceOrientation(GetParam().orientation);
    controller.loadPlaceholderView();
    controller.loadFullView();
    const double w = GetParam().width;
    const DumpedView root = dump();
    ASSERT_EQ(root.subviews.size(), 2u);
    EXPECT_TRUE(root.subviews[0].hidden) << "the panel hides behind the pages";
    const DumpedView& pages = root.subviews[1];
    EXPECT_EQ(pages.className, "UIScrollView");
    EXPECT_EQ(pages.frame, (Frame{0, 0, w, 85}));
    EXPECT_EQ(pages.autoresizingMask, 2);
    // Four pages of the scroll view's own width, for instance 1280 in all for a width of 320.
    EXPECT_EQ(pages.contentSize, (Frame{4 * w, 85}));
    EXPECT_EQ(pages.contentOffset, (Frame{0, 0}));
    const std::vector<std::string> classes{"DataTrackerView", "DataTrackerView", "DataTrackerView",
                                           "InfoView"};
    const std::vector<std::string> names{"monthCard", "weekCard", "todayCard", "infoPage"};
    ASSERT_EQ(pages.subviews.size(), 4u);
    EXPECT_EQ(root.name, "widget");
    EXPECT_EQ(root.subviews[0].name, "panel");
    EXPECT_EQ(pages.name, "pages");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages.subviews[i].className, classes[i]);
        EXPECT_EQ(pages.subviews[i].name, names[i]);
        // With w = 480 the third page starts at 962 and is 476 wide, ending at 1438, two points
        // short of the page edge at 1440. The gaps lie inside each page, so paging by w still
        // lines up.
        EXPECT_EQ(pages.subviews[i].frame, (Frame{i * w + 2, 0, w - 4, 85}));
    }
    EXPECT_TRUE(cards().scrollView()->isPagingEnabled());
    EXPECT_TRUE(cards().scrollView()->bounces());
    EXPECT_FALSE(cards().scrollView()->showsHorizontalScrollIndicator());
    // The cast gives the address of the delegate base inside the card views, which is the pointer
    // the scroll view holds.
    EXPECT_EQ(cards().scrollView()->delegate(), static_cast<ui::ScrollViewDelegate*>(&cards()));
    EXPECT_EQ(cards().infoView()->orient(), GetParam().orientation);
}

// The last case shows the content width overruling an orientation that would give 320.
INSTANTIATE_TEST_SUITE_P(Widths,
                         Pages,
                         ::testing::Values(PagesCase{320, 1, 320},
                                           PagesCase{320, 3, 480},
                                           PagesCase{1024, 1, 480}));

TEST_F(WidgetLayout, thePanelStretchesWithHalfSizeCaps) {
    auto& controller = start();
    // The placeholder alone brings the panel, so no full view is needed here.
    controller.loadPlaceholderView();
    const auto& panel = cards().backgroundView()->image();
    ASSERT_FALSE(panel.isEmpty());
    // Halves are cut to whole points: a width of 21 would give a cap of 10.
    EXPECT_EQ(panel.leftCapWidth(), static_cast<int>(panel.size().width / 2));
    EXPECT_EQ(panel.topCapHeight(), static_cast<int>(panel.size().height / 2));
    EXPECT_EQ(cards().backgroundView()->frame(), (ui::Rect{2, 0, 316, 85}));
}

TEST_F(WidgetLayout, afterAnUnloadThereIsNoViewAndATickTouchesNoCard) {
    writeSettings({{"MonthlyLimit", 1000}});
    auto& controller = startWithViews();
    // Taken before the unload, so the card can still be looked at when cards() no longer offers
    // it.
    const auto month = cards().monthView();
    controller.repeatThisFunction();
    // Proves that a tick does write this title while the views are loaded; otherwise the later
    // "untouched" check would show nothing.
    ASSERT_EQ(month->titleLabel()->text(), "Monthly Stats");
    month->titleLabel()->setText("untouched");

    controller.unloadView();
    EXPECT_EQ(controller.view(), nullptr);
    EXPECT_EQ(cards().monthView(), nullptr);
    controller.repeatThisFunction();
    EXPECT_EQ(month->titleLabel()->text(), "untouched");
    EXPECT_EQ(cards().pageWidth(), 320.0f) << "the width outlives the unload";
}

TEST_F(WidgetLayout, aSecondFullViewStacksANewScrollViewOnTheSameRoot) {
    auto& controller = startWithViews();
    const auto first = cards().scrollView();
    controller.loadFullView();
    EXPECT_NE(cards().scrollView(), first);
    // The panel, the first scroll view and the second: the earlier one stays in the tree.
    EXPECT_EQ(controller.view()->subviews().size(), 3u);
}

}  // namespace
