/*
 * Follows one finger from press to release and hands it to a sheet, a button or a scroll view. The
 * press picks the receiver and stores it in one of three pointers; moves and the release go by
 * whichever is set. A press can change hands once, from a button to the pages around it. Moves
 * also keep a smoothed drag speed, which the release returns for the caller to settle the pages
 * with.
 */
#include "TouchDispatcher.h"

#include <cmath>

#include "ViewSearch.h"

namespace ui {

namespace {

// A drag longer than this that starts on a button pages like any other.
constexpr double kButtonSlopPoints = 10;
// A finger that rested this long before letting go is no flick.
constexpr double kRestingSecs = 0.1;

}  // namespace

std::shared_ptr<ActionSheet> TouchDispatcher::visibleSheet(const std::shared_ptr<View>& root) {
    if (!root)
        return nullptr;
    // Only direct subviews of the root are searched, and the first sheet found wins.
    for (const auto& child : root->subviews())
        if (auto sheet = std::dynamic_pointer_cast<ActionSheet>(child))
            return sheet;
    return nullptr;
}

TouchDispatcher::Target TouchDispatcher::touchDown(const std::shared_ptr<View>& root,
                                                   Point rootPoint,
                                                   double nowSecs) {
    // A new press ends an unfinished one, so a button or sheet still lit from it is released
    // first.
    cancel();
    // Must be set before routing, which reads the press point to find the sheet's button.
    pressAt_ = lastAt_ = rootPoint;
    lastMoveSecs_ = nowSecs;
    velocity_ = 0;
    if (!root)
        return Target::None;
    // No hit test is needed here, since routing looks for the sheet before it looks at the hit
    // view.
    if (visibleSheet(root))
        return route(root, nullptr);
    return route(root, root->hitTest(rootPoint));
}

TouchDispatcher::Target TouchDispatcher::route(const std::shared_ptr<View>& root,
                                               const std::shared_ptr<View>& hit) {
    if (auto sheet = visibleSheet(root)) {
        pressedSheet_ = sheet;
        sheet->setHighlightedButton(sheet->buttonIndexAtPoint(pointFromRoot(*sheet, pressAt_)));
        return Target::Sheet;
    }
    if (auto button = enclosingView<Button>(hit)) {
        pressedButton_ = button;
        button->touchDown();
        return Target::Button;
    }
    if (auto pages = enclosingView<ScrollView>(hit)) {
        draggedPages_ = pages;
        return Target::Pages;
    }
    return Target::None;
}

void TouchDispatcher::touchMoved(Point at, double nowSecs) {
    if (pressedSheet_) {
        pressedSheet_->setHighlightedButton(
            pressedSheet_->buttonIndexAtPoint(pointFromRoot(*pressedSheet_, at)));
    } else if (pressedButton_) {
        // The distance is taken from the press point in both axes, so small moves add up only if
        // the finger really gets away from it.
        if (std::hypot(at.x - pressAt_.x, at.y - pressAt_.y) > kButtonSlopPoints &&
            !draggedPages_) {
            // With no scroll view around it, the button keeps the touch however far the finger
            // goes.
            if (auto pages = enclosingView<ScrollView>(pressedButton_)) {
                pressedButton_->touchCancelled();
                pressedButton_.reset();
                draggedPages_ = pages;
            }
        }
        if (pressedButton_)
            pressedButton_->touchMoved(pointFromRoot(*pressedButton_, at));
    }
    if (draggedPages_) {
        // While a button holds the touch, the last point stays at the press. The first step after
        // the handover thus covers the whole way: pressed at x 100 and now at 88, the pages move
        // by 12 at once.
        const double step = at.x - lastAt_.x;
        draggedPages_->dragBy(-step);
        const double dt = nowSecs - lastMoveSecs_;
        // Positive when the finger moves left, matching the content offset. A step of -8 in 0.016
        // s is 500 points per second, which lifts a velocity of 0 to 350. Moves with no time
        // between them leave it alone, avoiding a division by zero.
        if (dt > 0)
            velocity_ = 0.7 * (-step / dt) + 0.3 * velocity_;
        lastMoveSecs_ = nowSecs;
        lastAt_ = at;
    }
}

std::optional<TouchDispatcher::PagesReleased> TouchDispatcher::touchUp(Point at, double nowSecs) {
    std::optional<PagesReleased> released;
    if (auto sheet = pressedSheet_) {
        // The member is cleared before the sheet is called, and the local pointer keeps the sheet
        // alive, so a handler that calls cancel() finds no pressed sheet.
        pressedSheet_.reset();
        const int index = sheet->buttonIndexAtPoint(pointFromRoot(*sheet, at));
        sheet->setHighlightedButton(-1);
        if (index >= 0)
            sheet->dismissWithClickedButtonIndex(index);
    } else if (auto button = pressedButton_) {
        pressedButton_.reset();
        button->touchUp(pointFromRoot(*button, at));
    } else if (draggedPages_) {
        // The time since the last move decides: a finger lifted 0.15 s after it gives velocity 0.
        const bool rested = nowSecs - lastMoveSecs_ > kRestingSecs;
        released = PagesReleased{draggedPages_, rested ? 0 : velocity_};
    }
    draggedPages_.reset();
    return released;
}

void TouchDispatcher::cancel() {
    if (pressedButton_)
        pressedButton_->touchCancelled();
    if (pressedSheet_)
        pressedSheet_->setHighlightedButton(-1);
    pressedButton_.reset();
    draggedPages_.reset();
    pressedSheet_.reset();
}

TouchDispatcher::Target TouchDispatcher::tap(const std::shared_ptr<View>& root,
                                             const std::shared_ptr<View>& view) {
    cancel();
    if (!root || !view)
        return Target::None;
    const Rect box = view->bounds();
    const Point centre{box.midX(), box.midY()};
    // The centre in the root's coordinates, for a sheet that takes the tap.
    Point rootPoint = centre;
    // Climbs to the topmost view, whose own frame is not added. A 40 by 40 view at (10, 20) in the
    // root, with bounds starting at zero, gives (30, 40).
    for (const View* v = view.get(); v && v->superview(); v = v->superview())
        rootPoint = {rootPoint.x - v->bounds().x + v->frame().x,
                     rootPoint.y - v->bounds().y + v->frame().y};
    pressAt_ = lastAt_ = rootPoint;
    velocity_ = 0;
    const Target target = route(root, view);
    if (target == Target::Button) {
        const auto button = pressedButton_;
        pressedButton_.reset();
        // The button takes a local point, so the centre is passed directly and not through
        // touchUp, which expects root coordinates.
        button->touchUp(centre);
    } else {
        // Passing the stored time makes the elapsed time zero, and the returned release is
        // dropped, so a tap on pages does not move them.
        touchUp(rootPoint, lastMoveSecs_);
    }
    return target;
}

}  // namespace ui
