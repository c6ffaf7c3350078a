#pragma once

#include <memory>
#include <optional>

#include "ActionSheet.h"
#include "Button.h"
#include "ScrollView.h"

namespace ui {

// Routes one finger's touches on a root view to what takes them, as the
// phone's view system does: while an action sheet is up it takes every
// touch (the button under the finger lights, the one it is lifted on is
// chosen); otherwise the button under the finger tracks it, and a drag of
// more than 10 points that starts on a button pages instead; elsewhere the
// paged scroll view under the finger follows the drag. Times are seconds of
// a monotonic clock that the caller reads, so tests steer them.
class TouchDispatcher {
  public:
    // What a touch went to.
    enum class Target { None, Sheet, Button, Pages };

    // A drag of pages that ended: the pages and the flick's speed
    // (points per second, 0 when the finger rested before it let go).
    struct PagesReleased {
        std::shared_ptr<ScrollView> pages;
        double velocity = 0;
    };

    Target touchDown(const std::shared_ptr<View>& root, Point rootPoint, double nowSecs);
    void touchMoved(Point rootPoint, double nowSecs);
    // Empty unless the touch dragged pages.
    std::optional<PagesReleased> touchUp(Point rootPoint, double nowSecs);
    // Forgets the touch (the views are rebuilt under the finger).
    void cancel();

    // A finger put down on `view` and lifted on its centre, routed as a
    // touch that the hit test gave to `view` (a page out of sight
    // included): what a scripted action and the tests tap with.
    Target tap(const std::shared_ptr<View>& root, const std::shared_ptr<View>& view);

    // The action sheet shown over `root`, if one is.
    static std::shared_ptr<ActionSheet> visibleSheet(const std::shared_ptr<View>& root);

  private:
    Target route(const std::shared_ptr<View>& root, const std::shared_ptr<View>& hit);

    std::shared_ptr<Button> pressedButton_;
    std::shared_ptr<ScrollView> draggedPages_;
    std::shared_ptr<ActionSheet> pressedSheet_;
    Point pressAt_;
    Point lastAt_;
    double lastMoveSecs_ = 0;
    double velocity_ = 0;
};

}  // namespace ui
