#pragma once

#include <memory>

#include "foundation/NSObject.h"
#include "ui/View.h"

namespace host {

// The host's own controller, found by its name: widgets take the width of
// its content view's frame for their page width.
class SBUIController : public platform::NSObject {
  public:
    static constexpr const char* kClassName = "SBUIController";

    explicit SBUIController(float contentViewWidth)
        : contentView_(std::make_shared<ui::View>(ui::Rect{0, 0, contentViewWidth, 480})) {}

    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }

  private:
    std::shared_ptr<ui::View> contentView_;
};

}  // namespace host
