#pragma once

#include <memory>

#include "foundation/NSObject.h"
#include "graphics/Geometry.h"

namespace host {

// The host's content view, of which widgets read the frame.
class ContentView {
  public:
    explicit ContentView(const graphics::Rect& frame) : frame_(frame) {}
    const graphics::Rect& frame() const { return frame_; }

  private:
    graphics::Rect frame_;
};

// The host's own controller, found by its name: widgets take the width of
// its content view's frame for their page width.
class SBUIController : public platform::NSObject {
  public:
    static constexpr const char* kClassName = "SBUIController";

    explicit SBUIController(float contentViewWidth)
        : contentView_(std::make_shared<ContentView>(graphics::Rect{0, 0, contentViewWidth, 480})) {
    }

    const std::shared_ptr<ContentView>& contentView() const { return contentView_; }

  private:
    std::shared_ptr<ContentView> contentView_;
};

}  // namespace host
