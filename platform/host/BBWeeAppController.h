#pragma once

#include <memory>

namespace ui {
class View;
}  // namespace ui

namespace host {

// What the host calls on a widget's controller, all on its main thread:
// loadPlaceholderView before loadFullView, the rest at any time.
class BBWeeAppController {
  public:
    virtual ~BBWeeAppController() = default;

    // The widget's root view; empty before the first placeholder and after
    // an unload.
    virtual std::shared_ptr<ui::View> view() { return nullptr; }
    virtual void loadPlaceholderView() {}
    virtual void loadFullView() {}
    virtual void unloadView() {}
    // The widget's height in points.
    virtual float viewHeight() = 0;
    // 1 portrait, 3 and 4 the two landscape orientations.
    virtual void willAnimateRotationToInterfaceOrientation(int orientation) { (void)orientation; }
};

}  // namespace host
