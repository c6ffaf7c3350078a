/*
 * Checks the base view: resizing with the superview, ownership and order of subviews, drawing and
 * hit testing. The layout and tree tests read frames and pointers directly, while the drawing
 * tests render a tree and sample pixels on either side of an expected edge. CountingView records
 * how often drawRect runs, which separates a fresh drawing pass from showing kept contents again.
 */
#include <gtest/gtest.h>

#include "Pixels.h"
#include "ui/View.h"
#include "ui/ViewRenderer.h"

namespace {

using testing_support::pixelAt;
using ui::Rect;
using ui::View;

// Counts its draw passes and adds a child in the first one.
class CountingView : public View {
  public:
    using View::View;
    void drawRect(graphics::GraphicsContext& context, const Rect& rect) override {
        ++passes;
        context.setFillColor(ui::Color{1, 0, 0, 1});
        // Red fills the left half and the blue child the right half, so one pixel in each tells
        // the view's own painting from the subview's.
        context.fillRect({0, 0, rect.width / 2, rect.height});
        // Without this condition every further pass would add another child.
        if (passes == 1) {
            child = std::make_shared<View>(Rect{rect.width / 2, 0, rect.width / 2, rect.height});
            child->setBackgroundColor(ui::Color{0, 0, 1, 1});
            addSubview(child);
        }
    }
    int passes = 0;
    std::shared_ptr<View> child;
};

TEST(View, autoresizingFollowsTheSuperviewsWidth) {
    auto parent = std::make_shared<View>(Rect{0, 0, 320, 85});
    auto movesLeft = std::make_shared<View>(Rect{230, 5, 50, 20});
    movesLeft->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    auto widens = std::make_shared<View>(Rect{10, 30, 300, 22});
    widens->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    auto stays = std::make_shared<View>(Rect{10, 60, 75, 20});
    stays->setAutoresizingMask(ui::ViewAutoresizingFlexibleRightMargin);
    // Gets no mask, to check the default: neither moved nor resized.
    auto fixed = std::make_shared<View>(Rect{20, 20, 10, 10});
    for (const auto& child : {movesLeft, widens, stays, fixed})
        parent->addSubview(child);

    // The parent grows by 160. The flexible left margin takes it all, moving x from 230 to 390,
    // and the flexible width grows from 300 to 460.
    parent->setFrame({0, 0, 480, 85});
    EXPECT_EQ(movesLeft->frame(), (Rect{390, 5, 50, 20}));
    EXPECT_EQ(widens->frame(), (Rect{10, 30, 460, 22}));
    EXPECT_EQ(stays->frame(), (Rect{10, 60, 75, 20}));
    EXPECT_EQ(fixed->frame(), (Rect{20, 20, 10, 10}));

    parent->setAutoresizesSubviews(false);
    parent->setFrame({0, 0, 320, 85});
    // The parent shrank by 160 again, but with autoresizing off the child keeps the width it had.
    EXPECT_EQ(widens->frame().width, 460);
}

TEST(View, subviewsAreOwnedInBackToFrontOrder) {
    auto parent = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);
    // The list runs from back to front, so c moves to its beginning and the others keep their
    // order.
    parent->sendSubviewToBack(c);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    EXPECT_EQ(b->superview(), parent.get());

    auto other = std::make_shared<View>();
    other->addSubview(a);  // moves it
    // A view has one superview at a time, so adding a to another parent takes it out of this one.
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, b}));
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(parent->subviews().size(), 1u);

    // The weak pointer watches c without keeping it alive. After c.reset() the parent is its only
    // owner, so destroying the parent must destroy the view too.
    std::weak_ptr<View> watch = c;
    c.reset();
    EXPECT_FALSE(watch.expired()) << "the superview holds it";
    parent.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(View, drawPassesRunBeforeTheFirstShowAndAfterSetNeedsDisplayOnly) {
    auto view = std::make_shared<CountingView>(Rect{0, 0, 20, 10});
    auto surface = ui::ViewRenderer::render(*view, 1);
    EXPECT_EQ(view->passes, 1);
    // A subview added in the pass shows in the same frame.
    EXPECT_EQ(pixelAt(surface.get(), 15, 5).blue, 255);
    EXPECT_EQ(pixelAt(surface.get(), 5, 5).red, 255) << "the pass's painting";

    ui::ViewRenderer::render(*view, 1);
    EXPECT_EQ(view->passes, 1) << "the kept contents are shown again";
    view->setNeedsDisplay();
    // The scale changes as well, yet the count rises by just one pass.
    ui::ViewRenderer::render(*view, 2);
    EXPECT_EQ(view->passes, 2);
}

TEST(View, hiddenViewsAndTheirSubviewsAreNotDrawnAndClippingHolds) {
    auto root = std::make_shared<View>(Rect{0, 0, 40, 20});
    auto hidden = std::make_shared<View>(Rect{0, 0, 20, 20});
    hidden->setBackgroundColor(ui::Color{1, 0, 0, 1});
    // This view is not hidden itself; it must vanish because its superview is.
    auto inside = std::make_shared<View>(Rect{0, 0, 5, 5});
    inside->setBackgroundColor(ui::Color{0, 1, 0, 1});
    hidden->addSubview(inside);
    hidden->setHidden(true);
    auto clipping = std::make_shared<View>(Rect{20, 0, 10, 10});
    clipping->setClipsToBounds(true);
    // Unclipped it would cover x 20 to 40 and y 0 to 20 of the root, so both points checked as
    // transparent below would be blue. The clipping view leaves x 20 to 30 and y 0 to 10.
    auto overflowing = std::make_shared<View>(Rect{0, 0, 20, 20});
    overflowing->setBackgroundColor(ui::Color{0, 0, 1, 1});
    clipping->addSubview(overflowing);
    root->addSubview(hidden);
    root->addSubview(clipping);

    auto surface = ui::ViewRenderer::render(*root, 1);
    EXPECT_EQ(pixelAt(surface.get(), 2, 2).alpha, 0);
    EXPECT_EQ(pixelAt(surface.get(), 25, 5).blue, 255);
    EXPECT_EQ(pixelAt(surface.get(), 25, 15).alpha, 0) << "clipped below the clipping view";
    EXPECT_EQ(pixelAt(surface.get(), 35, 5).alpha, 0) << "clipped right of it";
}

TEST(View, theRendererScalesTheWholeTree) {
    auto root = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto child = std::make_shared<View>(Rect{5, 5, 5, 5});
    child->setBackgroundColor(ui::Color{1, 1, 1, 1});
    root->addSubview(child);
    auto surface = ui::ViewRenderer::render(*root, 2);
    EXPECT_EQ(cairo_image_surface_get_width(surface.get()), 20);
    // The child's corner at point 5 falls on pixel 10, so pixels 9 and 10 lie on either side of
    // its edge.
    EXPECT_EQ(pixelAt(surface.get(), 9, 9).alpha, 0);
    EXPECT_EQ(pixelAt(surface.get(), 10, 10).alpha, 255);
}

TEST(View, hitTestingFindsTheFrontmostInteractiveView) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto back = std::make_shared<View>(Rect{0, 0, 50, 50});
    auto front = std::make_shared<View>(Rect{10, 10, 20, 20});
    root->addSubview(back);
    root->addSubview(front);
    // Both children contain this point, and the one added later is in front and wins.
    EXPECT_EQ(root->hitTest({15, 15}), front);
    EXPECT_EQ(root->hitTest({40, 40}), back);
    // No child reaches (80, 80), so the root itself is the answer.
    EXPECT_EQ(root->hitTest({80, 80}), root);
    front->setHidden(true);
    // A hidden view is passed over, and the view behind it receives the point.
    EXPECT_EQ(root->hitTest({15, 15}), back);
    // A point outside the root's own bounds hits nothing, not even the root.
    EXPECT_EQ(root->hitTest({150, 15}), nullptr);
}

}  // namespace
