/*
 * Checks a paged scroll view's offsets, its resting place after a drag and its behaviour at the
 * ends. Each test starts from pages(), whose four pages put the valid offsets between 0 and 960.
 * The resting position is only computed from an offset and a velocity, whereas dragBy and
 * scrollToPage move the view.
 */
#include <gtest/gtest.h>

#include "ui/ScrollView.h"

namespace {

class Watcher : public ui::ScrollViewDelegate {
  public:
    void scrollViewDidScroll(ui::ScrollView&) override { ++scrolled; }
    int scrolled = 0;
};

std::shared_ptr<ui::ScrollView> pages() {
    auto view = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, 320, 85});
    // 1280 / 320 gives pages 0 to 3, and the last one starts at 1280 - 320 = 960.
    view->setContentSize({1280, 85});
    view->setPagingEnabled(true);
    return view;
}

TEST(ScrollView, theContentOffsetIsTheOriginOfItsBounds) {
    auto view = pages();
    Watcher watcher;
    view->setDelegate(&watcher);
    view->setContentOffset({320, 0});
    EXPECT_EQ(view->bounds(), (ui::Rect{320, 0, 320, 85}));
    EXPECT_EQ(view->frame(), (ui::Rect{0, 0, 320, 85})) << "the frame stays";
    EXPECT_EQ(view->currentPage(), 1);
    // One change of offset must notify the delegate exactly once.
    EXPECT_EQ(watcher.scrolled, 1);
    EXPECT_TRUE(view->clipsToBounds());
}

struct RestCase {
    double offset;
    double velocity;
    double rest;
};

class Paging : public ::testing::TestWithParam<RestCase> {};

TEST_P(Paging, aDragComesToRestOnAWholePage) {
    auto view = pages();
    view->setContentOffset({GetParam().offset, 0});
    EXPECT_EQ(view->restingOffsetX(GetParam().velocity), GetParam().rest);
}

// Without velocity the nearest page wins: 170 is past the midpoint of 160 and goes to 320, while
// 100 returns to 0. A velocity of 800 carries 100 on to 320, and -800 takes 600 back to 320.
// Offsets beyond an end rest on that end, as -40 does on 0 and 1000 on 960.
INSTANTIATE_TEST_SUITE_P(Drags,
                         Paging,
                         ::testing::Values(RestCase{100, 0, 0},
                                           RestCase{170, 0, 320},
                                           RestCase{100, 800, 320},
                                           RestCase{600, -800, 320},
                                           RestCase{-40, 0, 0},
                                           RestCase{1000, 900, 960},
                                           RestCase{900, 0, 960}));

TEST(ScrollView, pullingPastAnEndResistsWhenBouncingAndStopsWhenNot) {
    auto view = pages();
    view->dragBy(-40);
    // Beyond an end the content follows at half the distance: -40 gives -20, and 60 from 960 gives
    // 990.
    EXPECT_EQ(view->contentOffset().x, -20);
    view->scrollToPage(3);
    EXPECT_EQ(view->contentOffset().x, 960);
    view->dragBy(60);
    EXPECT_EQ(view->contentOffset().x, 990);
    view->setBounces(false);
    view->dragBy(60);
    // The view was still at 990, so without bouncing this drag also brings it back to the end.
    EXPECT_EQ(view->contentOffset().x, 960);
    view->scrollToPage(9);
    // A page number past the end lands on the last page.
    EXPECT_EQ(view->currentPage(), 3);
}

}  // namespace
