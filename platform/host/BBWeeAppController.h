#pragma once

namespace host {

// What the host calls on a widget's controller, all on its main thread.
// A controller implements what it needs; the rest does nothing.
class BBWeeAppController {
  public:
    virtual ~BBWeeAppController() = default;

    virtual void loadPlaceholderView() {}
    virtual void loadFullView() {}
    virtual void unloadView() {}
    // The widget's height in points.
    virtual float viewHeight() = 0;
    // 1 portrait, 3 and 4 the two landscape orientations.
    virtual void willAnimateRotationToInterfaceOrientation(int orientation) { (void)orientation; }
};

}  // namespace host
