/*
 * Drives a TouchDispatcher with touches at given points and times over a small view tree, and
 * checks who receives them. Button actions collect in taps_ and action sheet choices in chosen_,
 * so a test can also show that nothing ran. touchDown names the target, later moves may turn a
 * button press into paging, and touchUp returns a value only when pages were dragged. That value
 * carries the scroll view and the velocity at release.
 */
#include <gtest/gtest.h>

#include "ui/ActionSheet.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/TouchDispatcher.h"

namespace {

using Target = ui::TouchDispatcher::Target;

struct Chosen : ui::ActionSheetDelegate {
    std::vector<int> indices;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override {
        indices.push_back(index);
    }
};

// A root 320 × 85 with four pages side by side in a paged scroll view and
// an info button on the first page at (276, 57) and one on the fourth.
class TouchDispatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_->addSubview(pages_);
        pages_->setPagingEnabled(true);
        pages_->setContentSize({1280, 85});
        for (int i = 0; i < 4; ++i) {
            // Pages start every 320 points, and each is inset by 2 on both sides, which the button
            // positions below have to include.
            auto page = std::make_shared<ui::View>(ui::Rect{i * 320.0 + 2, 0, 316, 85});
            pages_->addSubview(page);
            if (i == 0 || i == 3) {
                auto button = ui::Button::buttonWithType(ui::Button::Type::InfoLight);
                // In root coordinates the first button spans x 278 to 308 and y 57 to 87, as its
                // page starts at 2. Its centre is (293, 72), the point most tests touch.
                button->setFrame({276, 57, 30, 30});
                // i is captured by value because the action runs after the loop has ended; the
                // number in taps_ tells which button it was.
                button->addTargetForTouchUpInside([this, i](ui::Button&) { taps_.push_back(i); });
                page->addSubview(button);
                (i == 0 ? firstButton_ : lastButton_) = button;
            }
        }
    }

    std::shared_ptr<ui::ActionSheet> showSheet() {
        // The sheet reports to chosen_, so a choice can be checked after the sheet has closed.
        auto sheet = std::make_shared<ui::ActionSheet>(
            "title", &chosen_, "Cancel", "Reset Stats",
            std::vector<std::string>{"Twitter", "Website", "Settings"});
        sheet->showInView(*root_);
        return sheet;
    }

    std::shared_ptr<ui::View> root_ = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 85});
    std::shared_ptr<ui::ScrollView> pages_ =
        std::make_shared<ui::ScrollView>(ui::Rect{0, 0, 320, 85});
    std::shared_ptr<ui::Button> firstButton_;
    std::shared_ptr<ui::Button> lastButton_;
    std::vector<int> taps_;
    Chosen chosen_;
    ui::TouchDispatcher touches_;
};

TEST_F(TouchDispatcherTest, aTouchLiftedOnAButtonRunsItsAction) {
    EXPECT_EQ(touches_.touchDown(root_, {293, 72}, 1.0), Target::Button);
    EXPECT_TRUE(firstButton_->isHighlighted());
    // The finger slid 2 points but stayed on the button, so this is a tap and there is no paging
    // to report.
    EXPECT_FALSE(touches_.touchUp({295, 70}, 1.1).has_value());
    EXPECT_FALSE(firstButton_->isHighlighted());
    EXPECT_EQ(taps_, std::vector<int>{0});
}

TEST_F(TouchDispatcherTest, aTouchLiftedFarFromTheButtonRunsNothing) {
    touches_.touchDown(root_, {293, 72}, 1.0);
    // The button's top edge is at 57, so y = 10 is 47 points above it.
    touches_.touchMoved({293, 10}, 1.1);  // upwards: no paging, but out of reach
    touches_.touchUp({293, 10}, 1.2);
    EXPECT_TRUE(taps_.empty());
}

TEST_F(TouchDispatcherTest, aDragThatStartsOnAButtonPagesInstead) {
    touches_.touchDown(root_, {293, 72}, 1.0);
    touches_.touchMoved({263, 72}, 1.05);
    EXPECT_FALSE(firstButton_->isHighlighted());
    // The finger went from 293 to 263, and the content follows by the same 30 points. Moving left
    // raises the offset, which is why the velocity below is positive.
    EXPECT_DOUBLE_EQ(pages_->contentOffset().x, 30);
    const auto released = touches_.touchUp({263, 72}, 1.06);
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->pages, pages_);
    EXPECT_GT(released->velocity, 0);
    // Once the touch has become a drag, lifting it must not run the button's action as well.
    EXPECT_TRUE(taps_.empty());
}

TEST_F(TouchDispatcherTest, aFingerThatRestedBeforeLettingGoIsNoFlick) {
    EXPECT_EQ(touches_.touchDown(root_, {100, 20}, 1.0), Target::Pages);
    touches_.touchMoved({40, 20}, 1.05);
    // The move alone covered 60 points in 0.05 seconds, but the finger then lay still for 0.45
    // seconds, and that pause brings the velocity to 0.
    const auto released = touches_.touchUp({40, 20}, 1.5);
    ASSERT_TRUE(released.has_value());
    EXPECT_DOUBLE_EQ(released->velocity, 0);
    // The offset is still 60, between two pages, so touchUp itself does not settle the view.
    EXPECT_DOUBLE_EQ(pages_->contentOffset().x, 60);
}

TEST_F(TouchDispatcherTest, whileASheetIsUpItTakesEveryTouch) {
    const auto sheet = showSheet();
    // The touch point is taken from the sheet's own layout, so the test does not depend on button
    // sizes.
    const ui::Rect twitter = sheet->frameOfButtonAtIndex(1);
    EXPECT_EQ(touches_.touchDown(root_, {twitter.midX(), twitter.midY()}, 1.0), Target::Sheet);
    touches_.touchUp({twitter.midX(), twitter.midY()}, 1.1);
    EXPECT_EQ(chosen_.indices, std::vector<int>{1});
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(taps_.empty()) << "the button beneath the sheet stays untouched";
}

TEST_F(TouchDispatcherTest, aSheetTouchLiftedBesideItsButtonsChoosesNothing) {
    const auto sheet = showSheet();
    const ui::Rect cancel = sheet->frameOfButtonAtIndex(sheet->cancelButtonIndex());
    touches_.touchDown(root_, {cancel.midX(), cancel.midY()}, 1.0);
    // The lift is in the same column as Cancel but near the top of the view, so pressing a button
    // and releasing elsewhere neither chooses it nor closes the sheet.
    touches_.touchUp({cancel.midX(), 2}, 1.1);
    EXPECT_TRUE(chosen_.indices.empty());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(TouchDispatcherTest, aTapReachesAButtonOnAPageOutOfSight) {
    // The last button lies at 3 * 320 + 2 + 276 = 1238, far right of the visible 320 points. tap
    // is given the button itself, so no scrolling is needed first.
    EXPECT_EQ(touches_.tap(root_, lastButton_), Target::Button);
    EXPECT_EQ(taps_, std::vector<int>{3});
    EXPECT_DOUBLE_EQ(pages_->contentOffset().x, 0) << "a tap does not page";
}

TEST_F(TouchDispatcherTest, cancellingForgetsTheTouch) {
    touches_.touchDown(root_, {293, 72}, 1.0);
    touches_.cancel();
    EXPECT_FALSE(firstButton_->isHighlighted());
    // This lift is on the button, yet it has no touch to complete after cancel and so runs
    // nothing.
    EXPECT_FALSE(touches_.touchUp({293, 72}, 1.1).has_value());
    EXPECT_TRUE(taps_.empty());
}

}  // namespace
