#pragma once

#include "foundation/NSObject.h"

namespace host {

// The host's own controller, found by its name: widgets take the width of
// its content view for their page width.
class SBUIController : public platform::NSObject {
  public:
    static constexpr const char* kClassName = "SBUIController";

    explicit SBUIController(float contentViewWidth) : contentViewWidth_(contentViewWidth) {}
    float contentViewFrameWidth() const { return contentViewWidth_; }

  private:
    float contentViewWidth_;
};

}  // namespace host
